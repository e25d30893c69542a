// The split record: the whole state of one split event (two alternating
// events, their switch moments and the Event No. 2 counts) and its
// 8,937-byte file form, little-endian with code page 437 texts. The Split
// Timer fills it; the split file and its report read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/WideArithmetic.h"

namespace records {

using core::TimeValue;

constexpr size_t kSplitRecordSize = 8'937;
constexpr uint16_t kMaxSegments = 1'024;
constexpr size_t kSwitchTableEntries = kMaxSegments + 1;
constexpr size_t kCountTableEntries = 512;
constexpr size_t kSplitStampWidth = 11;      // "04 JUL 1995", "hh:mm:ss.ff"
constexpr size_t kSplitTotalTimeWidth = 15;  // stop - start, leading blanks removed, blank-padded
constexpr size_t kSplitInfoWidth = 11;       // Source, Call Letters, Frequency, City, State
constexpr size_t kSplitDescriptionWidth = 25;

namespace split_offsets {
constexpr size_t kNextEntryIndex = 0;
constexpr size_t kReserved = 2;
constexpr size_t kStartDate = 4;
constexpr size_t kStartTime = 15;
constexpr size_t kStopDate = 26;
constexpr size_t kStopTime = 37;
constexpr size_t kTotalTime = 48;
constexpr size_t kClockStartHours = 63;
constexpr size_t kClockStartMinutes = 67;
constexpr size_t kClockStartSeconds = 71;
constexpr size_t kClockStartDay = 75;
constexpr size_t kEvent1Time = 79;
constexpr size_t kEvent2Time = 87;
constexpr size_t kSwitchTable = 95;
constexpr size_t kCountTable = 8'295;
constexpr size_t kTotalCount = 8'807;
// Each information field: a 16-bit length, the characters, a 0 byte.
constexpr size_t kSource = 8'811;
constexpr size_t kCallLetters = 8'825;
constexpr size_t kFrequency = 8'839;
constexpr size_t kCity = 8'853;
constexpr size_t kState = 8'867;
constexpr size_t kEvent1Description = 8'881;
constexpr size_t kEvent2Description = 8'909;
}  // namespace split_offsets

// One information field: the edited length and the characters, blank-filled.
template <size_t Width>
struct SplitInfoField {
    static constexpr size_t kWidth = Width;
    uint16_t length = 0;
    std::array<char, Width> text{};

    SplitInfoField() { text.fill(' '); }
    // The edited characters (a stored length above the width counts as the width).
    std::string_view View() const { return std::string_view(text.data(), length < Width ? length : Width); }
    // Takes the first Width characters; the rest of the field is blanks.
    void Set(std::string_view value);

    bool operator==(const SplitInfoField&) const = default;
};

struct SplitRecord {
    // Segments recorded + 1 (1 to 1,025).
    uint16_t nextEntryIndex = 1;
    std::array<char, kSplitStampWidth> startDate{};
    std::array<char, kSplitStampWidth> startTime{};
    std::array<char, kSplitStampWidth> stopDate{};
    std::array<char, kSplitStampWidth> stopTime{};
    std::array<char, kSplitTotalTimeWidth> totalTime{};
    // The Real Time Clock's time of day and day number when the running
    // clock was zeroed: the origin of the switch moments.
    uint32_t clockStartHours = 0, clockStartMinutes = 0, clockStartSeconds = 0;
    uint32_t clockStartDay = 0;
    // Accumulated time of Event No. 1 and Event No. 2, 10^-10 s.
    TimeValue event1Time = 0, event2Time = 0;
    // Running-clock moments: entry 0 the start, entry k the k-th switch or
    // the halt. Segment k runs from entry k-1 to entry k; odd segments are
    // Event No. 1, even ones Event No. 2.
    std::array<TimeValue, kSwitchTableEntries> switchTable{};
    // Entry j-1: the count of the j-th Event No. 2 segment, modulo 256.
    std::array<uint8_t, kCountTableEntries> countTable{};
    // The sum of the counts of every completed Event No. 2 segment, in full.
    uint32_t totalCount = 0;
    SplitInfoField<kSplitInfoWidth> source, callLetters, frequency, city, state;
    SplitInfoField<kSplitDescriptionWidth> event1Description, event2Description;

    SplitRecord();
    // Set-up: no segments, tables and counts cleared, every text blank.
    void Clear();
    // Segments recorded. A record read from a file with an index outside 1
    // to 1,025 has none (0) or all 1,024, never more than the table holds.
    uint16_t Segments() const;
    // 1 for odd segments, 2 for even ones.
    static int SegmentEvent(uint16_t segment) { return segment % 2 == 1 ? 1 : 2; }
    // Segment k (1..Segments()): its start moment, entry k-1, and its
    // length, entry k - entry k-1.
    TimeValue SegmentStart(uint16_t segment) const { return switchTable[segment - 1u]; }
    TimeValue SegmentDuration(uint16_t segment) const { return switchTable[segment] - switchTable[segment - 1u]; }
    // The stored (8-bit) count of Event No. 2 segment k (k even, 2..1,024).
    uint8_t SegmentCount(uint16_t segment) const { return countTable[segment / 2u - 1u]; }

    bool operator==(const SplitRecord&) const = default;
};

using SplitRecordBytes = std::array<uint8_t, kSplitRecordSize>;
SplitRecordBytes SerializeSplitRecord(const SplitRecord& record);
SplitRecord ParseSplitRecord(std::span<const uint8_t, kSplitRecordSize> bytes);

// Whether the bytes are a split record the program could have written (as
// IsLapRecord).
bool IsSplitRecord(std::span<const uint8_t, kSplitRecordSize> bytes);
bool IsSplitRecordBytes(std::span<const uint8_t> bytes);

}  // namespace records
