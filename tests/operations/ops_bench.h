#pragma once

// A box command's surroundings for a test: the program's link and protocol
// wired to the virtual box on virtual time, record files in a fresh folder,
// and a user who records what the command shows.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/record_files.h"
#include "operations/context.h"
#include "sim/in_process_port.h"
#include "tests/e2e/images.h"
#include "tests/e2e/session.h"
#include "tests/formats/format_test_util.h"
#include "tests/support/recording_user_port.h"

namespace zembo::testing {

using e2e::Bytes;

struct OpBench {
    explicit OpBench(const sim::BoxConfig& config = {}, Language language = Language::German)
        : s(config) {
        s.settings.language = language;
    }

    sim::BoxModel& box() { return s.box.model; }

    // The time of the last byte the box sent; 0 when it sent none.
    sim::Micros lastReplyAt() const {
        sim::Micros at = 0;
        for (const auto& w : s.box.port.wire()) {
            if (w.direction == sim::WireByte::Direction::FromBox) {
                at = w.at;
            }
        }
        return at;
    }

    e2e::Session s;
    test::TempDir dir;
    RecordFiles files{dir.path(), dir.path()};
    RecordingUserPort ui;
    // The session's parts, as the commands take them.
    Settings& settings = s.settings;
    Job& job = s.job;
    BoxIdentity& identity = s.identity;
    KeySlotList& slots = s.slots;
    ops::OpContext ctx{s.proto, files, ui, s.settings};
};

// How often `part` occurs in `bytes`.
inline int occurrences(const Bytes& bytes, const Bytes& part) {
    int n = 0;
    for (std::size_t i = 0; i + part.size() <= bytes.size(); ++i) {
        if (std::equal(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
            ++n;
        }
    }
    return n;
}

}  // namespace zembo::testing
