// A whole zembo-cli command against zembo-sim at 115200 baud with no
// box-side delays, set against its bound: the bytes that actually crossed
// the wire both ways (counted by the virtual box) at 10 bits each, plus
// the fixed waits the command itself prescribes, reported apart. The waits
// are counted in a dry run of the same command on the same wiring in
// process, whose clock adds up every sleep.
//
// Counters: seconds (the whole command, wall clock), wire_s, waits_s,
// bound_s = wire_s + waits_s, ratio = seconds / bound_s, wire_bytes.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/processors.h"
#include "formats/rw_files.h"
#include "operations/box_session.h"
#include "operations/key_slots.h"
#include "operations/programming.h"
#include "sim/in_process_port.h"
#include "sim/testing/sim_process.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using zembo::State;

constexpr double BAUD = 115200.0;

std::vector<uint8_t> makeImage(std::size_t size) {
    std::vector<uint8_t> image(size);
    uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<uint8_t>(x >> 16);
    }
    return image;
}

// The box's clock, moved by the link's sleeps and waits; the sleeps are
// added up on their own.
class SleepCountingClock : public zembo::LinkClock {
  public:
    explicit SleepCountingClock(zembo::sim::ManualClock& clock) : clock_(clock) {}
    void sleepMs(int ms) override {
        slept += ms;
        clock_.advance(zembo::sim::millis(ms));
    }
    int64_t nowMs() override { return clock_.now() / zembo::sim::kMicrosPerMs; }
    int64_t slept = 0;

  private:
    zembo::sim::ManualClock& clock_;
};

// Nobody watching; every question answered Yes.
class SilentUser : public zembo::ops::UserPort {
  public:
    void status(const std::string&, zembo::ops::StatusLook) override {}
    void progressRange(int32_t, int32_t, zembo::ops::Bar) override {}
    void progress(int32_t, zembo::ops::Bar) override {}
    void pump() override {}
    bool cancelRequested() const override { return false; }
    void clearCancel() override {}
    void cancelAvailable(bool) override {}
    void busy(bool) override {}
    void information(const std::string&) override {}
    void error(const std::string&) override {}
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

struct Case {
    const char* name;
    int32_t processor;
    std::size_t imageSize;
    bool slot;  // into key slot 1 instead of the target
};

// The waits the command prescribes, in seconds: the same command on the
// programs' wiring against the virtual box in process.
double prescribedWaits(const Case& c, const fs::path& imageFile, const fs::path& dir) {
    zembo::sim::BoxConfig config;
    config.processor = c.processor;
    config.baud = 115200;
    zembo::sim::InProcessBox box(config, zembo::sim::TimeKind::Virtual);
    SleepCountingClock clock(*box.manualClock());
    zembo::ops::BoxSession session(dir, dir);
    session.loadSettings();
    session.connect(zembo::borrowSerialPort(box.port), nullptr, &clock);
    State& st = session.state();
    st.PROZTYP = c.processor;
    st.AKTFILENAME = imageFile.string();
    st.FILEFORMAT = zembo::BINFILE;
    zembo::LOADFILE(st, st.AKTFILENAME, st.FILEFORMAT);
    SilentUser ui;
    zembo::ops::OpContext ctx = session.context(ui);
    if (c.slot) {
        session.link().OPENCOM(st.AKTPORT, st.BAUD);
        session.box().TESTPROGRAMMERREADY();
        session.link().CLOSECOM();
        clock.slept = 0;
        zembo::ops::DATENINFLASHSENDEN(ctx, 1);
    } else {
        zembo::ops::Programmieren2Click(ctx, [&] { zembo::ops::BtnProgAvrClick(ctx); });
    }
    return static_cast<double>(clock.slept) / 1000.0;
}

void runCase(benchmark::State& state, const Case& c) {
    const fs::path dir =
        fs::temp_directory_path() / ("zembo-bench-" + std::to_string(::getpid()) + "-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "state");
    fs::create_directories(dir / "dry");
    const fs::path imageFile = dir / "image.bin";
    const auto image = makeImage(c.imageSize);
    std::ofstream(imageFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const double waits = prescribedWaits(c, imageFile, dir / "dry");
    const std::string code = std::to_string(c.processor);

    double seconds = 0, wire = 0, bytes = 0;
    for (auto _ : state) {
        fs::remove_all(dir / "state");
        fs::create_directories(dir / "state");
        const fs::path count = dir / "wire.json";
        zembo::sim::testing::SimProcess sim({"--baud", "115200", "--processor", code, "--state",
                                             (dir / "state").string(), "--wire-count",
                                             count.string()});
        if (!sim.started()) {
            state.SkipWithError(sim.error().c_str());
            break;
        }
        std::vector<std::string> args;
        if (c.slot) {
            args = {"slots", "store", "1", imageFile.string()};
        } else {
            args = {"program", imageFile.string()};
        }
        args.insert(args.end(), {"--type", "bin", "--processor", code, "--port", sim.devicePath(),
                                 "--data-dir", (dir / "data").string()});
        const auto start = std::chrono::steady_clock::now();
        const auto run =
            zembo::testing::runProgram(ZEMBO_CLI_PATH, args, std::chrono::seconds(300));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sim.stop(SIGTERM);
        if (run.exitCode != 0) {
            state.SkipWithError(("zembo-cli failed: " + run.err).c_str());
            break;
        }
        const auto j = nlohmann::json::parse(std::ifstream(count));
        bytes = j["from_host"].get<double>() + j["to_host"].get<double>();
        wire = bytes * 10.0 / BAUD;
        seconds = elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["seconds"] = seconds;
    state.counters["wire_bytes"] = bytes;
    state.counters["wire_s"] = wire;
    state.counters["waits_s"] = waits;
    state.counters["bound_s"] = wire + waits;
    state.counters["ratio"] = seconds / (wire + waits);
    fs::remove_all(dir);
}

const Case CASES[] = {
    {"Program32KiBATmega32", zembo::ATMEGA32, 32 * 1024, false},
    {"Program128KiBATmega128", zembo::ATMEGA128, 128 * 1024, false},
    {"Slot130000Bytes", zembo::ATMEGA128, 130000, true},
};

const bool registered = [] {
    for (const Case& c : CASES) {
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& s) { runCase(s, c); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
