// zembo-cli fuses read/write and eeprom read/write/verify: the chip's other
// memories through the box, named bit by bit.

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/file_type_option.h"
#include "cli/job.h"
#include "cli/signature_check.h"
#include "core/chip_memories.h"
#include "core/hex_text.h"
#include "core/processors.h"
#include "formats/detect.h"
#include "formats/rw_files.h"
#include "operations/eeprom.h"
#include "operations/fuses.h"

namespace zembo::cli {

namespace {

using ops::FuseSet;

// The order is low, high, extended, lock. runFusesWrite pairs index i with its texts array in that
// same order, and both print functions list the bytes in it.
constexpr FuseByte kBytes[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended, FuseByte::Lock};

// An EEPROM file read in: any type; the read-back saved: a type that can be
// written, refused before the target is read rather than after.
const std::string kEepromFileTypeHelp = typeCodeHelp(false);
// Serves as the help of eeprom read's --to and as the bracketed part of its refusal.
const std::string kReadBackTypeHelp = typeCodeHelp(true);

// Runs parseByte, so runFusesWrite's later parse of these options cannot fail.
CLI::Validator byteValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return parseByte(text) ? "" : "not a byte value (0..255, decimal or 0x-hex): " + text;
        },
        "BYTE");
}

// One struct serves every memory command, each using its own subset. low..lock and allowLockout
// belong to fuses write, file and type to eeprom write and verify, file and to to eeprom read.
struct MemoryArgs {
    BoxOptions box;
    std::string processor;
    bool json = false;
    std::string low, high, ext, lock;
    bool allowLockout = false;
    bool force = false;
    std::string file;
    std::string type;
    std::string to;
};

void addProcessor(CLI::App& cmd, MemoryArgs& args) {
    cmd.add_option("--processor", args.processor,
                   "the target's processor, a code or a name of the catalogue (34, "
                   "ATmega328); default: the settings' job")
        ->check(processorValidator());
    // Added by addProcessor, so every memory command gets --force together with --processor.
    cmd.add_flag("--force", args.force,
                 "go on even when the target's signature names another processor; the "
                 "command then works by that chip's own fuse table and EEPROM size");
}

// The processor of the run: --processor or the settings' job, checked
// against the target's signature first. The chip that is there is the one
// worked on: its fuse table names the bits and its EEPROM size counts; a
// processor it contradicts is refused unless --force. False on a refusal.
bool chooseChip(CliBox& cli, const MemoryArgs& args) {
    // Dereferenced unchecked because processorValidator already accepted the text.
    if (!args.processor.empty()) {
        cli.job().processor = *parseProcessor(args.processor);
    }
    const TargetCheck target = checkTargetSignature(cli, args.force);
    // The job takes the target's chip whether or not the check accepted it; callers stop on false.
    cli.job().processor = target.chip;
    return target.accepted;
}

// "  CKSEL0     1  unprogrammed" lines of one byte.
void printBits(const ChipMemories& chip, FuseByte byte, uint8_t value) {
    for (const auto& bit : bitsOf(chip, byte)) {
        // A fuse bit is programmed when it reads 0. For 0xD9 and mask 0x08 the bit is set, so it
        // prints "1  unprogrammed".
        const bool programmed = (value & bit.mask) == 0;
        std::printf("  %-10s %d  %s\n", bit.name, programmed ? 0 : 1,
                    programmed ? "programmed" : "unprogrammed");
    }
}

void printFuses(const ChipMemories& chip, const FuseSet& values, bool json) {
    if (json) {
        nlohmann::ordered_json j;
        j["processor"] = processorName(chip.code);
        for (FuseByte byte : kBytes) {
            // A byte the read left empty is skipped in both text and JSON. ordered_json keeps the
            // processor first and the bytes in kBytes order; each "programmed" entry is true when
            // its bit is 0.
            if (!values[byte]) {
                continue;
            }
            nlohmann::ordered_json bits = nlohmann::ordered_json::object();
            for (const auto& bit : bitsOf(chip, byte)) {
                bits[bit.name] = (*values[byte] & bit.mask) == 0;
            }
            j[fuseByteName(byte)] = {
                {"value", *values[byte]}, {"hex", hexByte(*values[byte])}, {"programmed", bits}};
        }
        std::cout << j.dump(2) << '\n';
        return;
    }
    std::printf("%s\n", processorName(chip.code).c_str());
    for (FuseByte byte : kBytes) {
        if (values[byte]) {
            std::printf("%-8s %s\n", fuseByteName(byte), hexByte(*values[byte]).c_str());
            printBits(chip, byte, *values[byte]);
        }
    }
}

