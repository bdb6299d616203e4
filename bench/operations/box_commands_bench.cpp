// Whole zembo-cli box commands against zembo-sim on a pseudo-terminal paced
// at 115200 baud (no box-side delays, except for the EEPROM cases, whose
// box takes the chip's times), each measured against its bound:
//
//   bound = bytes on the wire both ways x 10 bits / 115200   (the wire part)
//         + the fixed waits the command's own steps make     (the waits part)
//
// The byte counts come from the virtual box (--wire-count); the waits are the
// link's delayMs calls along the command's path when every reply comes at
// once, listed per case below. Time-outs are not waits: on a box that
// answers they end with the reply.
//
//   box_commands_bench [--runs N] [--only NAME] [--cli PATH] [--sim PATH]
//                      [--baud B] [--unpaced]
//
// Each case runs N times (default 3); the table gives the best and the
// median time and their ratios to the bound. What the median spends beyond
// the bound is split into "late", what the box's own late wake-ups cost in
// all (replies that went out after their time, a line left idle because
// the box looked late for waiting host bytes), and "us/turn", the rest per
// exchange (each time the program wrote again after a reply): the program's
// own work and the pseudo-terminal's delivery both ways. "r -late" is the
// median's ratio with the box's lateness taken out, as that is the virtual
// box's and the machine's, not the program's. "cpu/turn" is the program's
// whole CPU time (user and system, start-up included) over the exchanges,
// the median of the runs: unlike the times it hardly depends on what else
// the machine is doing. With --unpaced the last column is the median time
// of the same command on an unpaced box, which is the waits plus that
// overhead with no wire time at all. The goals are a ratio without the
// box's lateness of at most 1.10 and at most 20 us of CPU per exchange; the
// exit code is 1 when a case misses either.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/processors.h"
#include "sim/testing/sim_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kGoal = 1.10;
constexpr double kCpuGoalUs = 20;

struct Wait {
    int count;
    double ms;
    const char* where;
};

struct Case {
    std::string name;
    std::size_t imageBytes;
    std::vector<std::string> simOptions;
    // The command's arguments before --port and --data-dir; "IMAGE" stands
    // for the image file.
    std::vector<std::string> cliArgs;
    std::vector<Wait> waits;
};

// What one identification (TESTPROGRAMMERREADY) waits: the two pauses
// around the resync, once, as the box answers the first attempt.
constexpr int kIdentifyMs = 2 * 10;
// INITPROGMODE: an identification, then the pause before programming enable.
constexpr int kInitProgModeMs = kIdentifyMs + 10;

// zembo-cli program with its defaults: reload, erase, lock, release reset.
std::vector<Wait> programWaits() {
    return {
        {1, kIdentifyMs, "signature check: identification"},
        {1, kIdentifyMs, "identification before the programming window"},
        {1, 10, "reset release when the window opens"},
        {1, kIdentifyMs, "identification when programming starts"},
        {1, kInitProgModeMs, "programming mode before the reload"},
        {2, 100, "reload: before and after loading the file"},
        {1, 100, "erase: before the chip erase"},
        {1, 100, "erase: after the chip erase"},
        {1, kInitProgModeMs, "programming mode for the page pass"},
        {1, 100, "after the lock bits"},
        {1, 10, "reset release"},
        {1, 100, "after the reset release"},
    };
}

// zembo-cli slots store on a box with 16 slots (one sector per slot).
std::vector<Wait> slotWaits() {
    return {
        {1, kIdentifyMs, "identification"},
        {1, 10, "before the sector erase"},
        {1, 100, "before the blocks"},
        {1, 1000, "before the slot check"},
        {2, 1000, "slot check: before and after the test command"},
        {1, kIdentifyMs, "connection check: identification"},
        {1, kIdentifyMs, "connection check: slot list identification"},
        {1, kInitProgModeMs, "connection check: programming mode"},
        {1, kIdentifyMs, "slot list reload: identification"},
    };
}

