/*
 * Turns a split timing's record into a fixed block of bytes and back, the form in which the timer
 * files it and journals it. Serialising and parsing mirror each other field by field over the same
 * named offsets, through paired helpers for numbers, plain texts and texts with a length. A change
 * of layout therefore has to be made on both sides, or records already stored are misread. Parsing
 * limits the text lengths but does not judge the other values, so a caller with doubtful bytes
 * checks them first.
 */
#include "timers/SplitRecord.h"

#include <algorithm>
#include <cstring>

namespace timers {

namespace {

namespace off = split_offsets;

// The low byte goes first whatever the machine's own byte order, and bits above the width are
// dropped: 1025 in two bytes is stored as 01 04.
void Put(SplitRecordBytes& bytes, size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get(std::span<const uint8_t, kSplitRecordSize> bytes, size_t offset, size_t width) {
    uint64_t value = 0;
    // Widened before the shift: a byte promoted to int could not be shifted by 32 or more, as the
    // upper half of an 8-byte value needs.
    for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// The array's own size sets how many bytes are copied, and no terminator is added.
template <size_t N>
void PutText(SplitRecordBytes& bytes, size_t offset, const std::array<char, N>& text) {
    std::memcpy(bytes.data() + offset, text.data(), N);
}

template <size_t N>
void GetText(std::span<const uint8_t, kSplitRecordSize> bytes, size_t offset, std::array<char, N>& text) {
    std::memcpy(text.data(), bytes.data() + offset, N);
}

// The length, the characters; the byte after them stays 0.
template <size_t W>
void PutField(SplitRecordBytes& bytes, size_t offset, const SplitInfoField<W>& field) {
    Put(bytes, offset, field.length, 2);
    PutText(bytes, offset + 2, field.text);
}

template <size_t W>
void GetField(std::span<const uint8_t, kSplitRecordSize> bytes, size_t offset, SplitInfoField<W>& field) {
    // The limit is applied before anything uses the length: a stored 65535 becomes W, so it cannot
    // reach past the text.
    field.length = static_cast<uint16_t>(std::min<uint64_t>(Get(bytes, offset, 2), W));
    GetText(bytes, offset + 2, field.text);
}

}  // namespace

template <size_t Width>
void SplitInfoField<Width>::Set(std::string_view value) {
    // Blanks first, so a shorter value leaves nothing of the old one behind it; a value longer
    // than Width is cut.
    text.fill(' ');
    length = static_cast<uint16_t>(std::min(value.size(), Width));
    std::memcpy(text.data(), value.data(), length);
}

// Set is defined here and not in the header, so each width in use needs its instantiation here to
// link.
template struct SplitInfoField<kSplitInfoWidth>;
template struct SplitInfoField<kSplitDescriptionWidth>;

SplitRecord::SplitRecord() { Clear(); }

void SplitRecord::Clear() {
    // Entry 0 is kept for the start moment; the first segment's end goes into entry 1.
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
    for (auto* field : {&source, &callLetters, &frequency, &city, &state}) *field = {};
    event1Description = {};
    event2Description = {};
}

uint16_t SplitRecord::Segments() const {
    // Without this test 0 - 1 would wrap to 65535 and be reported as a full table. Otherwise an
    // index of 4 means 3 ended segments.
    if (nextEntryIndex == 0) return 0;
    return std::min<uint16_t>(static_cast<uint16_t>(nextEntryIndex - 1), kMaxSegments);
}

SplitRecordBytes SerializeSplitRecord(const SplitRecord& record) {
    // Zeroed at the start, so bytes that no field writes, such as the one after each text with a
    // length, are 0.
    SplitRecordBytes bytes{};
    Put(bytes, off::kNextEntryIndex, record.nextEntryIndex, 2);
    Put(bytes, off::kReserved, 0, 2);
    PutText(bytes, off::kStartDate, record.startDate);
    PutText(bytes, off::kStartTime, record.startTime);
    PutText(bytes, off::kStopDate, record.stopDate);
    PutText(bytes, off::kStopTime, record.stopTime);
    PutText(bytes, off::kTotalTime, record.totalTime);
    Put(bytes, off::kClockStartHours, record.clockStartHours, 4);
    Put(bytes, off::kClockStartMinutes, record.clockStartMinutes, 4);
    Put(bytes, off::kClockStartSeconds, record.clockStartSeconds, 4);
    Put(bytes, off::kClockStartDay, record.clockStartDay, 4);
    Put(bytes, off::kEvent1Time, record.event1Time, 8);
    Put(bytes, off::kEvent2Time, record.event2Time, 8);
    for (size_t k = 0; k < kSwitchTableEntries; ++k) Put(bytes, off::kSwitchTable + 8 * k, record.switchTable[k], 8);
    // One byte for each count: a count of 300 is held as 44, while the total keeps it in full.
    std::memcpy(bytes.data() + off::kCountTable, record.countTable.data(), kCountTableEntries);
    Put(bytes, off::kTotalCount, record.totalCount, 4);
    PutField(bytes, off::kSource, record.source);
    PutField(bytes, off::kCallLetters, record.callLetters);
    PutField(bytes, off::kFrequency, record.frequency);
    PutField(bytes, off::kCity, record.city);
    PutField(bytes, off::kState, record.state);
    PutField(bytes, off::kEvent1Description, record.event1Description);
    PutField(bytes, off::kEvent2Description, record.event2Description);
    return bytes;
}

SplitRecord ParseSplitRecord(std::span<const uint8_t, kSplitRecordSize> bytes) {
    SplitRecord record;
    // Taken as stored, without a range check; test it before using it as an index into the switch
    // table.
    record.nextEntryIndex = static_cast<uint16_t>(Get(bytes, off::kNextEntryIndex, 2));
    GetText(bytes, off::kStartDate, record.startDate);
    GetText(bytes, off::kStartTime, record.startTime);
    GetText(bytes, off::kStopDate, record.stopDate);
    GetText(bytes, off::kStopTime, record.stopTime);
    GetText(bytes, off::kTotalTime, record.totalTime);
    record.clockStartHours = static_cast<uint32_t>(Get(bytes, off::kClockStartHours, 4));
    record.clockStartMinutes = static_cast<uint32_t>(Get(bytes, off::kClockStartMinutes, 4));
    record.clockStartSeconds = static_cast<uint32_t>(Get(bytes, off::kClockStartSeconds, 4));
    record.clockStartDay = static_cast<uint32_t>(Get(bytes, off::kClockStartDay, 4));
    record.event1Time = Get(bytes, off::kEvent1Time, 8);
    record.event2Time = Get(bytes, off::kEvent2Time, 8);
    for (size_t k = 0; k < kSwitchTableEntries; ++k) record.switchTable[k] = Get(bytes, off::kSwitchTable + 8 * k, 8);
    std::memcpy(record.countTable.data(), bytes.data() + off::kCountTable, kCountTableEntries);
    record.totalCount = static_cast<uint32_t>(Get(bytes, off::kTotalCount, 4));
    GetField(bytes, off::kSource, record.source);
    GetField(bytes, off::kCallLetters, record.callLetters);
    GetField(bytes, off::kFrequency, record.frequency);
    GetField(bytes, off::kCity, record.city);
    GetField(bytes, off::kState, record.state);
    GetField(bytes, off::kEvent1Description, record.event1Description);
    GetField(bytes, off::kEvent2Description, record.event2Description);
    return record;
}

}  // namespace timers