// "high     0xD9 -> 0xD8" and the bits that changed, "  EESAVE  1 -> 0".
void printChanges(const ChipMemories& chip, const FuseSet& before, const FuseSet& after,
                  const FuseSet& wanted) {
    for (FuseByte byte : kBytes) {
        // Only bytes asked for and present on the chip are listed. A missing before or after value
        // prints "?" and makes each bit "?". Example: high 0xD9 -> 0xD1 under mask 0x08 prints "1
        // -> 0  changed".
        if (!wanted[byte] || !hasByte(chip, byte)) {
            continue;
        }
        const int b = before[byte] ? *before[byte] : -1;
        const int a = after[byte] ? *after[byte] : -1;
        std::printf("%-8s %s -> %s\n", fuseByteName(byte), b < 0 ? "?" : hexByte(b).c_str(),
                    a < 0 ? "?" : hexByte(a).c_str());
        for (const auto& bit : bitsOf(chip, byte)) {
            const int was = b < 0 ? -1 : (b & bit.mask) ? 1 : 0;
            const int now = a < 0 ? -1 : (a & bit.mask) ? 1 : 0;
            std::printf("  %-10s %s -> %s%s\n", bit.name,
                        was < 0 ? "?"
                        : was   ? "1"
                                : "0",
                        now < 0 ? "?"
                        : now   ? "1"
                                : "0",
                        was != now ? "  changed" : "");
        }
    }
}

int runFusesRead(const MemoryArgs& args) {
    return withBox(args.box, Settings::ReadOnly, [&](CliBox& cli) {
        if (!chooseChip(cli, args)) {
            return cli.finish(false);
        }
        const ChipMemories* chip = chipMemories(cli.job().processor);
        ops::OpContext ctx = cli.context();
        const auto result = ops::fusesReadCommand(ctx, cli.job().processor, cli.identity());
        cli.ui().finishLine();
        // Values are printed only on Ok and only when chipMemories knows the chip, since the bit
        // names come from its table.
        if (result.status == ops::CommandStatus::Ok && chip) {
            printFuses(*chip, result.values, args.json);
        }
        return cli.finish(result.status == ops::CommandStatus::Ok);
    });
}

int runFusesWrite(const MemoryArgs& args) {
    FuseSet wanted;
    const std::string* texts[] = {&args.low, &args.high, &args.ext, &args.lock};
    // Empty options leave their byte unset; parseByte cannot fail here because byteValidator ran.
    for (int i = 0; i < 4; ++i) {
        if (!texts[i]->empty()) {
            if (const auto value = parseByte(*texts[i])) {
                wanted[kBytes[i]] = static_cast<uint8_t>(*value);
            }
        }
    }
    // An all-empty set means no byte option was given. The run ends with exit code 2 before
    // withBox is reached.
    if (wanted == FuseSet{}) {
        std::cerr << "nothing to write: give --low, --high, --ext or --lock\n";
        return 2;
    }
    return withBox(args.box, Settings::ReadOnly, [&](CliBox& cli) {
        if (!chooseChip(cli, args)) {
            return cli.finish(false);
        }
        const ChipMemories* chip = chipMemories(cli.job().processor);
        cli.ui().setAllowLockout(args.allowLockout);
        // A byte the chip lacks ends the run with 2 before any write. When chipMemories does not
        // know the processor, this check is skipped and the command decides.
        if (chip) {
            for (FuseByte byte : kBytes) {
                if (wanted[byte] && !hasByte(*chip, byte)) {
                    std::cerr << processorName(chip->code) << " has no " << fuseByteName(byte)
                              << " fuse byte\n";
                    return 2;
                }
            }
        }
        ops::OpContext ctx = cli.context();
        const auto result =
            ops::fusesWriteCommand(ctx, cli.job().processor, cli.identity(), wanted);
        cli.ui().finishLine();
        // Before and after are shown for any status but these three, so a failed write or a
        // mismatched read-back still prints, with "?" where a value is missing.
        if (chip && result.status != ops::CommandStatus::NoProgrammer &&
            result.status != ops::CommandStatus::NoTarget &&
            result.status != ops::CommandStatus::Refused) {
            printChanges(*chip, result.before, result.after, wanted);
        }
        return cli.finish(result.status == ops::CommandStatus::Ok);
    });
}

