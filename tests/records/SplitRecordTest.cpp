// The split record's file form byte for byte: every field at its offset,
// little-endian, the information fields with their lengths and 0 bytes,
// and what a record read from a damaged file keeps in range.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "records/SplitRecord.h"

namespace {

using core::TimeValue;
using records::SplitRecord;

// Fills one split record with known values and compares its serialized form with a byte string put
// together by hand, then parses it back. MakeRecord supplies the well-formed record that most
// tests begin with; LittleEndian and Bytes turn numbers and byte arrays into strings that can be
// compared. The remaining tests change fields or raw bytes to see what parsing limits, what Clear
// leaves and what IsSplitRecordBytes refuses. Each test builds its own records, so their order
// does not matter. Times count in units of a ten-thousand-millionth of a second.
constexpr TimeValue kSecond = 10'000'000'000ULL;

// Shifts out the lowest byte first, so 300 in 4 bytes gives 2C 01 00 00. The width may be 8 at
// most: a ninth byte would shift a 64-bit value by 64, which is undefined.
std::string LittleEndian(uint64_t value, size_t width) {
    std::string out;
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// The size is passed explicitly because the record is full of 0 bytes, and a string made from the
// pointer alone would stop at the first.
std::string Bytes(const records::SplitRecordBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Copies just the characters given and leaves the rest of the field as it was. The text must not
// be longer than the field, since nothing here checks the end.
void SetText(auto& field, std::string_view text) { std::copy(text.begin(), text.end(), field.begin()); }

// Three segments: Event No. 1 for 10 s, Event No. 2 for 5 s with a count of
// 300, Event No. 1 again for 2.5 s.
SplitRecord MakeRecord() {
    SplitRecord record;
    // One past the last switch entry in use: entries 0 to 3 hold moments, which makes three
    // segments between them.
    record.nextEntryIndex = 4;
    SetText(record.startDate, "04 JUL 1995");
    SetText(record.startTime, "20:00:01.00");
    SetText(record.stopDate, "04 JUL 1995");
    SetText(record.stopTime, "20:00:18.50");
    SetText(record.totalTime, "0:00:17.50");
    // The clock started at 20:00:00, and the switch moments count from there: the first, at 1 s,
    // matches the start time 20:00:01.00 and the last, at 18.5 s, the stop time 20:00:18.50.
    record.clockStartHours = 20;
    record.clockStartMinutes = 0;
    record.clockStartSeconds = 0;
    record.clockStartDay = 2'449'903;
    // A segment runs from one entry to the next, so the lengths are 11 - 1 = 10 s, 16 - 11 = 5 s
    // and 18.5 - 16 = 2.5 s.
    record.switchTable[0] = 1 * kSecond;
    record.switchTable[1] = 11 * kSecond;
    record.switchTable[2] = 16 * kSecond;
    record.switchTable[3] = 18 * kSecond + kSecond / 2;
    // The first and third segments together, 10 + 2.5 s. With the 5 s of Event No. 2 this makes
    // the total time of 17.5 s.
    record.event1Time = 12 * kSecond + kSecond / 2;
    record.event2Time = 5 * kSecond;
    // The table has one byte for a segment, so only the remainder 44 fits; the total below keeps
    // the full 300.
    record.countTable[0] = 300 % 256;
    record.totalCount = 300;
    record.source.Set("Network");
    record.callLetters.Set("WXYZ");
    record.frequency.Set("101.5 MHz");
    record.city.Set("Springfield");
    record.state.Set("IL");
    record.event1Description.Set("Evening news");
    record.event2Description.Set("Commercials");
    return record;
}

TEST(SplitRecordFile, EveryFieldSerialisesAtItsOffset) {
    const SplitRecord record = MakeRecord();
    // Starts as all 0 bytes, so whatever is not put below is checked to be 0 as well: the word at
    // offset 2, the unused table entries and the byte that closes each information field.
    std::string expected(8'937, '\0');
    // Replaces as many bytes as it writes, so the string keeps its length and the later offsets
    // stay right.
    auto put = [&](size_t offset, const std::string& bytes) { expected.replace(offset, bytes.size(), bytes); };
    put(0, LittleEndian(4, 2));
    put(4, "04 JUL 1995");
    put(15, "20:00:01.00");
    put(26, "04 JUL 1995");
    put(37, "20:00:18.50");
    // The field is 15 characters wide: ten of text and five blanks, which end at offset 63 where
    // the clock start begins.
    put(48, "0:00:17.50     ");
    put(63, LittleEndian(20, 4));
    put(67, LittleEndian(0, 4));
    put(71, LittleEndian(0, 4));
    put(75, LittleEndian(2'449'903, 4));
    put(79, LittleEndian(125'000'000'000ULL, 8));
    put(87, LittleEndian(50'000'000'000ULL, 8));
    // Switch entry n is at 95 + 8 * n. The table has 1,025 entries and so ends at 95 + 8,200 =
    // 8,295.
    put(95, LittleEndian(10'000'000'000ULL, 8));
    put(103, LittleEndian(110'000'000'000ULL, 8));
    put(111, LittleEndian(160'000'000'000ULL, 8));
    put(119, LittleEndian(185'000'000'000ULL, 8));
    put(8'295, std::string(1, '\x2C'));  // 300 mod 256 = 44
    // The 512 count bytes before it run from 8,295 to 8,807.
    put(8'807, LittleEndian(300, 4));
    // An information field takes 14 bytes: a length word, 11 characters padded with blanks, and a
    // 0 byte. The next one is therefore at 8,811 + 14 = 8,825.
    put(8'811, LittleEndian(7, 2) + "Network    ");
    put(8'825, LittleEndian(4, 2) + "WXYZ       ");
    put(8'839, LittleEndian(9, 2) + "101.5 MHz  ");
    put(8'853, LittleEndian(11, 2) + "Springfield");
    put(8'867, LittleEndian(2, 2) + "IL         ");
    // The descriptions are 25 characters wide and take 2 + 25 + 1 = 28 bytes, so the second ends
    // at 8,909 + 28 = 8,937, the end of the record.
    put(8'881, LittleEndian(12, 2) + "Evening news" + std::string(13, ' '));
    put(8'909, LittleEndian(11, 2) + "Commercials" + std::string(14, ' '));

    const records::SplitRecordBytes bytes = records::SerializeSplitRecord(record);
    EXPECT_EQ(Bytes(bytes), expected);
    // Parsing has to give every field back, which a mistake made alike in writing and in the
    // expected bytes would not by itself show.
    EXPECT_EQ(records::ParseSplitRecord(bytes), record);
}

TEST(SplitRecordFile, SegmentsAlternateEventsAndTakeTheirCountsFromTheTable) {
    const SplitRecord record = MakeRecord();
    ASSERT_EQ(record.Segments(), 3);
    // Odd segments belong to Event No. 1 and even ones to Event No. 2, counted from 1.
    EXPECT_EQ(SplitRecord::SegmentEvent(1), 1);
    EXPECT_EQ(SplitRecord::SegmentEvent(2), 2);
    EXPECT_EQ(SplitRecord::SegmentEvent(1'024), 2);
    // Segment n starts at switch entry n - 1, so segment 2 starts at entry 1.
    EXPECT_EQ(record.SegmentStart(2), 11 * kSecond);
    EXPECT_EQ(record.SegmentDuration(2), 5 * kSecond);
    EXPECT_EQ(record.SegmentDuration(3), 2 * kSecond + kSecond / 2);
    // The stored remainder of 300, not the count itself.
    EXPECT_EQ(record.SegmentCount(2), 44);

    // The last Event No. 2 segment's count is the table's last byte.
    SplitRecord full;
    // Even segment n takes count byte n / 2 - 1: segment 2 has byte 0 and segment 1,024 has byte
    // 511.
    full.countTable[511] = 7;
    EXPECT_EQ(full.SegmentCount(1'024), 7);
}

TEST(SplitRecordFile, OutOfRangeIndexAndLengthsReadAsTheirLimits) {
    struct Case {
        uint16_t index;
        uint16_t segments;
    };
    // The 1,025 entries bound at most 1,024 segments. Index 0 must read as none and not wrap below
    // zero, and indexes from 1,026 up are held at the last segment.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1'025, 1'024}, Case{1'026, 1'024}, Case{0xFFFF, 1'024}}) {
        SplitRecord record;
        record.nextEntryIndex = c.index;
        EXPECT_EQ(records::ParseSplitRecord(records::SerializeSplitRecord(record)).Segments(), c.segments)
            << "index " << c.index;
    }
    records::SplitRecordBytes bytes = records::SerializeSplitRecord(MakeRecord());
    // The high byte of the length stays 0, so this reads as 255. The view is then held to the 11
    // characters of the field, and the padding blanks show up in it.
    bytes[8'811] = 0xFF;  // Source length 255
    bytes[8'909] = 40;    // Event No. 2 description length 40
    const SplitRecord read = records::ParseSplitRecord(bytes);
    EXPECT_EQ(read.source.View(), "Network    ");
    EXPECT_EQ(read.event2Description.View(), "Commercials" + std::string(14, ' '));
}

TEST(SplitRecordFile, ClearBlanksTextsAndEmptiesTheTables) {
    SplitRecord record = MakeRecord();
    record.Clear();
    // A cleared record must equal a newly made one, so no value of the earlier run can pass into
    // the next.
    EXPECT_EQ(record, SplitRecord());
    EXPECT_EQ(record.Segments(), 0);
    EXPECT_EQ(std::string(record.startDate.data(), 11), std::string(11, ' '));
    EXPECT_EQ(record.source.View(), "");
    const std::string bytes = Bytes(records::SerializeSplitRecord(record));
    // An empty information field in the file: length 0, 11 blanks and the closing 0 byte, 14 bytes
    // in all.
    EXPECT_EQ(bytes.substr(8'811, 14), std::string(2, '\0') + std::string(11, ' ') + '\0');
}

}  // namespace

namespace {

// The record check, one field at a time out of what the program writes: the
// entry index, the reserved word, each information field's length and 0
// byte, the switch table's order and the entries after the last switch.
TEST(SplitRecordFile, TheRecordCheckRefusesEachFieldOutsideWhatTheProgramWrites) {
    namespace off = records::split_offsets;
    using Bytes16 = records::SplitRecordBytes;
    // Overwrites two bytes, low byte first, so lengths and indexes can be set to values that the
    // record's own fields would not take.
    auto put16 = [](Bytes16& b, size_t at, uint64_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto entry = [](Bytes16& b, size_t n, uint64_t v) {
        for (size_t i = 0; i < 8; ++i) b[off::kSwitchTable + 8 * n + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Needed wherever a case lowers the index: the moments left from MakeRecord would then lie
    // after the last switch, which is refused for its own reason.
    auto clearTable = [&](Bytes16& b) {
        for (size_t n = 0; n < records::kSwitchTableEntries; ++n) entry(b, n, 0);
    };
    // The change is made to the bytes of a good record, and sound is the answer expected from the
    // check afterwards.
    struct Case {
        std::string what;
        std::function<void(Bytes16&)> change;
        bool sound;
    };
    std::vector<Case> cases = {
        {"as filed", [](Bytes16&) {}, true},
        {"no switch yet (index 1, empty table)",
         [&](Bytes16& b) {
             clearTable(b);
             put16(b, off::kNextEntryIndex, 1);
         },
         true},
        {"index 0",
         [&](Bytes16& b) {
             // With the table emptied, the index is the only thing left to refuse.
             clearTable(b);
             put16(b, off::kNextEntryIndex, 0);
         },
         false},
        {"a full table",
         [&](Bytes16& b) {
             // Moments of 1 s, 2 s and so on up to 1,025 s keep the table in rising order, so the
             // full index is judged by itself.
             for (size_t n = 0; n < records::kSwitchTableEntries; ++n) entry(b, n, (n + 1) * kSecond);
             put16(b, off::kNextEntryIndex, records::kSwitchTableEntries);
         },
         true},
        {"an index past the table",
         [&](Bytes16& b) {
             // The same rising table as in the case before, so the refusal comes from the index
             // being one too high.
             for (size_t n = 0; n < records::kSwitchTableEntries; ++n) entry(b, n, (n + 1) * kSecond);
             put16(b, off::kNextEntryIndex, records::kSwitchTableEntries + 1);
         },
         false},
        {"the reserved word set", [&](Bytes16& b) { put16(b, off::kReserved, 1); }, false},
        {"two switches at one moment", [&](Bytes16& b) { entry(b, 2, 11 * kSecond); }, true},
        {"a switch before the one before it", [&](Bytes16& b) { entry(b, 2, 10 * kSecond); }, false},
        {"an entry after the last switch", [&](Bytes16& b) { entry(b, 4, 20 * kSecond); }, false},
    };
    struct Field {
        const char* name;
        size_t offset, width;
    };
    // Adds three cases for each of the seven fields, 21 on top of the nine above.
    for (const Field f :
         {Field{"Source", off::kSource, records::kSplitInfoWidth},
          Field{"Call Letters", off::kCallLetters, records::kSplitInfoWidth},
          Field{"Frequency", off::kFrequency, records::kSplitInfoWidth},
          Field{"City", off::kCity, records::kSplitInfoWidth}, Field{"State", off::kState, records::kSplitInfoWidth},
          Field{"Event 1 description", off::kEvent1Description, records::kSplitDescriptionWidth},
          Field{"Event 2 description", off::kEvent2Description, records::kSplitDescriptionWidth}}) {
        // The lambda outlives this turn of the loop, so it must hold a copy of the field and not a
        // reference to it.
        cases.push_back(
            {std::string(f.name) + " of its whole width", [=](Bytes16& b) { put16(b, f.offset, f.width); }, true});
        cases.push_back({std::string(f.name) + " longer than its width",
                         [=](Bytes16& b) { put16(b, f.offset, f.width + 1); }, false});
        // The 0 byte comes after the length word and the full width: for Source at 8,811 + 2 + 11
        // = 8,824, just before Call Letters.
        cases.push_back(
            {std::string(f.name) + " without its 0 byte", [=](Bytes16& b) { b[f.offset + 2 + f.width] = 'x'; }, false});
    }
    for (const Case& c : cases) {
        // Fresh bytes for each case, so one change cannot hide or cause the refusal of the next.
        Bytes16 bytes = records::SerializeSplitRecord(MakeRecord());
        c.change(bytes);
        EXPECT_EQ(records::IsSplitRecordBytes(bytes), c.sound) << c.what;
    }
}

}  // namespace
