/*
 * Turns a file of fixed-size lap or split records into CSV, JSON or HTML, and reads the command
 * line that asks for it. ScanRecordFile comes first: it counts the records that pass each layout's
 * check and settles which kind the file holds. WriteRecordExport then reads the input again, one
 * record at a time, checks and parses each, and sends the pieces an ExportWriter makes to the
 * output. ExportRecordFile runs both steps over bytes in memory. Stamps that do not read as a date
 * or time come out empty or null, and the record is still exported.
 */
#include "records/RecordExport.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "dates/DateArithmetic.h"
#include "pc/Cp437.h"
#include "records/HtmlReport.h"
#include "records/LapRecord.h"
#include "records/SplitRecord.h"
#include "records/Stamps.h"
#include "pc/ExportStreams.h"

namespace records {

namespace {

// A TimeValue counts ten-billionths of a second, so ten fraction digits show it without loss.
constexpr TimeValue kSecond = 10'000'000'000ULL;

// ---- Numbers and texts ----

// Seconds with `digits` fraction digits, truncated: "83.1250".
std::string Seconds(TimeValue t, int digits) {
    // The scale is the number of ticks in the last digit shown. For 831'250'000'000 ticks and 4
    // digits it falls to 1'000'000; the remainder 1'250'000'000 divided by it is 1250, giving
    // "83.1250". More than ten digits would bring the scale to 0 and divide by zero.
    uint64_t scale = kSecond;
    for (int i = 0; i < digits; ++i) scale /= 10;
    const uint64_t fraction = (t % kSecond) / scale;
    char text[40];
    // The fraction is padded with zeros to the full width; without that, 5 hundredths would print
    // as ".5" in place of ".05".
    std::snprintf(text, sizeof text, "%llu.%0*llu", static_cast<unsigned long long>(t / kSecond), digits,
                  static_cast<unsigned long long>(fraction));
    return text;
}

std::string Number(uint64_t value) { return std::to_string(value); }

// Compares the character directly because record text can hold bytes above 0x7F, which are
// negative where char is signed and must not be passed to std::isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks neither length nor content, so callers test both positions with IsDigit first.
int TwoDigits(std::string_view text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// "04 JUL 1995" as "1995-07-04"; nothing when the text is not a date.
std::optional<std::string> IsoDate(std::string_view text) {
    // The size test comes first because it guards the indexes below, which reach position 10: day
    // at 0, month at 3, year at 7.
    if (text.size() < dates::kStandardDateWidth || text[2] != ' ' || text[6] != ' ') return std::nullopt;
    for (size_t i : {0u, 1u, 7u, 8u, 9u, 10u}) {
        if (!IsDigit(text[i])) return std::nullopt;
    }
    // Month 0 means that no abbreviation matched. The comparison is exact, so the case has to be
    // the one MonthAbbreviation gives.
    uint32_t month = 0;
    for (uint32_t m = 1; m <= 12; ++m) {
        if (text.substr(3, 3) == dates::MonthAbbreviation(m)) month = m;
    }
    const int day = TwoDigits(text, 0);
    if (month == 0 || day < 1 || day > 31) return std::nullopt;
    char iso[32];
    // The precision in %.4s stops the copy after the year; the text is a view and need not end in
    // a null there.
    std::snprintf(iso, sizeof iso, "%.4s-%02u-%02d", text.data() + 7, month, day);
    return iso;
}

// A stamp time "hh:mm:ss.ff" (any time separator) with `digits` fraction
// digits, as "hh:mm:ss.ff"; nothing when the text is not such a time.
std::optional<std::string> IsoTime(std::string_view text, size_t digits) {
    // The 9 covers "hh:mm:ss." up to and including the point. Only the point is fixed; positions 2
    // and 5 may hold anything, since the stamp may have been written with another time separator.
    if (text.size() < 9 + digits || text[8] != '.') return std::nullopt;
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
        if (!IsDigit(text[i])) return std::nullopt;
    }
    for (size_t i = 0; i < digits; ++i) {
        if (!IsDigit(text[9 + i])) return std::nullopt;
    }
    if (TwoDigits(text, 0) > 23 || TwoDigits(text, 3) > 59 || TwoDigits(text, 6) > 59) return std::nullopt;
    // Text after the wanted digits is dropped, and both separators become colons whatever they
    // were.
    std::string iso(text.substr(0, 9 + digits));
    iso[2] = iso[5] = ':';
    return iso;
}

// The Total Time text "h:mm:ss.ff" (the hours grouped with the thousands
// separator, blank-padded) in seconds; nothing when it is not such a time.
std::optional<std::string> IntervalSeconds(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Nine characters for the tail and at least one for the hours; the subtractions of 9 below
    // rely on this.
    if (text.size() < 10) return std::nullopt;
    // The tail is cut from the end because the hours have no fixed width. For "1,234:05:06.78" it
    // is ":05:06.78", and "1,234" is left for the hours.
    const std::string_view tail = text.substr(text.size() - 9);  // :mm:ss.ff
    if (tail[6] != '.' || IsDigit(tail[0]) || IsDigit(tail[3])) return std::nullopt;
    for (size_t i : {1u, 2u, 4u, 5u, 7u, 8u}) {
        if (!IsDigit(tail[i])) return std::nullopt;
    }
    uint64_t hours = 0;
    bool anyDigit = false;
    for (char c : text.substr(0, text.size() - 9)) {
        if (IsDigit(c)) {
            hours = hours * 10 + static_cast<uint64_t>(c - '0');
            // Needed to tell an hours text of 0 from one that holds only separators, which is
            // refused.
            anyDigit = true;
        } else if (c == ' ') {
            // A blank between the hours' characters is refused; any other character that is not a
            // digit passes as the thousands separator and is skipped.
            return std::nullopt;
        }
        // Tested after each character, so hours stays far below the range of uint64_t however many
        // digits the text has.
        if (hours > 10'000'000) return std::nullopt;
    }
    const int minutes = TwoDigits(tail, 1), seconds = TwoDigits(tail, 4);
    if (!anyDigit || minutes > 59 || seconds > 59) return std::nullopt;
    // With 1234 hours, 5 minutes and 6 seconds this is 4'442'400 + 300 + 6 = 4'442'706. The
    // fraction is then appended as text, giving "4442706.78" with no rounding.
    const uint64_t whole = hours * 3'600 + static_cast<uint64_t>(minutes) * 60 + static_cast<uint64_t>(seconds);
    return Number(whole) + "." + std::string(tail.substr(7, 2));
}

// Record texts are CP437 bytes, while the exports are written as UTF-8, so each text from a record
// passes through here before it is quoted or escaped.
std::string Utf8(std::string_view cp437) { return pc::Cp437ToUtf8(std::string(cp437)); }

// A CSV field as RFC 4180 quotes it.
std::string CsvField(std::string_view text) {
    // Text with none of these characters goes out unquoted, so an empty field stays empty instead
    // of becoming a pair of quotes.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled: 5" disk becomes "5"" disk".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string CsvRow(std::initializer_list<std::string> fields) {
    std::string row;
    // A flag instead of a test for an empty row, so that an empty first field would still be
    // followed by its comma.
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) row += ',';
        first = false;
        row += CsvField(field);
    }
    return row + "\r\n";
}

