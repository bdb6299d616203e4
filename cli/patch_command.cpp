// zembo-cli patch: the signature patcher without its window. The options
// are the window's controls; an option whose control the window would show
// disabled is refused, so a run gives the image the window gives for the
// same fields.

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/file_type_option.h"
#include "core/state.h"
#include "formats/detect.h"
#include "formats/rw_files.h"
#include "patcher/signature_patcher.h"

namespace zembo::cli {

namespace {

const std::string TYPE_HELP = typeCodeHelp(true);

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

int32_t byteNumber(const std::string& option, const std::string& text) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > 255) {
        refuse(option, "not a number 0..255: " + text);
    }
    return std::stoi(text);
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
    if ((a.dynamic && !p.BLN) || (a.isStatic && p.BLN)) {
        p.modeChanged(a.dynamic);
    }
    if (a.cpu) {
        int entry = SignaturePatcher::entryForCpuId(*a.cpu);
        if (entry == 0 && *a.cpu != 0) {
            refuse("--cpu", "not a CPU-ID of the list: " + std::to_string(*a.cpu));
        }
        if (entry != v.CB_CPU_ID) {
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
            refuse("--fuses",
                   "CPU-ID " + std::to_string(p.CPUNRARY[static_cast<std::size_t>(v.CB_CPU_ID)]) +
                       " takes no fuses");
        }
        const std::vector<std::string> parts = split(a.fuses, ',');
        if (parts.size() != 3) {
            refuse("--fuses", "expected three values L,H,E: " + a.fuses);
        }
        v.EFL = parts[0];
        v.EFH = parts[1];
        v.EFE = parts[2];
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
        v.EFL1 = latin1FromUtf8(*a.title);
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
        "Intel HEX, as the window \"Bootloader-Daten anfuegen\" does");
    cmd->add_option("FILE", args->file, "application image")->required();
    cmd->add_option("--type", args->type, "type of FILE: " + TYPE_HELP)
        ->check(fileTypeValidator(false));
    cmd->add_option("--lang", args->lang, "language of the loader's messages (default de)")
        ->check(CLI::IsMember({"de", "en"}));
    CLI::Option* dyn =
        cmd->add_flag("--dynamic", args->dynamic, "\"Dynamischer Bootloader\" (RB_DynBl)");
    CLI::Option* stat =
        cmd->add_flag("--static", args->isStatic, "\"Statischer Bootloader  (ALT)\" (RB_StatBl)");
    dyn->excludes(stat);
    cmd->add_option("--device-type", args->deviceType, "device type 0..255 (SE_GerTyp)")
        ->check(CLI::Range(0, 255));
    cmd->add_option("--version", args->version,
                    "version MAJ or MAJ.MIN, each 0..255 (SE_VersMaj, SE_VersMin)");
    cmd->add_option("--cpu", args->cpu, "CPU-ID of the list (CB_CPU_ID):\n" + cpuList());
    cmd->add_option("--fuses", args->fuses,
                    "fuse bytes L,H,E, each decimal or $hex (EFL, EFH, EFE), AVR CPU-IDs only");
    cmd->add_option("--baud-code", args->baudCode,
                    "0 9600, 1 19200, 2 38400, 3 57600, 4 115200 baud (RB_BR1..RB_BR5)")
        ->check(CLI::Range(0, 4));
    cmd->add_option("--page-len", args->pageLen,
                    "page length 0..255 (SE_PLen), where the window enables it")
        ->check(CLI::Range(0, 255));
    cmd->add_option("--page-time", args->pageTime,
                    "programming time per page 0..255 ms (SE_PagePrgTi), generic CPU-IDs only")
        ->check(CLI::Range(0, 255));
    cmd->add_option("--erase-time", args->eraseTime,
                    "erase time 0..255 s (SE_EraseTi), generic CPU-IDs only")
        ->check(CLI::Range(0, 255));
    cmd->add_option("--title", args->title, "title (EFL1); without it the stored title stays");
    cmd->footer(formats::DETECTION_RULE);
    cmd->callback([args, &exitCode] {
        auto state = std::make_unique<State>();
        state->LANGUAGE = args->lang == "en" ? ENGLISH : DEUTSCH;
        const int32_t type = args->type.empty() ? formats::detectFileTypeOf(args->file)
                                                : *formats::parseTypeName(args->type);
        SignaturePatcher patcher(*state);
        patcher.startOver();
        if (!noMessage(patcher.loadApplication(args->file, type), exitCode)) {
            return;
        }
        applyOptions(*args, patcher);
        noMessage(patcher.patchAndSave(), exitCode);
    });
}

}  // namespace zembo::cli
