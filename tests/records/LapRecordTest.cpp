// The lap record's file form byte for byte, and its printed report: the
// page layout, the two columns of 36, the pages and form feeds, the page
// pause, the time and lap-number texts.
#include <gtest/gtest.h>

#include "GoldenFile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "print/PrintFixture.h"
#include "records/LapRecord.h"

namespace {

using core::TimeValue;
using pc::sim::Seconds;
using records::LapRecord;

constexpr TimeValue kSecond = 10'000'000'000ULL;
constexpr TimeValue kLowTick = 78'125'000;  // 1/128 s

// A record of `laps` laps at Low precision: lap n lasts 60 s + n ticks.
LapRecord MakeRecord(uint16_t laps, int digits = 2) {
    LapRecord record;
    record.fractionDigits = static_cast<uint16_t>(digits);
    for (uint16_t n = 1; n <= laps; ++n) record.table[n] = record.table[n - 1u] + 60 * kSecond + n * kLowTick;
    record.counter = static_cast<uint16_t>(laps + 1);
    record.lapMoment = record.table[laps];
    const std::string event = "Relay 4 x 400 m";
    std::copy(event.begin(), event.end(), record.eventText.begin());
    record.eventLength = static_cast<uint16_t>(event.size());
    record.SetStart("04 JUL 1995", digits == 2 ? "12:00:01.25" : "12:00:01.2500");
    return record;
}

std::string LittleEndian(uint64_t value, size_t width) {
    std::string out;
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

std::string Bytes(const records::LapRecordBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(LapRecordFile, FortyLapsSerialiseByteForByte) {
    const LapRecord record = MakeRecord(40);
    // The file form written out from the layout: every other byte is 0.
    std::string expected(8'327, '\0');
    auto put = [&](size_t offset, const std::string& bytes) { expected.replace(offset, bytes.size(), bytes); };
    // Lap 40 ends at 40 x 60 s + (1 + ... + 40) ticks.
    const TimeValue last = 2'400 * kSecond + 820 * kLowTick;
    put(0, LittleEndian(last, 8));
    put(8, LittleEndian(41, 2));
    TimeValue at = 0;
    for (uint64_t n = 1; n <= 40; ++n) {
        at += 60 * kSecond + n * kLowTick;
        put(12 + 8 * n, LittleEndian(at, 8));
    }
    put(8'212, LittleEndian(2, 2));
    put(8'214, LittleEndian(15, 2));
    put(8'216, "Relay 4 x 400 m" + std::string(78 - 15, ' '));
    put(8'295, "04 JUL 1995");
    put(8'307, "12:00:01.");
    put(8'316, "25");

    const records::LapRecordBytes bytes = records::SerializeLapRecord(record);
    EXPECT_EQ(Bytes(bytes), expected);
    EXPECT_EQ(records::ParseLapRecord(bytes), record);
}

TEST(LapRecordFile, ACounterOutsideItsRangeReadsAsNoLapsOrAllOfThem) {
    struct Case {
        uint16_t counter;
        uint16_t laps;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1'025, 1'024}, Case{1'026, 1'024}, Case{0xFFFF, 1'024}}) {
        LapRecord record;
        record.counter = c.counter;
        const LapRecord read = records::ParseLapRecord(records::SerializeLapRecord(record));
        EXPECT_EQ(read.Laps(), c.laps) << "counter " << c.counter;
    }
}

class LapReportTest : public print_test::PrintFixture {
protected:
    static std::string ReadGolden() {
        std::ifstream in(testing_support::GoldenPath(__FILE__, "lap40_report.txt"), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Prints the report to its end; the bytes the printer received.
    std::string Print(const LapRecord& record) {
        m.Wait(print_test::kJobTime).Call([] {});
        bool printed = false;
        EXPECT_TRUE(Run([&] { printed = records::PrintLapReport(printer, record, separators); }));
        EXPECT_TRUE(printed);
        return Printed();
    }
    core::Separators separators;
};

// Splits the printed bytes into pages at the form feeds (each page must end
// with one) and a page into its CR LF lines.
std::vector<std::string> Pages(const std::string& bytes) {
    std::vector<std::string> pages;
    size_t from = 0;
    for (size_t ff = bytes.find('\f'); ff != std::string::npos; ff = bytes.find('\f', from)) {
        pages.push_back(bytes.substr(from, ff - from));
        from = ff + 1;
    }
    EXPECT_EQ(from, bytes.size()) << "bytes after the last form feed";
    return pages;
}

std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    // The header starts with CR and four LF: the title is on line 5.
    EXPECT_EQ(page.substr(0, 5), "\r\n\n\n\n");
    size_t from = 5;
    for (size_t end = page.find("\r\n", from); end != std::string::npos; end = page.find("\r\n", from)) {
        lines.push_back(page.substr(from, end - from));
        from = end + 2;
    }
    EXPECT_EQ(from, page.size());
    return lines;
}

// The header takes lines 5 to 13 of a page: 9 lines, the laps follow.
constexpr size_t kHeaderLines = 9;

TEST_F(LapReportTest, FortyLapsPrintTheGoldenPage) { HX_EXPECT_GOLDEN(Print(MakeRecord(40)), "lap40_report.txt"); }

// A lap line: the left and right numbers and times at their columns.
std::string LapLine(const std::string& left, const std::string& leftTime, const std::string& right = "",
                    const std::string& rightTime = "") {
    std::string line(74, ' ');
    line.replace(13 - left.size(), left.size(), left);
    line.replace(34 - leftTime.size(), leftTime.size(), leftTime);
    if (!right.empty()) {
        line.replace(53 - right.size(), right.size(), right);
        line.replace(74 - rightTime.size(), rightTime.size(), rightTime);
    }
    return line;
}

TEST_F(LapReportTest, FortyLapsFillTheLeftColumnThenFourRightHalves) {
    const std::vector<std::string> pages = Pages(Print(MakeRecord(40)));
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<std::string> lines = Lines(pages[0]);
    // 36 lap lines, an empty line after every third.
    ASSERT_EQ(lines.size(), kHeaderLines + 36 + 12);
    EXPECT_EQ(lines[0].substr(65), "Page  1 of  1 ");
    // Lap n lasts 60 s + n/128 s: truncated to hundredths.
    EXPECT_EQ(lines[kHeaderLines + 0], LapLine("1", "00:01:00.00", "37", "00:01:00.28"));
    EXPECT_EQ(lines[kHeaderLines + 1], LapLine("2", "00:01:00.01", "38", "00:01:00.29"));
    EXPECT_EQ(lines[kHeaderLines + 3], "");
    EXPECT_EQ(lines[kHeaderLines + 5],
              LapLine("5", "00:01:00.03", "41", "00:01:00.32").substr(0, 34) + std::string(40, ' '));
    EXPECT_EQ(lines[kHeaderLines + 4], LapLine("4", "00:01:00.03", "40", "00:01:00.31"));
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[lines.size() - 2], LapLine("36", "00:01:00.28"));
}

struct PagesCase {
    uint16_t laps;
    size_t pages;
    size_t lastPageLapLines;  // lap lines on the last page
};

class LapReportPages : public LapReportTest, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(LapReportPages, SeventyTwoLapsAPageEachWithItsFormFeed) {
    const PagesCase& c = GetParam();
    const std::vector<std::string> pages = Pages(Print(MakeRecord(c.laps)));
    ASSERT_EQ(pages.size(), c.pages);
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::vector<std::string> lines = Lines(pages[p]);
        char title[64];
        std::snprintf(title, sizeof title, "Page %2zu of %2zu ", p + 1, c.pages);
        EXPECT_EQ(lines.at(0).substr(65), title);
        const size_t lapLines = p + 1 == pages.size() ? c.lastPageLapLines : 36;
        EXPECT_EQ(lines.size(), kHeaderLines + lapLines + lapLines / 3) << "page " << p + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, LapReportPages,
                         ::testing::Values(PagesCase{1, 1, 1}, PagesCase{72, 1, 36}, PagesCase{73, 2, 1},
                                           PagesCase{1'024, 15, 16}));

TEST_F(LapReportTest, TheSecondPageOfSeventyThreeLapsHoldsLapSeventyThreeAlone) {
    const std::vector<std::string> pages = Pages(Print(MakeRecord(73)));
    ASSERT_EQ(pages.size(), 2u);
    const std::vector<std::string> lines = Lines(pages[1]);
    ASSERT_EQ(lines.size(), kHeaderLines + 1);
    EXPECT_EQ(lines.back(), LapLine("73", "00:01:00.57"));
    // Every page repeats the header of the whole record.
    EXPECT_EQ(Lines(pages[0])[3], Lines(pages[1])[3]);
}

TEST_F(LapReportTest, ARecordWithoutLapsPrintsNothing) {
    LapRecord record = MakeRecord(0);
    record.lapMoment = 5 * kSecond;
    EXPECT_EQ(Print(record), "");
}

TEST_F(LapReportTest, LongLapsFullHoursGroupedLapNumbersAndFourDigits) {
    // 1,024 laps at Medium: lap 1,000 lasts 123 h 4 min 5.6789 s.
    LapRecord record;
    record.fractionDigits = 4;
    const TimeValue longLap = (123 * 3'600 + 4 * 60 + 5) * kSecond + 6'789'123'456ULL;
    for (uint16_t n = 1; n <= 1'024; ++n) {
        record.table[n] = record.table[n - 1u] + (n == 1'000 ? longLap : 2 * kSecond);
    }
    record.counter = 1'025;
    record.lapMoment = record.table[1'024];
    record.SetStart("31 DEC 1999", "23:59:59.9999");
    const std::vector<std::string> pages = Pages(Print(record));
    ASSERT_EQ(pages.size(), 15u);
    const std::vector<std::string> header = Lines(pages[0]);
    EXPECT_EQ(header[4], "     Start Time:      23:59:59.9999 ");
    // Elapsed: 123 h 4 min 5.6789 s + 1,023 x 2 s = 123:38:11.6789;
    // average: that / 1,024, truncated.
    const TimeValue elapsed = longLap + 1'023 * 2 * kSecond;
    EXPECT_EQ(record.Average(), elapsed / 1'024);
    EXPECT_EQ(header[5], "   Elapsed Time:     123:38:11.6789       Avg. Lap Time:      00:07:14.6598   ");
    // Page 14 holds laps 937 to 1,008: lap 1,000 is on line 63 - 36 = 28
    // (0-based 27) of the right column.
    const std::vector<std::string> page14 = Lines(pages[13]);
    const size_t line = kHeaderLines + 27 + 27 / 3;
    EXPECT_EQ(page14.at(line), LapLine("964", "00:00:02.0000", "1,000", "123:04:05.6789"));
    EXPECT_EQ(Lines(pages[14]).at(kHeaderLines + 7 + 2), LapLine("1,016", "00:00:02.0000"));
}

TEST_F(LapReportTest, ThePagePauseComesBetweenPagesOnly) {
    printer.Configure(print_test::kPrnPath, true);
    // Continue once the pause box is up; a second pause would wait forever.
    m.Wait(Seconds(600)).Key(0x2E63);  // c
    m.Wait(print_test::kJobTime).Call([] {});
    bool printed = false;
    ASSERT_TRUE(Run([&] { printed = records::PrintLapReport(printer, MakeRecord(73), separators); }));
    EXPECT_TRUE(printed);
    EXPECT_EQ(services.beeps, 1);
    EXPECT_EQ(Pages(Printed()).size(), 2u);
}

TEST_F(LapReportTest, EscapeStopsThePrint) {
    m.Wait(pc::sim::Ms(300)).Key(pc::keys::kEsc);
    m.Wait(print_test::kJobTime).Call([] {});
    bool printed = true;
    ASSERT_TRUE(Run([&] { printed = records::PrintLapReport(printer, MakeRecord(40), separators); }));
    EXPECT_FALSE(printed);
    const std::string whole = ReadGolden();
    EXPECT_GT(Printed().size(), 0u);
    EXPECT_LT(Printed().size(), whole.size());
    EXPECT_EQ(Printed(), whole.substr(0, Printed().size()));
}

}  // namespace