// A JSON string of UTF-8 text.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Taken as unsigned because the bytes of a multi-byte UTF-8 character would be negative as
        // signed char and would fall into the control character branch. They are copied unchanged,
        // so the text must already be UTF-8.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// A missing text becomes the bare word null, so a reader can tell it from an empty string.
std::string JsonOptional(const std::optional<std::string>& text) { return text ? JsonString(*text) : "null"; }

// One "name": value line of a record object, indented by four blanks.
void JsonMember(std::string& out, std::string_view name, const std::string& value, bool last = false) {
    // Name and value are written as they are: the value must already be JSON, either a number,
    // null, an array or the result of JsonString. Pass last for the final member and no other,
    // since JSON allows no comma before the closing brace.
    out += "    \"";
    out += name;
    out += "\": ";
    out += value;
    out += last ? "\n" : ",\n";
}

// ---- Which kind of file ----

// The whole records of the kind in the first `size` bytes that the
// program could have written, read one at a time. False with the reason
// when the file cannot be read.
template <size_t Size, bool (*Check)(std::span<const uint8_t, Size>)>
bool CountSoundRecords(pc::ExportInput& input, uint64_t size, uint64_t& sound, std::string& reason) {
    sound = 0;
    std::array<uint8_t, Size> record{};
    // The condition leaves out a partial record at the end: a file of two and a half records has
    // two read. One buffer serves them all, so memory use does not grow with the file.
    for (uint64_t at = 0; at + Size <= size; at += Size) {
        if (!input.ReadAt(at, record, reason)) return false;
        if (Check(record)) ++sound;
    }
    return true;
}

// Only the name is put in upper case, so the suffix must be given in upper case: "run.swh" matches
// ".SWH". The length test keeps the iterator from starting before the name.
bool NameEndsWith(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
}

// ---- The exports ----

// Every duration at the record's full resolution, so that the laps add up
// to the elapsed time exactly.
constexpr int kFullDigits = 10;

// At ten digits the scale in Seconds is 1, so nothing is truncated: 831'250'000'000 ticks give
// "83.1250000000". The result is also a valid JSON number and goes into the objects without
// quotes.
std::string Full(TimeValue t) { return Seconds(t, kFullDigits); }

