#pragma once

#include <cstdint>
#include <string>

namespace zembo {

// The number a caller passes when its trace line carries no number.
inline constexpr int32_t kNoLogValue = 2147483647;

// Where the link and the box commands leave their trace lines. The program
// writes them to "LogW.TXT"; tests collect them.
class TraceLog {
  public:
    virtual ~TraceLog() = default;
    virtual void appendLog(const std::string& text, int32_t value) = 0;
};

// Formats one trace line without its line end: the text, then two blanks and
// the number unless the number is kNoLogValue.
std::string formatLogLine(const std::string& text, int32_t value);

}  // namespace zembo
