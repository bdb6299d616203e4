/*
 * Parses the command line into a box configuration, builds a BoxModel from it and serves it on a
 * pseudo-terminal until a stop signal ends the run. Options first fill a Request. settleConfig
 * then folds in the no-target flag, the parsed faults and the shape of any saved state, and
 * validates the result before the model exists. The saved state's contents are loaded into the
 * model only after it is built, and are written back after servePty returns, so one directory both
 * seeds and records a run.
 */
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "sim/box_config.h"
#include "sim/box_model.h"
#include "sim/box_state.h"
#include "sim/pty_server.h"
#include "version/version.h"

using namespace zembo::sim;

namespace {

// What the command line asks for, before it is checked.
struct Request {
    BoxConfig config;
    // Kept apart from the config; settleConfig turns it into config.targetPresent, inverted.
    bool noTarget = false;
    // Raw --fault texts, parsed only in settleConfig so that a malformed one can end the run with
    // code 2.
    std::vector<std::string> faultTexts;
    // Empty means no state directory; every later use tests for emptiness.
    std::string stateDir;
    PtyOptions pty;
};

// The box itself, its target and the DMX fixtures on its line.
void addBoxOptions(CLI::App& app, Request& request) {
    BoxConfig& config = request.config;
    // capture_default_str makes the help text show the value the BoxConfig already holds as the
    // default.
    app.add_option("--baud", config.baud,
                   "Pace every byte both ways at N baud, 10 bits a byte (0: unpaced)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    // Unlike the other numeric options, this one has no check attached here.
    app.add_option("--processor", config.processor,
                   "Target processor code of the catalogue (an AVR: 0 to 59)")
        ->capture_default_str();
    app.add_flag("--no-target", request.noTarget,
                 "No target on the programming connector: nothing answers");
    app.add_flag("--locked", config.targetLocked, "The target starts with its lock bits set");
    app.add_option("--firmware-version", config.firmwareVersion,
                   "Firmware version the box reports (0 to 255)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    app.add_option("--bootloader-version", config.bootloaderVersion,
                   "Bootloader version the box reports (0 to 255)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    // IsMember accepts only the listed values, so 4 is rejected.
    app.add_option("--flash", config.flashMbyte, "Size of the box's data flash in MByte: 2 or 8")
        ->check(CLI::IsMember({2, 8}))
        ->capture_default_str();
    app.add_option("--slots", config.slots, "Number of key slots: 4 or 16")
        ->check(CLI::IsMember({4, 16}))
        ->capture_default_str();
    app.add_flag("--start-in-bootloader", config.startInBootloader,
                 "The box starts in its bootloader instead of its firmware");
    app.add_flag("--old-programmer", config.oldProgrammer,
                 "Answer 162 (an older programmer type) to the identification");
    app.add_option("--fixtures", config.fixtures, "Number of DMX fixtures on the line (0 to 32)")
        ->check(CLI::Range(0, 32))
        ->capture_default_str();
    app.add_option("--fixture-type", config.fixtureType,
                   "Device type number of the fixtures (GTYPNR, 0 to 255)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    app.add_option("--fixture-processor", config.fixtureProcessor,
                   "Processor code of the fixtures (an AVR: 0 to 59)")
        ->capture_default_str();
    app.add_flag("--realistic", config.realistic,
                 "Take the times of real parts (AVR page write and chip erase, data-flash "
                 "sector erase, DMX frame rate, restarts) instead of none");
}

// Misbehaviour, the saved state and what the line reports.
void addRunOptions(CLI::App& app, Request& request) {
    PtyOptions& pty = request.pty;
    // Collected as text, in command-line order; each entry becomes a fault only in settleConfig.
    app.add_option("--fault", request.faultTexts,
                   "Misbehave; may be given more than once. KIND is one of:\n"
                   "  silent            never send a byte\n"
                   "  drop-reply:N      lose the whole answer to the Nth answered command\n"
                   "  bad-checksum:N    corrupt the Nth checksum reply (245, 231, 214)\n"
                   "  silent-after:N    send nothing more after N reply bytes\n"
                   "  garble-tunnel:N   garble one byte of the Nth data word in the DMX tunnel\n"
                   "  unit-silent:N     target unit N stops answering once it is first written\n"
                   "                    to (in a programming run: at its chip erase)")
        ->type_name("KIND[:N]");
    app.add_option("--state", request.stateDir,
                   "Load the box's state from DIR at start and write it back at exit:\n"
                   "target-flash.bin, target.json (processor, fuse_low, fuse_high, fuse_ext,\n"
                   "lock, erase_count), dataflash.bin, box.json (firmware_version, slots,\n"
                   "flash_mbyte, in_bootloader), fixture-K-flash.bin and fixture-K.json\n"
                   "(version) for each fixture K from 1. What DIR holds overrides --processor,\n"
                   "--firmware-version, --slots, --flash and --start-in-bootloader.\n"
                   "At exit it also gets dmx-frame.bin (the 512 levels of the DMX frame)\n"
                   "and dmx.json (output_on), which are not read back.\n"
                   "With --swap-targets every unit that leaves is written there at once as\n"
                   "unit-K-flash.bin, unit-K-eeprom.bin and unit-K.json (unit, processor,\n"
                   "fuse_low, fuse_high, fuse_ext, lock, erase_count, released, spoiled),\n"
                   "K counting on from the highest unit-K.json already there.")
        ->type_name("DIR");
    // Writes straight into the config. Departing units are saved to files only when --state is
    // also given; see main.
    app.add_flag("--swap-targets", request.config.swapTargets,
                 "Play the operator: when the reset of a target that has been written to is\n"
                 "released, take it away; nothing answers for --swap-gap, then a fresh erased\n"
                 "target of the same processor sits on the connector");
    app.add_option("--swap-gap", request.config.swapGapMs,
                   "How long a swapped target is away, in ms of the box's time")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--link", pty.linkPath, "Also make a symbolic link PATH to the device")
        ->type_name("PATH");
    app.add_option("--wire-count", pty.wireCountPath,
                   "At exit write how many bytes crossed the line each way to FILE, as\n"
                   "{\"from_host\":N,\"to_host\":M}")
        ->type_name("FILE");
    app.add_option("--timing", pty.timingPath,
                   "At exit write to FILE how the paced exchanges spent their time, as JSON\n"
                   "(see sim/pty_server.h)")
        ->type_name("FILE");
    app.add_flag("--verbose", pty.verbose, "Write every byte both ways to standard error");
}

// Completes the box's configuration from the faults and the saved state's
// shape. Returns 0, or the exit code after the reason went to standard error.
int settleConfig(Request& request) {
    BoxConfig& config = request.config;
    // Inverted here so the flag can default to false while the config records presence.
    config.targetPresent = !request.noTarget;
    for (const auto& text : request.faultTexts) {
        std::string error;
        auto fault = parseFault(text, &error);
        if (!fault) {
            std::cerr << "zembo-sim: " << error << '\n';
            // Exit code 2 for a bad command line, as for a failed validation; an unreadable state
            // directory gives 1 instead.
            return 2;
        }
        config.faults.push_back(*fault);
    }
    if (!request.stateDir.empty()) {
        // Only the shape is read now, before validation, so what the directory holds overrides the
        // matching options and is checked with the rest. The contents need the built model and are
        // loaded in main.
        if (auto error = readStateShape(request.stateDir, config); !error.empty()) {
            std::cerr << "zembo-sim: " << error << '\n';
            return 1;
        }
    }
    // Runs after both faults and saved shape are in, so it sees the configuration the model will
    // actually get.
    if (auto error = validateConfig(config); !error.empty()) {
        std::cerr << "zembo-sim: " << error << '\n';
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "zembo-sim: a virtual ZEMBO programmer box on a pseudo-terminal.\n"
        "Prints the path of the device on standard output, then serves the box\n"
        "until it gets SIGINT or SIGTERM. Point the program's port at that path\n"
        "(or at the --link name)."};
    app.set_version_flag("--version", zembo::versionLine("zembo-sim"));
    Request request;
    addBoxOptions(app, request);
    addRunOptions(app, request);
    // On a parse error, and on --help or --version, this returns from main with CLI11's own exit
    // code.
    CLI11_PARSE(app, argc, argv);
    if (const int rc = settleConfig(request); rc != 0) {
        return rc;
    }
    // A reference into request, which lives until main returns, so the callback below may capture
    // it by reference.
    const std::string& stateDir = request.stateDir;

    BoxModel model(request.config);
    if (!stateDir.empty()) {
        // A failed load ends the run with code 1 before any pseudo-terminal is made.
        if (auto error = loadStateContents(stateDir, model); !error.empty()) {
            std::cerr << "zembo-sim: " << error << '\n';
            return 1;
        }
    }
    // Per-unit saving needs both settings; with --swap-targets alone no departure handler is
    // installed.
    if (!stateDir.empty() && request.config.swapTargets) {
        // Numbering continues after the units the directory already holds, so a rerun adds files
        // instead of overwriting them.
        model.setUnitNumber(nextUnitNumber(stateDir));
        // A failed save is only reported; serving goes on and the exit code is unaffected.
        model.onUnitLeaves([&stateDir](const UnitDeparture& unit) {
            if (auto error = saveUnit(stateDir, unit); !error.empty()) {
                std::cerr << "zembo-sim: " << error << '\n';
            }
        });
    }

    // servePty returns 0 after a stop signal and 1 when it could not set up the pseudo-terminal or
    // link.
    int rc = servePty(model, request.pty);

    if (!stateDir.empty()) {
        // Lets the model finish whatever is due up to its own current time before its state is
        // taken.
        model.runUntil(model.now());
        if (request.config.swapTargets) {
            // Done before saveState so it runs ahead of the final save.
            model.finishUnits();
        }
        // The state is saved even when servePty failed. A failed save turns the exit code into 1.
        if (auto error = saveState(stateDir, model); !error.empty()) {
            std::cerr << "zembo-sim: " << error << '\n';
            rc = 1;
        }
    }
    return rc;
}
