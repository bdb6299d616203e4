/*
 * Carries the extra memories of an avr-gcc ELF job through the programming run, and reads a whole
 * chip back into one ElfImage. elfJobProblem is checked before the link opens. The write steps
 * then run inside the open exchange, EEPROM before fuses, while elfFuses, runFuses and jobLockByte
 * only pick values. backupCommand runs its steps in a fixed order: signature check, flash
 * read-back, EEPROM read, then a framed fuse-and-lock read. It stops at the first step that fails.
 */
#include "operations/elf_job.h"

#include "core/processors.h"
#include "operations/chip_memory_texts.h"
#include "operations/eeprom.h"
#include "operations/memory_kinds.h"
#include "operations/programming_texts.h"
#include "operations/signature.h"
#include "operations/target_commands.h"

namespace zembo::ops {

namespace {

// Gives null for every AT90S code without consulting the catalogue, else the catalogue's entry;
// each caller here treats null as a processor it must refuse.
const ChipMemories* chipOf(int32_t code) {
    return isClassic(code) ? nullptr : chipMemories(code);
}

// Position i here is fuse byte i of the file; writeJobFusesOnLink sends values in this order and
// maps a failing position back to its byte through it.
constexpr FuseByte kFuseOrder[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended};

std::string tooManyFuses(int32_t processor, Language language, int have, const ChipMemories& chip) {
    const std::string name = processorName(processor);
    const std::string n = std::to_string(have);
    const std::string m = std::to_string(chip.fuseBytes);
    return say(language, Msg::ElfJobTooManyFuses, {n, name, m});
}

// The backup's fuse bytes and lock byte, read as the fuse command reads
// them, inside its frame.
CommandStatus readFusesAndLock(OpContext& ctx, int32_t processor, formats::ElfImage& image) {
    // Fuses are read before the lock byte, each with a fresh MemoryPass; the first read that does
    // not finish stops with MemNoAnswer and leaves the image partly filled.
    for (const MemoryKind kind : {MemoryKind::Fuses, MemoryKind::Lock}) {
        MemoryPass pass{ctx, processor};
        std::vector<int16_t> bytes;
        if (!memoryKind(kind).read(pass, bytes).done()) {
            ctx.ui.error(say(ctx.language(), Msg::MemNoAnswer));
            return CommandStatus::Failed;
        }
        if (kind == MemoryKind::Lock) {
            image.lock = static_cast<uint8_t>(bytes.at(0));
        } else {
            image.fuses.assign(bytes.begin(), bytes.end());
        }
    }
    ctx.ui.status(say(ctx.language(), Msg::MemFusesRead));
    return CommandStatus::Ok;
}

}  // namespace

// Jobs from other files, and ELF jobs with neither EEPROM nor fuses, always pass, so an AT90S is
// refused only when something would go to it. The checks run classic, EEPROM size, fuse count; the
// first problem found is returned.
std::string elfJobProblem(const Job& job, Language language) {
    const ElfContents& elf = job.elf;
    if (!elf.loaded || (elf.eeprom.empty() && !elf.hasFuses())) {
        return {};
    }
    const ChipMemories* chip = chipOf(job.processor);
    if (!chip) {
        return say(language, Msg::MemClassicOnly);
    }
    if (!elf.eeprom.empty()) {
        std::string problem = eepromSizeProblem(language, job.processor, elf.eeprom.size());
        if (!problem.empty()) {
            return problem;
        }
    }
    if (elf.fuseCount() > chip->fuseBytes) {
        return tooManyFuses(job.processor, language, elf.fuseCount(), *chip);
    }
    return {};
}

bool writeJobEepromOnLink(OpContext& ctx, const Job& job) {
    if (!job.elf.loaded || job.elf.eeprom.empty()) {
        return true;
    }
    const Language lang = ctx.language();
    ctx.ui.status(say(lang, Msg::MemEepromWriting));
    ctx.ui.pump();
    MemoryPass pass{ctx, job.processor};
    const MemoryOutcome outcome =
        memoryKind(MemoryKind::Eeprom).write(pass, memoryBytes(job.elf.eeprom));
    // Stopped returns false without a message of its own, so a cancel is not shown as an error;
    // Missing and TooLarge drop to the shared message below.
    switch (outcome.end) {
        case MemoryEnd::Done:
            return true;
        case MemoryEnd::Stopped:
            return false;
        case MemoryEnd::Different:
            ctx.ui.error(eepromMismatchText(lang, outcome.address));
            return false;
        case MemoryEnd::Locked:
            ctx.ui.error(say(lang, Msg::MemEepromLocked));
            return false;
        case MemoryEnd::BoxSilent:
            ctx.ui.error(say(lang, Msg::MemNoAnswer));
            return false;
        case MemoryEnd::Missing:
        case MemoryEnd::TooLarge:
            break;
    }
    // Checked before the link opened; a caller that did not gets the same
    // words now.
    std::string problem = elfJobProblem(job, lang);
    // When the re-check finds nothing, the classic-only text is the fallback, so this failure
    // never shows an empty error.
    ctx.ui.error(problem.empty() ? say(lang, Msg::MemClassicOnly) : problem);
    return false;
}

FuseSet elfFuses(const Job& job) {
    FuseSet wanted;
    const ChipMemories* chip = chipOf(job.processor);
    if (!job.elf.loaded || !job.elf.hasFuses() || !chip) {
        return wanted;
    }
    // Only positions below the chip's fuse count are copied: a file with three fuse bytes on a
    // chip with two gives low and high only. An empty result means the job has no fuses of its
    // own.
    for (FuseByte byte : kFuseOrder) {
        const auto i = static_cast<std::size_t>(byte);
        if (i < chip->fuseBytes) {
            wanted[byte] = job.elf.fuses[i];
        }
    }
    return wanted;
}

FuseSet runFuses(const Job& job, bool settingsFuses) {
    // The file's own fuses win even when settingsFuses is set; a plain hex job for an ATmega
    // without an extended fuse gets low and high from the job and no extended byte.
    if (FuseSet own = elfFuses(job); own != FuseSet{}) {
        return own;
    }
    FuseSet wanted;
    if (settingsFuses && !isClassic(job.processor)) {
        wanted.low = static_cast<uint8_t>(job.fuseLow);
        wanted.high = static_cast<uint8_t>(job.fuseHigh);
        if (hasExtendedFuse(job.processor)) {
            wanted.ext = static_cast<uint8_t>(job.fuseExtended);
        }
    }
    return wanted;
}

bool writeJobFusesOnLink(OpContext& ctx, const Job& job, bool& written) {
    const FuseSet wanted = elfFuses(job);
    written = wanted != FuseSet{};
    if (!written) {
        return true;
    }
    MemoryBytes bytes;
    for (FuseByte byte : kFuseOrder) {
        // Positions with no wanted byte go out as -1, so the list always holds one entry per
        // kFuseOrder position.
        bytes.values.push_back(wanted[byte] ? *wanted[byte] : int16_t{-1});
    }
    MemoryPass pass{ctx, job.processor};
    const MemoryOutcome w = memoryKind(MemoryKind::Fuses).write(pass, bytes);
    if (w.done()) {
        return true;
    }
    // The error names the byte at the failing position, or the low byte on Missing, and shows its
    // wanted value (0 if it was not wanted) beside w.chip.
    const auto byte = w.end == MemoryEnd::Missing ? FuseByte::Low : kFuseOrder[w.address];
    ctx.ui.error(
        fuseMismatchText(ctx.language(), fuseByteName(byte), wanted[byte].value_or(0), w.chip));
    return false;
}

int32_t jobLockByte(const Job& job) {
    // 252 is used whenever the job is not an ELF job or its file has no .lock.
    return job.elf.loaded && job.elf.lock ? *job.elf.lock : 252;
}

BackupResult backupCommand(OpContext& ctx, Job& job, BoxIdentity& identity) {
    BackupResult r;
    const ChipMemories* chip = chipOf(job.processor);
    if (!chip) {
        ctx.ui.error(say(ctx.language(), Msg::MemClassicOnly));
        r.status = CommandStatus::Refused;
        return r;
    }
    const SignatureCheck check = checkTargetSignature(ctx, identity);
    if (!check.boxAnswered) {
        ctx.ui.error(say(ctx.language(), Msg::NoConnectionCheckPort));
        r.status = CommandStatus::NoProgrammer;
        return r;
    }
    if (check.signature.kind == TargetSignature::Kind::Read) {
        r.image.signature = check.signature.bytes;
    }
    if (readBackCommand(ctx, job, identity) != TargetRun::Ok) {
        return r;
    }
    // The read-back leaves the program memory in job.image, so the backup copies exactly the
    // processor's flash size from address 0.
    const int32_t size = flashBytesOf(job.processor);
    r.image.flash.resize(static_cast<std::size_t>(size));
    job.image.copyBytes(0, r.image.flash.size(), r.image.flash.data());

    const EepromCommandResult eeprom =
        eepromReadCommand(ctx, job.processor, identity, r.image.eeprom);
    if (eeprom.status != CommandStatus::Ok) {
        r.status = eeprom.status;
        return r;
    }
    // Fuses and lock are read inside one target frame; the image's flags are set only once every
    // step has succeeded.
    r.status = targetFrame(ctx, job.processor, identity,
                           [&] { return readFusesAndLock(ctx, job.processor, r.image); });
    if (r.status != CommandStatus::Ok) {
        return r;
    }
    r.image.flags = formats::avrArchitecture(job.processor);
    return r;
}

}  // namespace zembo::ops