// ISO 8601 date and time ("1995-07-04", "12:00:01.25") with the local UTC
// offset in force then: "1995-07-04T12:00:01.25+02:00". Empty when either
// text is not a date or a time; without the offset when it is not known.
std::string IsoStart(const std::optional<std::string>& date, const std::optional<std::string>& time,
                     const pc::ExportLocale& locale) {
    if (!date || !time) return "";
    std::string text = *date + "T" + *time;
    if (!locale.utcOffsetSeconds) return text;
    // std::stoi throws on text that is not a number. It cannot here, because IsoDate and IsoTime
    // have checked the digits at these positions.
    const auto number = [](const std::string& s, size_t at, size_t n) { return std::stoi(s.substr(at, n)); };
    const pc::LocalDateTime local{number(*date, 0, 4), number(*date, 5, 2), number(*date, 8, 2),
                                  number(*time, 0, 2), number(*time, 3, 2), number(*time, 6, 2)};
    // Asked for this date and time, not for now, because the offset can change over the year.
    const std::optional<int32_t> offset = locale.utcOffsetSeconds(local);
    if (!offset) return text;
    // The sign is taken apart from the size, or an offset of -1800 seconds would lose it in the
    // hours: it must give "-00:30". An offset of -12600 gives 210 minutes and so "-03:30".
    const int32_t minutes = (*offset < 0 ? -*offset : *offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", *offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text + zone;
}

// The texts of a lap record that the three formats share, made once per record by TextsOf. An
// empty start means that the date or the time could not be read.
struct LapTexts {
    std::string event;
    std::optional<std::string> date, time;
    std::string start;
};

LapTexts TextsOf(const LapRecord& record, const pc::ExportLocale& locale) {
    LapTexts texts;
    texts.event = Utf8(std::string_view(record.eventText.data(), record.eventLength));
    texts.date = IsoDate(std::string_view(record.startDate.data(), kLapDateWidth));
    // Serves this call only: IsoTime returns a string of its own, so nothing kept in texts points
    // into the buffer.
    std::array<char, kLapTimeWidth + 4> buffer{};
    texts.time = IsoTime(record.StartTimeText(buffer), static_cast<size_t>(record.Digits()));
    texts.start = IsoStart(texts.date, texts.time, locale);
    return texts;
}

// The order must match the fields passed to CsvRow in the lap version of CsvRows, on both of its
// paths; nothing else ties the two together.
const char* const kLapCsvHeader[] = {"record",     "event", "start",      "start_date",
                                     "start_time", "lap",   "lap_time_s", "elapsed_s"};

// The rows of one lap record, numbered by its place in the file.
std::string CsvRows(uint64_t number, const LapRecord& record, const pc::ExportLocale& locale) {
    const LapTexts t = TextsOf(record, locale);
    const std::string date = t.date.value_or(""), time = t.time.value_or("");
    // A record without laps keeps its row, with the lap columns empty.
    if (record.Laps() == 0) return CsvRow({Number(number), t.event, t.start, date, time, "", "", ""});
    std::string out;
    // Laps count from 1 and table[lap] is the elapsed time at the end of that lap. The record's
    // own columns repeat in each row, so a row can be read without the others.
    for (uint16_t lap = 1; lap <= record.Laps(); ++lap) {
        out += CsvRow({Number(number), t.event, t.start, date, time, Number(lap), Full(record.LapTime(lap)),
                       Full(record.table[lap])});
    }
    return out;
}

// One lap record's object in the JSON array, without what separates it
// from the next.
std::string JsonObject(uint64_t number, const LapRecord& record, const pc::ExportLocale& locale) {
    const LapTexts t = TextsOf(record, locale);
    std::string out = "  {\n";
    JsonMember(out, "record", Number(number));
    JsonMember(out, "event", JsonString(t.event));
    JsonMember(out, "start", t.start.empty() ? "null" : JsonString(t.start));
    JsonMember(out, "start_date", JsonOptional(t.date));
    JsonMember(out, "start_time", JsonOptional(t.time));
    // Times are written with ten digits whatever the record's precision, so the precision is given
    // as a member of its own.
    JsonMember(out, "fraction_digits", Number(static_cast<uint64_t>(record.Digits())));
    // The last lap's end is the elapsed time of the whole record; a record without laps gives
    // zero.
    JsonMember(out, "elapsed_s", Full(record.Laps() > 0 ? record.table[record.Laps()] : 0));
    std::string laps;
    for (uint16_t lap = 1; lap <= record.Laps(); ++lap) {
        // The separator goes before each lap, which leaves no comma after the last one.
        laps += lap == 1 ? "\n" : ",\n";
        laps += "      {\"lap\": " + Number(lap) + ", \"lap_time_s\": " + Full(record.LapTime(lap)) +
                ", \"elapsed_s\": " + Full(record.table[lap]) + "}";
    }
    JsonMember(out, "laps", laps.empty() ? "[]" : "[" + laps + "\n    ]", true);
    return out + "  }";
}

// Hands over tick values instead of formatted times, unlike CSV and JSON. Only the lap ends are
// passed, with lap 1 at index 0.
HtmlLapRecord HtmlRecordOf(const LapRecord& record, const pc::ExportLocale& locale) {
    const LapTexts t = TextsOf(record, locale);
    HtmlLapRecord one;
    one.event = t.event;
    one.startDate = t.date.value_or("");
    one.startTime = t.time.value_or("");
    one.startIso = t.start;
    one.fractionDigits = record.Digits();
    for (uint16_t lap = 1; lap <= record.Laps(); ++lap) one.lapEnds.push_back(record.table[lap]);
    return one;
}

// Split stamps are Low precision: hundredths.
constexpr int kSplitDigits = 2;

// Takes the full width of the array because the stamp fields are not treated as null-terminated.
std::string Stamp(const std::array<char, kSplitStampWidth>& text) { return std::string(text.data(), text.size()); }

// The time of day of a switch moment, as the report shows it: the record's
// own clock start plus the moment.
std::string MomentTimeOfDay(const SplitRecord& record, TimeValue moment) {
    const ClockStart start{record.clockStartDay, record.clockStartHours, record.clockStartMinutes,
                           record.clockStartSeconds};
    // Uses default separators, not the locale's, so that the same file gives the same time of day
    // on any machine.
    const StampTexts stamp = MakeStamp(start, moment, kSplitDigits, core::Separators{});
    return std::string(stamp.time.c_str(), stamp.time.length);
}

// A template because the information fields differ in width.
template <size_t W>
std::string FieldText(const SplitInfoField<W>& field) {
    return Utf8(field.View());
}

std::string SplitStart(const SplitRecord& record, const pc::ExportLocale& locale) {
    return IsoStart(IsoDate(Stamp(record.startDate)), IsoTime(Stamp(record.startTime), kSplitDigits), locale);
}

// From the first switch to the halt: the sum of the segments, at full
// resolution; the record's own Total Time text when it has no segment.
std::string SplitTotalSeconds(const SplitRecord& record) {
    // The segments lie end to end, so their sum is the last switch moment less the first: moments
    // of 2, 5 and 9 seconds give 3 + 4 = 9 - 2 = 7.
    if (record.Segments() > 0) return Full(record.switchTable[record.Segments()] - record.switchTable[0]);
    // The word null is written without quotes, so the result can go straight into a JSON member
    // even when the text is not a time.
    return IntervalSeconds(std::string_view(record.totalTime.data(), kSplitTotalTimeWidth)).value_or("null");
}

// A segment's start as a time of day: `segment_start` in both the CSV and
// the JSON (`start_time` is the record's own start).
const char* const kSplitCsvHeader[] = {"record",     "source",        "call_letters",       "frequency",
                                       "city",       "state",         "event1_description", "event2_description",
                                       "start",      "start_date",    "start_time",         "segment",
                                       "event",      "segment_start", "duration_s",         "count",
                                       "total_count"};

std::string CsvRows(uint64_t number, const SplitRecord& record, const pc::ExportLocale& locale) {
    const std::string date = IsoDate(Stamp(record.startDate)).value_or("");
    const std::string time = IsoTime(Stamp(record.startTime), kSplitDigits).value_or("");
    const std::string start = SplitStart(record, locale);
    // Fills in the columns that are the same for the whole record and leaves five to the caller.
    // The order must stay that of kSplitCsvHeader, where total_count comes after the segment's own
    // count.
    auto row = [&](std::string segment, std::string event, std::string segmentStart, std::string duration,
                   std::string count) {
        return CsvRow({Number(number), FieldText(record.source), FieldText(record.callLetters),
                       FieldText(record.frequency), FieldText(record.city), FieldText(record.state),
                       FieldText(record.event1Description), FieldText(record.event2Description), start, date, time,
                       std::move(segment), std::move(event), std::move(segmentStart), std::move(duration),
                       std::move(count), Number(record.totalCount)});
    };
    // A record without segments keeps its row, with the segment columns empty.
    if (record.Segments() == 0) return row("", "", "", "", "");
    std::string out;
    for (uint16_t segment = 1; segment <= record.Segments(); ++segment) {
        const int event = SplitRecord::SegmentEvent(segment);
        // Only segments of event 2 have a count. For event 1 the column is empty, which keeps it
        // apart from a count of zero.
        out += row(Number(segment), Number(static_cast<uint64_t>(event)),
                   MomentTimeOfDay(record, record.SegmentStart(segment)), Full(record.SegmentDuration(segment)),
                   event == 2 ? Number(record.SegmentCount(segment)) : "");
    }
    return out;
}

std::string JsonObject(uint64_t number, const SplitRecord& record, const pc::ExportLocale& locale) {
    const std::string start = SplitStart(record, locale);
    // The stop stamp gets its own offset lookup, so a record that runs across a clock change can
    // show different offsets at start and stop.
    const std::string stop =
        IsoStart(IsoDate(Stamp(record.stopDate)), IsoTime(Stamp(record.stopTime), kSplitDigits), locale);
    std::string out = "  {\n";
    JsonMember(out, "record", Number(number));
    JsonMember(out, "source", JsonString(FieldText(record.source)));
    JsonMember(out, "call_letters", JsonString(FieldText(record.callLetters)));
    JsonMember(out, "frequency", JsonString(FieldText(record.frequency)));
    JsonMember(out, "city", JsonString(FieldText(record.city)));
    JsonMember(out, "state", JsonString(FieldText(record.state)));
    JsonMember(out, "event1_description", JsonString(FieldText(record.event1Description)));
    JsonMember(out, "event2_description", JsonString(FieldText(record.event2Description)));
    JsonMember(out, "start", start.empty() ? "null" : JsonString(start));
    JsonMember(out, "start_date", JsonOptional(IsoDate(Stamp(record.startDate))));
    JsonMember(out, "start_time", JsonOptional(IsoTime(Stamp(record.startTime), kSplitDigits)));
    JsonMember(out, "stop", stop.empty() ? "null" : JsonString(stop));
    JsonMember(out, "stop_date", JsonOptional(IsoDate(Stamp(record.stopDate))));
    JsonMember(out, "stop_time", JsonOptional(IsoTime(Stamp(record.stopTime), kSplitDigits)));
    JsonMember(out, "total_time_s", SplitTotalSeconds(record));
    JsonMember(out, "event1_time_s", Full(record.event1Time));
    JsonMember(out, "event2_time_s", Full(record.event2Time));
    JsonMember(out, "total_count", Number(record.totalCount));
    std::string segments;
    for (uint16_t segment = 1; segment <= record.Segments(); ++segment) {
        const int event = SplitRecord::SegmentEvent(segment);
        segments += segment == 1 ? "\n" : ",\n";
        segments += "      {\"segment\": " + Number(segment) + ", \"event\": " + Number(static_cast<uint64_t>(event)) +
                    ", \"segment_start\": " + JsonString(MomentTimeOfDay(record, record.SegmentStart(segment))) +
                    ", \"duration_s\": " + Full(record.SegmentDuration(segment));
        // Left out for event 1, not written as null, so readers must test whether the member is
        // there.
        if (event == 2) segments += ", \"count\": " + Number(record.SegmentCount(segment));
        segments += "}";
    }
    JsonMember(out, "segments", segments.empty() ? "[]" : "[" + segments + "\n    ]", true);
    return out + "  }";
}

// Text made only of blanks gives an empty string.
std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

HtmlSplitRecord HtmlRecordOf(const SplitRecord& record, const pc::ExportLocale& locale) {
    HtmlSplitRecord one;
    one.source = FieldText(record.source);
    one.callLetters = FieldText(record.callLetters);
    one.frequency = FieldText(record.frequency);
    one.city = FieldText(record.city);
    one.state = FieldText(record.state);
    one.event1Description = FieldText(record.event1Description);
    one.event2Description = FieldText(record.event2Description);
    one.startDate = IsoDate(Stamp(record.startDate)).value_or("");
    one.startTime = IsoTime(Stamp(record.startTime), kSplitDigits).value_or("");
    one.stopDate = IsoDate(Stamp(record.stopDate)).value_or("");
    one.stopTime = IsoTime(Stamp(record.stopTime), kSplitDigits).value_or("");
    one.startIso = SplitStart(record, locale);
    one.stopIso = IsoStart(IsoDate(Stamp(record.stopDate)), IsoTime(Stamp(record.stopTime), kSplitDigits), locale);
    // The page shows the record's own text, where the JSON export gives seconds.
    one.totalTime = Utf8(Trimmed(std::string_view(record.totalTime.data(), kSplitTotalTimeWidth)));
    one.event1Time = record.event1Time;
    one.event2Time = record.event2Time;
    one.totalCount = record.totalCount;
    for (uint16_t segment = 1; segment <= record.Segments(); ++segment) {
        HtmlSplitSegment& s = one.segments.emplace_back();
        s.event = SplitRecord::SegmentEvent(segment);
        s.startTimeOfDay = MomentTimeOfDay(record, record.SegmentStart(segment));
        // Counted from the first switch, while the time of day above is worked out from the clock
        // start; the two must not be mixed.
        s.start = record.SegmentStart(segment) - record.switchTable[0];
        s.duration = record.SegmentDuration(segment);
        // For event 1 the count keeps the value HtmlSplitSegment gives it.
        if (s.event == 2) s.count = record.SegmentCount(segment);
    }
    return one;
}

// These reach the HTML functions only; CSV and JSON keep a point and plain digits so that programs
// can read them in any locale.
core::Separators SeparatorsOf(const pc::ExportLocale& locale) {
    return core::Separators{locale.thousands, locale.decimal, locale.time};
}

// Ends in a line feed, so lines can be joined as they are. The problem texts of
// ParseExportArguments have none.
std::string Line(std::string_view fileName, const std::string& text) {
    return "hx16: " + std::string(fileName) + ": " + text + "\n";
}

}  // namespace

