/*
 * Turns a split record into its fixed 8,937-byte form and back, and judges whether a block of
 * bytes is such a record. SerializeSplitRecord and ParseSplitRecord mirror each other field by
 * field through the same offsets, so a change to one belongs in the other too. Parsing corrects
 * only the lengths of the information fields and rejects nothing; IsSplitRecord looks at the raw
 * bytes first and parses them afterwards to examine the switch table. Bytes of unknown size go
 * through IsSplitRecordBytes, which settles the size before anything is read.
 */
#include "records/SplitRecord.h"
#include "records/LapRecord.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace records {

namespace {

namespace off = split_offsets;

// The length, the characters; the byte after them stays 0.
template <size_t W>
void PutField(SplitRecordBytes& bytes, size_t offset, const SplitInfoField<W>& field) {
    // A field takes 2 + W + 1 bytes: Source at 8,811 with W = 11 ends at 8,824, just before Call
    // Letters at 8,825.
    core::PutLittleEndian(bytes, offset, field.length, 2);
    core::PutText(bytes, offset + 2, field.text);
}

template <size_t W>
void GetField(std::span<const uint8_t, kSplitRecordSize> bytes, size_t offset, SplitInfoField<W>& field) {
    // The limit keeps length within text whatever the bytes hold: a stored 300 in an 11-character
    // field is read as 11.
    field.length = static_cast<uint16_t>(std::min<uint64_t>(core::GetLittleEndian(bytes, offset, 2), W));
    core::GetText(bytes, offset + 2, field.text);
}

}  // namespace

template <size_t Width>
void SplitInfoField<Width>::Set(std::string_view value) {
    // The blanks go in first, so value must not view this field's own text. With a width of 11, a
    // value of 14 characters keeps its first 11; one of 4 gives length 4 and 7 blanks after it.
    text.fill(' ');
    length = static_cast<uint16_t>(std::min(value.size(), Width));
    std::memcpy(text.data(), value.data(), length);
}

// Set is defined here and not in the header, so other source files can link only to the widths
// instantiated here; a new width needs its own line.
template struct SplitInfoField<kSplitInfoWidth>;
template struct SplitInfoField<kSplitDescriptionWidth>;

// The member initializers leave the date and time texts as zero characters; Clear makes them
// blanks.
SplitRecord::SplitRecord() { Clear(); }

void SplitRecord::Clear() {
    nextEntryIndex = 1;
    startDate.fill(' ');
    startTime.fill(' ');
    stopDate.fill(' ');
    stopTime.fill(' ');
    totalTime.fill(' ');
    clockStartHours = clockStartMinutes = clockStartSeconds = 0;
    clockStartDay = 0;
    event1Time = event2Time = 0;
    switchTable.fill(0);
    countTable.fill(0);
    totalCount = 0;
    // Assigning {} goes through the default constructor, which gives length 0 and blanks, not zero
    // characters. The two descriptions have another width, hence another type, and cannot join
    // this list.
    for (auto* field : {&source, &callLetters, &frequency, &city, &state}) *field = {};
    event1Description = {};
    event2Description = {};
}

uint16_t SplitRecord::Segments() const {
    // Without this test 0 - 1 would become 65,535 in 16 bits and then be cut to 1,024 segments.
    // Index 5 gives 4 and index 2,000 gives 1,024.
    if (nextEntryIndex == 0) return 0;
    return std::min<uint16_t>(static_cast<uint16_t>(nextEntryIndex - 1), kMaxSegments);
}

SplitRecordBytes SerializeSplitRecord(const SplitRecord& record) {
    // The zero start supplies the 0 byte after each information field, which PutField does not
    // write and IsSplitRecord requires.
    SplitRecordBytes bytes{};
    core::PutLittleEndian(bytes, off::kNextEntryIndex, record.nextEntryIndex, 2);
    core::PutLittleEndian(bytes, off::kReserved, 0, 2);
    core::PutText(bytes, off::kStartDate, record.startDate);
    core::PutText(bytes, off::kStartTime, record.startTime);
    core::PutText(bytes, off::kStopDate, record.stopDate);
    core::PutText(bytes, off::kStopTime, record.stopTime);
    core::PutText(bytes, off::kTotalTime, record.totalTime);
    core::PutLittleEndian(bytes, off::kClockStartHours, record.clockStartHours, 4);
    core::PutLittleEndian(bytes, off::kClockStartMinutes, record.clockStartMinutes, 4);
    core::PutLittleEndian(bytes, off::kClockStartSeconds, record.clockStartSeconds, 4);
    core::PutLittleEndian(bytes, off::kClockStartDay, record.clockStartDay, 4);
    core::PutLittleEndian(bytes, off::kEvent1Time, record.event1Time, 8);
    core::PutLittleEndian(bytes, off::kEvent2Time, record.event2Time, 8);
    // All 1,025 entries are written whatever the index says, so the layout stays fixed: entry
    // 1,024 starts at 95 + 8,192 = 8,287 and ends where the count table begins, at 8,295.
    for (size_t k = 0; k < kSwitchTableEntries; ++k)
        core::PutLittleEndian(bytes, off::kSwitchTable + 8 * k, record.switchTable[k], 8);
    std::memcpy(bytes.data() + off::kCountTable, record.countTable.data(), kCountTableEntries);
    core::PutLittleEndian(bytes, off::kTotalCount, record.totalCount, 4);
    PutField(bytes, off::kSource, record.source);
    PutField(bytes, off::kCallLetters, record.callLetters);
    PutField(bytes, off::kFrequency, record.frequency);
    PutField(bytes, off::kCity, record.city);
    PutField(bytes, off::kState, record.state);
    PutField(bytes, off::kEvent1Description, record.event1Description);
    PutField(bytes, off::kEvent2Description, record.event2Description);
    return bytes;
}

