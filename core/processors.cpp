#include "core/processors.h"

#include <array>

namespace zembo {

namespace {

constexpr std::array<ProcessorInfo, 42> kCatalogue{{
    {AT89S8252, "AT89S8252", "AT 89S 8252", 8192, 64, false},
    {AT90S1200, "AT90S1200", "AT 90S 1200", 1024, 64, false},
    {AT90S2313, "AT90S2313", "AT 90S 2313", 2048, 64, false},
    {AT90S2323, "AT90S2323", "AT 90S 2323", 2048, 64, false},
    {AT90S4414, "AT90S4414", "AT 90S 4414", 4096, 64, false},
    {AT90S8515, "AT90S8515", "AT 90S 8515", 8192, 64, false},
    {AT90S4433, "AT90S4433", "AT 90S 4433", 4096, 64, false},
    {AT90S8535, "AT90S8535", "AT 90S 8535", 8192, 64, false},
    {ATMEGA8, "ATMEGA8", "ATMEGA 8", 8192, 64, false},
    {ATMEGA16, "ATMEGA16", "ATMEGA 16", 16384, 128, false},
    {ATMEGA8515, "ATMEGA8515", "ATMEGA 8515", 8192, 64, false},
    {ATMEGA32, "ATMEGA32", "ATMEGA 32", 32768, 128, false},
    {ATMEGA64, "ATMEGA64", "ATMEGA 64", 65536, 256, true},
    {ATMEGA128, "ATMEGA128", "ATMEGA 128", 131072, 256, true},
    {ATMEGA103, "ATMEGA103", "ATMEGA 103", 16384, 64, false},
    {ATMEGA161, "ATMEGA161", "ATMEGA 161", 16384, 128, false},
    {ATMEGA323, "ATMEGA323", "ATMEGA 323", 32768, 128, false},
    {AT90PWM3, "AT90PWM3", "AT90PWM3", 8192, 64, true},
    {AT90PWM316, "AT90PWM316", "AT90PWM316", 16384, 128, true},
    {ATMEGA164, "ATMEGA164", "ATMEGA 164", 16384, 128, true},
    {ATMEGA324, "ATMEGA324", "ATMEGA 324", 32768, 128, true},
    {AT90CAN128, "AT90CAN128", "AT90CAN128", 131072, 256, true},
    {ATMEGA328, "ATMEGA328", "ATMEGA 328", 32768, 64, true},
    {TINY2313, "TINY2313", "Tiny2313", 2048, 32, false},
    {ATINY13, "ATINY13", "ATtiny13", 1024, 32, false},
    {ATINY45, "ATINY45", "ATtiny45", 4096, 64, false},
    {ATINY25, "ATINY25", "ATtiny25", 2048, 64, false},
    {ATINY44, "ATINY44", "ATtiny44", 4096, 64, false},
    {ATINY24, "ATINY24", "ATtiny24", 2048, 32, false},
    {CPU_GEN_64MB, "CPU_GEN_64MB", "Generic CPU 64MB", 67108864, 64, false},
    {CPU_GEN_32MB, "CPU_GEN_32MB", "Generic CPU 32MB", 33554432, 64, false},
    {CPU_GEN_16MB, "CPU_GEN_16MB", "Generic CPU 16MB", 16777216, 64, false},
    {CPU_GEN_8MB, "CPU_GEN_8MB", "Generic CPU 8MB", 8388608, 64, false},
    {CPU_GEN_4MB, "CPU_GEN_4MB", "Generic CPU 4MB", 4194304, 64, false},
    {CPU_GEN_2MB, "CPU_GEN_2MB", "Generic CPU 2MB", 2097152, 64, false},
    {CPU_GEN_1MB, "CPU_GEN_1MB", "Generic CPU 1MB", 1048576, 64, false},
    {CPU_GEN_512KB, "CPU_GEN_512KB", "Generic CPU 512KB", 524288, 64, false},
    {CPU_GEN_256KB, "CPU_GEN_256KB", "Generic CPU 256KB", 262144, 64, false},
    {CPU_GEN_128KB, "CPU_GEN_128KB", "Generic CPU 128KB", 131072, 64, false},
    {CPU_GEN_64KB, "CPU_GEN_64KB", "Generic CPU 64KB", 65536, 64, false},
    {CPU_GEN_32KB, "CPU_GEN_32KB", "Generic CPU 32KB", 32768, 64, false},
    {CPU_GEN_16KB, "CPU_GEN_16KB", "Generic CPU 16KB", 16384, 64, false},
}};

const ProcessorInfo* find(int32_t PT) {
    for (const auto& p : kCatalogue) {
        if (p.code == PT) {
            return &p;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const ProcessorInfo> processorCatalogue() {
    return kCatalogue;
}

std::string GETPROZNAME(int32_t PT) {
    const ProcessorInfo* p = find(PT);
    return p ? p->name : "";
}

int32_t GETPROZSIZEINBYTE(int32_t PT) {
    const ProcessorInfo* p = find(PT);
    return p ? p->sizeBytes : 0;
}

int32_t GETPROZPAGEBYTE(int32_t PT) {
    const ProcessorInfo* p = find(PT);
    return p ? p->pageBytes : 64;
}

bool GETPROZEXFUSE(int32_t PT) {
    const ProcessorInfo* p = find(PT);
    return p != nullptr && p->extendedFuse;
}

}  // namespace zembo
