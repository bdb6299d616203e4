#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "core/paths.h"
#include "core/processors.h"
#include "core/record_files.h"
#include "core/state.h"
#include "link/d2xx.h"
#include "link/ftdi_d2xx.h"
#include "link/link.h"
#include "link/null_serial_port.h"
#include "link/port_choice.h"
#include "link/port_map.h"
#include "link/serial_port_loader.h"
#include "protocol/box_protocol.h"

namespace zembo::cli {

namespace {

namespace fs = std::filesystem;

struct IdentifyOptions {
    std::string port;
    std::string dataDir;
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

int runIdentify(const IdentifyOptions& options) {
    const fs::path exeDir = executableDirectory();
    const fs::path dataDir =
        options.dataDir.empty() ? settingsDirectory(exeDir) : fs::path(options.dataDir);
    std::error_code ec;
    if (!fs::is_directory(dataDir, ec)) {
        std::cerr << "zembo-cli: no such directory: " << dataDir.string() << '\n';
        return 2;
    }

    State state;
    RecordFiles files(dataDir, exeDir);
    state.AKTPORT = 1;
    // Identification should not leave a settings file behind; only an
    // existing one is read.
    if (fs::exists(files.pathOf(SETTINGS_FILE_NAME), ec)) {
        const std::string message = files.LOADDEFAULTDATA(state);
        if (!message.empty()) {
            std::cerr << "zembo-cli: " << message << '\n';
        }
    }
    state.BAUD = 115200;

    const PortChoice choice = choosePort(options.port, state.AKTPORT);
    if (!choice.error.empty()) {
        std::cerr << "zembo-cli: " << choice.error << '\n';
        return 2;
    }

    // Only a serial port loads the module, and Qt with it.
    LoadedSerialPort serial;
    SerialPortFactory factory;
    if (choice.serial) {
        std::optional<PortMap> map;
        if (choice.device.empty()) {
            map.emplace(dataDir / PortMap::PORT_MAP_FILE_NAME);
        }
        serial = loadSerialPort([map, device = choice.device](const std::string& name) {
            return map ? map->deviceFor(name) : device;
        });
        if (!serial.port) {
            std::cerr << "zembo-cli: " << serial.error << '\n';
            return 1;
        }
        factory = borrowSerialPort(*serial.port);
    } else {
        factory = [] { return std::make_unique<NullSerialPort>(); };
    }
    std::unique_ptr<D2xx> usb;
    if (choice.usb) {
        usb = std::make_unique<FtdiD2xx>();
    } else {
        usb = std::make_unique<NoD2xx>();
    }

    Link link(factory, *usb, files);
    link.CREATECOM();
    link.OPENCOM(choice.port, state.BAUD);

    std::string where = describePort(choice);
    if (link.D2XXAKT()) {
        where = "USB device \"" + link.FT_DEVICE_STRING() + "\"";
    } else if (serial.port && !serial.port->isOpen()) {
        std::cerr << "zembo-cli: cannot open " << serial.port->device();
        if (!serial.port->lastError().empty()) {
            std::cerr << ": " << serial.port->lastError();
        }
        std::cerr << '\n';
    } else if (serial.port && choice.device.empty()) {
        where += " (" + serial.port->device() + ")";
    }

    BoxProtocol box(link, state, files);
    const bool ready = box.TESTPROGRAMMERREADY();
    link.CLOSECOM();
    link.DESTROYCOM();

    printIdentity(state, options.json);
    if (ready && (state.PROGRTYP == ZEMBO || state.PROGRTYP == ZEMBOBL)) {
        return 0;
    }
    if (!choice.serial && !link.D2XXAKT()) {
        std::cerr << "zembo-cli: no ZEMBO USB device found\n";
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
        "box answered, 1 when none did.");
    identify->add_option("--port", options->port,
                         "\"usb\", \"COM1\" … \"COM10\" (mapped to devices by ComPorts.txt in "
                         "the data directory) or a device such as /dev/ttyUSB0; default: the "
                         "box's USB chip if present, else the port of the settings");
    identify->add_option("--data-dir", options->dataDir,
                         "directory of the settings and ComPorts.txt; default: the program's");
    identify->add_flag("--json", options->json, "print one JSON object");
    identify->callback([options, &exitCode] { exitCode = runIdentify(*options); });
}

}  // namespace zembo::cli
