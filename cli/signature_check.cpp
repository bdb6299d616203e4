#include "cli/signature_check.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "core/language.h"
#include "core/processors.h"
#include "operations/programming_texts.h"
#include "operations/signature.h"

namespace zembo::cli {

namespace {

std::string hexBytes(const std::array<uint8_t, 3>& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", bytes[0], bytes[1], bytes[2]);
    return text;
}

// Opens the link and identifies the box; false (link closed) when it does
// not answer.
bool openBox(CliBox& cli) {
    State& state = cli.state();
    cli.session().link().OPENCOM(state.AKTPORT, state.BAUD);
    if (cli.session().box().TESTPROGRAMMERREADY()) {
        return true;
    }
    cli.session().link().CLOSECOM();
    return false;
}

}  // namespace

bool checkTargetSignature(CliBox& cli, bool force) {
    if (!openBox(cli)) {
        return true;
    }
    const ops::TargetSignature signature = ops::readTargetSignature(cli.session().box());
    cli.session().link().CLOSECOM();
    if (signature.kind != ops::TargetSignature::Kind::Read) {
        return true;
    }
    const int32_t job = cli.state().PROZTYP;
    const bool english = cli.state().english();
    switch (ops::matchSignature(signature, job)) {
        case ops::SignatureMatch::Match:
            return true;
        case ops::SignatureMatch::Unknown:
            cli.ui().message(
                english ? "Warning: the target's signature " + hexBytes(signature.bytes) +
                              " is not in the table; cannot check that it is a " + GETPROZNAME(job)
                        : "Warnung: die Signatur " + hexBytes(signature.bytes) +
                              " des Zielprozessors ist unbekannt; nicht geprueft, ob er ein " +
                              GETPROZNAME(job) + " ist");
            return true;
        case ops::SignatureMatch::Mismatch:
            break;
    }
    const std::string target = GETPROZNAME(*signature.processor);
    if (force) {
        cli.ui().message(english ? "Warning: the target's signature " + hexBytes(signature.bytes) +
                                       " belongs to " + target + ", not to " + GETPROZNAME(job) +
                                       "; going on (--force)"
                                 : "Warnung: die Signatur " + hexBytes(signature.bytes) +
                                       " gehoert zu " + target + ", nicht zu " + GETPROZNAME(job) +
                                       "; es geht weiter (--force)");
        return true;
    }
    cli.ui().error(english ? "The target's signature " + hexBytes(signature.bytes) +
                                 " belongs to " + target + ", not to " + GETPROZNAME(job) +
                                 " --> nothing done (--force goes on all the same)"
                           : "Die Signatur " + hexBytes(signature.bytes) +
                                 " des Zielprozessors gehoert zu " + target + ", nicht zu " +
                                 GETPROZNAME(job) +
                                 " --> nichts ausgefuehrt (--force macht trotzdem weiter)");
    return false;
}

bool printTargetSignature(CliBox& cli) {
    State& state = cli.state();
    if (!openBox(cli)) {
        cli.ui().error(LKORR(state.LANGUAGE, mainWindowTranslations(),
                             "Keine Verbindung zum Programmer --> COM-Port pruefen"));
        return false;
    }
    const ops::TargetSignature signature = ops::readTargetSignature(cli.session().box());
    cli.session().box().RELEASERESET();
    cli.session().link().CLOSECOM();
    if (signature.kind != ops::TargetSignature::Kind::Read) {
        cli.ui().error(ops::progAvrLKORR(state.LANGUAGE, ops::prog::NO_TARGET));
        return false;
    }
    std::cout << "signature  " << hexBytes(signature.bytes) << '\n'
              << "processor  "
              << (signature.processor ? GETPROZNAME(*signature.processor) : "unknown") << '\n';
    if (state.PROZTYP > 0 || signature.processor) {
        const char* verdict = "unknown";
        switch (ops::matchSignature(signature, state.PROZTYP)) {
            case ops::SignatureMatch::Match:
                verdict = "match";
                break;
            case ops::SignatureMatch::Mismatch:
                verdict = "mismatch";
                break;
            case ops::SignatureMatch::Unknown:
                break;
        }
        std::cout << "job        " << GETPROZNAME(state.PROZTYP) << " (" << verdict << ")\n";
    }
    return true;
}

}  // namespace zembo::cli
