// Real Time Clock readings and the clock text.
#include "timebase/RtcClock.h"

#include "pc/Bcd.h"

namespace timebase {

namespace {

// The order is that of ZellerWeekday's result, so Saturday comes first; each name is padded to the
// nine characters that ReadRtcDate copies.
constexpr const char* kWeekdayNames[7] = {
    " SATURDAY", "   SUNDAY", "   MONDAY", "  TUESDAY", "WEDNESDAY", " THURSDAY", "   FRIDAY",
};
constexpr const char* kMonthNames[12] = {
    "JAN ", "FEB ", "MAR ", "APR ", "MAY ", "JUN ", "JUL ", "AUG ", "SEP ", "OCT ", "NOV ", "DEC ",
};

constexpr char HighDigit(uint8_t bcd) { return static_cast<char>('0' + ((bcd >> 4) & 0x0F)); }
constexpr char LowDigit(uint8_t bcd) { return static_cast<char>('0' + (bcd & 0x0F)); }
using pc::FromBcd;

// Writes exactly length characters and no terminator, so the neighbouring parts of the text stay
// as they are.
void Copy(RtcClock& clock, size_t at, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) clock.text[at + i] = text[i];
}

}  // namespace

// Wipes the date part as well, which stays blank until the next ReadRtcDate; the time reads
// 00:00:00 with the given separator.
void RtcClock::SetTimeSeparator(char separator) {
    text.fill(' ');
    text[22] = '\xFE';
    for (size_t i = kClockTimeOffset; i < kClockTextLength; ++i) text[i] = '0';
    text[kClockTimeOffset + 2] = separator;
    text[kClockTimeOffset + 5] = separator;
    text[kClockTextLength] = '\0';
}

RtcTimeRead ReadRtcTime(pc::Machine& machine, RtcClock& clock) {
    pc::RtcTimeBcd time;
    if (!machine.ReadRtcTime(time)) return RtcTimeRead::Failed;
    // The text itself is the memory of the last reading. Only the units digit is compared, so
    // readings exactly ten seconds apart count as unchanged.
    if (clock.changeOnly && clock.text[kClockTimeOffset + 7] == LowDigit(time.seconds)) {
        return RtcTimeRead::Unchanged;
    }
    clock.hours = static_cast<uint16_t>(FromBcd(time.hours));
    clock.minutes = static_cast<uint16_t>(FromBcd(time.minutes));
    clock.seconds = static_cast<uint16_t>(FromBcd(time.seconds));
    clock.text[kClockTimeOffset + 0] = HighDigit(time.hours);
    clock.text[kClockTimeOffset + 1] = LowDigit(time.hours);
    clock.text[kClockTimeOffset + 3] = HighDigit(time.minutes);
    clock.text[kClockTimeOffset + 4] = LowDigit(time.minutes);
    clock.text[kClockTimeOffset + 6] = HighDigit(time.seconds);
    clock.text[kClockTimeOffset + 7] = LowDigit(time.seconds);
    return RtcTimeRead::Changed;
}

bool ReadRtcDate(pc::Machine& machine, RtcClock& clock, dates::DateRecord& currentDate) {
    pc::RtcDateBcd date;
    if (!machine.ReadRtcDate(date)) return false;
    const uint32_t day = FromBcd(date.day);
    const uint32_t month = FromBcd(date.month);
    // Century 0x20 and year 0x24 give 20 * 100 + 24 = 2024.
    const uint32_t year = FromBcd(date.century) * 100 + FromBcd(date.year);
    currentDate.day = day;
    currentDate.month = month;
    currentDate.year = year;
    dates::CompleteDateRecord(currentDate);

    // The weekday is worked out from the date just read, not taken from the clock.
    Copy(clock, 0, ClockWeekdayName(ZellerWeekday(day, month, year)), 9);
    clock.text[10] = HighDigit(date.day);
    clock.text[11] = LowDigit(date.day);
    // A month the clock should never report leaves the old abbreviation.
    if (month >= 1 && month <= 12) Copy(clock, 13, kMonthNames[month - 1], 4);
    clock.text[17] = HighDigit(date.century);
    clock.text[18] = LowDigit(date.century);
    clock.text[19] = HighDigit(date.year);
    clock.text[20] = LowDigit(date.year);
    return true;
}

uint16_t ZellerWeekday(uint32_t day, uint32_t month, uint32_t year) {
    int64_t m = month;
    int64_t k = year % 100;
    int64_t j = year / 100;
    // January and February count as months 13 and 14 of the year before; in a century year that
    // also borrows from j, so January 2000 becomes m = 13, k = 99, j = 19.
    if (m < 3) {
        m += 12;
        if (k == 0) {
            k = 99;
            j -= 1;
        } else {
            k -= 1;
        }
    }
    // For 1 January 2000: 1 + 36 + 99 + 24 + 4 - 38 = 126, a multiple of 7, hence 0, Saturday.
    const int64_t h = static_cast<int64_t>(day) + (26 * (m + 1)) / 10 + k + k / 4 + j / 4 - 2 * j;
    // The - 2 * j term can make h negative, and % keeps the sign: 1 March 2000 gives -24,
    // remainder -3, then 4, Wednesday.
    return static_cast<uint16_t>(((h % 7) + 7) % 7);
}

// The modulo keeps any argument inside the table.
const char* ClockWeekdayName(uint16_t zellerWeekday) { return kWeekdayNames[zellerWeekday % 7]; }

}  // namespace timebase
