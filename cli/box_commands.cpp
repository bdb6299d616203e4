#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "core/processors.h"
#include "core/state.h"
#include "link/link.h"

namespace zembo::cli {

namespace {

struct IdentifyOptions {
    // No --lang or --yes: identify asks no question and its messages are fixed.
    BoxOptions box;
    bool json = false;
};

void printIdentity(const State& s, bool json) {
    if (json) {
        std::printf(
            "{\"PROGRTYP\":%d,\"PGVERS\":%d,\"PGBLVERS\":%d,\"FLASHCODE\":%d,\"PGFILEANZ\":%d}\n",
            s.PROGRTYP, s.PGVERS, s.PGBLVERS, s.FLASHCODE, s.PGFILEANZ);
        return;
    }
    std::printf("PROGRTYP   %d\nPGVERS     %d\nPGBLVERS   %d\nFLASHCODE  %d\nPGFILEANZ  %d\n",
                s.PROGRTYP, s.PGVERS, s.PGBLVERS, s.FLASHCODE, s.PGFILEANZ);
}

int runIdentify(const IdentifyOptions& options, CliBox& cli) {
    Link& link = cli.session().link();
    State& state = cli.state();
    link.OPENCOM(state.AKTPORT, state.BAUD);

    DeviceSerialPort* serial = cli.serialPort();
    if (!link.D2XXAKT() && serial && !serial->isOpen()) {
        std::cerr << "zembo-cli: cannot open " << serial->device();
        if (!serial->lastError().empty()) {
            std::cerr << ": " << serial->lastError();
        }
        std::cerr << '\n';
    }
    const std::string where = cli.where();

    const bool ready = cli.session().box().TESTPROGRAMMERREADY();
    link.CLOSECOM();

    // Without a box the identity holds only what the identification put in
    // place of answers; printing it would pass those off as the box's.
    if (ready && (state.PROGRTYP == ZEMBO || state.PROGRTYP == ZEMBOBL)) {
        printIdentity(state, options.json);
        return 0;
    }
    if (!cli.choice().serial && !link.D2XXAKT()) {
        std::cerr << "zembo-cli: no ZEMBO USB device found\n";
    } else if (state.PROGRTYP > 0) {
        // Something answered, just not a ZEMBO; what it said is the one
        // value worth passing on.
        std::cerr << "zembo-cli: the device on " << where << " answered the identification with "
                  << state.PROGRTYP << ", which is no ZEMBO\n";
    } else {
        std::cerr << "zembo-cli: no box answered on " << where << '\n';
    }
    return 1;
}

}  // namespace

void addBoxCommands(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<IdentifyOptions>();
    CLI::App* identify = app.add_subcommand(
        "identify",
        "Find the box and print what it reports about itself: PROGRTYP (164 programmer "
        "firmware, 165 bootloader), PGVERS, PGBLVERS, FLASHCODE and PGFILEANZ. Exit 0 when a "
        "box answered; 1 with only the reason when none did.");
    identify->add_option("--port", options->box.port,
                         "\"usb\", \"COM1\" … \"COM10\" (mapped to devices by ComPorts.txt in "
                         "the data directory) or a device such as /dev/ttyUSB0; default: the "
                         "box's USB chip if present, else the port of the settings");
    identify->add_option("--data-dir", options->box.dataDir,
                         "directory of the settings and ComPorts.txt; default: the program's");
    identify->add_flag("--json", options->json, "print one JSON object");
    identify->callback([options, &exitCode] {
        exitCode = withBox(options->box, Settings::ReadOnly,
                           [&](CliBox& cli) { return runIdentify(*options, cli); });
    });
}

}  // namespace zembo::cli
