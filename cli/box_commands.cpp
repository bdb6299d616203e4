/*
 * Registers two subcommands that find a box and report on it. "boxes" needs no session: it loads
 * the FTDI D2XX library, lists the USB devices and prints each with the --port text that reaches
 * it. "identify" builds a read-only CliBox through withBox, opens the link, asks the box
 * TESTPROGRAMMERREADY and closes the link again. It prints the identity only when a ZEMBO box
 * answered, and otherwise explains on stderr why not. The option structs live in shared_ptrs
 * captured by the CLI11 callbacks, and each callback writes its result into the caller's exitCode.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/json_out.h"
#include "core/box_identity.h"
#include "core/processors.h"
#include "link/ftdi_d2xx.h"
#include "link/link.h"
#include "link/usb_boxes.h"

namespace zembo::cli {

namespace {

// --port, --data-dir and --lang are added by hand in addBoxCommands, not through addBoxOptions.
struct IdentifyOptions {
    // No --yes: identify asks no question. Its messages are fixed.
    BoxOptions box;
    bool json = false;
};

// The JSON is formatted with printf because every value is an integer, so nothing needs escaping.
// The keys match the text layout's labels.
void printIdentity(const BoxIdentity& identity, bool json) {
    if (json) {
        std::printf(
            "{\"PROGRTYP\":%d,\"PGVERS\":%d,\"PGBLVERS\":%d,\"FLASHCODE\":%d,\"PGFILEANZ\":%d}\n",
            identity.firmwareType, identity.firmwareVersion, identity.bootloaderVersion,
            identity.flashCode, identity.slotCount);
        return;
    }
    std::printf("PROGRTYP   %d\nPGVERS     %d\nPGBLVERS   %d\nFLASHCODE  %d\nPGFILEANZ  %d\n",
                identity.firmwareType, identity.firmwareVersion, identity.bootloaderVersion,
                identity.flashCode, identity.slotCount);
}

// Opens the link itself rather than calling identifyBox, because it needs the serial port's open
// state and where() while the link is open.
int runIdentify(const IdentifyOptions& options, CliBox& cli) {
    Link& link = cli.session().link();
    link.open(cli.settings().port, cli.settings().baud);

    DeviceSerialPort* serial = cli.serialPort();
    // A serial device that would not open is reported with the system's reason, but the
    // identification still runs and ends in the "no box answered" branch.
    if (!link.usesUsbChip() && serial && !serial->isOpen()) {
        std::cerr << "zembo-cli: cannot open " << serial->device();
        if (!serial->lastError().empty()) {
            std::cerr << ": " << serial->lastError();
        }
        std::cerr << '\n';
    }
    // Taken before the link closes, since where() describes the port once the link was opened.
    const std::string where = cli.where();

    const bool ready = cli.session().box().TESTPROGRAMMERREADY(cli.identity());
    link.close();

    // Without a box the identity holds only what the identification put in
    // place of answers; printing it would pass those off as the box's.
    if (ready && cli.identity().isZembo()) {
        printIdentity(cli.identity(), options.json);
        return 0;
    }
    // No serial port was chosen and the link is not on a USB chip, so no USB box was found at all.
    // The message names the serial number when --port gave one.
    if (!cli.choice().serial && !link.usesUsbChip()) {
        if (!cli.choice().usbSerial.empty()) {
            std::cerr << "zembo-cli: no USB device with serial number " << cli.choice().usbSerial
                      << " found\n";
        } else {
            std::cerr << "zembo-cli: no ZEMBO USB device found\n";
        }
    } else if (cli.identity().firmwareType > 0) {
        // Something answered, just not a kZemboFirmware; what it said is the one
        // value worth passing on.
        std::cerr << "zembo-cli: the device on " << where << " answered the identification with "
                  << cli.identity().firmwareType << ", which is no ZEMBO\n";
    } else {
        std::cerr << "zembo-cli: no box answered on " << where << '\n';
    }
    return 1;
}

// What --port takes to reach the box; a chip without a serial number is
// reached only as the one the link takes by itself.
std::string portOf(const UsbBox& box) {
    return box.serialNumber.empty() ? "usb" : "usb:" + box.serialNumber;
}

// Exit 1 when the D2XX library cannot be loaded or the device list cannot be built. An empty list
// still exits 0, with a note on stderr. Unreadable devices only add a warning.
int runBoxes(bool json) {
    FtdiD2xx usb;
    if (!usb.loadError().empty()) {
        std::cerr << "zembo-cli: " << usb.loadError() << '\n';
        return 1;
    }
    const UsbBoxList list = listUsbBoxes(usb);
    if (list.status != FT_OK) {
        std::cerr << "zembo-cli: cannot list the USB devices ("
                  << usbErrorText("FT_CreateDeviceInfoList", list.status) << ")\n";
        return 1;
    }
    if (json) {
        // Strings pass through jsonText; "default" is the bool taken. With no boxes the output is
        // [].
        nlohmann::json rows = nlohmann::json::array();
        for (const UsbBox& box : list.boxes) {
            rows.push_back({{"port", jsonText(portOf(box))},
                            {"serial", jsonText(box.serialNumber)},
                            {"description", jsonText(box.description)},
                            {"default", box.taken}});
        }
        std::printf("%s\n", rows.dump().c_str());
    } else {
        for (const UsbBox& box : list.boxes) {
            // The port column is padded to 20 characters, so descriptions line up, e.g.
            // "usb:FT1234" followed by 10 spaces.
            std::printf("%-20s %s%s\n", portOf(box).c_str(), box.description.c_str(),
                        box.taken ? "  (taken without --port)" : "");
        }
        if (list.boxes.empty()) {
            std::cerr << "zembo-cli: no box on USB\n";
        }
    }
    if (list.unreadable > 0) {
        std::cerr << "zembo-cli: " << list.unreadable
                  << " FTDI device(s) did not give their names (no access to them?)\n";
    }
    return 0;
}

}  // namespace

void addBoxCommands(CLI::App& app, int& exitCode) {
    auto boxesJson = std::make_shared<bool>(false);
    // Only lets --lang be accepted; runBoxes takes no language.
    auto boxesLang = std::make_shared<std::string>();
    CLI::App* boxes = app.add_subcommand(
        "boxes",
        "List the boxes attached by USB: the FTDI chips with one of the box's descriptions, "
        "each with what --port takes to reach it (usb:SERIAL) and its description; the one "
        "taken without --port is marked. Exit 0 when the USB devices could be listed (even "
        "none), 1 when not.");
    boxes->add_flag("--json", *boxesJson,
                    "print one JSON array of {\"port\", \"serial\", \"description\", "
                    "\"default\"}");
    addLanguageOption(*boxes, *boxesLang, kLangWithoutEffectHelp);
    boxes->callback([boxesJson, &exitCode] { exitCode = runBoxes(*boxesJson); });

    auto options = std::make_shared<IdentifyOptions>();
    CLI::App* identify = app.add_subcommand(
        "identify",
        "Find the box and print what it reports about itself: PROGRTYP (164 programmer "
        "firmware, 165 bootloader), PGVERS, PGBLVERS, FLASHCODE and PGFILEANZ. Exit 0 when a "
        "box answered; 1 with only the reason when none did.");
    identify->add_option("--port", options->box.port,
                         "\"usb\", \"usb:SERIAL\" (one box by its USB serial number, see "
                         "boxes), \"COM1\" … \"COM10\" (mapped to devices by ComPorts.txt in "
                         "the data directory) or a device such as /dev/ttyUSB0; default: the "
                         "box's USB chip if present, else the port of the settings");
    identify->add_option("--data-dir", options->box.dataDir,
                         "directory of the settings and ComPorts.txt; default: the program's");
    identify->add_flag("--json", options->json, "print one JSON object");
    addLanguageOption(*identify, options->box.lang, kLangWithoutEffectHelp);
    identify->callback([options, &exitCode] {
        // Settings::ReadOnly: identify writes nothing back into the data directory.
        exitCode = withBox(options->box, Settings::ReadOnly,
                           [&](CliBox& cli) { return runIdentify(*options, cli); });
    });
}

}  // namespace zembo::cli