// The image's bytes from address 0 up to its last byte.
std::vector<uint8_t> bytesFromZero(const MemoryImage& image) {
    std::vector<uint8_t> data;
    // An empty image, where start lies above end, yields an empty vector. Otherwise the copy
    // starts at 0 rather than startAddress, so each index is the EEPROM address.
    if (image.startAddress <= image.endAddress) {
        data.resize(static_cast<std::size_t>(image.endAddress) + 1);
        image.copyBytes(0, data.size(), data.data());
    }
    return data;
}

// The EEPROM file's bytes from address 0 up to its last byte. An ELF file
// holds the EEPROM in its .eeprom section; its program memory is code,
// never EEPROM content.
std::optional<std::vector<uint8_t>> loadEepromFile(CliBox& cli, const MemoryArgs& args) {
    // Dereferenced unchecked because --type passed fileTypeValidator(false).
    const int32_t type = args.type.empty() ? formats::detectFileTypeOf(args.file)
                                           : *formats::parseTypeName(args.type);
    const std::string error = loadImageFile(cli.job(), cli.settings().language, args.file, type);
    if (cli.job().elf.loaded) {
        // An ELF file of EEPROM alone holds no program memory: no fault here.
        if (cli.job().elf.eeprom.empty()) {
            cli.ui().error(say(cli.settings().language, Msg::CliElfNoEeprom, {args.file}));
            return std::nullopt;
        }
        return cli.job().elf.eeprom;
    }
    // The loader's error is reached only for files that did not load as ELF.
    if (!error.empty()) {
        cli.ui().error(error);
        return std::nullopt;
    }
    return bytesFromZero(cli.job().image);
}

int32_t outputType(const MemoryArgs& args) {
    if (!args.to.empty()) {
        return *formats::parseTypeName(args.to);
    }
    // The extension is lower-cased, so "DATA.EEP" counts; only .hex, .ihx and .eep give Intel HEX,
    // and any other extension, or none, gives binary.
    std::string ext = std::filesystem::path(args.file).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".hex" || ext == ".ihx" || ext == ".eep" ? kIntelHex : kBinary;
}

int runEepromRead(const MemoryArgs& args) {
    return withBox(args.box, Settings::ReadOnly, [&](CliBox& cli) {
        if (!chooseChip(cli, args)) {
            return cli.finish(false);
        }
        // A failed read returns before the image is touched, so no file is written then.
        cli.ui().catchInterrupt();
        ops::OpContext ctx = cli.context();
        std::vector<uint8_t> data;
        const auto result = ops::eepromReadCommand(ctx, cli.job().processor, cli.identity(), data);
        if (result.status != ops::CommandStatus::Ok) {
            return cli.finish(false);
        }
        // The job's image is cleared and filled at address = index, so the saved file holds the
        // EEPROM from 0 upward. The --to type was already checked as writable when the options
        // were parsed.
        cli.job().image.clear();
        for (std::size_t a = 0; a < data.size(); ++a) {
            cli.job().image.writeByte(static_cast<int32_t>(a), data[a]);
        }
        if (const std::string error =
                saveImageFile(cli.job(), cli.settings().language, args.file, outputType(args));
            !error.empty()) {
            cli.ui().error(error);
            return cli.finish(false);
        }
        return cli.finish(true);
    });
}

int runEepromWriteOrVerify(const MemoryArgs& args, bool write) {
    return withBox(args.box, Settings::ReadOnly, [&](CliBox& cli) {
        // The file is loaded first, so an unreadable or empty file ends the run before the
        // target's signature is read.
        const auto data = loadEepromFile(cli, args);
        if (!data) {
            return cli.finish(false);
        }
        // Too large for the job's processor: refused before the link opens,
        // nothing reaches the box. Too large for the chip that is there: the
        // command refuses it before it writes.
        const int32_t job =
            args.processor.empty() ? cli.job().processor : *parseProcessor(args.processor);
        if (const std::string problem =
                ops::eepromSizeProblem(cli.settings().language, job, data->size());
            !problem.empty()) {
            cli.ui().error(problem);
            return cli.finish(false);
        }
        if (!chooseChip(cli, args)) {
            return cli.finish(false);
        }
        cli.ui().catchInterrupt();
        ops::OpContext ctx = cli.context();
        // After chooseChip this is the chip the signature named, which may differ from the job's
        // under --force.
        const int32_t chip = cli.job().processor;
        const auto result = write ? ops::eepromWriteCommand(ctx, chip, cli.identity(), *data)
                                  : ops::eepromVerifyCommand(ctx, chip, cli.identity(), *data);
        cli.ui().finishLine();
        if (result.status == ops::CommandStatus::Ok) {
            std::cout << cli.ui().lastStatus() << '\n';
        } else if (const auto& o = result.outcome; o.found) {
            cli.ui().message(
                say(cli.settings().language, Msg::VerifyFirstDifference,
                    {hexAddress(o.address), hexByte(*o.found), hexByte((*data)[o.address])}));
        }
        return cli.finish(result.status == ops::CommandStatus::Ok);
    });
}

}  // namespace

