#include "cli/box_connection.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <system_error>

#include "core/chip_memories.h"
#include "core/hex_text.h"
#include "core/paths.h"
#include "core/processors.h"
#include "core/texts.h"
#include "formats/rw_files.h"
#include "operations/elf_job.h"

namespace zembo::cli {

namespace fs = std::filesystem;

void addLanguageOption(CLI::App& cmd, std::string& lang, const std::string& help) {
    cmd.add_option("--lang", lang, help)->check(CLI::IsMember({"de", "en"}));
}

void addBoxOptions(CLI::App& cmd, BoxOptions& options, Asks asks) {
    cmd.add_option("--port", options.port,
                   "\"usb\", \"usb:SERIAL\" (the box whose USB chip has that serial number, "
                   "as zembo-cli boxes lists them), \"COM1\" … \"COM10\" (mapped to devices by "
                   "ComPorts.txt in the data directory) or a device such as /dev/ttyUSB0; "
                   "default: the box's USB chip if present, else the port of the settings");
    cmd.add_option("--data-dir", options.dataDir,
                   "directory of the settings, quick list, history, log, processor-file table "
                   "and ComPorts.txt, shared with the window program; default: the program's");
    addLanguageOption(cmd, options.lang, "language of the messages; default: the settings'");
    if (asks == Asks::YesNo) {
        cmd.add_flag("--yes", options.yes,
                     "answer Yes to the question the window program would ask (without it the "
                     "question is refused and the command ends with exit 1)");
    }
}

CliBox::CliBox(const BoxOptions& options, Settings settings, int& exitCode)
    : settings_(settings), ui_(stderr, TerminalUserPort::stderrIsTerminal(), options.yes) {
    const fs::path exeDir = executableDirectory();
    const fs::path dataDir =
        options.dataDir.empty() ? settingsDirectory(exeDir) : fs::path(options.dataDir);
    std::error_code ec;
    if (!fs::is_directory(dataDir, ec)) {
        std::cerr << "zembo-cli: no such directory: " << dataDir.string() << '\n';
        exitCode = 2;
        return;
    }
    session_ = std::make_unique<ops::BoxSession>(dataDir, exeDir);
    const std::string message = settings == Settings::ReadWrite ? session_->loadSettings()
                                                                : session_->loadSettingsIfPresent();
    if (!message.empty()) {
        std::cerr << "zembo-cli: " << message << '\n';
        // A settings file that did not read whole is left as it is, for the
        // user (or the window program) to see; this run does not write back
        // what little it read.
        settings_ = Settings::ReadOnly;
    }
    zembo::Settings& kept = session_->settings();
    // The box talks at this speed only, whatever the settings say; the
    // window program sets it the same way at start.
    kept.baud = 115200;
    settingsLanguage_ = kept.language;
    if (!options.lang.empty()) {
        kept.language = options.lang == "en" ? Language::English : Language::German;
    }

    choice_ = choosePort(options.port, kept.port);
    if (!choice_.error.empty()) {
        std::cerr << "zembo-cli: " << choice_.error << '\n';
        exitCode = 2;
        return;
    }
    if (choice_.port != kept.port || !choice_.device.empty()) {
        session_->usePortForThisRun(choice_.port);
    }

    // Only a serial port loads the module, and Qt with it.
    // A command that keeps the settings as they are leaves no file behind:
    // no port map with the defaults, no trace log.
    const bool leavesDataDirectoryAlone = settings_ == Settings::ReadOnly;
    if (leavesDataDirectoryAlone) {
        session_->files().dropTraceLines();
    }
    const PortMap::Missing missingMap =
        leavesDataDirectoryAlone ? PortMap::Missing::Leave : PortMap::Missing::Create;
    if (!ports_.make(choice_, dataDir, missingMap)) {
        std::cerr << "zembo-cli: " << ports_.error() << '\n';
        exitCode = 1;
        return;
    }
    if (ports_.serialPort()) {
        // Every message about a box that does not answer names the COM
        // port; when the device would not even open, the system says why.
        ui_.setErrorCause([this] { return ports_.openFailure(); });
    }
    ports_.connect(*session_);
    ui_.catchInterrupt();
    ready_ = true;
}

CliBox::~CliBox() {
    ui_.finishLine();
    // The link goes before the module's port it borrows.
    session_.reset();
}

std::string CliBox::where() {
    std::string text = describePort(choice_);
    if (session_->link().usesUsbChip()) {
        text = "USB device \"" + session_->link().usbDeviceName() + "\"";
        if (const std::string serial = session_->link().usbSerialNumber(); !serial.empty()) {
            text += " (usb:" + serial + ")";
        }
        return text;
    }
    const DeviceSerialPort* serial = ports_.serialPort();
    if (serial && choice_.device.empty() && !serial->device().empty()) {
        text += " (" + serial->device() + ")";
    }
    return text;
}

bool CliBox::openJob(const JobOptions& job) {
    if (const std::string error =
            cli::openJob(this->job(), settings().language, session().files(), job, &jobFuses_);
        !error.empty()) {
        fileError(error);
        return false;
    }
    if (const std::string outside = outsideImageText(this->job(), settings().language);
        !outside.empty()) {
        ui_.message(outside);
    }
    return true;
}

bool CliBox::announceJobFuses() {
    const Language language = settings().language;
    if (!hasFuses(job().processor)) {
        return true;  // the byte family writes no fuses
    }
    if (jobFuses_ == FuseSource::None) {
        ui_.message(say(language, Msg::CliFusesNone));
        return false;
    }
    const ops::FuseSet fuses = ops::runFuses(job(), true);
    std::string bytes;
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (fuses[byte]) {
            bytes += (bytes.empty() ? "" : ", ") + std::string(fuseByteName(byte)) + " " +
                     hexByte(*fuses[byte]);
        }
    }
    const Msg from = jobFuses_ == FuseSource::ElfFile          ? Msg::CliFusesFromElf
                     : jobFuses_ == FuseSource::SignatureBlock ? Msg::CliFusesFromSignatureBlock
                     : jobFuses_ == FuseSource::FusesOption    ? Msg::CliFusesFromOption
                                                               : Msg::CliFusesFromProzFileAss;
    ui_.message(say(language, from, {bytes}));
    return true;
}

void CliBox::fileError(const std::string& text) {
    ui_.error(text);
    if (const std::string reason = lastFileSystemReason(); !reason.empty()) {
        ui_.message(reason);
    }
}

bool CliBox::identifyBox() {
    Link& link = session_->link();
    link.open(settings().port, settings().baud);
    const bool ready = session_->box().TESTPROGRAMMERREADY(identity());
    link.close();
    return ready;
}

int CliBox::finish(bool succeeded) {
    ui_.finishLine();
    if (settings_ == Settings::ReadWrite) {
        // --lang is for this run; the window program keeps its own choice.
        const Language runLanguage = settings().language;
        settings().language = settingsLanguage_;
        const std::string message = session_->saveSettings();
        settings().language = runLanguage;
        // The box did its work either way; the settings only remember it.
        if (!message.empty()) {
            ui_.recordFileFailed(message);
        }
    }
    if (!succeeded && ui_.cancelRequested()) {
        // A command that ended for the user's Ctrl-C ends as an interrupted
        // program does, and says so beneath its own text, which may only
        // name a failure. Nothing was saved: the commands save on success.
        ui_.message(say(settings().language, Msg::CliInterrupted));
        return kInterruptedExitCode;
    }
    return succeeded && !ui_.refusedQuestion() ? 0 : 1;
}

}  // namespace zembo::cli
