// zembo-cli station run: the production station, one lane per box, each on
// a thread of its own with its own link, session and database connection.

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/box_connection.h"
#include "cli/box_ports.h"
#include "cli/console.h"
#include "cli/station_run.h"
#include "cli/terminal_user_port.h"
#include "core/paths.h"
#include "link/port_choice.h"
#include "link/port_map.h"
#include "link/serial_port_loader.h"
#include "operations/box_session.h"
#include "station/database.h"
#include "station/job.h"
#include "station/process_identity.h"
#include "station/runner.h"

namespace zembo::cli {

namespace {

namespace fs = std::filesystem;

// Where Ctrl-C goes while a station runs: the first ends every lane after
// the unit in hand, a second ends the program as usual.
std::atomic<station::StationControl*> interruptControl{nullptr};

void onStationInterrupt() {
    if (station::StationControl* control = interruptControl.load()) {
        control->requestStop();
    }
}

std::string seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string countsText(const station::StationCounts& c) {
    return "passed " + std::to_string(c.passed) + "  failed " + std::to_string(c.failed) +
           "  total " + std::to_string(c.total());
}

// What all lanes show, one at a time: the PASS/FAIL line of each unit on
// standard output, and the counters with what each lane does now as one
// status line redrawn in place on a terminal, or as a plain line after each
// unit in a pipe.
class StationConsole : public station::StationObserver {
  public:
    StationConsole(int lanes, bool statusTerminal, bool colour)
        : laneText_(static_cast<std::size_t>(lanes)),
          statusTerminal_(statusTerminal),
          colour_(colour) {}

    void laneStatus(int lane, const std::string& text) override {
        const std::lock_guard lock(mutex_);
        laneText_[index(lane)] = text;
        drawStatus();
    }

    void unitStarted(int lane, const std::string& signature,
                     const std::optional<uint64_t>& serial) override {
        const std::lock_guard lock(mutex_);
        laneText_[index(lane)] =
            "unit " + signature + (serial ? ", serial " + std::to_string(*serial) : "");
        drawStatus();
    }

    void unitFinished(const station::UnitRecord& r, const station::StationCounts& c) override {
        const std::lock_guard lock(mutex_);
        counts_ = c;
        clearStatus();
        const std::string word = r.passed ? "PASS" : "FAIL";
        std::string line = "lane " + std::to_string(r.lane) + "  serial " +
                           (r.serial ? std::to_string(*r.serial) : std::string("-")) + "  " +
                           seconds(r.durationMs);
        if (!r.message.empty()) {
            line += "  " + terminalText(r.message);
        }
        if (colour_) {
            std::printf("%s ##### %s ##### \033[0m %s\n",
                        r.passed ? "\033[1;97;42m" : "\033[1;97;41m", word.c_str(), line.c_str());
        } else {
            std::printf("##### %s #####  %s\n", word.c_str(), line.c_str());
        }
        if (!statusTerminal_) {
            std::printf("%s\n", countsText(c).c_str());
        }
        std::fflush(stdout);
        drawStatus();
    }

    void laneNotice(int lane, const std::string& text) override { note(lane, text); }

    // A message of one lane, on a line of its own.
    void note(int lane, const std::string& text) {
        const std::lock_guard lock(mutex_);
        clearStatus();
        std::fprintf(stderr, "lane %d: %s\n", lane, text.c_str());
        drawStatus();
    }

    void finish() {
        const std::lock_guard lock(mutex_);
        clearStatus();
    }

  private:
    std::size_t index(int lane) const {
        return static_cast<std::size_t>(std::clamp(lane, 1, static_cast<int>(laneText_.size())) -
                                        1);
    }

    void drawStatus() {
        if (!statusTerminal_) {
            return;
        }
        std::string text = countsText(counts_);
        for (std::size_t i = 0; i < laneText_.size(); ++i) {
            text += "  | " + std::to_string(i + 1) + ": " + laneText_[i];
        }
        const std::size_t columns = consoleWidth(ConsoleStream::Error);
        const std::size_t width = columns > 1 ? columns - 1 : 79;
        if (text.size() > width) {
            text.resize(width);
        }
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        statusShown_ = true;
    }

