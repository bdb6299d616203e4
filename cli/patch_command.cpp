// zembo-cli patch: the signature patcher without its window. The options
// are the window's controls; an option whose control the window would show
// disabled is refused, so a run gives the image the window gives for the
// same fields.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/file_type_option.h"
#include "cli/job.h"
#include "core/job.h"
#include "formats/detect.h"
#include "formats/rw_files.h"
#include "patcher/signature_patcher.h"

namespace zembo::cli {

namespace {

const std::string kPatchTypeHelp = typeCodeHelp(true);

struct PatchArgs {
    std::string file;
    std::string type;
    std::string lang = "de";
    bool dynamic = false;
    bool isStatic = false;
    std::optional<int32_t> deviceType;
    std::string version;
    std::optional<int32_t> cpu;
    std::string fuses;
    std::optional<int32_t> baudCode;
    std::optional<int32_t> pageLen;
    std::optional<int32_t> pageTime;
    std::optional<int32_t> eraseTime;
    std::optional<std::string> title;
};

[[noreturn]] void refuse(const std::string& option, const std::string& why) {
    throw CLI::ValidationError(option, why);
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == sep) {
        parts.emplace_back();
    }
    return parts;
}

// A byte as every command takes it, decimal or 0x-hexadecimal, or as the
// window's fields take it, $-hexadecimal.
std::optional<int32_t> patchByte(const std::string& text) {
    return parseByte(text.starts_with('$') ? "0x" + text.substr(1) : text);
}

int32_t byteNumber(const std::string& option, const std::string& text) {
    const std::optional<int32_t> value = patchByte(text);
    if (!value) {
        refuse(option, "not a number 0..255 (decimal, 0x-hex or $hex): " + text);
    }
    return *value;
}

// The number options, read as bytes before CLI11 checks their range.
CLI::Validator byteText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::optional<int32_t> value = patchByte(text);
            if (!value) {
                return "not a number 0..255 (decimal, 0x-hex or $hex): " + text;
            }
            text = std::to_string(*value);
            return "";
        },
        "BYTE");
}

// A fuse value in a form the window's field takes (decimal or $hex): a 0x
// value goes in as its decimal, any other text as it is, for the patcher to
// judge.
std::string fuseField(const std::string& text) {
    const std::optional<int32_t> value = patchByte(text);
    return value && !text.starts_with('$') ? std::to_string(*value) : text;
}

std::string cpuList() {
    std::string list;
    for (const CpuChoice& c : cpuChoices()) {
        list += "  " + std::to_string(c.id) + "  " + c.text + "\n";
    }
    return list;
}

// Sets the controls as a user of the window would, in the window's order:
// the bootloader kind, the CPU, then the fields.
void applyOptions(const PatchArgs& a, SignaturePatcher& p) {
    PatcherView& v = p.view;
    if ((a.dynamic && !p.bootloaderName) || (a.isStatic && p.bootloaderName)) {
        p.modeChanged(a.dynamic);
    }
    if (a.cpu) {
        int entry = SignaturePatcher::entryForCpuId(*a.cpu);
        if (entry == 0 && *a.cpu != 0) {
            refuse("--cpu", "not a CPU-ID of the list: " + std::to_string(*a.cpu));
        }
        if (entry != v.cpuIdIndex) {
            p.CB_CPU_IDChange(entry);
        }
    }
    if (a.deviceType) {
        v.SE_GerTyp = *a.deviceType;
    }
    if (!a.version.empty()) {
        const std::vector<std::string> parts = split(a.version, '.');
        if (parts.empty() || parts.size() > 2) {
            refuse("--version", "expected MAJ or MAJ.MIN: " + a.version);
        }
        v.SE_VersMaj = byteNumber("--version", parts[0]);
        if (parts.size() == 2) {
            if (!v.SE_VersMinEnabled) {
                refuse("--version", "the static bootloader has no minor version");
            }
            v.SE_VersMin = byteNumber("--version", parts[1]);
        }
    }
    if (!a.fuses.empty()) {
        if (!v.fusesEnabled) {
            refuse("--fuses", "CPU-ID " +
                                  std::to_string(p.cpuIds[static_cast<std::size_t>(v.cpuIdIndex)]) +
                                  " takes no fuses");
        }
        const std::vector<std::string> parts = split(a.fuses, ',');
        if (parts.size() != 3) {
            refuse("--fuses", "expected three values L,H,E: " + a.fuses);
        }
        v.fuseLowText = fuseField(parts[0]);
        v.fuseHighText = fuseField(parts[1]);
        v.fuseExtendedText = fuseField(parts[2]);
    }
    if (a.baudCode) {
        if (*a.baudCode > 0 && !v.highBaudsEnabled) {
            refuse("--baud-code", "the static bootloader runs at 9600 baud only (code 0)");
        }
        v.baudCode = *a.baudCode;
    }
    if (a.pageLen) {
        if (!v.SE_PLenEnabled) {
            refuse("--page-len", "the page length comes from the processor here");
        }
        p.SE_PLenChange(*a.pageLen);
    }
    if (a.pageTime || a.eraseTime) {
        if (!v.timesEnabled) {
            refuse(a.pageTime ? "--page-time" : "--erase-time",
                   "the times are set by hand for generic CPUs only");
        }
        if (a.pageTime) {
            v.SE_PagePrgTi = *a.pageTime;
        }
        if (a.eraseTime) {
            v.SE_EraseTi = *a.eraseTime;
        }
    }
    if (a.title) {
        v.fuseLowText1 = latin1FromUtf8(*a.title);
    }
}

