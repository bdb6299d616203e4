#include "operations/elf_job.h"

#include "core/processors.h"
#include "operations/chip_memory_texts.h"
#include "operations/eeprom.h"
#include "operations/programming_texts.h"
#include "operations/signature.h"
#include "operations/target_commands.h"

namespace zembo::ops {

namespace {

const ChipMemories* chipOf(int32_t code) {
    return isClassic(code) ? nullptr : chipMemories(code);
}

constexpr FuseByte kFuseOrder[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended};

std::string tooManyFuses(const State& state, int have, const ChipMemories& chip) {
    const std::string name = processorName(state.job.processor);
    const std::string n = std::to_string(have);
    const std::string m = std::to_string(chip.fuseBytes);
    return say(state.settings.language, Msg::ElfJobTooManyFuses, {n, name, m});
}

}  // namespace

std::string elfJobProblem(const State& state) {
    const ElfContents& elf = state.job.elf;
    if (!elf.loaded || (elf.eeprom.empty() && !elf.hasFuses())) {
        return {};
    }
    const ChipMemories* chip = chipOf(state.job.processor);
    if (!chip) {
        return say(state.settings.language, Msg::MemClassicOnly);
    }
    if (!elf.eeprom.empty()) {
        std::string problem =
            eepromSizeProblem(state.settings.language, state.job.processor, elf.eeprom.size());
        if (!problem.empty()) {
            return problem;
        }
    }
    if (elf.fuseCount() > chip->fuseBytes) {
        return tooManyFuses(state, elf.fuseCount(), *chip);
    }
    return {};
}

bool writeJobEepromOnLink(OpContext& ctx) {
    const State& st = ctx.state();
    if (!st.job.elf.loaded || st.job.elf.eeprom.empty()) {
        return true;
    }
    const Language lang = st.settings.language;
    ctx.ui.status(say(lang, Msg::MemEepromWriting));
    ctx.ui.pump();
    const EepromOutcome outcome = writeEepromOnLink(ctx, st.job.processor, st.job.elf.eeprom);
    switch (outcome.status) {
        case EepromStatus::Ok:
            return true;
        case EepromStatus::Cancelled:
            return false;
        case EepromStatus::Mismatch:
            ctx.ui.error(eepromMismatchText(lang, outcome.address));
            return false;
        case EepromStatus::Locked:
            ctx.ui.error(say(lang, Msg::MemEepromLocked));
            return false;
        case EepromStatus::NoAnswer:
            ctx.ui.error(say(lang, Msg::MemNoAnswer));
            return false;
        case EepromStatus::Classic:
        case EepromStatus::TooLarge:
            break;
    }
    // Checked before the link opened; a caller that did not gets the same
    // words now.
    std::string problem = elfJobProblem(st);
    ctx.ui.error(problem.empty() ? say(lang, Msg::MemClassicOnly) : problem);
    return false;
}

FuseSet elfFuses(const State& state) {
    FuseSet wanted;
    const ChipMemories* chip = chipOf(state.job.processor);
    if (!state.job.elf.loaded || !state.job.elf.hasFuses() || !chip) {
        return wanted;
    }
    for (FuseByte byte : kFuseOrder) {
        const auto i = static_cast<std::size_t>(byte);
        if (i < chip->fuseBytes) {
            wanted[byte] = state.job.elf.fuses[i];
        }
    }
    return wanted;
}

FuseSet runFuses(const State& state, bool settingsFuses) {
    if (FuseSet own = elfFuses(state); own != FuseSet{}) {
        return own;
    }
    FuseSet wanted;
    if (settingsFuses && !isClassic(state.job.processor)) {
        wanted.low = static_cast<uint8_t>(state.job.fuseLow);
        wanted.high = static_cast<uint8_t>(state.job.fuseHigh);
        if (hasExtendedFuse(state.job.processor)) {
            wanted.ext = static_cast<uint8_t>(state.job.fuseExtended);
        }
    }
    return wanted;
}

bool writeJobFusesOnLink(OpContext& ctx, bool& written) {
    const State& st = ctx.state();
    const FuseSet wanted = elfFuses(st);
    written = wanted != FuseSet{};
    if (!written) {
        return true;
    }
    const FuseWriteOutcome w = writeFusesOnLink(ctx.box, st.job.processor, wanted);
    if (w.ok) {
        return true;
    }
    const FuseByte byte = w.mismatch.value_or(FuseByte::Low);
    const auto read = w.after[byte];
    ctx.ui.error(fuseMismatchText(st.settings.language, fuseByteName(byte),
                                  wanted[byte].value_or(0), read ? *read : -1));
    return false;
}

int32_t jobLockByte(const State& state) {
    return state.job.elf.loaded && state.job.elf.lock ? *state.job.elf.lock : 252;
}

BackupResult backupCommand(OpContext& ctx) {
    BackupResult r;
    State& st = ctx.state();
    const ChipMemories* chip = chipOf(st.job.processor);
    if (!chip) {
        ctx.ui.error(say(st.settings.language, Msg::MemClassicOnly));
        r.status = CommandStatus::Refused;
        return r;
    }
    const SignatureCheck check = checkTargetSignature(ctx);
    if (!check.boxAnswered) {
        ctx.ui.error(say(st.settings.language, Msg::NoConnectionCheckPort));
        r.status = CommandStatus::NoProgrammer;
        return r;
    }
    if (check.signature.kind == TargetSignature::Kind::Read) {
        r.image.signature = check.signature.bytes;
    }
    if (readBackCommand(ctx) != TargetRun::Ok) {
        return r;
    }
    const int32_t size = flashBytesOf(st.job.processor);
    r.image.flash.resize(static_cast<std::size_t>(size));
    st.job.image.copyBytes(0, r.image.flash.size(), r.image.flash.data());

    const EepromCommandResult eeprom = eepromReadCommand(ctx, r.image.eeprom);
    if (eeprom.status != CommandStatus::Ok) {
        r.status = eeprom.status;
        return r;
    }
    const FusesReadResult fuses = fusesReadCommand(ctx);
    if (fuses.status != CommandStatus::Ok) {
        r.status = fuses.status;
        return r;
    }
    for (FuseByte byte : kFuseOrder) {
        if (static_cast<std::size_t>(byte) < chip->fuseBytes && fuses.values[byte]) {
            r.image.fuses.push_back(*fuses.values[byte]);
        }
    }
    r.image.lock = fuses.values.lock;
    r.image.flags = formats::avrArchitecture(st.job.processor);
    r.status = CommandStatus::Ok;
    return r;
}

}  // namespace zembo::ops