// EEPROM commands on a box that takes the real parts' times (--realistic):
// the frame (identification, programming mode, whose enable the target
// takes 20 ms to answer) and, for a write, the chip's write time of every
// byte (tWD_EEPROM, 3.6 ms on an ATmega328), which the box waits out before
// it answers the write.
std::vector<Wait> eepromWaits(int writtenBytes) {
    return {
        {1, kIdentifyMs, "identification"},
        {1, kInitProgModeMs, "programming mode"},
        {1, 20, "programming enable on the target"},
        {writtenBytes, 3.6, "the chip's write time per EEPROM byte"},
    };
}

double waitsMs(const Case& c) {
    return std::accumulate(c.waits.begin(), c.waits.end(), 0.0,
                           [](double sum, const Wait& w) { return sum + w.count * w.ms; });
}

// A full image: no erased (0xFF) bytes, so no block may be skipped and the
// first page starts at 0.
void writeImage(const fs::path& path, std::size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<char> image(bytes);
    for (char& b : image) {
        b = static_cast<char>(random() % 255);
    }
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(bytes));
}

struct Run {
    double seconds = 0;
    // The program's user and system time.
    double cpuSeconds = 0;
    int exitCode = -1;
    std::string err;
    uint64_t fromHost = 0;
    uint64_t toHost = 0;
    // From the box: how much its own late wake-ups cost in all (replies
    // that went out late, host bytes it took in late), and how often the
    // program wrote again after a reply.
    double replyLate = 0;
    uint64_t hostTurns = 0;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Timed {
    int exitCode = -1;
    double seconds = 0;
    double cpuSeconds = 0;
};

// Runs the program with its outputs in files and returns its exit code,
// wall time from start to end and CPU time.
Timed runTimed(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return {};
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto end = std::chrono::steady_clock::now();
    const auto secondsOf = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    Timed timed;
    timed.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    timed.seconds = std::chrono::duration<double>(end - start).count();
    timed.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    return timed;
}

struct Options {
    int runs = 3;
    std::string only;
    std::string cli;
    std::string sim;
    int baud = 115200;
    bool unpaced = false;
};

Run runOnce(const Options& o, const Case& c, const fs::path& work, int baud) {
    Run run;
    const fs::path data = work / "data";
    fs::remove_all(data);
    fs::create_directories(data);
    const fs::path wire = work / "wire.json";
    const fs::path timing = work / "timing.json";
    fs::remove(wire);
    fs::remove(timing);
    std::vector<std::string> simOptions{"--baud", std::to_string(baud)};
    simOptions.insert(simOptions.end(),
                      {"--wire-count", wire.string(), "--timing", timing.string()});
    simOptions.insert(simOptions.end(), c.simOptions.begin(), c.simOptions.end());
    zembo::sim::testing::SimProcess sim(simOptions, o.sim);
    if (!sim.started()) {
        run.err = "zembo-sim did not start: " + sim.error();
        return run;
    }
    std::vector<std::string> args{o.cli};
    for (const std::string& a : c.cliArgs) {
        args.push_back(a == "IMAGE" ? (work / "image.bin").string() : a);
    }
    args.insert(args.end(), {"--port", sim.devicePath(), "--data-dir", data.string()});
    const Timed timed = runTimed(args, work / "out.txt", work / "err.txt");
    run.exitCode = timed.exitCode;
    run.seconds = timed.seconds;
    run.cpuSeconds = timed.cpuSeconds;
    run.err = readText(work / "err.txt");
    if (sim.stop(SIGTERM) != 0) {
        run.exitCode = -1;
        run.err += "\nzembo-sim did not end cleanly";
        return run;
    }
    try {
        const auto counts = nlohmann::json::parse(readText(wire));
        run.fromHost = counts.at("from_host").get<uint64_t>();
        run.toHost = counts.at("to_host").get<uint64_t>();
        const auto times = nlohmann::json::parse(readText(timing));
        run.replyLate =
            (times.at("reply_late_us").get<double>() + times.at("line_late_us").get<double>()) /
            1e6;
        run.hostTurns = times.at("host_turns").get<uint64_t>();
    } catch (const std::exception& e) {
        run.exitCode = -1;
        run.err += std::string("\nno byte counts or timing from zembo-sim: ") + e.what();
    }
    return run;
}

struct RoundTrip {
    double medianUs = 0;
    double meanUs = 0;
};

// One byte out and back through a pseudo-terminal whose other end echoes in
// a tight loop: what the kernel and the scheduler alone cost per exchange
// on this machine, to set against the table's us/turn.
std::optional<RoundTrip> ptyRoundTrip(int exchanges) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        return std::nullopt;
    }
    const char* name = ::ptsname(master);
    const int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        ::close(master);
        return std::nullopt;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    std::thread echo([master, exchanges] {
        char c;
        for (int i = 0; i < exchanges; ++i) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0 || ::read(master, &c, 1) != 1 ||
                ::write(master, &c, 1) != 1) {
                return;
            }
        }
    });
    std::vector<double> samples;
    char c = 'x';
    for (int i = 0; i < exchanges; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pollfd p{slave, POLLIN, 0};
        if (::write(slave, &c, 1) != 1 || ::poll(&p, 1, 1000) <= 0 || ::read(slave, &c, 1) != 1) {
            break;
        }
        samples.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    echo.join();
    ::close(slave);
    ::close(master);
    if (samples.empty()) {
        return std::nullopt;
    }
    RoundTrip r;
    r.meanUs =
        std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2),
                     samples.end());
    r.medianUs = samples[samples.size() / 2];
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

