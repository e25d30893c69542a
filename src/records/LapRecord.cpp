/*
 * Keeps the state of a lap event, converts it to and from a fixed-size byte image, checks such
 * images and prints the record as a paged report. Stored values are cumulative times, so lap
 * times, the average and the page count are worked out on demand from the counter and the table.
 * Bytes from outside go through IsLapRecord, which tests the raw fields before ParseLapRecord
 * builds a record. Printing runs header, lap lines and form feed for each page, and the first
 * failed output ends the whole report with false.
 */
#include "records/LapRecord.h"
#include "records/ReportLine.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace records {

namespace {

namespace off = lap_offsets;

// ---- The report ----

// The lap-time text: 18 columns, or 16 with 2 fraction digits.
std::string_view LapTimeText(const core::FixedText<core::kLapTimeWidth>& text, int digits) {
    // The result is a view into the text passed in, so a temporary from FormatLapTime must be used
    // up in the same statement, as the callers here do.
    return text.View().substr(0, digits == 2 ? 16 : 18);
}

// A lap number right-aligned in five columns with the thousands separator.
std::string_view LapNumberText(const core::TextField& field) { return field.TailView(5); }

class ReportPrinter {
public:
    ReportPrinter(print::Printer& printer, const LapRecord& record, const core::Separators& separators)
        : printer_(printer), record_(record), separators_(separators) {}

    bool Print() {
        const uint16_t laps = record_.Laps();
        if (laps == 0) return true;
        const uint16_t pages = LapReportPages(record_);
        // The form feed also follows the last page, but the pause comes only between pages: with 3
        // pages it can happen after pages 1 and 2.
        for (uint16_t page = 1; page <= pages; ++page) {
            if (!Header(page, pages)) return false;
            if (!Laps(page, laps)) return false;
            if (!printer_.PrintChar(print::kFormFeed)) return false;
            if (page < pages && printer_.PausePages()) printer_.PausePrinting();
        }
        return true;
    }

private:
    bool Out(const char* text) { return printer_.PrintString(text); }

    bool Header(uint16_t page, uint16_t pages) {
        const int digits = record_.Digits();
        if (!Out("\r\n\n\n\n")) return false;

        ReportLine<79> title;
        title.At(35, "Lap  Timer");
        title.At(65, "Page");
        // The two texts stay in named locals because the title receives views of their characters.
        const auto pageText = TwoColumns(page), countText = TwoColumns(pages);
        title.At(70, std::string_view(pageText.data(), 2));
        title.At(73, "of");
        title.At(76, std::string_view(countText.data(), 2));
        if (!Out(title.Text()) || !Out("\r\n")) return false;

        ReportLine<61> event;
        event.At(10, "Event:");
        // The length is a public field, so it is capped here to keep the view inside the
        // 38-character array.
        event.At(22, std::string_view(record_.eventText.data(), std::min<size_t>(record_.eventLength, kLapEventWidth)));
        if (!Out(event.Text())) return false;

        ReportLine<36> date;
        date.At(5, "Start Date:");
        date.At(22, std::string_view(record_.startDate.data(), kLapDateWidth));
        if (!Out(date.Text())) return false;

        ReportLine<36> time;
        time.At(5, "Start Time:");
        // StartTimeText writes into this buffer and returns a view of it, so the buffer must live
        // until the line is filled.
        std::array<char, kLapTimeWidth + 4> buffer{};
        time.At(22, record_.StartTimeText(buffer));
        if (!Out(time.Text())) return false;

        ReportLine<78> elapsed;
        elapsed.At(3, "Elapsed Time:");
        elapsed.At(17, LapTimeText(core::FormatLapTime(record_.lapMoment, digits, separators_), digits));
        elapsed.At(42, "Avg. Lap Time:");
        elapsed.At(57, LapTimeText(core::FormatLapTime(record_.Average(), digits, separators_), digits));
        if (!Out(elapsed.Text()) || !Out("\r\n")) return false;

        ReportLine<75> headings;
        headings.At(6, "Lap Number");
        headings.At(26, "Lap Time");
        headings.At(46, "Lap Number");
        headings.At(66, "Lap Time");
        return Out(headings.Text()) && Out("\r\n");
    }

