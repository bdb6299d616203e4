/*
 * Converts fault options between their text form and Fault values, and checks a BoxConfig before
 * the model runs it. Parsing and formatting both read the kFaultNames table, so faultText() writes
 * back text that parseFault() accepts. validateConfig() returns the first failed range check as a
 * sentence, or an empty string when all pass.
 */
#include "sim/box_config.h"

#include <charconv>

namespace zembo::sim {

namespace {

struct FaultName {
    FaultKind kind;
    std::string_view name;
    bool takesCount;
    // The lowest count accepted; silent-after alone allows 0.
    int64_t minimum;
};

constexpr FaultName kFaultNames[] = {
    {FaultKind::Silent, "silent", false, 0},
    {FaultKind::DropReply, "drop-reply", true, 1},
    {FaultKind::BadChecksum, "bad-checksum", true, 1},
    {FaultKind::SilentAfter, "silent-after", true, 0},
    {FaultKind::GarbleTunnel, "garble-tunnel", true, 1},
    {FaultKind::UnitSilent, "unit-silent", true, 1},
};

}  // namespace

// error is written only on failure, so it must point to a string whenever the text may be bad.
std::optional<Fault> parseFault(std::string_view text, std::string* error) {
    // The name runs to the first colon, or is the whole text when there is none.
    const auto colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    for (const auto& entry : kFaultNames) {
        if (entry.name != name) {
            continue;
        }
        Fault fault{entry.kind, 0};
        if (!entry.takesCount) {
            if (colon != std::string_view::npos) {
                *error = "fault '" + std::string(name) + "' takes no count";
                return std::nullopt;
            }
            return fault;
        }
        if (colon == std::string_view::npos) {
            *error = "fault '" + std::string(name) + "' needs a count, as in " + std::string(name) +
                     ":3";
            return std::nullopt;
        }
        const std::string_view digits = text.substr(colon + 1);
        int64_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The count must be digits that fill the rest of the text and reach the entry's minimum.
        // 'drop-reply:3x', 'drop-reply:', 'drop-reply:-1' and 'drop-reply:0' all fail, while
        // 'silent-after:0' passes.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            n < entry.minimum) {
            *error = "bad count in fault '" + std::string(text) + "'";
            return std::nullopt;
        }
        fault.n = n;
        return fault;
    }
    *error = "unknown fault '" + std::string(name) +
             "' (silent, drop-reply:N, bad-checksum:N, silent-after:N, garble-tunnel:N, "
             "unit-silent:N)";
    return std::nullopt;
}

std::string faultText(const Fault& fault) {
    for (const auto& entry : kFaultNames) {
        if (entry.kind == fault.kind) {
            return entry.takesCount ? std::string(entry.name) + ":" + std::to_string(fault.n)
                                    : std::string(entry.name);
        }
    }
    // A kind missing from the table gives an empty string.
    return {};
}

bool isAvrProcessor(int32_t code) {
    // Lying within the classic-to-tiny code range is not enough: a code there for which the
    // catalogue gives no flash size is rejected.
    return code >= kClassicFirst && code <= kTinyLast && flashBytesOf(code) > 0;
}

std::string validateConfig(const BoxConfig& config) {
    // The checks run in this order and the first failure is returned. The fixture processor is
    // checked only when fixtures are configured, and a baud rate of 0 passes.
    if (!isAvrProcessor(config.processor)) {
        return "processor " + std::to_string(config.processor) +
               " is not an AVR processor of the catalogue";
    }
    if (config.firmwareVersion < 0 || config.firmwareVersion > 255) {
        return "firmware version must be 0 to 255";
    }
    if (config.bootloaderVersion < 0 || config.bootloaderVersion > 255) {
        return "bootloader version must be 0 to 255";
    }
    if (config.flashMbyte != 2 && config.flashMbyte != 8) {
        return "data flash must be 2 or 8 MByte";
    }
    if (config.slots < 0 || config.slots > 127) {
        return "slot count must be 0 to 127";
    }
    if (config.fixtures < 0 || config.fixtures > 32) {
        return "fixture count must be 0 to 32";
    }
    if (config.fixtureType < 0 || config.fixtureType > 255) {
        return "fixture device type must be 0 to 255";
    }
    if (config.fixtures > 0 && !isAvrProcessor(config.fixtureProcessor)) {
        return "fixture processor " + std::to_string(config.fixtureProcessor) +
               " is not an AVR processor of the catalogue";
    }
    if (config.swapGapMs < 0) {
        return "the gap between swapped targets must not be negative";
    }
    if (config.baud < 0) {
        return "baud rate must not be negative";
    }
    return {};
}

}  // namespace zembo::sim
