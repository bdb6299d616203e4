#include "core/trace_log.h"

namespace zembo {

std::string formatLogLine(const std::string& TXT, int32_t DATA) {
    if (DATA < NO_LOG_VALUE) {
        return TXT + "  " + std::to_string(DATA);
    }
    return TXT;
}

}  // namespace zembo
