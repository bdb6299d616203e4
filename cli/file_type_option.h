#pragma once

// The --type, --from and --to options' help and check, from the file-type
// table.

#include <CLI/CLI.hpp>

#include <string>

#include "formats/detect.h"
#include "formats/file_types.h"

namespace zembo::cli {

// "type code 0..9 or bin, hexdump, ..."; for saving, the writable types.
inline std::string typeCodeHelp(bool forSaving) {
    return "type code " + formats::typeNamesText(forSaving);
}

// Takes a type's code or short name (for saving, a writable type's). A
// refusal reads `refusal` + ": " + the text, then `help` in brackets when
// given.
inline CLI::Validator fileTypeValidator(bool forSaving,
                                        const std::string& refusal = "not a file type",
                                        const std::string& help = {}) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const bool known = forSaving ? formats::parseSaveTypeName(text).has_value()
                                         : formats::parseTypeName(text).has_value();
            if (known) {
                return {};
            }
            return refusal + ": " + text + (help.empty() ? "" : " (" + help + ")");
        },
        "TYPE");
}

}  // namespace zembo::cli
