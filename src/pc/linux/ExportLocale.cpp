/*
 * Checks and sets the time zone of an export, and gathers its separators and offset function. A
 * zone passes as UTC, GMT, a POSIX rule or a file with the zone magic, and only then goes into TZ.
 * The returned locale holds the offset function itself, so an offset is worked out when asked for,
 * in the zone then in force.
 */
#include "pc/linux/ExportLocale.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>

#include "pc/linux/LinuxMachine.h"

namespace pc::linux_machine {

namespace {

// A time zone file: it starts with the magic "TZif".
bool IsZoneFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string_view(magic, 4) == "TZif";
}

// A POSIX TZ rule: std offset [dst [offset] [,start[/time],end[/time]]].
bool IsPosixRule(const std::string& zone) {
    // The offset after the first name is required: EST5EDT matches with offset 5 and no change
    // dates, while a bare CET does not and must be found as a zone file.
    static const std::regex rule(R"re(^([A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)[+-]?\d{1,2}(:\d{2}){0,2})re"
                                 R"re((([A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)([+-]?\d{1,2}(:\d{2}){0,2})?)re"
                                 R"re((,(J\d{1,3}|\d{1,3}|M\d{1,2}\.\d\.\d)(/[+-]?\d{1,3}(:\d{2}){0,2})?)re"
                                 R"re(,(J\d{1,3}|\d{1,3}|M\d{1,2}\.\d\.\d)(/[+-]?\d{1,3}(:\d{2}){0,2})?)?)?$)re");
    return std::regex_match(zone, rule);
}

}  // namespace

bool UseExportZone(const std::string& zone, std::string& problem) {
    // A leading colon is dropped for the checks only; TZ gets the text as given.
    std::string name = zone.size() > 1 && zone[0] == ':' ? zone.substr(1) : zone;
    bool known = name == "UTC" || name == "GMT" || IsPosixRule(name);
    if (!known && !name.empty() && name[0] == '/') known = IsZoneFile(name);
    if (!known && !name.empty()) {
        const char* dir = std::getenv("TZDIR");
        known = IsZoneFile(std::string(dir != nullptr && *dir != 0 ? dir : "/usr/share/zoneinfo") + "/" + name);
    }
    if (!known) {
        problem = "unknown time zone '" + zone + "' (give a zone such as America/New_York, or a POSIX rule)";
        return false;
    }
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
    return true;
}

std::optional<int32_t> LocalUtcOffsetSeconds(const LocalDateTime& local) {
    tm fields{};
    // tm counts years from 1900 and months from 0: July 2024 becomes 124 and 6.
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hours;
    fields.tm_min = local.minutes;
    fields.tm_sec = local.seconds;
    fields.tm_isdst = -1;  // the zone's rules decide
    ::tzset();
    if (::mktime(&fields) == static_cast<time_t>(-1) && fields.tm_year != 69) return std::nullopt;
    // mktime has filled in tm_gmtoff, seconds east of UTC: 3600 for a winter date in
    // Europe/Berlin.
    return static_cast<int32_t>(fields.tm_gmtoff);
}

ExportLocale ExportLocaleFromEnvironment() {
    // A program starts in the C locale, so the user's is set, for the whole process, before the
    // country record is read.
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