fs::path besideSelf(const char* name) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(name) : self.parent_path() / name;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options o;
    o.cli = besideSelf("zembo-cli").string();
    o.sim = besideSelf("zembo-sim").string();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--runs" && hasValue) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && hasValue) {
            o.only = argv[++i];
        } else if (a == "--cli" && hasValue) {
            o.cli = argv[++i];
        } else if (a == "--sim" && hasValue) {
            o.sim = argv[++i];
        } else if (a == "--baud" && hasValue) {
            o.baud = std::atoi(argv[++i]);
        } else if (a == "--unpaced") {
            o.unpaced = true;
        } else {
            std::cerr << "usage: " << argv[0]
                      << " [--runs N] [--only NAME] [--cli PATH] [--sim PATH] [--baud B]"
                         " [--unpaced]\n";
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parseOptions(argc, argv);
    if (!parsed) {
        return 2;
    }
    const Options& o = *parsed;

    const std::vector<Case> cases{
        {"program 32 KiB ATmega32",
         32768,
         {"--processor", std::to_string(zembo::kATmega32)},
         {"program", "IMAGE", "--type", "bin", "--processor", "ATmega32", "--allow-lockout"},
         programWaits()},
        {"program 128 KiB ATmega128",
         131072,
         {"--processor", std::to_string(zembo::kATmega128)},
         {"program", "IMAGE", "--type", "bin", "--processor", "ATmega128", "--allow-lockout"},
         programWaits()},
        {"slots store 130000 B",
         130000,
         {"--flash", "2", "--slots", "16"},
         {"slots", "store", "1", "IMAGE", "--type", "bin"},
         slotWaits()},
        {"eeprom write 1 KiB m328",
         1024,
         {"--processor", std::to_string(zembo::kATmega328), "--realistic"},
         {"eeprom", "write", "IMAGE", "--type", "bin", "--processor", "ATmega328"},
         eepromWaits(1024)},
        {"eeprom read 1 KiB m328",
         1024,
         {"--processor", std::to_string(zembo::kATmega328), "--realistic"},
         {"eeprom", "read", "IMAGE", "--to", "bin", "--processor", "ATmega328"},
         eepromWaits(0)},
    };

    const fs::path work =
        fs::temp_directory_path() / ("zembo-box-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);

    std::printf("zembo-cli against zembo-sim at %d baud, %d run%s a case (times in s)\n", o.baud,
                o.runs, o.runs == 1 ? "" : "s");
    if (const auto trip = ptyRoundTrip(2000)) {
        std::printf("pseudo-terminal round trip, one byte each way: median %.0f us, mean %.0f us\n",
                    trip->medianUs, trip->meanUs);
    }
    std::printf("%-26s %8s %8s %7s %6s %7s %7s %7s %6s %6s %6s %7s %7s %8s%s\n", "case", "to box",
                "from box", "wire", "waits", "bound", "t best", "t med", "r best", "r med", "late",
                "us/turn", "r -late", "cpu/turn", o.unpaced ? "  unpaced" : "");
    int status = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (!o.only.empty() && c.name.find(o.only) == std::string::npos) {
            continue;
        }
        writeImage(work / "image.bin", c.imageBytes, static_cast<uint32_t>(i + 1));
        std::vector<double> times;
        std::vector<double> timesLessLate;
        std::vector<double> cpuTimes;
        uint64_t fromHost = 0;
        uint64_t toHost = 0;
        double late = 0;
        uint64_t turns = 0;
        for (int r = 0; r < o.runs; ++r) {
            const Run run = runOnce(o, c, work, o.baud);
            if (run.exitCode != 0) {
                std::cerr << c.name << ": zembo-cli failed (exit " << run.exitCode << ")\n"
                          << run.err << '\n';
                fs::remove_all(work);
                return 1;
            }
            if (r > 0 && (run.fromHost != fromHost || run.toHost != toHost)) {
                std::cerr << c.name << ": the byte counts differ between runs\n";
                status = 1;
            }
            fromHost = run.fromHost;
            toHost = run.toHost;
            times.push_back(run.seconds);
            timesLessLate.push_back(run.seconds - run.replyLate);
            cpuTimes.push_back(run.cpuSeconds);
            late += run.replyLate / o.runs;
            turns = run.hostTurns;
        }
        std::string unpaced;
        if (o.unpaced) {
            std::vector<double> free;
            for (int r = 0; r < o.runs; ++r) {
                const Run run = runOnce(o, c, work, 0);
                if (run.exitCode == 0) {
                    free.push_back(run.seconds);
                }
            }
            char text[32];
            std::snprintf(text, sizeof text, "  %7.3f", free.empty() ? 0.0 : median(free));
            unpaced = text;
        }
        const double wire =
            static_cast<double>(fromHost + toHost) * 10.0 / static_cast<double>(o.baud);
        const double waits = waitsMs(c) / 1000.0;
        const double bound = wire + waits;
        const double best = *std::min_element(times.begin(), times.end());
        const double mid = median(times);
        const double perTurn = turns > 0 ? (mid - bound - late) / static_cast<double>(turns) : 0;
        const double ratioLessLate = median(timesLessLate) / bound;
        const double cpuPerTurnUs =
            turns > 0 ? median(cpuTimes) / static_cast<double>(turns) * 1e6 : 0;
        const bool met = ratioLessLate <= kGoal && cpuPerTurnUs <= kCpuGoalUs;
        std::printf(
            "%-26s %8llu %8llu %7.3f %6.3f %7.3f %7.3f %7.3f %6.3f %6.3f %6.3f %7.0f %7.3f "
            "%8.1f%s%s\n",
            c.name.c_str(), static_cast<unsigned long long>(fromHost),
            static_cast<unsigned long long>(toHost), wire, waits, bound, best, mid, best / bound,
            mid / bound, late, perTurn * 1e6, ratioLessLate, cpuPerTurnUs, unpaced.c_str(),
            met ? "" : "  ABOVE GOAL");
        std::fflush(stdout);
        if (!met) {
            status = 1;
        }
    }
    fs::remove_all(work);
    return status;
}
