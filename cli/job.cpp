/*
 * Turns the box commands' FILE, --type, --processor and --fuses options into a loaded job. The add
 * functions attach validators that call the same parsers openJob later dereferences unchecked, so
 * openJob relies on CLI11 having run those checks first. openJob fixes the path and file type and
 * lets the processor-file table fill the job. It then lays the command-line values over the job,
 * loads the image, and ranks where the fuses to write come from.
 */
#include "cli/job.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "cli/file_type_option.h"
#include "core/processors.h"
#include "formats/detect.h"
#include "formats/rw_files.h"
#include "operations/job_loading.h"
#include "operations/key_slots.h"

namespace zembo::cli {

namespace fs = std::filesystem;

namespace {

// Built once at start-up from the table's type names; --type takes any readable type, not only
// writable ones.
const std::string kJobTypeHelp = "type of FILE: code " + formats::typeNamesText(false) +
                                 "; default: the processor-file table's, else the content decides";

// Lengths are compared first, then each pair through tolower, so "ATMEGA328" matches "ATmega328".
// The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<int32_t> parseByte(const std::string& text) {
    // Digits only: no sign, no blanks, nothing after the number.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // The prefix counts only when something follows it, so "0x" alone stays decimal text and fails
    // on its 'x'.
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) {
        return std::nullopt;
    }
    int32_t value = 0;
    for (char c : digits) {
        const auto u = static_cast<unsigned char>(c);
        // Decimal digits count in both bases and a–f only after 0x. Signs, blanks and any other
        // character give -1 and end in nothing. Example: "0xD9" gives 13, then 13*16+9 = 217.
        const int d = std::isdigit(u)                ? c - '0'
                      : hex && std::isxdigit(u) != 0 ? std::tolower(u) - 'a' + 10
                                                     : -1;
        if (d < 0) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + d;
        // Checked after every digit, so the value never passes 255*16+15 and cannot overflow
        // however long the text is. "256" fails at its last digit, "0x100" at its third, while
        // "000255" is accepted.
        if (value > 255) {
            return std::nullopt;
        }
    }
    return value;
}

void addFileOption(CLI::App& cmd, JobOptions& job, const std::string& fileHelp) {
    cmd.add_option("FILE", job.file, fileHelp)->required();
    cmd.add_option("--type", job.type, kJobTypeHelp)->check(fileTypeValidator(false));
}

void addProcessorOptions(CLI::App& cmd, JobOptions& job) {
    cmd.add_option("--processor", job.processor,
                   "the target's processor, a code or a name of the catalogue (34, ATmega328); "
                   "set as a processor-file table entry would, so a signature block in the "
                   "image still wins")
        ->check(processorValidator());
    // The check runs parseFuses itself, so openJob can dereference its result without testing it.
    cmd.add_option("--fuses", job.fuses,
                   "the fuse bytes low,high,extended, decimal or 0x-hex (0x62,0xD9,0xFF); set "
                   "like --processor")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return parseFuses(text) ? "" : "not three fuse bytes L,H,E: " + text;
            },
            "L,H,E"));
}

CLI::Validator processorValidator() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return parseProcessor(text) ? "" : "not a processor of the catalogue: " + text;
        },
        "CODE");
}

// The catalogue is searched in order and the first match wins. Name and constant match in any
// case, but the code only as exact decimal text, so "034" does not find 34.
std::optional<int32_t> parseProcessor(const std::string& text) {
    const auto catalogue = processorCatalogue();
    for (const ProcessorInfo& p : catalogue) {
        if (sameText(text, p.name) || sameText(text, p.constant) ||
            text == std::to_string(p.code)) {
            return p.code;
        }
    }
    return std::nullopt;
}

std::optional<Fuses> parseFuses(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        parts.push_back(part);
    }
    // getline drops an empty piece at the end, so "1,2,3," also yields three parts; the back()
    // test refuses it. Empty text yields no parts and stops at the size test before back() is
    // reached. "1,,3" passes the count, but parseByte refuses its empty middle.
    if (parts.size() != 3 || text.back() == ',') {
        return std::nullopt;
    }
    const auto l = parseByte(parts[0]);
    const auto h = parseByte(parts[1]);
    const auto e = parseByte(parts[2]);
    if (!l || !h || !e) {
        return std::nullopt;
    }
    return Fuses{*l, *h, *e};
}

std::string openJob(Job& loaded, Language language, RecordFiles& files, const JobOptions& job,
                    FuseSource* fuses) {
    std::error_code ec;
    // Should the absolute path fail, the name as given is used; filePath always ends in '/'.
    fs::path path = fs::absolute(job.file, ec);
    if (ec) {
        path = job.file;
    }
    loaded.fileName = path.string();
    loaded.filePath = path.parent_path().string() + "/";
    // Dereferenced unchecked because --type passed fileTypeValidator(false).
    loaded.fileType = job.type.empty() ? formats::detectFileTypeOf(loaded.fileName)
                                       : *formats::parseTypeName(job.type);
    // Asked before the table lookup: it records whether the table had an entry for this file name,
    // which the fuse ranking below needs.
    const bool remembered = files.hasProzFileAss(loaded.fileName);
    files.loadProcessorForFile(loaded);
    // What the user names on the command line beats what was remembered.
    if (!job.type.empty()) {
        loaded.fileType = *formats::parseTypeName(job.type);
    }
    if (!job.processor.empty()) {
        loaded.processor = *parseProcessor(job.processor);
    }
    if (!job.fuses.empty()) {
        const Fuses f = *parseFuses(job.fuses);
        loaded.fuseLow = f.low;
        loaded.fuseHigh = f.high;
        loaded.fuseExtended = f.ext;
    }
    // Loading comes after every override, so the loader works with the command line's processor,
    // fuses and type already in the job.
    std::string result = ops::loadJobFile(loaded, language, loaded.fileName, loaded.fileType);
    if (fuses) {
        // In the order the run lets them win.
        *fuses = loaded.elf.loaded && loaded.elf.hasFuses() ? FuseSource::ElfFile
                 : loaded.image.signatureProcessor > 0      ? FuseSource::SignatureBlock
                 : !job.fuses.empty()                       ? FuseSource::FusesOption
                 : remembered                               ? FuseSource::ProzFileAss
                                                            : FuseSource::None;
    }
    return result;
}

}  // namespace zembo::cli
