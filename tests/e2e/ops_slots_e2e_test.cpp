// The key slots' size limits on the programs' own wiring, in process: an
// image at each limit is stored, one byte more is refused before anything
// goes on the line.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <vector>

#include "formats/rw_files.h"

#include "operations/key_slots.h"
#include "tests/e2e/ops_session.h"

namespace zembo::e2e {
namespace {

struct LimitCase {
    std::string name;
    int flashMbyte;
    int slots;
    int32_t limit;  // the highest endAddress a slot takes
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class SlotLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SlotLimits, AtTheLimitStoredOneMoreRefused) {
    const LimitCase& c = GetParam();
    sim::BoxConfig config;
    config.flashMbyte = c.flashMbyte;
    config.slots = c.slots;
    OpsSession s(config);
    Job& job = s.job();
    const Settings& settings = s.settings();
    // The window's activation identified the box before the command.
    s.session.link().open(settings.port, settings.baud);
    ASSERT_TRUE(s.session.box().TESTPROGRAMMERREADY(s.session.identity()));
    s.session.link().close();
    job.processor = kATmega128;
    ops::OpContext ctx = s.context();

    // The command reloads the job's file first: an image of `size` bytes.
    const auto useImageOf = [&](int32_t size) {
        std::vector<char> bytes(static_cast<std::size_t>(size), '\x5A');
        const auto path = s.dataDir / ("image-" + std::to_string(size) + ".bin");
        std::ofstream(path, std::ios::binary).write(bytes.data(), size);
        job.fileName = path.string();
        job.fileType = kBinary;
        ASSERT_EQ(loadImageFile(job, settings.language, job.fileName, job.fileType), "");
    };

    useImageOf(c.limit + 2);
    s.box.port.clearWire();
    EXPECT_FALSE(ops::storeInSlot(ctx, job, s.identity(), s.slots(), s.settings(), 1));
    EXPECT_TRUE(s.box.port.sentBytes().empty()) << "refused before the link opens";
    ASSERT_FALSE(s.ui.events.empty());
    EXPECT_EQ(s.ui.events.back().kind, zembo::testing::RecordingUserPort::Event::Kind::Error);

    useImageOf(c.limit + 1);
    EXPECT_TRUE(ops::storeInSlot(ctx, job, s.identity(), s.slots(), s.settings(), 1));
}

INSTANTIATE_TEST_SUITE_P(Boxes, SlotLimits,
                         ::testing::Values(LimitCase{"Flash2MSlots16", 2, 16, 130000},
                                           LimitCase{"Flash2MSlots4", 2, 4, 523000},
                                           LimitCase{"Flash8MSlots16", 8, 16, 523000},
                                           LimitCase{"Flash8MSlots4", 8, 4, 2000000}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace zembo::e2e