    void clearStatus() {
        if (statusShown_) {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
            statusShown_ = false;
        }
    }

    std::mutex mutex_;
    std::vector<std::string> laneText_;
    station::StationCounts counts_;
    bool statusTerminal_;
    bool colour_;
    bool statusShown_ = false;
};

// The person in front of a lane: nobody at the lane's own commands. Texts
// go to the console; questions are refused, the lock-out one answered by
// --allow-lockout; Ctrl-C reaches the lanes through the station's control.
class LaneUserPort : public ops::SilentUserPort {
  public:
    LaneUserPort(StationConsole& console, int lane, bool allowLockout)
        : console_(console), lane_(lane), allowLockout_(allowLockout) {}

    void information(const std::string& text) override { console_.note(lane_, text); }
    void error(const std::string& text) override { console_.note(lane_, text); }
    void message(const std::string& text) override { console_.note(lane_, text); }
    bool askYesNo(const std::string& text) override {
        console_.note(lane_, text + " - no");
        return false;
    }
    bool askLockout(const std::string& text) override {
        if (!allowLockout_) {
            console_.note(lane_, text + " - no (--allow-lockout answers yes)");
        }
        return allowLockout_;
    }

  private:
    StationConsole& console_;
    int lane_;
    bool allowLockout_;
};

struct RunArgs {
    std::string job;
    std::vector<std::string> ports;
    std::string db;
    std::string dataDir;
    std::string station;
    std::string operatorName;
    int64_t count = 0;
    bool allowLockout = false;
    int boxTimeoutSeconds = 30;
    std::string lang;
};

// Nobody watches a station in a pipe or one that runs a set count of
// units: a lane whose box went silent ends after a while, where a station
// on a terminal waits for the operator to plug the box back in.
bool attended(const RunArgs& args) {
    return args.count == 0 && isConsole(ConsoleStream::Input) && isConsole(ConsoleStream::Output) &&
           TerminalUserPort::stderrIsTerminal();
}

struct LaneOutcome {
    station::LaneEnd end = station::LaneEnd::NoBox;
    std::string message;
};

std::string hostName() {
    const std::string name = station::thisHostName();
    return name.empty() ? "station" : name;
}

std::string userName() {
    // USERNAME is Windows' name for it.
    for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
        if (const char* value = std::getenv(variable); value && *value) {
            return value;
        }
    }
    return {};
}

// One lane from its port to its end, all on the calling thread: the serial
// port, the session and the database connection are made and dropped here.
LaneOutcome runLane(const RunArgs& args, const fs::path& dataDir, const std::string& port,
                    int laneNumber, const station::StationJob& job,
                    station::StationControl& control, StationConsole& console) {
    // Declared first, so the link that borrows its serial port goes before
    // it.
    BoxPorts ports;
    ops::BoxSession session(dataDir, executableDirectory());
    session.loadSettingsIfPresent();
    State& state = session.state();
    state.settings.baud = 115200;
    if (!args.lang.empty()) {
        state.settings.language = args.lang == "en" ? Language::English : Language::German;
    }
    const PortChoice choice = choosePort(port, state.settings.port);
    if (choice.port != state.settings.port || !choice.device.empty()) {
        session.usePortForThisRun(choice.port);
    }
    if (!ports.make(choice, dataDir)) {
        return {station::LaneEnd::NoBox, ports.error()};
    }
    ports.connect(session);

    std::unique_ptr<station::Database> db;
    try {
        db = station::openDatabase(args.db, dataDir);
    } catch (const station::DatabaseError& e) {
        return {station::LaneEnd::DatabaseError, station::scrubPassword(e.what(), args.db)};
    }
    LaneUserPort ui(console, laneNumber, args.allowLockout);
    station::LaneSettings settings;
    settings.lane = laneNumber;
    settings.station = args.station;
    settings.operatorName = args.operatorName;
    if (!attended(args)) {
        settings.silentBoxLimitMs = args.boxTimeoutSeconds * 1000;
    }
    station::Lane lane(job, session.context(ui), *db, control, console, settings);
    LaneOutcome outcome{lane.run(), station::scrubPassword(lane.message(), args.db)};
    if (outcome.end == station::LaneEnd::NoBox) {
        if (!choice.usbSerial.empty() && !choice.serial && !session.link().usesUsbChip()) {
            outcome.message = "no USB device with serial number " + choice.usbSerial + " found";
        } else {
            std::string where = describePort(choice);
            if (const std::string failure = ports.openFailure(); !failure.empty()) {
                where += " (" + failure + ")";
            }
            outcome.message += " on " + where;
        }
    }
    return outcome;
}

// Checks the ports and fills in the defaults; an exit code when the
// arguments cannot run. One box under two names (a symlink and its target,
// usb:SERIAL and its tty) would get two lanes talking over each other.
std::optional<int> settleArguments(RunArgs& args, const fs::path& dataDir) {
    std::map<std::string, std::string> seen;
    std::optional<PortMap> portMap;
    for (const std::string& port : args.ports) {
        const PortChoice choice = choosePort(port, 1);
        if (!choice.error.empty()) {
            std::cerr << "zembo-cli: " << choice.error << '\n';
            return 2;
        }
        if (choice.serial && choice.device.empty() && !portMap) {
            portMap.emplace(dataDir / PortMap::kPortMapFileName);
        }
        const std::string box = boxIdentity(choice, portMap ? *portMap : PortMap());
        const auto [earlier, added] = seen.emplace(box, port);
        if (!added && earlier->second == port) {
            std::cerr << "zembo-cli: --port " << port << " given twice\n";
            return 2;
        }
        if (!added) {
            std::cerr << "zembo-cli: --port " << port << " and --port " << earlier->second
                      << " are the same box (" << box << ")\n";
            return 2;
        }
    }
    if (args.ports.empty()) {
        args.ports.emplace_back();
    }
    if (args.station.empty()) {
        args.station = hostName();
    }
    if (args.operatorName.empty()) {
        args.operatorName = userName();
    }
    return std::nullopt;
}

// The job with its image checked, and the database reached (giving back
// what dead runs held): everything that can refuse the job does so before
// any box is touched.
std::optional<station::StationJob> prepareStation(const RunArgs& args, const fs::path& dir) {
    std::optional<station::StationJob> job;
    try {
        job = station::prepareStationJob(
            station::loadJob(args.job, [&] { return settingsSerial(dir); }));
    } catch (const station::JobError& e) {
        std::cerr << "zembo-cli: " << args.job << ": " << e.what() << '\n';
        return std::nullopt;
    }
    try {
        const auto db = station::openDatabase(args.db, dir);
        if (const int64_t released = db->releaseHeld(args.station); released > 0) {
            std::cerr << "zembo-cli: gave back " << released
                      << " serial number(s) held by station runs on this PC that did not end\n";
        }
        std::cerr << "zembo-cli: station " << terminalText(args.station) << ", operator "
                  << terminalText(args.operatorName) << ", database "
                  << terminalText(db->describe()) << ", " << args.ports.size()
                  << (args.ports.size() == 1 ? " lane" : " lanes") << '\n';
    } catch (const station::DatabaseError& e) {
        std::cerr << "zembo-cli: database: " << station::scrubPassword(e.what(), args.db) << '\n';
        return std::nullopt;
    }
    return job;
}

// Every lane on a thread of its own until each has ended; Ctrl-C asks them
// to stop after the units in hand.
std::vector<LaneOutcome> runLanes(const RunArgs& args, const fs::path& dir,
                                  const station::StationJob& job,
                                  station::StationControl& control) {
    // The serial port module brings Qt's application object, which belongs
    // on the main thread; each lane then makes its own port on its thread.
    LoadedSerialPort warmUp;
    for (const std::string& port : args.ports) {
        if (choosePort(port, 1).serial && !warmUp.port) {
            warmUp = loadSerialPort();
        }
    }
    const bool colour = enableConsoleColours(ConsoleStream::Output);
    StationConsole console(static_cast<int>(args.ports.size()),
                           TerminalUserPort::stderrIsTerminal(), colour);
    interruptControl.store(&control);
    std::optional<InterruptCatch> interrupt(std::in_place, onStationInterrupt);

    std::vector<LaneOutcome> outcomes(args.ports.size());
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < args.ports.size(); ++i) {
            threads.emplace_back([&, i] {
                outcomes[i] = runLane(args, dir, args.ports[i], static_cast<int>(i) + 1, job,
                                      control, console);
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
    interrupt.reset();
    interruptControl.store(nullptr);
    console.finish();
    return outcomes;
}

// Why lanes ended early, and the counts; the exit code of the run.
int reportStation(const std::vector<LaneOutcome>& outcomes,
                  const station::StationControl& control) {
    bool laneFailed = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const LaneOutcome& o = outcomes[i];
        if (o.end == station::LaneEnd::Stopped || o.end == station::LaneEnd::LimitReached) {
            continue;
        }
        laneFailed = true;
        std::cerr << "zembo-cli: lane " << i + 1 << ": "
                  << (o.end == station::LaneEnd::DatabaseError ? "database: " : "") << o.message
                  << '\n';
    }
    const station::StationCounts counts = control.counts();
    std::cout << countsText(counts) << '\n';
    return laneFailed || counts.failed > 0 ? 1 : 0;
}

int runStation(RunArgs args) {
    const auto dir = dataDirectory(args.dataDir);
    if (!dir) {
        return 2;
    }
    if (const std::optional<int> refused = settleArguments(args, *dir)) {
        return *refused;
    }
    const std::optional<station::StationJob> job = prepareStation(args, *dir);
    if (!job) {
        return 1;
    }
    station::StationControl control(args.count > 0 ? std::optional<int64_t>(args.count)
                                                   : std::nullopt);
    return reportStation(runLanes(args, *dir, *job, control), control);
}

}  // namespace

void addStationRun(CLI::App& station, int& exitCode) {
    auto args = std::make_shared<RunArgs>();
    CLI::App* cmd = station.add_subcommand(
        "run", "run the production station: program unit after unit on one or more boxes");
    cmd->add_option("JOB", args->job, "job file (JSON)")->required();
    cmd->add_option("--port", args->ports,
                    "a box, one lane each (repeat for more): \"usb\", \"usb:SERIAL\" (the box "
                    "whose USB chip has that serial number, as zembo-cli boxes lists them), "
                    "\"COM1\" … \"COM10\" or a device such as /dev/ttyUSB0; default: the one box "
                    "found");
    cmd->add_option("--db", args->db,
                    "postgresql://USER:PASSWORD@HOST/DB or an SQLite file; default: station.db "
                    "in the data directory");
    cmd->add_option("--data-dir", args->dataDir,
                    "directory of the settings and of station.db; default: the program's");
    cmd->add_option("--station", args->station,
                    "this station's name in the records (stations sharing a database need "
                    "different names); default: the host name");
    cmd->add_option("--operator", args->operatorName,
                    "the operator's name in the records; default: the login name");
    cmd->add_option("--count", args->count, "end after N units in all lanes together")
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
    cmd->add_option("--box-timeout", args->boxTimeoutSeconds,
                    "seconds a lane waits for a box that stopped answering before it ends, when "
                    "nobody watches (output to a pipe, or --count); default 30")
        ->check(CLI::Range(1, 86400));
    cmd->add_flag("--allow-lockout", args->allowLockout,
                  "write the job's fuses even where they could shut the box out of the chip");
    addLanguageOption(*cmd, args->lang,
                      "language of the lanes' messages and questions; default: the settings'");
    cmd->footer(
        "Each unit prints a PASS or FAIL line with its lane, serial and reason. Ctrl-C ends "
        "after the units in progress. Exit 0 when every unit passed, 1 when a unit failed, a "
        "lane could not run or the job or database was refused, 2 for a usage fault.\n");
    cmd->callback([args, &exitCode] { exitCode = runStation(*args); });
}

}  // namespace zembo::cli
