// The split report byte for byte (a golden page), its pages of 66 segments,
// the 8-bit counts beside the full total, and Prt File of the split file:
// each record printed with its own clock start, the names on the progress
// box and the partial-record message.
#include <gtest/gtest.h>

#include "GoldenFile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/FakeShell.h"
#include "print/PrintFixture.h"
#include "screen/Dialogs.h"
#include "screen/FieldEditor.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "records/SplitRecord.h"
#include "records/SplitReport.h"
#include "timers/SplitTimer.h"

namespace {

using core::TimeValue;
using pc::sim::Ms;
using pc::sim::Seconds;
using records::SplitRecord;

constexpr TimeValue kSecond = 10'000'000'000ULL;
constexpr const char* kSplitPath = "C:\\HX16\\HX16.SWH";

template <size_t N>
void SetText(std::array<char, N>& field, std::string_view text) {
    field.fill(' ');
    std::copy(text.begin(), text.end(), field.begin());
}

// A record of the given segment lengths (seconds) from a start 1 s after
// the clock start 20:00:00; counts for its Event No. 2 segments.
SplitRecord MakeRecord(const std::vector<TimeValue>& lengths, const std::vector<uint32_t>& counts = {}) {
    SplitRecord record;
    record.clockStartHours = 20;
    record.clockStartDay = 2'449'903;
    record.switchTable[0] = kSecond;
    for (size_t k = 0; k < lengths.size(); ++k) {
        record.switchTable[k + 1] = record.switchTable[k] + lengths[k];
        (k % 2 == 0 ? record.event1Time : record.event2Time) += lengths[k];
    }
    record.nextEntryIndex = static_cast<uint16_t>(lengths.size() + 1);
    for (size_t j = 0; j < counts.size(); ++j) {
        record.countTable[j] = static_cast<uint8_t>(counts[j]);
        record.totalCount += counts[j];
    }
    SetText(record.startDate, "04 JUL 1995");
    SetText(record.startTime, "20:00:01.00");
    SetText(record.stopDate, "04 JUL 1995");
    return record;
}

// The lines of a printout without their CR LF (LF alone ends the header's
// empty lines).
std::vector<std::string> Lines(const std::string& printed) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : printed) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    lines.push_back(line);
    return lines;
}

class SplitReportTest : public print_test::PrintFixture {
protected:
    std::string Print(const SplitRecord& record) {
        const size_t before = Printed().size();
        m.Wait(print_test::kJobTime).Call([] {});
        bool printed = false;
        EXPECT_TRUE(Run([&] { printed = records::PrintSplitReport(printer, record, separators); }));
        EXPECT_TRUE(printed);
        return Printed().substr(before);
    }
    core::Separators separators;
};

// A broadcast of five segments, the halt in Event No. 1: counts 3 and 300
// (44 in its row), the total 303, the last line with its left half only.
TEST_F(SplitReportTest, ABroadcastPrintsTheGoldenPage) {
    SplitRecord record = MakeRecord(
        {754 * kSecond + kSecond / 4, 150 * kSecond, 3'601 * kSecond, 125 * kSecond + kSecond / 100, 37'000 * kSecond},
        {3, 300});
    SetText(record.stopTime, "07:45:01.26");
    SetText(record.totalTime, "11:45:00.26");
    record.source.Set("Network");
    record.callLetters.Set("WXYZ");
    record.frequency.Set("101.5 MHz");
    record.city.Set("Springfield");
    record.state.Set("IL");
    record.event1Description.Set("Evening news");
    record.event2Description.Set("Commercials");
    const std::string printed = Print(record);
    HX_EXPECT_GOLDEN(printed, "split_report.txt");

    const std::vector<std::string> lines = Lines(printed);
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[2], std::string(32, ' ') + "SWITCH TIMER" + std::string(18, ' ') + "Page  1 of  1");
    EXPECT_EQ(lines[12], "  Total Time:     11:29:15.25             Total Time:     00:04:35.01");
    // Segment 1 at 20:00:01 for 754.25 s, segment 2 after it with count 3.
    EXPECT_EQ(lines[16], "  20:00:01.00     00:12:34.25             20:12:35.25     00:02:30.00        3 ");
    EXPECT_EQ(lines[17].substr(75), " 44 ");
    EXPECT_EQ(lines[18], "  21:17:11.26     10:16:40.00" + std::string(50, ' '));
    EXPECT_EQ(lines[19], "");
    EXPECT_EQ(lines[20], std::string(50, ' ') + "Total Count Equals:" + std::string(2, ' ') + "    303");
    EXPECT_EQ(lines[21], "\f");
}

struct PageCase {
    uint16_t segments;
    int formFeeds;
    const char* lastPage;
    bool lastLineHasRight;
};

