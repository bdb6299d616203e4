#include "core/calendar_time.h"

namespace zembo {

// The C runtime's forms, with their arguments the other way round.
std::tm localCalendarTime(std::time_t when) {
    std::tm result{};
    ::localtime_s(&result, &when);
    return result;
}

std::tm utcCalendarTime(std::time_t when) {
    std::tm result{};
    ::gmtime_s(&result, &when);
    return result;
}

}  // namespace zembo
