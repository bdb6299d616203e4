/*
 * Fills a zeroed tm through the reentrant localtime_r and gmtime_r, which write into the caller's
 * buffer.
 */
#include "core/calendar_time.h"

namespace zembo {

std::tm localCalendarTime(std::time_t when) {
    std::tm result{};
    ::localtime_r(&when, &result);
    return result;
}

std::tm utcCalendarTime(std::time_t when) {
    std::tm result{};
    ::gmtime_r(&when, &result);
    return result;
}

}  // namespace zembo
