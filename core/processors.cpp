/*
 * Keeps a constant table of the processors the box knows, with their signature bytes, flash and
 * page sizes, extended-fuse flag, EEPROM write time and patcher text, and answers lookups on it by
 * code or by signature bytes. Each lookup scans the table linearly through findProcessor. An
 * unknown code gets a neutral answer (nullptr, an empty span or string, 0, 64, false) rather than
 * an error. Only processorFamily falls back to code ranges for a code the table lacks. The table
 * is constant, so the pointers and spans handed out stay valid for the whole run.
 */
#include "core/processors.h"

#include <algorithm>

namespace zembo {

namespace {

using enum ProcessorFamily;

// Signatures and EEPROM write times from the data sheets. The older ATmega
// parts give 8.5 or 9 ms per EEPROM byte; where a sheet gives no figure the
// longest of its family is taken, since a wait that is too short corrupts
// the byte and one too long only costs time. The AT90S parts and the 8051
// get no EEPROM writes from the box. Variants: kATmega164 is the 164P/PA
// and the 164A, kATmega324 the 324P, 324A and 324PA, kATmega328 the 328 and
// the 328P. The kAT89S8252, an 8051, has two signature bytes; the third
// reads as erased.
// clang-format off
constexpr ProcessorInfo kCatalogue[] = {
    // code, constant, name, family,   size, page, extended fuse, signatures, EEPROM write µs, patcher text, patcher place
    {kAT89S8252,     "AT89S8252",     "AT 89S 8252",       Classic, 8192,     64,  false, {{{0x1E, 0x72, 0xFF}}},                                         0,    nullptr,             0},
    {kAT90S1200,     "AT90S1200",     "AT 90S 1200",       Classic, 1024,     64,  false, {{{0x1E, 0x90, 0x01}}},                                         0,    nullptr,             0},
    {kAT90S2313,     "AT90S2313",     "AT 90S 2313",       Classic, 2048,     64,  false, {{{0x1E, 0x91, 0x01}}},                                         0,    nullptr,             0},
    {kAT90S2323,     "AT90S2323",     "AT 90S 2323",       Classic, 2048,     64,  false, {{{0x1E, 0x91, 0x02}}},                                         0,    nullptr,             0},
    {kAT90S4414,     "AT90S4414",     "AT 90S 4414",       Classic, 4096,     64,  false, {{{0x1E, 0x92, 0x01}}},                                         0,    nullptr,             0},
    {kAT90S8515,     "AT90S8515",     "AT 90S 8515",       Classic, 8192,     64,  false, {{{0x1E, 0x93, 0x01}}},                                         0,    nullptr,             0},
    {kAT90S4433,     "AT90S4433",     "AT 90S 4433",       Classic, 4096,     64,  false, {{{0x1E, 0x92, 0x03}}},                                         0,    nullptr,             0},
    {kAT90S8535,     "AT90S8535",     "AT 90S 8535",       Classic, 8192,     64,  false, {{{0x1E, 0x93, 0x03}}},                                         0,    nullptr,             0},
    {kATmega8,       "ATMEGA8",       "ATMEGA 8",          Mega,    8192,     64,  false, {{{0x1E, 0x93, 0x07}}},                                         9000, "ATMEGA8",           10},
    {kATmega16,      "ATMEGA16",      "ATMEGA 16",         Mega,    16384,    128, false, {{{0x1E, 0x94, 0x03}}},                                         9000, "ATMEGA16",          20},
    {kATmega8515,    "ATMEGA8515",    "ATMEGA 8515",       Mega,    8192,     64,  false, {{{0x1E, 0x93, 0x06}}},                                         9000, "ATMEGA8515",        30},
    {kATmega32,      "ATMEGA32",      "ATMEGA 32",         Mega,    32768,    128, false, {{{0x1E, 0x95, 0x02}}},                                         9000, "ATMEGA32",          40},
    {kATmega64,      "ATMEGA64",      "ATMEGA 64",         Mega,    65536,    256, true,  {{{0x1E, 0x96, 0x02}}},                                         9000, "ATMEGA64",          50},
    {kATmega128,     "ATMEGA128",     "ATMEGA 128",        Mega,    131072,   256, true,  {{{0x1E, 0x97, 0x02}}},                                         9000, "ATMEGA128",         60},
    {kATmega103,     "ATMEGA103",     "ATMEGA 103",        Mega,    16384,    64,  false, {{{0x1E, 0x97, 0x01}}},                                         9000, nullptr,             0},
    {kATmega161,     "ATMEGA161",     "ATMEGA 161",        Mega,    16384,    128, false, {{{0x1E, 0x94, 0x01}}},                                         9000, "ATMEGA161",         70},
    {kATmega323,     "ATMEGA323",     "ATMEGA 323",        Mega,    32768,    128, false, {{{0x1E, 0x95, 0x01}}},                                         9000, "ATMEGA323",         90},
    {kAT90PWM3,      "AT90PWM3",      "AT90PWM3",          Mega,    8192,     64,  true,  {{{0x1E, 0x93, 0x81}}},                                         3600, nullptr,             0},
    {kAT90PWM316,    "AT90PWM316",    "AT90PWM316",        Mega,    16384,    128, true,  {{{0x1E, 0x94, 0x83}}},                                         3600, "AT90PWM316",        120},
    {kATmega164,     "ATMEGA164",     "ATMEGA 164",        Mega,    16384,    128, true,  {{{0x1E, 0x94, 0x0A}, {0x1E, 0x94, 0x0F}}},                     3600, "ATMEGA164",         80},
    {kATmega324,     "ATMEGA324",     "ATMEGA 324",        Mega,    32768,    128, true,  {{{0x1E, 0x95, 0x08}, {0x1E, 0x95, 0x15}, {0x1E, 0x95, 0x11}}}, 3600, "ATMEGA324",         100},
    {kAT90CAN128,    "AT90CAN128",    "AT90CAN128",        Mega,    131072,   256, true,  {{{0x1E, 0x97, 0x81}}},                                         3600, nullptr,             0},
    {kATmega328,     "ATMEGA328",     "ATMEGA 328",        Mega,    32768,    64,  true,  {{{0x1E, 0x95, 0x14}, {0x1E, 0x95, 0x0F}}},                     3600, "ATMEGA328",         110},
    {kATtiny2313,    "TINY2313",      "Tiny2313",          Tiny,    2048,     32,  false, {{{0x1E, 0x91, 0x0A}}},                                         4000, "Tiny2313",          130},
    {kATtiny13,      "ATINY13",       "ATtiny13",          Tiny,    1024,     32,  false, {{{0x1E, 0x90, 0x07}}},                                         4000, "ATiny13",           140},
    {kATtiny45,      "ATINY45",       "ATtiny45",          Tiny,    4096,     64,  false, {{{0x1E, 0x92, 0x06}}},                                         4000, "ATiny45",           180},
    {kATtiny25,      "ATINY25",       "ATtiny25",          Tiny,    2048,     64,  false, {{{0x1E, 0x91, 0x08}}},                                         4000, "ATiny25",           160},
    {kATtiny44,      "ATINY44",       "ATtiny44",          Tiny,    4096,     64,  false, {{{0x1E, 0x92, 0x07}}},                                         4000, "ATiny44",           170},
    {kATtiny24,      "ATINY24",       "ATtiny24",          Tiny,    2048,     32,  false, {{{0x1E, 0x91, 0x0B}}},                                         4000, "ATiny24",           150},
    {kCpuGen64mb,    "CPU_GEN_64MB",  "Generic CPU 64MB",  Generic, 67108864, 64,  false, {},                                                             0,    "CPU-Generik-64MB",  190},
    {kCpuGen32mb,    "CPU_GEN_32MB",  "Generic CPU 32MB",  Generic, 33554432, 64,  false, {},                                                             0,    "CPU-Generik-32MB",  200},
    {kCpuGen16mb,    "CPU_GEN_16MB",  "Generic CPU 16MB",  Generic, 16777216, 64,  false, {},                                                             0,    "CPU-Generik-16MB",  210},
    {kCpuGen8mb,     "CPU_GEN_8MB",   "Generic CPU 8MB",   Generic, 8388608,  64,  false, {},                                                             0,    "CPU-Generik-8MB",   220},
    {kCpuGen4mb,     "CPU_GEN_4MB",   "Generic CPU 4MB",   Generic, 4194304,  64,  false, {},                                                             0,    "CPU-Generik-4MB",   230},
    {kCpuGen2mb,     "CPU_GEN_2MB",   "Generic CPU 2MB",   Generic, 2097152,  64,  false, {},                                                             0,    "CPU-Generik-2MB",   240},
    {kCpuGen1mb,     "CPU_GEN_1MB",   "Generic CPU 1MB",   Generic, 1048576,  64,  false, {},                                                             0,    "CPU-Generik-1MB",   250},
    {kCpuGen512kb,   "CPU_GEN_512KB", "Generic CPU 512KB", Generic, 524288,   64,  false, {},                                                             0,    "CPU-Generik-512KB", 260},
    {kCpuGen256kb,   "CPU_GEN_256KB", "Generic CPU 256KB", Generic, 262144,   64,  false, {},                                                             0,    "CPU-Generik-256KB", 270},
    {kCpuGen128kb,   "CPU_GEN_128KB", "Generic CPU 128KB", Generic, 131072,   64,  false, {},                                                             0,    "CPU-Generik-128KB", 280},
    {kCpuGen64kb,    "CPU_GEN_64KB",  "Generic CPU 64KB",  Generic, 65536,    64,  false, {},                                                             0,    "CPU-Generik-64KB",  290},
    {kCpuGen32kb,    "CPU_GEN_32KB",  "Generic CPU 32KB",  Generic, 32768,    64,  false, {},                                                             0,    "CPU-Generik-32KB",  300},
    {kCpuGen16kb,    "CPU_GEN_16KB",  "Generic CPU 16KB",  Generic, 16384,    64,  false, {},                                                             0,    "CPU-Generik-16KB",  310},
};
// clang-format on

constexpr SignatureBytes kNoSignature{0, 0, 0};

}  // namespace

// The whole table in its row order, which groups the families but is not sorted by code.
std::span<const ProcessorInfo> processorCatalogue() {
    return kCatalogue;
}

// Scans the 42 rows and returns the first whose code matches, or nullptr; every lookup below
// starts here, so an unknown code reaches each of them as nullptr.
const ProcessorInfo* findProcessor(int32_t code) {
    for (const auto& p : kCatalogue) {
        if (p.code == code) {
            return &p;
        }
    }
    return nullptr;
}

// The signatures a processor may report, e.g. three for kATmega324 and one for kATmega8; an
// unknown code gives an empty span.
std::span<const SignatureBytes> signaturesOf(int32_t code) {
    const ProcessorInfo* p = findProcessor(code);
    if (p == nullptr) {
        return {};
    }
    // Each row's signature array has one fixed length and most rows list fewer signatures than it
    // holds, so the list ends at the first entry equal to kNoSignature; the generic CPUs' empty
    // braces give an empty list.
    const auto end = std::find(p->signatures.begin(), p->signatures.end(), kNoSignature);
    return {p->signatures.begin(), end};
}

std::optional<int32_t> processorOfSignature(const SignatureBytes& bytes) {
    // All-zero bytes are refused first: they are the value that ends a row's list in signaturesOf,
    // so they would otherwise match a row's unused entries.
    if (bytes == kNoSignature) {
        return std::nullopt;
    }
    for (const auto& p : kCatalogue) {
        // No signature appears in two rows, so the row order does not decide the answer; bytes
        // that no row lists give nullopt.
        if (std::find(p.signatures.begin(), p.signatures.end(), bytes) != p.signatures.end()) {
            return p.code;
        }
    }
    return std::nullopt;
}

// A catalogue row answers first; only a code the table lacks is classed by the ranges from
// processors.h.
ProcessorFamily processorFamily(int32_t code) {
    if (const ProcessorInfo* p = findProcessor(code)) {
        return p->family;
    }
    // The first three ranges are tested in order with upper bounds only, so any code at or below
    // kClassicLast, negative ones included, counts as Classic.
    if (code <= kClassicLast) {
        return Classic;
    }
    if (code <= kMegaLast) {
        return Mega;
    }
    if (code <= kTinyLast) {
        return Tiny;
    }
    // Only the generic range has both bounds; a code above kTinyLast that lies outside
    // kCpuGenStart..kCpuGenEnd is None.
    if (code >= kCpuGenStart && code <= kCpuGenEnd) {
        return Generic;
    }
    return None;
}

// Goes through processorFamily, so a code in the classic range counts even when the table has no
// row for it.
bool isClassic(int32_t code) {
    return processorFamily(code) == Classic;
}

// Only Mega and Tiny codes have fuses; Classic, Generic and None codes get false, the 8051 row
// among them.
bool hasFuses(int32_t code) {
    const ProcessorFamily family = processorFamily(code);
    return family == Mega || family == Tiny;
}

// The table's name for the code, or an empty string for a code it lacks.
std::string processorName(int32_t processor) {
    const ProcessorInfo* p = findProcessor(processor);
    return p ? p->name : "";
}

// Flash size in bytes, or 0 for an unknown code; the largest row, 67108864 for the 64 MB generic
// CPU, still fits an int32_t.
int32_t flashBytesOf(int32_t processor) {
    const ProcessorInfo* p = findProcessor(processor);
    return p ? p->sizeBytes : 0;
}

// An unknown code gets 64 bytes, the page size of 28 of the 42 rows, so the result is never 0.
int32_t pageBytesOf(int32_t processor) {
    const ProcessorInfo* p = findProcessor(processor);
    return p ? p->pageBytes : 64;
}

// False for an unknown code; only Mega rows are marked true, e.g. kATmega64, kATmega164 and
// kAT90CAN128, while every Tiny row is false.
bool hasExtendedFuse(int32_t processor) {
    const ProcessorInfo* p = findProcessor(processor);
    return p != nullptr && p->extendedFuse;
}

}  // namespace zembo
