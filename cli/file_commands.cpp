// zembo-cli info, convert and scramble: image files through the same loader
// and writers as the window program.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "cli/commands.h"
#include "cli/file_type_option.h"
#include "cli/json_out.h"
#include "core/hex_text.h"
#include "core/job.h"
#include "core/processors.h"
#include "core/texts.h"
#include "formats/detect.h"
#include "formats/elf_file.h"
#include "formats/rw_files.h"

namespace zembo::cli {

namespace {

// Built once at static initialization and shared by every command's help and validator.
const std::string kTypeHelp = typeCodeHelp(false);
const std::string kSaveTypeHelp =
    typeCodeHelp(true) + " (" + formats::readOnlyTypeNames() + " is read only)";

CLI::Validator typeValidator() {
    return fileTypeValidator(false, "not a file type", kTypeHelp);
}

CLI::Validator saveTypeValidator() {
    return fileTypeValidator(true, "not a file type to write", kSaveTypeHelp);
}

// The keys for the "memory" field of the JSON sections; a value not listed gives "".
const char* memoryKey(ElfMemory memory) {
    switch (memory) {
        case ElfMemory::Flash:
            return "flash";
        case ElfMemory::Eeprom:
            return "eeprom";
        case ElfMemory::Fuse:
            return "fuse";
        case ElfMemory::Lock:
            return "lock";
        case ElfMemory::Signature:
            return "signature";
    }
    return "";
}

// "XX XX XX" is eight characters plus the terminator, which fits the twelve.
std::string signatureText(const std::array<uint8_t, 3>& bytes) {
    char text[12];
    std::snprintf(text, sizeof text, "%02X %02X %02X", bytes[0], bytes[1], bytes[2]);
    return text;
}

// Names by position in elf.fuses: index 0 low, 1 high, 2 extended.
const char* const kFuseNames[] = {"low", "high", "extended"};

// What a section holds, beyond its size: the values of the small ones.
std::string sectionContent(const Job& job, Language language, const ElfSection& section) {
    const ElfContents& elf = job.elf;
    std::string text = formats::memoryName(language, section.memory);
    switch (section.memory) {
        case ElfMemory::Fuse: {
            std::string values;
            for (std::size_t i = 0; i < elf.fuses.size(); ++i) {
                // Absent fuses are skipped; with none present, the text ends in ": ".
                if (elf.fuses[i]) {
                    values += (values.empty() ? "" : ", ") + std::string(kFuseNames[i]) + " " +
                              hexByte(*elf.fuses[i]);
                }
            }
            return text + ": " + values;
        }
        case ElfMemory::Lock:
            // An absent lock byte is shown as FF.
            return text + ": " + hexByte(elf.lock.value_or(0xFF));
        case ElfMemory::Signature: {
            const auto processor = formats::elfProcessor(elf);
            return text + ": " + signatureText(*elf.signature) + " (" +
                   (processor ? processorName(*processor) : say(language, Msg::CliUnknown)) + ")";
        }
        default:
            return text;
    }
}

void printElfSections(const Job& job, Language language) {
    std::cout << "sections:\n";
    for (const ElfSection& section : job.elf.sections) {
        char head[80];
        // The name is padded to 12 columns, the address to 6 hex digits and the size to 7 columns;
        // snprintf cuts a line that would pass 79 characters.
        std::snprintf(head, sizeof head, "  %-12s 0x%06X %7u %-5s  ", section.name.c_str(),
                      section.address, section.size, section.size == 1 ? "byte" : "bytes");
        std::cout << head << sectionContent(job, language, section) << '\n';
    }
}

// Absent values become JSON null: the lock, the signature, and the processor when the signature
// names none. The fuses object holds only the fuses present.
nlohmann::ordered_json elfJson(const Job& job) {
    const ElfContents& elf = job.elf;
    nlohmann::ordered_json j;
    j["flags"] = elf.flags;
    nlohmann::ordered_json sections = nlohmann::ordered_json::array();
    for (const ElfSection& section : elf.sections) {
        nlohmann::ordered_json one;
        one["name"] = jsonText(section.name);
        one["address"] = section.address;
        one["size"] = section.size;
        one["memory"] = memoryKey(section.memory);
        sections.push_back(one);
    }
    j["sections"] = sections;
    j["eeprom_bytes"] = elf.eeprom.size();
    nlohmann::ordered_json fuses = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < elf.fuses.size(); ++i) {
        if (elf.fuses[i]) {
            fuses[kFuseNames[i]] = *elf.fuses[i];
        }
    }
    j["fuses"] = fuses;
    j["lock"] = elf.lock ? nlohmann::ordered_json(*elf.lock) : nlohmann::ordered_json();
    if (elf.signature) {
        j["signature"] = signatureText(*elf.signature);
        const auto processor = formats::elfProcessor(elf);
        j["processor"] = processor ? nlohmann::ordered_json(processorName(*processor))
                                   : nlohmann::ordered_json();
    } else {
        j["signature"] = nullptr;
        j["processor"] = nullptr;
    }
    return j;
}

struct Common {
    std::string lang = "de";

