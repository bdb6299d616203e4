#include "cli/signature_check.h"

#include <iostream>
#include <string>

#include "core/language.h"
#include "core/processors.h"
#include "operations/programming_texts.h"
#include "operations/signature.h"

namespace zembo::cli {

namespace {

// An ELF file says which chip it was built for byte by byte: a 328 program
// is not a 328P program, although the catalogue calls both ATmega328.
bool sameAsTheFile(CliBox& cli, const std::array<uint8_t, 3>& target,
                   const std::array<uint8_t, 3>& file, bool force) {
    if (target == file) {
        return true;
    }
    const bool english = cli.state().english();
    const std::string t = ops::signatureHex(target);
    const std::string f = ops::signatureHex(file);
    if (force) {
        cli.ui().message(english ? "Warning: the target's signature " + t +
                                       " differs from the file's .signature " + f +
                                       "; going on (--force)"
                                 : "Warnung: die Signatur " + t +
                                       " des Zielprozessors weicht von der .signature " + f +
                                       " der Datei ab; es geht weiter (--force)");
        return true;
    }
    cli.ui().error(
        english ? "The target's signature " + t + " differs from the file's .signature " + f +
                      " --> nothing done (--force goes on all the same)"
                : "Die Signatur " + t + " des Zielprozessors weicht von der .signature " + f +
                      " der Datei ab --> nichts ausgefuehrt (--force macht "
                      "trotzdem weiter)");
    return false;
}

}  // namespace

bool checkTargetSignature(CliBox& cli, bool force) {
    ops::OpContext ctx = cli.context();
    const ops::SignatureCheck check = ops::checkTargetSignature(ctx);
    const ops::TargetSignature& signature = check.signature;
    if (!check.boxAnswered || signature.kind != ops::TargetSignature::Kind::Read) {
        return true;
    }
    const int32_t job = cli.state().PROZTYP;
    const bool english = cli.state().english();
    const ElfContents& elf = cli.state().elf;
    if (elf.loaded && elf.signature) {
        return sameAsTheFile(cli, signature.bytes, *elf.signature, force);
    }
    switch (ops::matchSignature(signature, job)) {
        case ops::SignatureMatch::Match:
            return true;
        case ops::SignatureMatch::UnknownSignature:
        case ops::SignatureMatch::JobWithoutEntry:
            cli.ui().message(ops::uncheckedSignatureWarning(signature, job, cli.state().LANGUAGE));
            return true;
        case ops::SignatureMatch::Mismatch:
            break;
    }
    const std::string target = GETPROZNAME(*signature.processor);
    if (force) {
        cli.ui().message(english
                             ? "Warning: the target's signature " +
                                   ops::signatureHex(signature.bytes) + " belongs to " + target +
                                   ", not to " + GETPROZNAME(job) + "; going on (--force)"
                             : "Warnung: die Signatur " + ops::signatureHex(signature.bytes) +
                                   " gehoert zu " + target + ", nicht zu " + GETPROZNAME(job) +
                                   "; es geht weiter (--force)");
        return true;
    }
    cli.ui().error(english ? "The target's signature " + ops::signatureHex(signature.bytes) +
                                 " belongs to " + target + ", not to " + GETPROZNAME(job) +
                                 " --> nothing done (--force goes on all the same)"
                           : "Die Signatur " + ops::signatureHex(signature.bytes) +
                                 " des Zielprozessors gehoert zu " + target + ", nicht zu " +
                                 GETPROZNAME(job) +
                                 " --> nichts ausgefuehrt (--force macht trotzdem weiter)");
    return false;
}

bool printTargetSignature(CliBox& cli) {
    State& state = cli.state();
    ops::OpContext ctx = cli.context();
    const ops::SignatureCheck check = ops::checkTargetSignature(ctx);
    if (!check.boxAnswered) {
        cli.ui().error(LKORR(state.LANGUAGE, mainWindowTranslations(),
                             "Keine Verbindung zum Programmer --> COM-Port pruefen"));
        return false;
    }
    const ops::TargetSignature& signature = check.signature;
    if (signature.kind != ops::TargetSignature::Kind::Read) {
        cli.ui().error(ops::progAvrLKORR(state.LANGUAGE, ops::prog::NO_TARGET));
        return false;
    }
    std::cout << "signature  " << ops::signatureHex(signature.bytes) << '\n'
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
            case ops::SignatureMatch::UnknownSignature:
                break;
            case ops::SignatureMatch::JobWithoutEntry:
                verdict = "no signature entry";
                break;
        }
        std::cout << "job        " << ops::jobProcessorName(state.PROZTYP, ENGLISH) << " ("
                  << verdict << ")\n";
    }
    return true;
}

}  // namespace zembo::cli
