/*
 * Supplies the signature help window's texts: a caption chosen by language, five fixed lines that
 * show the block as assembler data, and a table of German field explanations. signatureHelpMemo
 * joins that table into one text in the table's order.
 */
#include "patcher/signature_help.h"

#include <array>

namespace zembo {

namespace {

constexpr std::array<const char*, 5> kHelpLines{
    "Signatur:  .db   Dummy, Dummy, Erase-Time, Page-Prog-Time",
    ".db   Page-Len, BaudRate, Version-Minor, GerTyp",
    ".db   $A5, $55, $07, Version-Major",
    ".db   Prozessor-Typ, FuseL, FuseH, FuseE",
    ".db   \"Titel\", $00",
};

}  // namespace

std::string signatureHelpCaption(Language language) {
    if (language == Language::German) {
        return "Signatur Beschreibung";
    }
    if (language == Language::English) {
        return "Signature description";
    }
    // Any other language gets an empty string, which leaves the window's caption as it is.
    return {};
}

std::span<const char* const> signatureHelpLines() {
    // The span views the static array, so it stays valid for the whole run.
    return kHelpLines;
}

const std::vector<SignatureFieldHelp>& signatureFieldHelp() {
    // Built once on the first call and shared by every later call, so the returned reference never
    // dangles.
    static const std::vector<SignatureFieldHelp> fields{
        {"BaudRate",
         {"0 -->   9600 Baud  (Default)", "1 -->  19200 Baud", "2 -->  38400 Baud",
          "3 -->  57600 Baud", "4 --> 115200 Baud", ">4 -->   9600 Baud"}},
        {"Erase-Time",
         {"Zeit zum Löschen des Flash.", "Einstellbereich :  1..255 s", "(0 nicht verwenden)"}},
        {"Page-Prog-Time",
         {"Dies ist die Programmierzeit pro Page.", "Einstellbereich :  1...255.  ms",
          "(0 nicht verwenden)"}},
        {"Page-Len",
         {"Länge einer Page in 16 Byte Schritten.", "Einstellbereich :  1...255.  ms",
          "(0 nur für AVR-Prozessoren)"}},
        {"Version-Minor", {"Low-Byte der Versionsnummer"}},
        {"GerTyp", {"Geräte-Typ Nummer (Model_ID)"}},
        {"$A5,$55,$07", {"Magic-Word."}},
        {"Version-Major", {"High-Byte der Veriosnsnummer"}},
        {"Prozessor-Typ", {"Prozessor-Nummer oder Generic CPU-ID"}},
        {"FuseL/H/E", {"Fuse-Einstellungen für AVR-Prozessoren"}},
        {"\"Titel\", $00", {"Null-Terminierter String.", "Wird im ZEMBO angezeigt."}},
        {"Dummy", {"Reserviert! Bitte  0 einstellen"}},
    };
    return fields;
}

std::string signatureHelpMemo() {
    std::string memo;
    for (const SignatureFieldHelp& f : signatureFieldHelp()) {
        // Each field after the first starts with an extra newline, which gives the blank line
        // between fields; an empty table would give an empty memo.
        if (!memo.empty()) {
            memo += '\n';
        }
        memo += f.field;
        memo += '\n';
        for (const char* line : f.lines) {
            memo += "    ";
            memo += line;
            memo += '\n';
        }
    }
    return memo;
}

}  // namespace zembo