    // Any text other than "en" selects German; the --lang check allows only "de" and "en".
    Language language() const { return lang == "en" ? Language::English : Language::German; }
};

void addLangOption(CLI::App& cmd, Common& common) {
    cmd.add_option("--lang", common.lang, "language of the messages (default de)")
        ->check(CLI::IsMember({"de", "en"}));
}

int32_t typeOrDetected(const std::string& typeText, const std::string& file) {
    if (!typeText.empty()) {
        // The validator has already accepted the text, so the parse is taken to succeed.
        return *formats::parseTypeName(typeText);
    }
    return formats::detectFileTypeOf(file);
}

// Reports a non-empty result text as it stands, with the system's reason
// beneath when a file could not be opened or created; true when there was
// no result text.
bool succeeded(const std::string& result, int& exitCode) {
    if (result.empty()) {
        return true;
    }
    std::cerr << result << '\n';
    // The reason is printed only when the file system reports one.
    if (const std::string reason = lastFileSystemReason(); !reason.empty()) {
        std::cerr << reason << '\n';
    }
    exitCode = 1;
    return false;
}

std::string hex6(int32_t value) {
    std::string h;
    toHex6(value, h);
    return "0x" + h;
}

// The checksum is the low byte of the sum of every byte from 0 through min(endAddress,
// kLastAddress), read in 64 KiB chunks. For example, bytes 0x80 and 0x90 sum to 0x110, giving 16.
// An image with endAddress below 0 has checksum 0. Wraparound of the 32-bit sum cannot change the
// low byte.
void printInfo(const Job& job, Language language, int32_t type, bool json) {
    const MemoryImage& m = job.image;
    uint32_t sum = 0;
    if (m.endAddress >= 0) {
        const int32_t stop = std::min(m.endAddress, MemoryImage::kLastAddress);
        std::array<uint8_t, 1 << 16> chunk;
        for (int32_t from = 0; from <= stop; from += static_cast<int32_t>(chunk.size())) {
            // The last chunk is cut to what remains: with stop = 0x10000, the second chunk has n =
            // 1.
            const std::size_t n =
                std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(stop - from) + 1);
            m.copyBytes(from, n, chunk.data());
            for (std::size_t i = 0; i < n; ++i) {
                sum += chunk[i];
            }
        }
    }
    const int32_t checksum = static_cast<int32_t>(sum & 0xFF);
    const std::string typeName = fileTypeName(language, type);
    // One table serves both outputs, so JSON and text list the same fields in the same order.
    const std::pair<const char*, int32_t> numbers[] = {
        {"SIGTYP", m.signatureType},
        {"ADRSIGNATUR", m.signatureAddress},
        {"PROZNUMMER", m.signatureProcessor},
        {"PROZFUSEL", m.signatureFuseLow},
        {"PROZFUSEH", m.signatureFuseHigh},
        {"PROZFUSEE", m.signatureFuseExtended},
        {"APPCPUNR", m.appCpuId},
        {"APPVERSNR", m.appVersion},
        {"MAINVERSNR", m.mainVersion},
        {"GTYPNR", m.deviceType},
        {"APPVERSMIN", m.appMinVersion},
        {"APPBAUDRATE", m.appBaudRate},
        {"APPPAGELEN", m.appPageLength},
        {"APPPGPRGTI", m.appPageProgramTime},
        {"APPERASETI", m.appEraseTime},
    };
    if (json) {
        nlohmann::ordered_json j;
        j["type"] = jsonText(typeName);
        j["MEMSTARTADR"] = m.startAddress;
        j["MEMSTOPADR"] = m.endAddress;
        j["FIRSTDATADR"] = m.firstDataAddress;
        j["checksum"] = checksum;
        j["bytesOutside"] = m.bytesOutside;
        j["DATAINFO"] = jsonText(m.dataInfo);
        j["FILEINFO"] = jsonText(m.fileInfo);
        for (const auto& [name, value] : numbers) {
            j[name] = value;
        }
        if (job.elf.loaded) {
            j["elf"] = elfJson(job);
        }
        std::cout << j.dump(2) << '\n';
        return;
    }
    std::cout << "type: " << typeName << '\n'
              << "MEMSTARTADR: " << hex6(m.startAddress) << " (" << m.startAddress << ")\n"
              << "MEMSTOPADR: " << hex6(m.endAddress) << " (" << m.endAddress << ")\n"
              << "FIRSTDATADR: ";
    // The no-address marker is printed as "none" with its raw value.
    if (m.firstDataAddress == MemoryImage::kNoAddress) {
        std::cout << "none (" << m.firstDataAddress << ")\n";
    } else {
        std::cout << hex6(m.firstDataAddress) << " (" << m.firstDataAddress << ")\n";
    }
    std::cout << "checksum: " << checksum << '\n'
              << "bytes outside the image: " << m.bytesOutside << '\n'
              << "DATAINFO: " << m.dataInfo << '\n'
              << "FILEINFO: " << m.fileInfo << '\n';
    for (const auto& [name, value] : numbers) {
        std::cout << name << ": " << value << '\n';
    }
    if (job.elf.loaded) {
        printElfSections(job, language);
    }
}

