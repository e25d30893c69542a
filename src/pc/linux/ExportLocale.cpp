/*
 * Builds the export's locale from three separators in the country table and a function that has
 * mktime work out the UTC offset for each date it is given.
 */
#include "pc/linux/ExportLocale.h"

#include <clocale>
#include <ctime>

#include "pc/linux/LinuxMachine.h"

namespace pc::linux_machine {

std::optional<int32_t> LocalUtcOffsetSeconds(const LocalDateTime& local) {
    tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hours;
    fields.tm_min = local.minutes;
    fields.tm_sec = local.seconds;
    fields.tm_isdst = -1;  // the zone's rules decide
    ::tzset();
    if (::mktime(&fields) == static_cast<time_t>(-1) && fields.tm_year != 69) return std::nullopt;
    // mktime has filled in tm_gmtoff, the seconds east of UTC: one hour ahead gives 3600.
    return static_cast<int32_t>(fields.tm_gmtoff);
}

ExportLocale ExportLocaleFromEnvironment() {
    // A program starts in the "C" locale, so this must run before the country is read.
    std::setlocale(LC_ALL, "");
    const CountryInfo country = LinuxMachine::CountryFromLocale();
    ExportLocale locale;
    locale.thousands = static_cast<char>(country[7]);
    locale.decimal = static_cast<char>(country[9]);
    locale.time = static_cast<char>(country[13]);
    locale.utcOffsetSeconds = LocalUtcOffsetSeconds;
    return locale;
}

}  // namespace pc::linux_machine