    // One half of a lap line: the number ending in column numberEnd, the
    // time ending in column timeEnd.
    void Half(ReportLine<74>& line, uint16_t lap, size_t numberEnd, size_t timeEnd) {
        const int digits = record_.Digits();
        const core::TextField number = core::FormatCount10(lap, separators_);
        line.EndingAt(numberEnd, LapNumberText(number));
        line.EndingAt(timeEnd, LapTimeText(core::FormatLapTime(record_.LapTime(lap), digits, separators_), digits));
    }

    // Laps run down the left half, then down the right. With 80 laps, page 2 starts at 72 * 1 + 1
    // = 73; its left half holds 73 to 80, and the right half stays blank because 73 + 36 = 109 is
    // past the end.
    bool Laps(uint16_t page, uint16_t laps) {
        const auto first = static_cast<uint16_t>(kLapsPerPage * (page - 1) + 1);
        for (uint16_t i = 0; i < kLapLinesPerPage; ++i) {
            const auto left = static_cast<uint16_t>(first + i);
            const auto right = static_cast<uint16_t>(left + kLapLinesPerPage);
            // The report ends with the last recorded lap.
            if (left > laps) break;
            ReportLine<74> line;
            Half(line, left, 12, 33);
            if (right <= laps) Half(line, right, 52, 73);
            if (!Out(line.Text())) return false;
            // A blank line follows each full group of three lines; a last group cut short by the
            // end of the laps gets none.
            if (i % 3 == 2 && !Out("\r\n")) return false;
        }
        return true;
    }

    // These are references, so the printer, record and separators must outlive this object;
    // PrintLapReport uses it only within its own call.
    print::Printer& printer_;
    const LapRecord& record_;
    const core::Separators& separators_;
};

}  // namespace

// Clear replaces the zero characters of the member defaults with blanks in the event, date and
// time texts.
LapRecord::LapRecord() { Clear(); }

void LapRecord::Clear() {
    lapMoment = 0;
    // The counter names the running lap, so 1 means that no lap is recorded yet.
    counter = 1;
    table.fill(0);
    eventLength = 0;
    eventText.fill(' ');
    startDate.fill(' ');
    startTime.fill(' ');
    startFraction.fill(0);
}

uint16_t LapRecord::Laps() const {
    // Without this test, 0 - 1 would turn into 65,535 in the cast and be capped to 1,024 laps.
    if (counter == 0) return 0;
    return std::min<uint16_t>(static_cast<uint16_t>(counter - 1), kMaxLaps);
}

TimeValue LapRecord::Average() const {
    const uint16_t laps = Laps();
    return laps == 0 ? 0 : lapMoment / laps;
}

// The time is split after nine characters: "10:15:30.25" leaves "10:15:30." in startTime and "25"
// in startFraction. Short date and time texts are padded with blanks, the fraction with zeros, and
// anything too long is cut.
void LapRecord::SetStart(std::string_view date, std::string_view time) {
    startDate.fill(' ');
    std::memcpy(startDate.data(), date.data(), std::min(date.size(), kLapDateWidth));
    startTime.fill(' ');
    std::memcpy(startTime.data(), time.data(), std::min(time.size(), kLapTimeWidth));
    startFraction.fill(0);
    if (time.size() > kLapTimeWidth) {
        const std::string_view fraction = time.substr(kLapTimeWidth);
        std::memcpy(startFraction.data(), fraction.data(), std::min(fraction.size(), kLapFractionBytes));
    }
}

std::string_view LapRecord::StartTimeText(std::array<char, kLapTimeWidth + 4>& buffer) const {
    const auto digits = static_cast<size_t>(Digits());
    std::memcpy(buffer.data(), startTime.data(), kLapTimeWidth);
    for (size_t i = 0; i < digits; ++i) {
        const char c = startFraction[i];
        // A missing digit becomes a blank, so the width depends only on Digits(): a stored "25"
        // shown with 4 digits gives "25" and two blanks.
        buffer[kLapTimeWidth + i] = c == '\0' ? ' ' : c;
    }
    return std::string_view(buffer.data(), kLapTimeWidth + digits);
}