// Also true for --format, --tz or -o without --export, so that ParseExportArguments gets to
// explain what is missing. The rfind calls with position 0 test for a prefix.
bool IsExportCommand(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return a == "--export" || a == "--format" || a == "-o" || a == "--tz" || a.rfind("--format=", 0) == 0 ||
               a.rfind("--export=", 0) == 0 || a.rfind("--tz=", 0) == 0;
    });
}

bool ParseExportArguments(const std::vector<std::string>& arguments, ExportRequest& request, std::string& problem) {
    // Starts from the defaults, so options that are not given keep them. After a false return the
    // request may be half filled and only the problem text is of use.
    request = ExportRequest{};
    // Repeats are tracked with flags because the format has a default, and its value alone would
    // not show whether it was given.
    bool haveInput = false, haveFormat = false, haveOutput = false, haveZone = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Splits at the first equals sign, so --export=a=b names the file "a=b". Only options with
        // two dashes are split; -o takes its value from the next argument.
        if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        bool* seen = name == "--export"   ? &haveInput
                     : name == "--format" ? &haveFormat
                     : name == "-o"       ? &haveOutput
                     : name == "--tz"     ? &haveZone
                                          : nullptr;
        if (seen == nullptr) {
            problem = "hx16: unexpected argument '" + arguments[i] + "' (try hx16 --help)";
            return false;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                problem = "hx16: " + name + " needs a value (try hx16 --help)";
                return false;
            }
            // Moves the index on, so the value is not read as an option in the next round. It is
            // taken as it stands, even with a leading dash.
            value = arguments[++i];
        }
        if (*seen) {
            problem = "hx16: " + name + " is given twice";
            return false;
        }
        *seen = true;
        // Reached by --tz= as well as by an empty argument after the option.
        if (value->empty()) {
            problem = "hx16: " + name + " needs a value (try hx16 --help)";
            return false;
        }
        if (name == "--export") {
            request.input = *value;
        } else if (name == "-o") {
            request.output = *value;
        } else if (name == "--tz") {
            // Kept as text; it is not checked here.
            request.zone = *value;
        } else if (*value == "csv") {
            request.format = ExportFormat::Csv;
        } else if (*value == "json") {
            request.format = ExportFormat::Json;
        } else if (*value == "html") {
            request.format = ExportFormat::Html;
        } else {
            problem = "hx16: --format takes csv, json or html, not '" + *value + "'";
            return false;
        }
    }
    // Only --export is required. An empty argument list ends here too.
    if (!haveInput) {
        problem = "hx16: --format, --tz and -o go with --export FILE (try hx16 --help)";
        return false;
    }
    return true;
}

