// The export's locale on Linux: the separators of the user's locale
// (LC_ALL, LC_NUMERIC, LC_TIME, as the screens take them) and the offsets
// of the local time zone (TZ, else /etc/localtime).
#pragma once

#include "pc/ExportLocale.h"

namespace pc::linux_machine {

// Sets the program's locale from the environment and reads it.
ExportLocale ExportLocaleFromEnvironment();

// The offset from UTC of a local date and time in the current time zone;
// for a time a clock change skips or repeats, the one mktime settles on.
std::optional<int32_t> LocalUtcOffsetSeconds(const LocalDateTime& local);

}  // namespace pc::linux_machine
