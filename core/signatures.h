#pragma once

// The signature bytes each AVR of the catalogue reports, from the
// processors' data sheets. Image files name their processor through them
// (an avr-gcc ELF file's .signature section), and the box's commands check
// the processor on the connector against them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zembo {

struct SignatureEntry {
    int32_t code;                  // catalogue processor
    std::array<uint8_t, 3> bytes;  // signature bytes 0, 1, 2
};

// A processor sold in variants with their own signature (A, P, PA) has one
// entry each.
std::span<const SignatureEntry> publishedSignatures();

// The catalogue processor that reports these bytes, if any.
std::optional<int32_t> processorOfSignature(const std::array<uint8_t, 3>& bytes);

}  // namespace zembo
