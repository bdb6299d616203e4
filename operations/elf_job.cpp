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

// The backup's fuse bytes and lock byte, read as the fuse command reads
// them, inside its frame.
CommandStatus readFusesAndLock(OpContext& ctx, formats::ElfImage& image) {
    const State& st = ctx.state();
    for (const MemoryKind kind : {MemoryKind::Fuses, MemoryKind::Lock}) {
        MemoryPass pass{ctx, st.job.processor};
        std::vector<int16_t> bytes;
        if (!memoryKind(kind).read(pass, bytes).done()) {
            ctx.ui.error(say(st.settings.language, Msg::MemNoAnswer));
            return CommandStatus::Failed;
        }
        if (kind == MemoryKind::Lock) {
            image.lock = static_cast<uint8_t>(bytes.at(0));
        } else {
            image.fuses.assign(bytes.begin(), bytes.end());
        }
    }
    ctx.ui.status(say(st.settings.language, Msg::MemFusesRead));
    return CommandStatus::Ok;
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
    MemoryPass pass{ctx, st.job.processor};
    const MemoryOutcome outcome =
        memoryKind(MemoryKind::Eeprom).write(pass, memoryBytes(st.job.elf.eeprom));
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
    MemoryBytes bytes;
    for (FuseByte byte : kFuseOrder) {
        bytes.values.push_back(wanted[byte] ? *wanted[byte] : int16_t{-1});
    }
    MemoryPass pass{ctx, st.job.processor};
    const MemoryOutcome w = memoryKind(MemoryKind::Fuses).write(pass, bytes);
    if (w.done()) {
        return true;
    }
    const auto byte = w.end == MemoryEnd::Missing ? FuseByte::Low : kFuseOrder[w.address];
    ctx.ui.error(fuseMismatchText(st.settings.language, fuseByteName(byte),
                                  wanted[byte].value_or(0), w.chip));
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
    r.status = targetFrame(ctx, [&] { return readFusesAndLock(ctx, r.image); });
    if (r.status != CommandStatus::Ok) {
        return r;
    }
    r.image.flags = formats::avrArchitecture(st.job.processor);
    return r;
}

}  // namespace zembo::ops