// Prints a patcher message as the window would show it; true when there was
// none.
bool noMessage(const PatcherMessage& m, int& exitCode) {
    if (!m) {
        return true;
    }
    std::cerr << m.text << '\n';
    exitCode = 1;
    return false;
}

}  // namespace

void addPatchCommands(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<PatchArgs>();
    CLI::App* cmd = app.add_subcommand(
        "patch",
        "change the signature block of an application image and save it over the file as "
        "Intel HEX, as the window \"Bootloader-Daten anfuegen\" does. Numbers are decimal, "
        "0x-hex or $hex");
    cmd->add_option("FILE", args->file, "application image")->required();
    cmd->add_option("--type", args->type, "type of FILE: " + kPatchTypeHelp)
        ->check(fileTypeValidator(false));
    cmd->add_option("--lang", args->lang, "language of the messages (default de)")
        ->check(CLI::IsMember({"de", "en"}));
    CLI::Option* dyn = cmd->add_flag(
        "--dynamic", args->dynamic,
        "the dynamic bootloader's block (\"Dynamischer Bootloader\"): with minor version, baud "
        "rate and page length");
    CLI::Option* stat = cmd->add_flag(
        "--static", args->isStatic,
        "the old static bootloader's block (\"Statischer Bootloader  (ALT)\"): 9600 baud, no "
        "minor version");
    dyn->excludes(stat);
    cmd->add_option("--device-type", args->deviceType,
                    "the device type 0..255 the fixtures answer to")
        ->transform(byteText());
    cmd->add_option("--version", args->version,
                    "the application's version MAJ or MAJ.MIN, each 0..255");
    cmd->add_option("--cpu", args->cpu, "the processor's CPU-ID, one of the list:\n" + cpuList())
        ->transform(byteText());
    cmd->add_option("--fuses", args->fuses,
                    "the fuse bytes low,high,extended (L,H,E), AVR CPU-IDs only");
    cmd->add_option("--baud-code", args->baudCode,
                    "the bootloader's baud rate: 0 9600, 1 19200, 2 38400, 3 57600, 4 115200")
        ->transform(byteText())
        ->check(CLI::Range(0, 4));
    cmd->add_option("--page-len", args->pageLen,
                    "the flash page length 0..255, where the processor does not set it")
        ->transform(byteText());
    cmd->add_option("--page-time", args->pageTime,
                    "the programming time per page 0..255 ms, generic CPU-IDs only")
        ->transform(byteText());
    cmd->add_option("--erase-time", args->eraseTime,
                    "the erase time 0..255 s, generic CPU-IDs only")
        ->transform(byteText());
    cmd->add_option("--title", args->title,
                    "the application's title; without it the stored title stays");
    cmd->footer(formats::kDetectionRule);
    cmd->callback([args, &exitCode] {
        auto job = std::make_unique<Job>();
        const Language language = args->lang == "en" ? Language::English : Language::German;
        const int32_t type = args->type.empty() ? formats::detectFileTypeOf(args->file)
                                                : *formats::parseTypeName(args->type);
        SignaturePatcher patcher(*job, language);
        patcher.startOver();
        if (!noMessage(patcher.loadApplication(args->file, type), exitCode)) {
            return;
        }
        applyOptions(*args, patcher);
        noMessage(patcher.patchAndSave(), exitCode);
    });
}

}  // namespace zembo::cli
