#include "cli/signature_check.h"

#include <iostream>
#include <string>

#include "core/language.h"
#include "core/processors.h"
#include "core/texts.h"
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
    const Language language = cli.settings().language;
    const std::string t = ops::signatureHex(target);
    const std::string f = ops::signatureHex(file);
    if (force) {
        cli.ui().message(say(language, Msg::CliFileSignatureDiffersGoingOn, {t, f}));
        return true;
    }
    cli.ui().error(say(language, Msg::CliFileSignatureDiffers, {t, f}));
    return false;
}

// Whether the signature read lets the command go on.
bool signatureAccepted(CliBox& cli, const ops::TargetSignature& signature, bool force) {
    const int32_t job = cli.job().processor;
    const Language language = cli.settings().language;
    const ElfContents& elf = cli.job().elf;
    if (elf.loaded && elf.signature) {
        return sameAsTheFile(cli, signature.bytes, *elf.signature, force);
    }
    switch (ops::matchSignature(signature, job)) {
        case ops::SignatureMatch::Match:
            return true;
        case ops::SignatureMatch::UnknownSignature:
        case ops::SignatureMatch::JobWithoutEntry:
            cli.ui().message(ops::uncheckedSignatureWarning(signature, job, language));
            return true;
        case ops::SignatureMatch::Mismatch:
            break;
    }
    const std::string target = processorName(*signature.processor);
    if (force) {
        cli.ui().message(say(language, Msg::CliSignatureMismatchGoingOn,
                             {ops::signatureHex(signature.bytes), target, processorName(job)}));
        return true;
    }
    cli.ui().error(say(language, Msg::CliSignatureMismatch,
                       {ops::signatureHex(signature.bytes), target, processorName(job)}));
    return false;
}

}  // namespace

TargetCheck checkTargetSignature(CliBox& cli, bool force) {
    ops::OpContext ctx = cli.context();
    const ops::SignatureCheck check = ops::checkTargetSignature(ctx, cli.identity());
    const ops::TargetSignature& signature = check.signature;
    TargetCheck result{true, cli.job().processor};
    if (!check.boxAnswered || signature.kind != ops::TargetSignature::Kind::Read) {
        return result;
    }
    result.accepted = signatureAccepted(cli, signature, force);
    result.chip = signature.processor.value_or(result.chip);
    return result;
}

std::optional<ops::TargetSignature> signatureOfTarget(CliBox& cli) {
    const Language language = cli.settings().language;
    ops::OpContext ctx = cli.context();
    const ops::SignatureCheck check = ops::checkTargetSignature(ctx, cli.identity());
    if (!check.boxAnswered) {
        cli.ui().error(say(language, Msg::NoConnectionCheckPort));
        return std::nullopt;
    }
    if (check.signature.kind != ops::TargetSignature::Kind::Read) {
        cli.ui().error(say(language, Msg::ProgNoTarget));
        return std::nullopt;
    }
    return check.signature;
}

bool printTargetSignature(CliBox& cli) {
    const std::optional<ops::TargetSignature> read = signatureOfTarget(cli);
    if (!read) {
        return false;
    }
    const ops::TargetSignature& signature = *read;
    std::cout << "signature  " << ops::signatureHex(signature.bytes) << '\n'
              << "processor  "
              << (signature.processor ? processorName(*signature.processor) : "unknown") << '\n';
    // A target of another processor than the job's fails the command, so a
    // script can stop before programming it.
    bool mismatch = false;
    if (cli.job().processor > 0 || signature.processor) {
        const char* verdict = "unknown";
        switch (ops::matchSignature(signature, cli.job().processor)) {
            case ops::SignatureMatch::Match:
                verdict = "match";
                break;
            case ops::SignatureMatch::Mismatch:
                verdict = "mismatch";
                mismatch = true;
                break;
            case ops::SignatureMatch::UnknownSignature:
                break;
            case ops::SignatureMatch::JobWithoutEntry:
                verdict = "no signature entry";
                break;
        }
        std::cout << "job        " << ops::jobProcessorName(cli.job().processor, Language::English)
                  << " (" << verdict << ")\n";
    }
    return !mismatch;
}

}  // namespace zembo::cli