TEST_F(SplitReportTest, SixtySixSegmentsAPage) {
    for (const PageCase c : {PageCase{66, 1, "Page  1 of  1", true}, PageCase{67, 2, "Page  2 of  2", false},
                             PageCase{1, 1, "Page  1 of  1", false}, PageCase{132, 2, "Page  2 of  2", true}}) {
        SCOPED_TRACE(c.segments);
        const SplitRecord record = MakeRecord(std::vector<TimeValue>(c.segments, 60 * kSecond));
        const std::string printed = Print(record);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), c.formFeeds);
        EXPECT_NE(printed.find(c.lastPage), std::string::npos);
        // The last segment line, then an empty line and the total.
        const std::vector<std::string> lines = Lines(printed);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[lines.size() - 1], "\f");
        EXPECT_EQ(lines[lines.size() - 2].substr(50, 19), "Total Count Equals:");
        EXPECT_EQ(lines[lines.size() - 2].substr(71), "      0");
        EXPECT_EQ(lines[lines.size() - 3], "");
        const std::string& last = lines[lines.size() - 4];
        ASSERT_EQ(last.size(), 79u);
        EXPECT_EQ(last.substr(42, 1) != " ", c.lastLineHasRight) << last;
        if (c.segments == 67) {
            // The second page holds segment 67 alone.
            const size_t page2 = printed.find("Page  2 of  2");
            const std::vector<std::string> second = Lines(printed.substr(page2));
            EXPECT_EQ(second[14].substr(2, 11), "21:06:01.00");
            EXPECT_EQ(second[15], "");
        }
    }
}

TEST_F(SplitReportTest, ARecordWithoutASegmentPrintsNothing) { EXPECT_EQ(Print(SplitRecord{}), ""); }

// Prt File through F8's entry: the file's records print with their own
// clock starts, the file goes, the names are the split file's.
class SplitFileTest : public print_test::PrintFixture {
protected:
    void Put(const std::string& bytes) { m.FileSystem().PutFile(kSplitPath, bytes); }
    static std::string Bytes(const SplitRecord& record) {
        const records::SplitRecordBytes bytes = records::SerializeSplitRecord(record);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void PrintFile() {
        m.Wait(print_test::kJobTime).Call([] {});
        EXPECT_TRUE(Run([&] { timers::PrintSplitFile(context); }));
    }

    screen::FieldEditor editor{input};
    timebase::RtcClock clock;
    dates::DateRecord currentDate;
    timebase::TimeBase tb{m};
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    core::Separators separators;
    core::TimeTemplates templates;
    testing_support::FakeShell shell;
    context::ScreenContext context{m,   input,   editor,     clock,     currentDate,          tb,   calibration,
                                   dos, printer, separators, templates, {"", "", kSplitPath}, shell};
};

TEST_F(SplitFileTest, EachRecordPrintsTheTimesOfDayOfItsOwnRun) {
    // Today's run at 20:00:00, and one of another day that began at
    // 23:59:50 and ran past midnight.
    const SplitRecord today = MakeRecord({60 * kSecond, 30 * kSecond}, {2});
    SplitRecord other = MakeRecord({4 * kSecond, 20 * kSecond, 5 * kSecond}, {7});
    other.clockStartHours = 23;
    other.clockStartMinutes = 59;
    other.clockStartSeconds = 50;
    other.clockStartDay = 2'449'000;
    SetText(other.startDate, "01 JAN 1993");
    Put(Bytes(today) + Bytes(other));
    std::string boxName;
    m.Wait(Ms(50)).Call(
        [&] { boxName = Cells(print::Printer::kProgressTop + 4, print::Printer::kProgressLeft + 14, 8); });
    PrintFile();
    EXPECT_EQ(boxName, "HX16.SWH");
    EXPECT_FALSE(m.FileSystem().Exists(kSplitPath));

    const std::string& printed = Printed();
    const size_t second = printed.find("\r\n\n", printed.find('\f'));
    ASSERT_NE(second, std::string::npos);
    const std::vector<std::string> a = Lines(printed.substr(0, second));
    const std::vector<std::string> b = Lines(printed.substr(second));
    EXPECT_EQ(a[16].substr(2, 11), "20:00:01.00");
    EXPECT_EQ(a[16].substr(42, 11), "20:01:01.00");
    EXPECT_EQ(b[4].substr(14, 11), "01 JAN 1993");
    EXPECT_EQ(b[16].substr(2, 11), "23:59:51.00");
    EXPECT_EQ(b[16].substr(42, 11), "23:59:55.00");
    EXPECT_EQ(b[17].substr(2, 11), "00:00:15.00");
}

TEST_F(SplitFileTest, APartialRecordIsToldWithTheSplitFilesName) {
    const SplitRecord whole = MakeRecord({60 * kSecond});
    const std::string file = Bytes(whole) + Bytes(whole).substr(0, 100);
    Put(file);
    std::string title;
    m.Wait(Seconds(600)).Call([&] { title = Cells(screen::kDialogTop + 2, screen::kDialogLeft + 1, 34); });
    m.Type("c");
    PrintFile();
    EXPECT_NE(title.find("HX16.SWH Not Deleted"), std::string::npos) << title;
    EXPECT_EQ(m.FileSystem().FileBytes(kSplitPath), file);
    EXPECT_NE(Printed().find("SWITCH TIMER"), std::string::npos);
}

}  // namespace
