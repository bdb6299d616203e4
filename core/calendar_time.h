#pragma once

#include <ctime>

namespace zembo {

// The calendar time of `when`, taken thread-safely (std::localtime and
// std::gmtime share one buffer between all threads).
std::tm localCalendarTime(std::time_t when);
std::tm utcCalendarTime(std::time_t when);

}  // namespace zembo