// The early returns set a message and leave exitCode as ExportScan initialises it; only the last
// step sets it. WriteRecordExport looks at that code before it uses the other members.
ExportScan ScanRecordFile(std::string_view fileName, pc::ExportInput& input) {
    ExportScan scan;
    const uint64_t size = input.Size();
    if (size == 0) {
        scan.message = Line(fileName, "empty file: no lap or split records to export");
        return scan;
    }
    uint64_t lap = 0, split = 0;
    std::string reason;
    // The same bytes are tried against both layouts. A failed read in either pass ends the scan,
    // since the counts would not be complete enough to compare.
    if (!CountSoundRecords<kLapRecordSize, IsLapRecord>(input, size, lap, reason) ||
        !CountSoundRecords<kSplitRecordSize, IsSplitRecord>(input, size, split, reason)) {
        scan.message = Line(fileName, reason);
        return scan;
    }
    if (lap == 0 && split == 0) {
        scan.message = Line(
            fileName, size < kLapRecordSize
                          ? "not a lap file or a split file: its " + Number(size) + " bytes are less than one record"
                          : "not a lap file or a split file: its records match neither layout");
        return scan;
    }
    if (lap > 0 && split > 0) {
        // Records that read as both kinds: the kind with more sound records,
        // then the name, then the kind the file is a whole number of.
        const bool lapWhole = size % kLapRecordSize == 0, splitWhole = size % kSplitRecordSize == 0;
        // With 3 sound lap records and 1 sound split record the file is a lap file, whatever its
        // name says.
        if (lap != split) {
            scan.kind = lap > split ? RecordFileKind::Lap : RecordFileKind::Split;
        } else if (NameEndsWith(fileName, ".SWH") || NameEndsWith(fileName, ".LAP")) {
            scan.kind = NameEndsWith(fileName, ".SWH") ? RecordFileKind::Split : RecordFileKind::Lap;
        } else if (lapWhole != splitWhole) {
            scan.kind = splitWhole ? RecordFileKind::Split : RecordFileKind::Lap;
        } else {
            // Reached with equal counts, a name that does not help, and a size that is a whole
            // number of both record sizes or of neither.
            scan.message = Line(fileName, "fits both the lap and the split record; name it .LAP or .SWH to choose");
            return scan;
        }
    } else {
        // Exactly one count is above zero here: both zero has returned and both above zero is
        // handled above.
        scan.kind = split > 0 ? RecordFileKind::Split : RecordFileKind::Lap;
    }
    const uint64_t recordSize = scan.kind == RecordFileKind::Lap ? kLapRecordSize : kSplitRecordSize;
    // Whole records only, damaged ones included. Three records followed by 10 more bytes give 3
    // here and 10 in partialBytes, which is enough for kExportWithWarnings even when all three are
    // sound.
    scan.records = size / recordSize;
    scan.sound = scan.kind == RecordFileKind::Lap ? lap : split;
    scan.partialBytes = size % recordSize;
    scan.exitCode = scan.sound == scan.records && scan.partialBytes == 0 ? kExportDone : kExportWithWarnings;
    return scan;
}