// Registers fuses (read, write) and eeprom (read, write, verify). Each subcommand gets its own
// MemoryArgs in a shared_ptr that its callback captures, so the option bindings outlive this
// function. Each callback stores its run's result in exitCode, which main returns.
void addMemoryCommands(CLI::App& app, int& exitCode) {
    CLI::App* fuses = app.add_subcommand(
        "fuses",
        "The target's fuse bytes and lock bits (ATmega and ATtiny; AT90S processors keep the "
        "lock and program commands)");
    // "fuses" alone, without read or write, is a parse error.
    fuses->require_subcommand(1);
    {
        auto args = std::make_shared<MemoryArgs>();
        CLI::App* cmd = fuses->add_subcommand(
            "read",
            "Print the fuse bytes the chip has and the lock byte in hex, and each named bit "
            "(0 = programmed)");
        cmd->add_flag("--json", args->json, "print one JSON object");
        addProcessor(*cmd, *args);
        addBoxOptions(*cmd, args->box);
        cmd->callback([args, &exitCode] { exitCode = runFusesRead(*args); });
    }
    {
        auto args = std::make_shared<MemoryArgs>();
        CLI::App* cmd = fuses->add_subcommand(
            "write",
            "Write only the bytes given, read them back and compare; prints before -> after "
            "per named bit. Settings that would shut the box out of the chip (SPIEN "
            "unprogrammed, RSTDISBL or DWEN programmed, any fuse byte of a chip whose table "
            "has no SPIEN bit) are refused unless --allow-lockout is given; a new clock "
            "choice is warned about. The target's signature is read first and names the "
            "chip whose bits count");
        cmd->add_option("--low", args->low, "low fuse byte, decimal or 0x-hex")
            ->check(byteValidator());
        cmd->add_option("--high", args->high, "high fuse byte")->check(byteValidator());
        cmd->add_option("--ext", args->ext, "extended fuse byte")->check(byteValidator());
        cmd->add_option("--lock", args->lock, "lock byte (written last)")->check(byteValidator());
        cmd->add_flag("--allow-lockout", args->allowLockout,
                      "write even settings that lock the box out of the chip");
        addProcessor(*cmd, *args);
        addBoxOptions(*cmd, args->box);
        cmd->callback([args, &exitCode] { exitCode = runFusesWrite(*args); });
    }

    CLI::App* eeprom = app.add_subcommand(
        "eeprom", "The target's EEPROM (ATmega and ATtiny), byte by byte at the chip's pace");
    eeprom->require_subcommand(1);
    {
        auto args = std::make_shared<MemoryArgs>();
        CLI::App* cmd = eeprom->add_subcommand(
            "read", "Read the whole EEPROM and save it to OUT; a locked chip is refused");
        cmd->add_option("OUT", args->file, "the file to write")->required();
        cmd->add_option("--to", args->to,
                        kReadBackTypeHelp + "; default: intel for .hex and .eep, else bin")
            ->check(fileTypeValidator(true, "not a file type to write", kReadBackTypeHelp));
        addProcessor(*cmd, *args);
        addBoxOptions(*cmd, args->box);
        cmd->callback([args, &exitCode] { exitCode = runEepromRead(*args); });
    }
    // One definition builds both write and verify; they differ only in name, help text and the
    // flag passed on to runEepromWriteOrVerify.
    for (const bool write : {true, false}) {
        auto args = std::make_shared<MemoryArgs>();
        CLI::App* cmd = eeprom->add_subcommand(
            write ? "write" : "verify",
            write ? "Write FILE into the EEPROM from address 0; each byte is read back"
                  : "Compare the EEPROM with FILE from address 0");
        cmd->add_option("FILE", args->file, "the EEPROM image")->required();
        cmd->add_option("--type", args->type, kEepromFileTypeHelp)->check(fileTypeValidator(false));
        addProcessor(*cmd, *args);
        addBoxOptions(*cmd, args->box);
        // The footer states the detection rule, which applies whenever --type is left out.
        cmd->footer(formats::kDetectionRule);
        cmd->callback(
            [args, &exitCode, write] { exitCode = runEepromWriteOrVerify(*args, write); });
    }
}

}  // namespace zembo::cli
