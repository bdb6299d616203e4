// zembo-cli backup and restore: every memory of the chip into one ELF file
// laid out as avr-gcc lays out its own, and back into a chip of the same
// signature.

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/elf_checks.h"
#include "cli/job.h"
#include "cli/signature_check.h"
#include "core/hex_text.h"
#include "core/language.h"
#include "core/processors.h"
#include "core/texts.h"
#include "formats/detect.h"
#include "formats/elf_file.h"
#include "formats/rw_files.h"
#include "operations/elf_job.h"
#include "operations/programming.h"
#include "operations/programming_texts.h"
#include "operations/signature.h"

namespace zembo::cli {

namespace {

// Shared by both subcommands, each of which gets its own instance. Backup fills file, processor,
// force and box; restore fills file, force, verify, noReset, allowLockout and box.
struct BackupArgs {
    BoxOptions box;
    std::string file;
    std::string processor;
    bool force = false;
    bool verify = false;
    bool noReset = false;
    bool allowLockout = false;
};

// The processor to back up: the one the target's signature names, or
// --processor for a signature the catalogue does not know. A --processor
// that the signature contradicts is refused unless --force.
bool chooseProcessor(CliBox& cli, const BackupArgs& args) {
    const std::optional<ops::TargetSignature> read = signatureOfTarget(cli);
    // An empty result ends the backup as a failure, with no message of its own here.
    if (!read) {
        return false;
    }
    const ops::TargetSignature& signature = *read;
    const std::string bytes = ops::signatureHex(signature.bytes);
    // Without --processor the signature alone must name a catalogued processor; unknown bytes are
    // reported in hex and the backup stops.
    if (args.processor.empty()) {
        if (!signature.processor) {
            cli.ui().error(say(cli.settings().language, Msg::CliSignatureInNoProcessor, {bytes}));
            return false;
        }
        cli.job().processor = *signature.processor;
        return true;
    }
    // The dereference relies on --processor having passed processorValidator when the command line
    // was parsed. The job's processor is set first so that the signature check has something to
    // compare against.
    cli.job().processor = *parseProcessor(args.processor);
    return checkTargetSignature(cli, args.force).accepted;
}

// The steps run in a fixed order: choose the processor, read the chip, save the ELF file, then
// print the summary to stdout. Any failed step returns finish(false). The command runs with
// Settings::ReadOnly, so finish writes no settings back.
int runBackup(const BackupArgs& args, CliBox& cli) {
    if (!chooseProcessor(cli, args)) {
        return cli.finish(false);
    }
    ops::OpContext ctx = cli.context();
    const ops::BackupResult backup = ops::backupCommand(ctx, cli.job(), cli.identity());
    if (backup.status != ops::CommandStatus::Ok) {
        return cli.finish(false);
    }
    // saveElfFile returns an empty string on success; any other text is the error to show.
    if (const std::string error =
            formats::saveElfFile(cli.settings().language, args.file, backup.image);
        !error.empty()) {
        cli.ui().error(error);
        return cli.finish(false);
    }
    cli.ui().finishLine();
    const formats::ElfImage& image = backup.image;
    std::cout << "processor  " << processorName(cli.job().processor) << '\n'
              << "signature  "
              << (image.signature ? ops::signatureHex(*image.signature) : std::string("-")) << '\n'
              << "flash      " << image.flash.size() << " bytes\n"
              << "eeprom     " << image.eeprom.size() << " bytes\n"
              << "fuses     ";
    // Fuse names go by position in image.fuses. A chip with two fuse bytes prints only "low" and
    // "high".
    const char* names[] = {"low", "high", "extended"};
    for (std::size_t i = 0; i < image.fuses.size(); ++i) {
        std::cout << ' ' << names[i] << ' ' << hexByte(image.fuses[i]);
    }
    std::cout << '\n'
              << "lock       " << (image.lock ? hexByte(*image.lock) : std::string("-")) << '\n'
              << "file       " << args.file << '\n';
    return cli.finish(true);
}

// Runs with Settings::ReadWrite, so finish saves the settings and the opened ELF file stays the
// current job. The lock-out permission is set before anything is written.
int runRestore(const BackupArgs& args) {
    return withBox(args.box, Settings::ReadWrite, [&](CliBox& cli) {
        JobOptions job;
        job.file = args.file;
        job.type = "elf";
        if (!cli.openJob(job)) {
            return 1;
        }
        cli.ui().setAllowLockout(args.allowLockout);
        // The file must fit twice over: first the processor the file names, then, once the
        // signature is accepted, the chip the target reports, which may differ under --force.
        if (!jobFits(cli, cli.job().processor)) {
            return cli.finish(false);
        }
        const TargetCheck target = checkTargetSignature(cli, args.force);
        if (!target.accepted || !jobFits(cli, target.chip)) {
            return cli.finish(false);
        }
        ops::ProgramOptions options;
        options.verify = args.verify;
        // The lock byte goes last, and only the one the file holds: a file
        // without it leaves the chip open rather than locking it.
        options.setLock = cli.job().elf.lock.has_value();
        options.releaseReset = !args.noReset;
        // False means no source gave fuses, and programTarget is then told not to write the
        // settings' fuses.
        options.settingsFuses = cli.announceJobFuses();
        // The result starts as NoProgrammer, so a frame that never runs the lambda ends as a
        // failure.
        ops::ProgramResult result = ops::ProgramResult::NoProgrammer;
        ops::OpContext ctx = cli.context();
        ops::programmingFrame(ctx, cli.job(), cli.identity(), [&] {
            result = ops::programTarget(ctx, cli.job(), cli.identity(), cli.settings(), options);
        });
        return cli.finish(result == ops::ProgramResult::Success);
    });
}

}  // namespace

// Each subcommand keeps its own BackupArgs in a shared_ptr, so the callback still owns it when
// CLI11 runs it after parsing. exitCode is captured by reference and must outlive the parse.
void addBackupCommands(CLI::App& app, int& exitCode) {
    {
        auto args = std::make_shared<BackupArgs>();
        CLI::App* cmd = app.add_subcommand(
            "backup",
            "Read the whole chip (program memory, EEPROM, fuses, lock byte) into OUT, an ELF "
            "file laid out as avr-gcc lays out its own (.text, .eeprom, .fuse, .lock, "
            ".signature), which avr-objdump, avr-objcopy and simavr read. The target's "
            "signature names the processor. ATmega and ATtiny only.");
        cmd->add_option("OUT", args->file, "the ELF file to write")->required();
        cmd->add_option("--processor", args->processor,
                        "the target's processor, for a signature the catalogue does not know; "
                        "refused when the signature names another, unless --force")
            ->check(processorValidator());
        cmd->add_flag("--force", args->force,
                      "back up as --processor even a target whose signature names another");
        addBoxOptions(*cmd, args->box);
        // Backup uses Settings::ReadOnly: it leaves no settings file, port map or trace log in the
        // data directory.
        cmd->callback([args, &exitCode] {
            exitCode = withBox(args->box, Settings::ReadOnly,
                               [&](CliBox& cli) { return runBackup(*args, cli); });
        });
    }
    {
        auto args = std::make_shared<BackupArgs>();
        CLI::App* cmd = app.add_subcommand(
            "restore",
            "Write IN, an ELF file (from zembo-cli backup, or avr-gcc's), back into the chip: "
            "erase, program memory, EEPROM, fuses (behind the lock-out guard), then the lock "
            "byte last. Refuses a target whose signature differs from the file's .signature "
            "unless --force.");
        cmd->add_option("IN", args->file, "the ELF file to write back")->required();
        cmd->add_flag("--force", args->force,
                      "restore even into a target whose signature differs from the file's");
        cmd->add_flag("--verify", args->verify,
                      "compare the program memory with the file afterwards");
        cmd->add_flag("--no-reset", args->noReset, "keep the target in reset afterwards");
        cmd->add_flag("--allow-lockout", args->allowLockout,
                      "write fuses that would leave the chip unreachable for the box (SPIEN "
                      "unprogrammed, RSTDISBL or DWEN programmed, any fuse of a chip whose "
                      "table has no SPIEN bit)");
        addBoxOptions(*cmd, args->box);
        // runRestore builds its own CliBox because it needs Settings::ReadWrite.
        cmd->callback([args, &exitCode] { exitCode = runRestore(*args); });
    }
}

}  // namespace zembo::cli
