#include "core/processors.h"

#include <gtest/gtest.h>

namespace zembo {
namespace {

TEST(ProcessorCatalogue, KnownCodes) {
    struct Case {
        int32_t code;
        const char* name;
        int32_t size;
        int32_t page;
        bool ext;
    };
    const Case cases[] = {
        {0, "AT 89S 8252", 8192, 64, false},
        {5, "AT 90S 8515", 8192, 64, false},
        {21, "ATMEGA 16", 16384, 128, false},
        {24, "ATMEGA 64", 65536, 256, true},
        {28, "ATMEGA 323", 32768, 128, false},
        {29, "AT90PWM3", 8192, 64, true},
        {34, "ATMEGA 328", 32768, 64, true},
        {40, "Tiny2313", 2048, 32, false},
        {52, "ATtiny25", 2048, 64, false},
        {54, "ATtiny24", 2048, 32, false},
        {238, "Generic CPU 64MB", 67108864, 64, false},
        {240, "Generic CPU 16MB", 16777216, 64, false},
        {250, "Generic CPU 16KB", 16384, 64, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GETPROZNAME(c.code), c.name) << c.code;
        EXPECT_EQ(GETPROZSIZEINBYTE(c.code), c.size) << c.code;
        EXPECT_EQ(GETPROZPAGEBYTE(c.code), c.page) << c.code;
        EXPECT_EQ(GETPROZEXFUSE(c.code), c.ext) << c.code;
    }
    EXPECT_EQ(CPU_GEN_16KB, CPU_GEN_END);
}

TEST(ProcessorCatalogue, UnknownCodes) {
    for (int32_t code : {-1, 8, 19, 35, 41, 55, 229, 251, 1000, INT32_MIN}) {
        EXPECT_EQ(GETPROZNAME(code), "") << code;
        EXPECT_EQ(GETPROZSIZEINBYTE(code), 0) << code;
        EXPECT_EQ(GETPROZPAGEBYTE(code), 64) << code;
        EXPECT_FALSE(GETPROZEXFUSE(code)) << code;
    }
}

TEST(ProcessorCatalogue, ExtendedFuseExactlyForTheListedCodes) {
    for (int32_t code = -5; code < 300; ++code) {
        const bool expected = code == 24 || code == 25 || (code >= 29 && code <= 34);
        EXPECT_EQ(GETPROZEXFUSE(code), expected) << code;
    }
}

}  // namespace
}  // namespace zembo