namespace {

// One format of one kind of record, written a piece at a time: the start,
// each sound record, each run of damaged ones, the end.
class ExportWriter {
public:
    // The scan and the locale are kept by reference and must outlive the writer; the file name is
    // copied.
    ExportWriter(std::string_view fileName, const ExportScan& scan, ExportFormat format, const pc::ExportLocale& locale)
        : fileName_(fileName), scan_(scan), format_(format), locale_(locale), separators_(SeparatorsOf(locale)) {}

    std::string Start() const {
        const bool lap = scan_.kind == RecordFileKind::Lap;
        switch (format_) {
        case ExportFormat::Csv: {
            std::string header;
            bool first = true;
            // The two headers differ in length, so they are different array types; the spans give
            // both branches one type.
            for (const char* name :
                 lap ? std::span<const char* const>(kLapCsvHeader) : std::span<const char* const>(kSplitCsvHeader)) {
                if (!first) header += ',';
                first = false;
                header += name;
            }
            return header + "\r\n";
        }
        case ExportFormat::Json: return "[\n";
        case ExportFormat::Html:
            // The page states the sound and damaged counts at its start, before any record is
            // written, which is one reason the scan has to be finished first.
            return lap ? LapHtmlStart(fileName_, scan_.sound, scan_.records - scan_.sound, separators_)
                       : SplitHtmlStart(fileName_, scan_.sound, scan_.records - scan_.sound, separators_);
        }
        return "";
    }

