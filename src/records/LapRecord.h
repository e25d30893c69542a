// The lap record: the whole state of one lap event, its 8,327-byte file form
// (little-endian, code page 437 texts) and its printed report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/Layouts.h"
#include "core/WideArithmetic.h"
#include "print/Printer.h"

namespace records {

using core::TimeValue;

constexpr size_t kLapRecordSize = 8'327;
constexpr uint16_t kMaxLaps = 1'024;
constexpr size_t kLapTableEntries = kMaxLaps + 1;
constexpr size_t kLapEventWidth = 38;
constexpr size_t kLapEventBytes = 78;  // the stored text: 38 edited characters, then blanks
constexpr size_t kLapDateWidth = 11;
constexpr size_t kLapTimeWidth = 9;       // hh:mm:ss.
constexpr size_t kLapFractionBytes = 10;  // 2 or 4 ASCII digits, the rest 0

namespace lap_offsets {
constexpr size_t kLapMoment = 0;
constexpr size_t kCounter = 8;
constexpr size_t kReserved = 10;
constexpr size_t kTable = 12;
constexpr size_t kFractionDigits = 8'212;
constexpr size_t kEventLength = 8'214;
constexpr size_t kEventText = 8'216;
constexpr size_t kStartDate = 8'295;
constexpr size_t kStartTime = 8'307;
constexpr size_t kStartFraction = 8'316;
}  // namespace lap_offsets

struct LapRecord {
    // The elapsed time at the last recorded lap, 10^-10 s.
    TimeValue lapMoment = 0;
    // The number of the lap now running: recorded laps + 1 (1 to 1,025).
    uint16_t counter = 1;
    // Cumulative times: entry 0 is the start (0), entry n the end of lap n.
    std::array<TimeValue, kLapTableEntries> table{};
    uint16_t fractionDigits = 2;
    uint16_t eventLength = 0;
    std::array<char, kLapEventWidth> eventText{};
    std::array<char, kLapDateWidth> startDate{};
    std::array<char, kLapTimeWidth> startTime{};
    std::array<char, kLapFractionBytes> startFraction{};

    LapRecord();
    // Set-up: no laps, a blank event, no stamp; the fraction digits stay.
    void Clear();
    // Recorded laps. A record read from a file with a counter outside 1 to
    // 1,025 has none (0) or all 1,024, never more than the table holds.
    uint16_t Laps() const;
    // The time of lap n (1..Laps()): entry n - entry n-1.
    TimeValue LapTime(uint16_t n) const { return table[n] - table[n - 1u]; }
    // Elapsed time at the last lap / laps, truncating (0 without laps).
    TimeValue Average() const;
    // The stamp texts: the date, and "hh:mm:ss." with its fraction digits.
    void SetStart(std::string_view date, std::string_view time);
    // The start time with its 2 or 4 fraction digits (11 or 13 characters).
    std::string_view StartTimeText(std::array<char, kLapTimeWidth + 4>& buffer) const;
    // 2 or 4 (anything else read from a file counts as 2).
    int Digits() const { return fractionDigits == 4 ? 4 : 2; }

    bool operator==(const LapRecord&) const = default;
};

using LapRecordBytes = std::array<uint8_t, kLapRecordSize>;
LapRecordBytes SerializeLapRecord(const LapRecord& record);
LapRecord ParseLapRecord(std::span<const uint8_t, kLapRecordSize> bytes);

// Whether the bytes are a lap record the program could have written: its
// counter in range, its texts within their fields, its table in order.
// Report, Prt File and the export print only such records.
bool IsLapRecord(std::span<const uint8_t, kLapRecordSize> bytes);
// The same for bytes of any length (false unless kLapRecordSize).
bool IsLapRecordBytes(std::span<const uint8_t> bytes);

// The times of a table of moments up to `last` never decrease, and every
// entry after it is 0.
template <size_t N>
bool TableInOrder(const std::array<TimeValue, N>& table, size_t last) {
    for (size_t n = 1; n <= last; ++n) {
        if (table[n] < table[n - 1]) return false;
    }
    for (size_t n = last + 1; n < N; ++n) {
        if (table[n] != 0) return false;
    }
    return true;
}

// Laps printed on one page: two columns of 36.
constexpr uint16_t kLapsPerPage = 72;
constexpr uint16_t kLapLinesPerPage = 36;

// The report pages of a record: ceiling(laps / 72).
uint16_t LapReportPages(const LapRecord& record);

// Prints the report of the record (nothing at all without laps), each line
// through the printer's checked output. False when the print was stopped
// (Esc, Q, the Quit bar) or cancelled in the Printer Error Reporting System.
bool PrintLapReport(print::Printer& printer, const LapRecord& record, const core::Separators& separators);

}  // namespace records
