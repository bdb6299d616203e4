#pragma once

// The texts of the signature help window: its caption in both languages,
// the five lines that show the block as assembler data, and the German
// explanation of each field.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/language.h"

namespace zembo {

struct SignatureFieldHelp {
    const char* field;
    std::vector<const char*> lines;
};

// "Signatur Beschreibung" for 1, "Signature description" for 2, empty for
// any other code (the window keeps its caption).
std::string signatureHelpCaption(Language language);

// The label's five lines.
std::span<const char* const> signatureHelpLines();

// Each field with its explanation, in the order the memo shows them.
const std::vector<SignatureFieldHelp>& signatureFieldHelp();

// The memo's text: each field on a line of its own, its explanation
// indented below it, a blank line between fields.
std::string signatureHelpMemo();

}  // namespace zembo
