/*
 * Builds one trace line; kNoLogValue is the largest int32, so every other value gets appended.
 */
#include "core/trace_log.h"

namespace zembo {

std::string formatLogLine(const std::string& text, int32_t value) {
    if (value < kNoLogValue) {
        return text + "  " + std::to_string(value);
    }
    return text;
}

}  // namespace zembo