void addInfoCommand(CLI::App& app, int& exitCode) {
    struct InfoArgs {
        Common common;
        std::string file;
        std::string type;
        bool json = false;
    };
    auto args = std::make_shared<InfoArgs>();
    CLI::App* cmd = app.add_subcommand(
        "info",
        "load an image file and show its range, checksum and signature data; for an ELF "
        "file also what each of its sections holds");
    cmd->add_option("FILE", args->file, "image file")->required();
    cmd->add_option("--type", args->type, kTypeHelp)->check(typeValidator());
    addLangOption(*cmd, args->common);
    cmd->add_flag("--json", args->json, "one JSON object instead of text");
    cmd->footer(formats::kDetectionRule);
    cmd->callback([args, &exitCode] {
        auto job = std::make_unique<Job>();
        const Language language = args->common.language();
        const int32_t type = typeOrDetected(args->type, args->file);
        if (succeeded(loadImageFile(*job, language, args->file, type), exitCode)) {
            printInfo(*job, language, type, args->json);
            // Bytes outside the image only warn here, on stderr after the output; the exit code
            // stays 0.
            if (const std::string outside = outsideImageText(*job, language); !outside.empty()) {
                std::cerr << outside << '\n';
            }
        }
    });
}

void addConvertCommand(CLI::App& app, int& exitCode) {
    struct ConvertArgs {
        Common common;
        std::string in;
        std::string out;
        std::string from;
        std::string to;
    };
    auto args = std::make_shared<ConvertArgs>();
    CLI::App* cmd = app.add_subcommand("convert", "load an image file and save it in a type");
    cmd->add_option("IN", args->in, "image file to read")->required();
    cmd->add_option("OUT", args->out, "file to write (replaced once complete)")->required();
    cmd->add_option("--from", args->from, std::string("type of IN: ") + kTypeHelp)
        ->check(typeValidator());
    cmd->add_option("--to", args->to, std::string("type of OUT: ") + kSaveTypeHelp)
        ->required()
        ->check(saveTypeValidator());
    addLangOption(*cmd, args->common);
    cmd->footer(formats::kDetectionRule);
    cmd->callback([args, &exitCode] {
        auto job = std::make_unique<Job>();
        const Language language = args->common.language();
        const int32_t from = typeOrDetected(args->from, args->in);
        // --to is required and validated as a writable type, so the parse is taken to succeed.
        const int32_t to = *formats::parseTypeName(args->to);
        if (!succeeded(loadImageFile(*job, language, args->in, from), exitCode)) {
            return;
        }
        // A copy without part of the file would pass for the whole.
        if (const std::string outside = outsideImageText(*job, language); !outside.empty()) {
            // The outside text and the nothing-written note go out as one failure, exit 1, before
            // the output file is touched.
            succeeded(outside + say(language, Msg::CliNothingWritten), exitCode);
            return;
        }
        succeeded(saveImageFile(*job, language, args->out, to), exitCode);
    });
}

// IN is always read as Intel HEX; this command has no type option.
void addScrambleCommand(CLI::App& app, int& exitCode) {
    struct ScrambleArgs {
        Common common;
        std::string in;
        std::string out;
    };
    auto args = std::make_shared<ScrambleArgs>();
    CLI::App* cmd = app.add_subcommand(
        "scramble", "write a plain Intel HEX file as a scrambled one that the loader reads");
    cmd->add_option("IN", args->in, "Intel HEX file")->required();
    cmd->add_option("OUT", args->out, "scrambled file to write")->required();
    addLangOption(*cmd, args->common);
    cmd->callback([args, &exitCode] {
        auto job = std::make_unique<Job>();
        const Language language = args->common.language();
        if (succeeded(loadImageFile(*job, language, args->in, kIntelHex), exitCode)) {
            // OUT is refused when it does not sort after "!": "" and "!" are refused, and "a.hex"
            // passes.
            if (!(args->out > std::string("!"))) {
                // This message is the same whatever --lang says.
                succeeded("Error in filename !!!", exitCode);
                return;
            }
            succeeded(saveScrambledIntelHex(*job, language, args->out), exitCode);
        }
    });
}

}  // namespace

// Registers info, convert and scramble on the top-level app.
void addFileCommands(CLI::App& app, int& exitCode) {
    addInfoCommand(app, exitCode);
    addConvertCommand(app, exitCode);
    addScrambleCommand(app, exitCode);
}

}  // namespace zembo::cli
