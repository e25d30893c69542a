// What an export of the record files takes from the user's settings: the
// locale's thousands, decimal and time separators, and the local time
// zone's offset from UTC at a local date and time (a record's stamps are
// local times). The Linux machine fills it from the environment; a test
// gives fixed values, so an export never depends on the machine it ran on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace pc {

struct LocalDateTime {
    int year = 0, month = 0, day = 0;
    int hours = 0, minutes = 0, seconds = 0;
};

struct ExportLocale {
    char thousands = ',';
    char decimal = '.';
    char time = ':';
    // Seconds east of UTC in force at a local date and time; nothing (or no
    // function) when it is not known.
    std::function<std::optional<int32_t>(const LocalDateTime&)> utcOffsetSeconds;
};

}  // namespace pc