    // The overloads of CsvRows, JsonObject and HtmlRecordOf pick the layout from the record type.
    // Call it once per sound record, in file order, between Start and End.
    template <typename Record>
    std::string Sound(uint64_t number, const Record& record) {
        switch (format_) {
        case ExportFormat::Csv: return CsvRows(number, record, locale_);
        case ExportFormat::Json: return JsonSeparator() + JsonObject(number, record, locale_);
        case ExportFormat::Html: return HtmlSection(number, HtmlRecordOf(record, locale_), separators_);
        }
        return "";
    }

    // CSV and JSON leave damaged records out; the page says where they were.
    std::string Damaged(uint64_t first, uint64_t last) const {
        return format_ == ExportFormat::Html ? HtmlDamagedSection(first, last, separators_) : "";
    }

    std::string End() const {
        switch (format_) {
        case ExportFormat::Csv: return "";
        // Objects end without a line break, so one is added before the bracket; with no object at
        // all the output is "[", a line break and "]".
        case ExportFormat::Json: return wroteObject_ ? "\n]\n" : "]\n";
        case ExportFormat::Html: return HtmlPageEnd();
        }
        return "";
    }

private:
    // The comma goes in front of every object but the first, because while one object is written
    // it is not yet known whether another sound record follows.
    std::string JsonSeparator() {
        const bool first = !wroteObject_;
        wroteObject_ = true;
        return first ? "" : ",\n";
    }

    std::string fileName_;
    const ExportScan& scan_;
    ExportFormat format_;
    const pc::ExportLocale& locale_;
    core::Separators separators_;
    // Set by the first JSON object; both the separators and the closing bracket depend on it.
    bool wroteObject_ = false;
};

std::string DamagedLine(std::string_view fileName, uint64_t first, uint64_t last) {
    if (first == last) return Line(fileName, "record " + Number(first) + " is damaged and was not exported");
    return Line(fileName, "records " + Number(first) + " to " + Number(last) + " are damaged and were not exported");
}

}  // namespace

