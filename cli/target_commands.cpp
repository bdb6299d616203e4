// zembo-cli program, verify, read, erase, lock, reset, stop and signature:
// the target commands of the window program, run from the command line
// through the same operations.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/elf_checks.h"
#include "cli/file_type_option.h"
#include "cli/job.h"
#include "cli/signature_check.h"
#include "core/hex_text.h"
#include "core/processors.h"
#include "core/texts.h"
#include "formats/detect.h"
#include "formats/rw_files.h"
#include "operations/programming.h"
#include "operations/target_commands.h"

namespace zembo::cli {

namespace {

namespace fs = std::filesystem;

const char* const kSignatureNote =
    "Before it writes or compares, the command reads the target's three signature bytes and "
    "refuses (exit 1) a target whose signature belongs to another processor than the job's; "
    "--force skips that refusal only: the lock-out guard and the size checks still judge the "
    "processor the signature names. A signature the table does not know only gives a warning.";

struct TargetArgs {
    BoxOptions box;
    JobOptions job;
    bool force = false;
    // program's check boxes
    bool noReload = false;
    bool noErase = false;
    bool verify = false;
    bool noLock = false;
    bool noReset = false;
    bool allowLockout = false;
    // read
    std::string out;
    std::string to;
};

// Opens the link and identifies the box, as every main-window command does
// first; reports the main window's message when the box does not answer.
bool boxAnswers(CliBox& cli) {
    cli.session().link().open(cli.settings().port, cli.settings().baud);
    if (cli.session().box().TESTPROGRAMMERREADY(cli.identity())) {
        return true;
    }
    cli.ui().error(say(cli.settings().language, Msg::NoConnectionCheckPort));
    cli.session().link().close();
    return false;
}

// After the window's text of a failed compare: where it first found the
// target and the image apart. The window leaves that out; here it saves a
// read-back to find it.
void printFirstDifference(CliBox& cli, const ops::CompareDifference& first) {
    if (first.address < 0) {
        return;
    }
    const std::string target = first.target < 0 ? "--" : hexByte(first.target);
    cli.ui().message(say(cli.settings().language, Msg::VerifyFirstDifference,
                         {hexAddress(first.address), target, hexByte(first.image)}));
}

// Program and verify: the job opened, the target's signature read, and the
// job checked against the flash of its processor and of the chip that is
// there, then `command` on it.
template <typename Command>
int runOnTarget(const TargetArgs& args, Settings settings, Command command) {
    return withBox(args.box, settings, [&](CliBox& cli) {
        if (!cli.openJob(args.job)) {
            return 1;
        }
        cli.ui().setAllowLockout(args.allowLockout);
        ops::OpContext ctx = cli.context();
        if (!ops::processorKnown(ctx, cli.job().processor) || !jobFits(cli, cli.job().processor)) {
            return cli.finish(false);
        }
        const TargetCheck target = checkTargetSignature(cli, args.force);
        if (!target.accepted || !jobFits(cli, target.chip)) {
            return cli.finish(false);
        }
        return command(cli);
    });
}

int runProgram(const TargetArgs& args) {
    return runOnTarget(args, Settings::ReadWrite, [&args](CliBox& cli) {
        ops::ProgramOptions options;
        options.reloadFile = !args.noReload;
        options.erase = !args.noErase;
        options.verify = args.verify;
        options.setLock = !args.noLock;
        options.releaseReset = !args.noReset;
        options.settingsFuses = cli.announceJobFuses();
        ops::ProgramResult result = ops::ProgramResult::NoProgrammer;
        ops::CompareDifference first;
        ops::OpContext ctx = cli.context();
        ops::programmingFrame(ctx, cli.job(), cli.identity(), [&] {
            result =
                ops::programTarget(ctx, cli.job(), cli.identity(), cli.settings(), options, &first);
        });
        printFirstDifference(cli, first);
        return cli.finish(result == ops::ProgramResult::Success);
    });
}

int runVerify(const TargetArgs& args) {
    return runOnTarget(args, Settings::ReadOnly, [](CliBox& cli) {
        ops::OpContext ctx = cli.context();
        ops::CompareDifference first;
        const ops::TargetRun run = ops::compareCommand(ctx, cli.job(), cli.identity(), &first);
        // The compare window's result text is the command's result.
        cli.ui().finishLine();
        if (run == ops::TargetRun::Ok) {
            std::cout << cli.ui().lastStatus() << '\n';
        }
        printFirstDifference(cli, first);
        return cli.finish(run == ops::TargetRun::Ok);
    });
}

int32_t outputType(const TargetArgs& args, const Job& job) {
    if (!args.to.empty()) {
        return *formats::parseTypeName(args.to);
    }
    std::string ext = fs::path(args.out).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (ext == ".hex" || ext == ".ihx") {
        return job.image.endAddress > 0xFFFF ? kIntelHexExtended : kIntelHex;
    }
    return kBinary;
}

// The commands without an image file take the settings' processor unless
// --processor names another.
void useProcessorOption(const TargetArgs& args, Job& job) {
    if (!args.job.processor.empty()) {
        job.processor = *parseProcessor(args.job.processor);
    }
}

int runRead(const TargetArgs& args, CliBox& cli) {
    useProcessorOption(args, cli.job());
    ops::OpContext ctx = cli.context();
    const ops::TargetRun run = ops::readBackCommand(ctx, cli.job(), cli.identity());
    if (run != ops::TargetRun::Ok) {
        return cli.finish(false);
    }
    if (const std::string error = saveImageFile(cli.job(), cli.settings().language, args.out,
                                                outputType(args, cli.job()));
        !error.empty()) {
        cli.fileError(error);
        return cli.finish(false);
    }
    return cli.finish(true);
}

// Erase, lock, reset and stop: short commands whose result is an
// information box or nothing.
template <typename Command>
int runShort(const TargetArgs& args, Command command) {
    return withBox(args.box, Settings::ReadOnly, [&](CliBox& cli) {
        useProcessorOption(args, cli.job());
        ops::OpContext ctx = cli.context();
        return cli.finish(command(cli, ctx));
    });
}

int runSignature(const TargetArgs& args, CliBox& cli) {
    useProcessorOption(args, cli.job());
    return cli.finish(printTargetSignature(cli));
}

void addTargetOptions(CLI::App& cmd, TargetArgs& args, Asks asks = Asks::Nothing) {
    addBoxOptions(cmd, args.box, asks);
}

// The processor alone, for the commands without an image file.
void addJobProcessorOption(CLI::App& cmd, TargetArgs& args) {
    cmd.add_option("--processor", args.job.processor,
                   "the target's processor, a code or a name of the catalogue (34, "
                   "ATmega328); default: the settings' job")
        ->check(processorValidator());
}

// Erase, lock, reset and stop: the processor alone, the box, and one
// operation.
void addShortCommand(CLI::App& app, int& exitCode, const char* name, const char* description,
                     std::function<bool(CliBox&, ops::OpContext&)> command,
                     Asks asks = Asks::Nothing) {
    auto args = std::make_shared<TargetArgs>();
    CLI::App* cmd = app.add_subcommand(name, description);
    addJobProcessorOption(*cmd, *args);
    addTargetOptions(*cmd, *args, asks);
    cmd->callback([args, &exitCode, command] { exitCode = runShort(*args, command); });
}

// Reset and stop speak to the box first, as the main window's buttons do,
// and close the link again afterwards.
std::function<bool(CliBox&, ops::OpContext&)> resetCommand(bool (*operation)(ops::OpContext&,
                                                                             BoxIdentity&)) {
    return [operation](CliBox& cli, ops::OpContext& ctx) {
        if (!boxAnswers(cli)) {
            return false;
        }
        const bool ok = operation(ctx, cli.identity());
        ctx.link().close();
        return ok;
    };
}

void addProgramCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<TargetArgs>();
    CLI::App* cmd = app.add_subcommand(
        "program",
        std::string("Program FILE into the target as the programming window does: reload, "
                    "erase, write, (verify), lock bits, reset release; then the quick list, "
                    "history and processor-file table are updated. An ELF file (avr-gcc's "
                    "output) also writes its EEPROM after the program memory, then its "
                    "fuses and its lock byte (in place of 252); its .signature names the "
                    "processor. Fuses are written only when the file (ELF, signature block), "
                    "--fuses or the processor-file table's entry for this file gives them; "
                    "the command prints them and where they came from. ") +
            kSignatureNote);
    addFileOption(*cmd, args->job, "the image file");
    addProcessorOptions(*cmd, args->job);
    addTargetOptions(*cmd, *args);
    cmd->add_flag("--no-reload", args->noReload, "do not reload the file before programming");
    cmd->add_flag("--no-erase", args->noErase, "do not erase the target first");
    cmd->add_flag("--verify", args->verify, "compare the target with the image afterwards");
    cmd->add_flag("--no-lock", args->noLock, "do not set the lock bits");
    cmd->add_flag("--no-reset", args->noReset, "keep the target in reset afterwards");
    cmd->add_flag("--force", args->force,
                  "program even a target whose signature names another processor");
    cmd->add_flag("--allow-lockout", args->allowLockout,
                  "write even fuses that would shut the box out of the chip (SPIEN "
                  "unprogrammed, RSTDISBL or DWEN programmed, any fuse of a chip whose table "
                  "has no SPIEN bit); without it such a run stops before the erase. A new "
                  "clock choice is only warned about");
    cmd->callback([args, &exitCode] { exitCode = runProgram(*args); });
}

void addVerifyCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<TargetArgs>();
    CLI::App* cmd = app.add_subcommand(
        "verify", std::string("Compare the target with FILE. ") + kSignatureNote);
    addFileOption(*cmd, args->job, "the image file");
    addProcessorOptions(*cmd, args->job);
    addTargetOptions(*cmd, *args);
    cmd->add_flag("--force", args->force,
                  "compare even a target whose signature names another processor");
    cmd->callback([args, &exitCode] { exitCode = runVerify(*args); });
}

void addReadCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<TargetArgs>();
    CLI::App* cmd = app.add_subcommand(
        "read",
        "Read the target's whole program memory (the processor of the settings or "
        "--processor) and save it to OUT");
    cmd->add_option("OUT", args->out, "the file to write")->required();
    cmd->add_option("--to", args->to,
                    "type of OUT: code " + formats::typeNamesText(true) +
                        "; default: intel for .hex (intel-ext above 64 KiB), else bin "
                        "(zembo-cli backup writes ELF files)")
        ->check(fileTypeValidator(true));
    addJobProcessorOption(*cmd, *args);
    addTargetOptions(*cmd, *args);
    cmd->callback([args, &exitCode] {
        exitCode = withBox(args->box, Settings::ReadOnly,
                           [&](CliBox& cli) { return runRead(*args, cli); });
    });
}

void addSignatureCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<TargetArgs>();
    CLI::App* cmd = app.add_subcommand(
        "signature",
        "Read the target's three signature bytes and name the processor they belong to, "
        "from the published AVR signatures of the catalogue's processors; with the "
        "processor of the settings or --processor, say whether they match");
    addJobProcessorOption(*cmd, *args);
    addTargetOptions(*cmd, *args);
    cmd->callback([args, &exitCode] {
        exitCode = withBox(args->box, Settings::ReadOnly,
                           [&](CliBox& cli) { return runSignature(*args, cli); });
    });
}

}  // namespace

void addTargetCommands(CLI::App& app, int& exitCode) {
    addProgramCommand(app, exitCode);
    addVerifyCommand(app, exitCode);
    addReadCommand(app, exitCode);
    addShortCommand(
        app, exitCode, "erase", "Erase the target; asks first, so give --yes to go ahead",
        [](CliBox& cli, ops::OpContext& ctx) { return ops::eraseTarget(ctx, cli.identity()); },
        Asks::YesNo);
    addShortCommand(app, exitCode, "lock", "Set the target's lock bits",
                    [](CliBox& cli, ops::OpContext& ctx) {
                        return ops::setLockBits(ctx, cli.job().processor, cli.identity());
                    });
    addShortCommand(app, exitCode, "reset", "Pulse the target's reset and let it run",
                    resetCommand(ops::pulseReset));
    addShortCommand(app, exitCode, "stop", "Hold the target in reset",
                    resetCommand(ops::holdInReset));
    addSignatureCommand(app, exitCode);
}

}  // namespace zembo::cli
