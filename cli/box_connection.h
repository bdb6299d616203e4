#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/box_ports.h"
#include "cli/job.h"
#include "cli/terminal_user_port.h"
#include "link/port_choice.h"
#include "operations/box_session.h"

// CLI11 is header-only and costs each file that includes it several seconds
// of compiling: only the files that build options include it.
namespace CLI {
class App;
}  // namespace CLI

namespace zembo::cli {

// The exit code of a command that Ctrl-C ended, as the shell gives a
// program that SIGINT ended (128 + 2).
inline constexpr int kInterruptedExitCode = 130;

// The options every box command takes.
struct BoxOptions {
    std::string port;
    std::string dataDir;
    std::string lang;
    bool yes = false;
};

// Adds --lang de|en, described by `help`.
void addLanguageOption(CLI::App& cmd, std::string& lang, const std::string& help);
// The description of --lang for a command whose lines are the same in
// German and English: taken, so that a script may give it to every command.
inline constexpr const char* kLangWithoutEffectHelp =
    "language of the messages; this command's lines are the same in both";

// Whether a command asks a question of the kind --yes answers.
enum class Asks { Nothing, YesNo };

// Adds --port, --data-dir and --lang to a box command, and --yes to one
// that asks.
void addBoxOptions(CLI::App& cmd, BoxOptions& options, Asks asks = Asks::Nothing);

// How a command treats the settings it shares with the window program.
enum class Settings {
    // Read them when the file exists; leave no file behind.
    ReadOnly,
    // Read them (creating the file as the window program does) and write
    // them back when the command ends, as the window program does when it
    // closes: the quick list and the current job survive the run.
    ReadWrite,
};

// zembo-cli's wiring of one box command: the session on the data
// directory, the port the user chose (the box's USB chip, or a serial port
// through the serial module, loaded only here), and the terminal user.
class CliBox {
  public:
    // Builds everything; on a failure prints the reason and sets `exitCode`
    // (2 for a usage fault, 1 otherwise) and connected() stays false.
    CliBox(const BoxOptions& options, Settings settings, int& exitCode);
    ~CliBox();
    CliBox(const CliBox&) = delete;
    CliBox& operator=(const CliBox&) = delete;

    bool ready() const { return ready_; }
    ops::BoxSession& session() { return *session_; }
    zembo::Settings& settings() { return session_->settings(); }
    Job& job() { return session_->job(); }
    BoxIdentity& identity() { return session_->identity(); }
    KeySlotList& slots() { return session_->slots(); }
    TerminalUserPort& ui() { return ui_; }
    ops::OpContext context() { return session_->context(ui_); }
    const PortChoice& choice() const { return choice_; }
    // The serial port, when one was loaded.
    DeviceSerialPort* serialPort() { return ports_.serialPort(); }
    // How the port reads in messages, once the link was opened.
    std::string where();

    // What the main window does each time it becomes active: identify the
    // box (firmware type, versions, flash code, slot count) and close the link
    // again, so a command's own checks know the box before they open it.
    bool identifyBox();

    // Makes the file the command line names the current file with its
    // processor and fuses; prints the reason when it cannot be opened.
    bool openJob(const JobOptions& job);
    // Tells which fuse bytes a programming run of the opened job writes and
    // where they come from (the file, --fuses, the processor-file table's
    // entry for that file). False when none of them gave fuses: the run
    // must then leave the settings' fuses, another job's, unwritten.
    bool announceJobFuses();

    // Shows a loader's or writer's result text as an error, with the
    // system's reason beneath when the file could not be opened or created.
    void fileError(const std::string& text);

    // The exit code a command's result comes to: 0 when it succeeded and
    // no question was refused, 130 when it ended for a Ctrl-C, else 1. Writes the settings back
    // first when they are shared read-write; a settings file that cannot be written is a warning
    // and leaves the exit code to the command's result.
    int finish(bool succeeded);

  private:
    Settings settings_;
    std::unique_ptr<ops::BoxSession> session_;
    BoxPorts ports_;
    PortChoice choice_;
    TerminalUserPort ui_;
    bool ready_ = false;
    FuseSource jobFuses_ = FuseSource::None;
    // The settings' language, while --lang speaks another for this run.
    Language settingsLanguage_ = Language::German;
};

// Wires a box command and runs `body` on it: the wiring's exit code when it
// could not be built, else the exit code `body` returns.
template <typename Body>
int withBox(const BoxOptions& options, Settings settings, Body&& body) {
    int exitCode = 0;
    CliBox cli(options, settings, exitCode);
    return cli.ready() ? body(cli) : exitCode;
}

}  // namespace zembo::cli