// The exit code is set only at the very end, so every early return leaves it as ExportOutcome
// initialises it. Text already written stays in the output.
ExportOutcome WriteRecordExport(std::string_view fileName, const ExportScan& scan, pc::ExportInput& input,
                                ExportFormat format, const pc::ExportLocale& locale, pc::ExportOutput& output,
                                const ExportReporter& reporter) {
    ExportOutcome outcome;
    const auto warn = [&](const std::string& line) {
        if (reporter.warn) reporter.warn(line);
    };
    const auto write = [&](const std::string& text) {
        // Empty pieces, such as damaged runs in CSV, count as written and never reach the output.
        // After one failure nothing more is sent.
        if (text.empty() || outcome.outputFailed) return !outcome.outputFailed;
        if (!output.Write(text, outcome.reason)) outcome.outputFailed = true;
        return !outcome.outputFailed;
    };
    if (scan.exitCode == kExportFailed) {
        outcome.message = scan.message;
        return outcome;
    }
    ExportWriter writer(fileName, scan, format, locale);
    if (!write(writer.Start())) return outcome;
    const bool lap = scan.kind == RecordFileKind::Lap;
    const size_t size = lap ? kLapRecordSize : kSplitRecordSize;
    // One record at a time: the largest buffer is one record's bytes, the
    // largest text one record's export.
    std::vector<uint8_t> bytes(size);
    uint64_t damagedFrom = 0;  // the first of a run of damaged records not yet told, or 0
    for (uint64_t number = 1; number <= scan.records; ++number) {
        std::string reason;
        // Record numbers count from 1 and offsets from 0.
        if (!input.ReadAt((number - 1) * size, bytes, reason)) {
            outcome.message = Line(fileName, reason);
            return outcome;
        }
        // Checked again because the scan keeps only counts, not which records were damaged, and
        // only records that pass may be parsed.
        const bool sound =
            lap ? IsLapRecord(std::span<const uint8_t, kLapRecordSize>(bytes.data(), kLapRecordSize))
                : IsSplitRecord(std::span<const uint8_t, kSplitRecordSize>(bytes.data(), kSplitRecordSize));
        if (!sound) {
            ++outcome.damaged;
            if (damagedFrom == 0) damagedFrom = number;
        } else {
            // A run is told when the next sound record shows where it ended, before that record is
            // written, so the page keeps file order. With 4 to 6 damaged, damagedFrom is 4 and
            // record 7 reports 4 to 6.
            if (damagedFrom != 0) {
                const uint64_t first = damagedFrom;
                warn(DamagedLine(fileName, first, number - 1));
                damagedFrom = 0;
                if (!write(writer.Damaged(first, number - 1))) return outcome;
            }
            const std::string text =
                lap ? writer.Sound(number, ParseLapRecord(
                                               std::span<const uint8_t, kLapRecordSize>(bytes.data(), kLapRecordSize)))
                    : writer.Sound(number, ParseSplitRecord(std::span<const uint8_t, kSplitRecordSize>(
                                               bytes.data(), kSplitRecordSize)));
            if (!write(text)) return outcome;
            ++outcome.exported;
        }
        // Damaged records count as progress too, so the number reaches the total.
        if (reporter.progress) reporter.progress(number, scan.records);
    }
    // A run that lasts to the end of the file has no sound record after it and is told here.
    if (damagedFrom != 0) {
        warn(DamagedLine(fileName, damagedFrom, scan.records));
        if (!write(writer.Damaged(damagedFrom, scan.records))) return outcome;
    }
    if (!write(writer.End())) return outcome;
    if (scan.partialBytes != 0) {
        warn(Line(fileName, "warning: the last " + Number(scan.partialBytes) + " bytes are a partial " +
                                (lap ? "lap" : "split") + " record and were not exported"));
    }
    // One damaged record or a partial one at the end is enough for the warning code, even though
    // the export itself is complete.
    outcome.exitCode = outcome.damaged == 0 && scan.partialBytes == 0 ? kExportDone : kExportWithWarnings;
    return outcome;
}

ExportResult ExportRecordFile(std::string_view fileName, std::span<const uint8_t> bytes, ExportFormat format,
                              const pc::ExportLocale& locale) {
    pc::MemoryExportInput input(bytes);
    pc::StringExportOutput output;
    ExportResult result;
    const ExportScan scan = ScanRecordFile(fileName, input);
    ExportReporter reporter;
    // Warnings are joined in the order they arise, and the outcome's own message follows them.
    reporter.warn = [&](const std::string& line) { result.message += line; };
    // The scan needs no test here: a failed one makes this call return at once with the scan's
    // message.
    const ExportOutcome outcome = WriteRecordExport(fileName, scan, input, format, locale, output, reporter);
    result.exitCode = outcome.exitCode;
    result.message += outcome.message;
    // On failure the caller gets the code and the messages but no text, so a half-written export
    // is not mistaken for a whole one.
    if (result.exitCode == kExportFailed) return result;
    result.kind = scan.kind;
    result.records = scan.records;
    result.damaged = outcome.damaged;
    result.text = output.Text();
    return result;
}

}  // namespace records
