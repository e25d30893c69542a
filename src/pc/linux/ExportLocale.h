// The export's locale on Linux: the separators of the user's locale
// (LC_ALL, LC_NUMERIC, LC_TIME, as the screens take them) and the offsets
// of the local time zone (TZ, else /etc/localtime) or of the zone the user
// names.
#pragma once

#include <string>

#include "pc/ExportLocale.h"

namespace pc::linux_machine {

// Makes ZONE the time zone of the records' stamps (TZ for the rest of the
// run): a name of the time zone database (Europe/Berlin, under TZDIR or
// /usr/share/zoneinfo), an absolute path of a zone file, UTC, or a POSIX
// rule (CET-1CEST,M3.5.0,M10.5.0/3). False with the problem for anything
// else, which the C library would quietly take for UTC.
bool UseExportZone(const std::string& zone, std::string& problem);

// Sets the program's locale from the environment and reads it.
ExportLocale ExportLocaleFromEnvironment();

// The offset from UTC of a local date and time in the current time zone;
// for a time a clock change skips or repeats, the one mktime settles on.
std::optional<int32_t> LocalUtcOffsetSeconds(const LocalDateTime& local);

}  // namespace pc::linux_machine