// The reserved word is not kept in the record, so a value other than 0 there becomes 0 when the
// record is serialized again.
SplitRecord ParseSplitRecord(std::span<const uint8_t, kSplitRecordSize> bytes) {
    SplitRecord record;
    record.nextEntryIndex = static_cast<uint16_t>(core::GetLittleEndian(bytes, off::kNextEntryIndex, 2));
    core::GetText(bytes, off::kStartDate, record.startDate);
    core::GetText(bytes, off::kStartTime, record.startTime);
    core::GetText(bytes, off::kStopDate, record.stopDate);
    core::GetText(bytes, off::kStopTime, record.stopTime);
    core::GetText(bytes, off::kTotalTime, record.totalTime);
    record.clockStartHours = static_cast<uint32_t>(core::GetLittleEndian(bytes, off::kClockStartHours, 4));
    record.clockStartMinutes = static_cast<uint32_t>(core::GetLittleEndian(bytes, off::kClockStartMinutes, 4));
    record.clockStartSeconds = static_cast<uint32_t>(core::GetLittleEndian(bytes, off::kClockStartSeconds, 4));
    record.clockStartDay = static_cast<uint32_t>(core::GetLittleEndian(bytes, off::kClockStartDay, 4));
    record.event1Time = core::GetLittleEndian(bytes, off::kEvent1Time, 8);
    record.event2Time = core::GetLittleEndian(bytes, off::kEvent2Time, 8);
    for (size_t k = 0; k < kSwitchTableEntries; ++k)
        record.switchTable[k] = core::GetLittleEndian(bytes, off::kSwitchTable + 8 * k, 8);
    std::memcpy(record.countTable.data(), bytes.data() + off::kCountTable, kCountTableEntries);
    record.totalCount = static_cast<uint32_t>(core::GetLittleEndian(bytes, off::kTotalCount, 4));
    GetField(bytes, off::kSource, record.source);
    GetField(bytes, off::kCallLetters, record.callLetters);
    GetField(bytes, off::kFrequency, record.frequency);
    GetField(bytes, off::kCity, record.city);
    GetField(bytes, off::kState, record.state);
    GetField(bytes, off::kEvent1Description, record.event1Description);
    GetField(bytes, off::kEvent2Description, record.event2Description);
    return record;
}

// Examines the index, the reserved word, the framing of the information fields and the switch
// table; the dates, times, counts and total are accepted as they come.
bool IsSplitRecord(std::span<const uint8_t, kSplitRecordSize> bytes) {
    const uint64_t next = core::GetLittleEndian(bytes, off::kNextEntryIndex, 2);
    if (next < 1 || next > kSwitchTableEntries || core::GetLittleEndian(bytes, off::kReserved, 2) != 0) return false;
    struct Field {
        size_t offset, width;
    };
    for (const Field f : {Field{off::kSource, kSplitInfoWidth}, Field{off::kCallLetters, kSplitInfoWidth},
                          Field{off::kFrequency, kSplitInfoWidth}, Field{off::kCity, kSplitInfoWidth},
                          Field{off::kState, kSplitInfoWidth}, Field{off::kEvent1Description, kSplitDescriptionWidth},
                          Field{off::kEvent2Description, kSplitDescriptionWidth}}) {
        // The raw bytes are tested because ParseSplitRecord cuts an excessive length to the width
        // and drops the closing byte, so neither fault would show in the parsed record.
        if (core::GetLittleEndian(bytes, f.offset, 2) > f.width || bytes[f.offset + 2 + f.width] != 0) return false;
    }
    // The index is known to be 1 to 1,025 here, so Segments() is exactly next - 1 and its limits
    // do not come into play.
    const SplitRecord record = ParseSplitRecord(bytes);
    return TableInOrder(record.switchTable, record.Segments());
}

bool IsSplitRecordBytes(std::span<const uint8_t> bytes) {
    // The size test must come first: taking the first N bytes of a shorter span is undefined, and
    // && skips that step.
    return bytes.size() == kSplitRecordSize && IsSplitRecord(bytes.first<kSplitRecordSize>());
}

}  // namespace records