LapRecordBytes SerializeLapRecord(const LapRecord& record) {
    LapRecordBytes bytes{};
    core::PutLittleEndian(bytes, off::kLapMoment, record.lapMoment, 8);
    core::PutLittleEndian(bytes, off::kCounter, record.counter, 2);
    core::PutLittleEndian(bytes, off::kReserved, 0, 2);
    for (size_t n = 0; n < kLapTableEntries; ++n) core::PutLittleEndian(bytes, off::kTable + 8 * n, record.table[n], 8);
    core::PutLittleEndian(bytes, off::kFractionDigits, record.fractionDigits, 2);
    core::PutLittleEndian(bytes, off::kEventLength, record.eventLength, 2);
    // All 78 bytes are blanked first, since the event text then covers only the first 38.
    std::memset(bytes.data() + off::kEventText, ' ', kLapEventBytes);
    core::PutText(bytes, off::kEventText, record.eventText);
    core::PutText(bytes, off::kStartDate, record.startDate);
    core::PutText(bytes, off::kStartTime, record.startTime);
    core::PutText(bytes, off::kStartFraction, record.startFraction);
    // The bytes after each text (8,294, 8,306 and 8,326) stay 0.
    return bytes;
}

// Only the event length is capped here. The counter and fraction digits are kept as read, and
// Laps() and Digits() bring them into range on use.
LapRecord ParseLapRecord(std::span<const uint8_t, kLapRecordSize> bytes) {
    LapRecord record;
    record.lapMoment = core::GetLittleEndian(bytes, off::kLapMoment, 8);
    record.counter = static_cast<uint16_t>(core::GetLittleEndian(bytes, off::kCounter, 2));
    for (size_t n = 0; n < kLapTableEntries; ++n)
        record.table[n] = core::GetLittleEndian(bytes, off::kTable + 8 * n, 8);
    record.fractionDigits = static_cast<uint16_t>(core::GetLittleEndian(bytes, off::kFractionDigits, 2));
    record.eventLength =
        static_cast<uint16_t>(std::min<uint64_t>(core::GetLittleEndian(bytes, off::kEventLength, 2), kLapEventWidth));
    core::GetText(bytes, off::kEventText, record.eventText);
    core::GetText(bytes, off::kStartDate, record.startDate);
    core::GetText(bytes, off::kStartTime, record.startTime);
    core::GetText(bytes, off::kStartFraction, record.startFraction);
    return record;
}

uint16_t LapReportPages(const LapRecord& record) {
    // Adding 71 before dividing rounds up: 0 laps give 0 pages, 72 give 1, 73 give 2, and the full
    // 1,024 give 15.
    return static_cast<uint16_t>((record.Laps() + kLapsPerPage - 1) / kLapsPerPage);
}

// The event length must be tested on the raw bytes, because parsing caps it and would hide a value
// that is too large.
bool IsLapRecord(std::span<const uint8_t, kLapRecordSize> bytes) {
    const uint64_t counter = core::GetLittleEndian(bytes, off::kCounter, 2);
    const uint64_t digits = core::GetLittleEndian(bytes, off::kFractionDigits, 2);
    if (counter < 1 || counter > kLapTableEntries || core::GetLittleEndian(bytes, off::kReserved, 2) != 0) return false;
    if ((digits != 2 && digits != 4) || core::GetLittleEndian(bytes, off::kEventLength, 2) > kLapEventWidth)
        return false;
    // The 0 bytes after the event text, the date and the time's fraction.
    if (bytes[off::kStartDate - 1] != 0 || bytes[off::kStartTime - 1] != 0 || bytes[kLapRecordSize - 1] != 0) {
        return false;
    }
    const LapRecord record = ParseLapRecord(bytes);
    // The order check keeps every LapTime from going below zero. With counter 4, entries 1 to 3
    // may not decrease and entries 4 to 1,024 must be 0.
    return record.table[0] == 0 && TableInOrder(record.table, record.Laps());
}

bool IsLapRecordBytes(std::span<const uint8_t> bytes) {
    // The size test must come first, as taking a fixed-size part of a shorter span is undefined.
    return bytes.size() == kLapRecordSize && IsLapRecord(bytes.first<kLapRecordSize>());
}

bool PrintLapReport(print::Printer& printer, const LapRecord& record, const core::Separators& separators) {
    return ReportPrinter(printer, record, separators).Print();
}

}  // namespace records
