/*
 * Lays out a split record as fixed-column text and sends it line by line to the printer.
 * PrintSplitReport builds a SplitReportPrinter for one call; its Print walks the segments once,
 * starting each page with Header and leaving through Total when the last segment is out. Switch
 * moments become times of day by being added to the clock start taken from the record. The first
 * output call that returns false ends the report at once, with the lines before it already sent.
 */
#include "records/SplitReport.h"
#include "records/ReportLine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace records {

namespace {

// The arrays carry no terminator, so the view takes all N characters, trailing blanks included. It
// points into the array, which must outlive it.
template <size_t N>
std::string_view View(const std::array<char, N>& text) {
    return std::string_view(text.data(), N);
}

// Gives a view and not a copy, so the field must stay alive while the result is used. An all-blank
// field gives an empty view, which Total prints as 0.
std::string_view Trimmed(const core::TextField& field) {
    std::string_view text = field.View();
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// An event's accumulated time: hours right-aligned in six columns with the
// thousands separator (00 when there are none), minutes, seconds, the
// decimal separator and two fraction digits: 15 columns.
std::array<char, 15> EventTimeText(TimeValue t, const core::Separators& separators) {
    const core::SplitTimeResult split = core::SplitTime(t);
    const core::HoursMinutesSecondsResult hms = core::HoursMinutesSeconds(split.seconds);
    std::array<char, 15> out{};
    out.fill(' ');
    // Zero hours bypass FormatCount10 and put 00 in columns 4 and 5, leaving 0 to 3 blank.
    if (hms.hours == 0) {
        out[4] = out[5] = '0';
    } else {
        // Five digits and one separator fill the six columns exactly, as in 12,345.
        const core::TextField hours = core::FormatCount10(core::ToDigits32(hms.hours, 5), separators);
        std::memcpy(out.data(), hours.Tail(6), 6);
    }
    const core::TextField minutes = core::FormatTwoDigits(hms.minutes);
    const core::TextField seconds = core::FormatTwoDigits(hms.seconds);
    out[6] = separators.time;
    std::memcpy(out.data() + 7, minutes.Tail(2), 2);
    out[9] = separators.time;
    std::memcpy(out.data() + 10, seconds.Tail(2), 2);
    out[12] = separators.decimal;
    // The fraction counts units of 10^-10 s, so a hundredth is 10^8 of them. A fraction of
    // 4,567,000,000 gives 45: the rest is dropped, not rounded.
    const uint64_t hundredths = split.fraction / 100'000'000ULL;
    out[13] = static_cast<char>('0' + hundredths / 10);
    out[14] = static_cast<char>('0' + hundredths % 10);
    return out;
}

// Keeps references to the printer, record and separators, so it must not outlive them; only the
// clock start is copied.
class SplitReportPrinter {
public:
    SplitReportPrinter(print::Printer& printer, const SplitRecord& record, const core::Separators& separators)
        : printer_(printer), record_(record), separators_(separators), start_(SplitClockStart(record)) {}

    bool Print() {
        const uint16_t segments = record_.Segments();
        if (segments == 0) return true;
        // With 69 segments this is 2: page 1 takes 1 to 66, and page 2 has 67 and 68 on one line
        // and 69 alone on the next.
        const uint16_t pages = SplitReportPages(record_);
        uint16_t next = 1;  // the next segment to print
        for (uint16_t page = 1; page <= pages; ++page) {
            if (!Header(page, pages)) return false;
            for (uint16_t line = 0; line < kSegmentLinesPerPage; ++line) {
                ReportLine<79> text;
                // The left half always gets an odd segment: next starts at 1, and a line that does
                // not end the report moves it on by two.
                Segment(text, next, 2, 13);
                ++next;
                // An odd number of segments leaves the right half of the last line blank. Segments
                // printed here are even, as SegmentCount requires.
                if (next <= segments) {
                    Segment(text, next, 42, 53);
                    const std::array<char, 3> count = CountText(record_.SegmentCount(next));
                    text.At(75, std::string_view(count.data(), 3));
                    ++next;
                }
                if (!Out(text.Text())) return false;
                // This exit comes before the spacing and the form feed below, so Total alone ends
                // the last page. With exactly 66 segments it is taken on the 33rd line, and no
                // empty page follows.
                if (next > segments) return Total();
                if (line % 3 == 2 && !Out("\r\n")) return false;
            }
            // Reached only after 33 full lines with segments still to print.
            if (!printer_.PrintChar(print::kFormFeed)) return false;
            if (page < pages && printer_.PausePages()) printer_.PausePrinting();
        }
        return true;
    }

private:
    bool Out(const char* text) { return printer_.PrintString(text); }

    static std::array<char, 3> CountText(uint8_t count) {
        std::array<char, 3> out{' ', ' ', ' '};
        unsigned value = count;
        for (int i = 2; i >= 0; --i) {
            out[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
            // The test follows the write, so a count of 0 still shows one digit. 7 becomes two
            // blanks and 7, and 205 fills all three places.
            if (value == 0) break;
        }
        return out;
    }

    // A segment's start as a time of day and its duration (the lap-time
    // text cut to 16 columns).
    void Segment(ReportLine<79>& line, uint16_t segment, size_t startColumn, size_t durationColumn) {
        // The moment is entry segment - 1 of the switch table, so segment must be at least 1. An
        // hh:mm:ss.ff time is 11 characters long, which is why the durations start 11 columns
        // further on, at 13 and 53.
        const StampTexts stamp = MakeStamp(start_, record_.SegmentStart(segment), 2, separators_);
        line.At(startColumn, std::string_view(stamp.time.c_str(), stamp.time.length));
        const core::FixedText<core::kLapTimeWidth> duration =
            core::FormatLapTime(record_.SegmentDuration(segment), 2, separators_);
        line.At(durationColumn, duration.View().substr(0, 16));
    }

    bool Header(uint16_t page, uint16_t pages) {
        if (!Out("\r\n\n")) return false;

        ReportLine<75> title;
        title.At(32, "SWITCH TIMER");
        title.At(62, "Page");
        const auto pageText = TwoColumns(page), countText = TwoColumns(pages);
        title.At(67, std::string_view(pageText.data(), 2));
        title.At(70, "of");
        title.At(73, std::string_view(countText.data(), 2));
        if (!Out(title.Text()) || !Out("\r\n")) return false;

        struct Row {
            const char* label;
            size_t labelColumn;
            std::string_view value;
            const char* infoLabel;
            size_t infoColumn;
            std::string_view info;
        };
        // The label columns differ so that the colons line up: "Start Date:" at 2 and "Stop Date:"
        // at 3 both end in column 12, and the right-hand labels all end in column 54. A changed
        // label needs its column moved to match.
        const Row rows[] = {
            {"Start Date:", 2, View(record_.startDate), "Source:", 48, record_.source.View()},
            {"Start Time:", 2, View(record_.startTime), "Call Letters:", 42, record_.callLetters.View()},
            {"Stop Date:", 3, View(record_.stopDate), "Frequency:", 45, record_.frequency.View()},
            {"Stop Time:", 3, View(record_.stopTime), "City:", 50, record_.city.View()},
            {"Total Time:", 2, View(record_.totalTime), "State:", 49, record_.state.View()},
        };
        for (const Row& row : rows) {
            // The width is that of the right-hand value at its longest: 56 + 11 = 67.
            ReportLine<67> text;
            text.At(row.labelColumn, row.label);
            text.At(14, row.value);
            text.At(row.infoColumn, row.infoLabel);
            text.At(56, row.info);
            if (!Out(text.Text())) return false;
        }
        if (!Out("\r\n")) return false;

        // A full 25-character description at 55 ends the line at exactly 80 columns.
        ReportLine<80> descriptions;
        descriptions.At(2, "Event No. 1:");
        descriptions.At(15, record_.event1Description.View());
        descriptions.At(42, "Event No. 2:");
        descriptions.At(55, record_.event2Description.View());
        if (!Out(descriptions.Text()) || !Out("\r\n")) return false;

        ReportLine<69> times;
        // Named arrays are needed because View only points at the characters; 54 + 15 gives the
        // line its 69 columns.
        const std::array<char, 15> time1 = EventTimeText(record_.event1Time, separators_);
        const std::array<char, 15> time2 = EventTimeText(record_.event2Time, separators_);
        times.At(2, "Total Time:");
        times.At(14, View(time1));
        times.At(42, "Total Time:");
        times.At(54, View(time2));
        if (!Out(times.Text()) || !Out("\r\n")) return false;

        ReportLine<79> headings;
        headings.At(3, "Start Time");
        headings.At(21, "Duration");
        headings.At(43, "Start Time");
        headings.At(61, "Duration");
        headings.At(74, "Count");
        return Out(headings.Text()) && Out("\r\n");
    }

    // The end: an empty line, the total count in full, a form feed.
    bool Total() {
        if (!Out("\r\n")) return false;
        ReportLine<78> total;
        total.At(50, "Total Count Equals:");
        // The total is kept in full while the counts on the lines are stored modulo 256, so they
        // need not add up to it: a segment that counted 300 shows 44 but adds 300 here.
        const core::TextField count = core::FormatCount10(record_.totalCount, separators_);
        const std::string_view digits = Trimmed(count);
        // Column 77 is also the last column of the three-character counts, which start at 75.
        total.EndingAt(77, digits.empty() ? std::string_view("0") : digits);
        return Out(total.Text()) && printer_.PrintChar(print::kFormFeed);
    }

    print::Printer& printer_;
    const SplitRecord& record_;
    const core::Separators& separators_;
    ClockStart start_;
};

}  // namespace

// Adding 65 before dividing rounds up: 0 segments give 0 pages, 66 give 131 / 66 = 1 and 67 give
// 132 / 66 = 2. The 1,024 segments a record can hold give 16, so page numbers fit in two digits.
uint16_t SplitReportPages(const SplitRecord& record) {
    return static_cast<uint16_t>((record.Segments() + kSegmentsPerPage - 1) / kSegmentsPerPage);
}

ClockStart SplitClockStart(const SplitRecord& record) {
    // The values go in by position, day first, although the record holds the day last. All four
    // have the same type, so the compiler would not notice a swap.
    return ClockStart{record.clockStartDay, record.clockStartHours, record.clockStartMinutes, record.clockStartSeconds};
}

bool PrintSplitReport(print::Printer& printer, const SplitRecord& record, const core::Separators& separators) {
    return SplitReportPrinter(printer, record, separators).Print();
}

}  // namespace records
