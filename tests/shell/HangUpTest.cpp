// The terminal goes away during a lap run: its journal keeps the run as it
// stood and the next start offers to continue it; only a run that could
// keep no journal is appended to the lap file on the way out, once, and the
// next start says so once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "dates/DateArithmetic.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "shell/App.h"
#include "timebase/CalibrationFile.h"
#include "records/LapRecord.h"
#include "timers/RunJournal.h"

namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
namespace keys = pc::keys;

constexpr const char* kProgram = "C:\\HX16\\hx16";
constexpr const char* kCal = "C:\\HX16\\HX16.CAL";
constexpr const char* kLap = "C:\\HX16\\HX16.LAP";
constexpr const char* kNote = "C:\\HX16\\HX16.SAV";
constexpr const char* kJournal = "C:\\HX16\\HX16.J01";
constexpr const char* kRun = "C:\\HX16\\HX16.R01";
using test_keys::kKeyLowerC;
using test_keys::kKeyLowerF;
using test_keys::kKeyLowerL;
using test_keys::kKeyLowerS;
using test_keys::kKeyLowerD;

// Where the saved box's first line starts on the screen.
constexpr int kBoxTextRow = 10, kBoxTextColumn = 11;

std::string Bytes(const records::LapRecordBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class HangUpTest : public ::testing::Test {
protected:
    HangUpTest() {
        first.FileSystem().PutFile(kProgram, std::string(10'000, 'x'));
        timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
        calibration.SetLevel(timebase::Precision::Low, {1'280'000, 78'125'000, dates::JulianDayOf(1, 7, 1995)});
        const auto cal = calibration.Serialize();
        first.FileSystem().PutFile(kCal, std::string(cal.begin(), cal.end()));
        first.SetRtc(2026, 12, 23, 14, 2, 58);
    }

    // The script up to a lap run counting on the Lap Timer at Low: the
    // start at about t = 4 s, `laps` laps a second apart.
    void StartLapRun(int laps) {
        first.Wait(Seconds(2));
        for (int i = 0; i < 4; ++i) first.Wait(Ms(100)).Key(keys::kDown);
        first.Wait(Ms(300)).Key(keys::kEnter);  // Low
        first.Wait(Ms(300)).Key(kKeyLowerS);    // skip the synchronization
        first.Wait(Ms(300)).Type("Heat 3").Key(keys::kEnter);
        first.Wait(Seconds(1)).Key(kKeyLowerS);  // start
        for (int i = 0; i < laps; ++i) first.Wait(Seconds(1)).Key(kKeyLowerL);
    }

    // Runs a program on the machine until it ends; its exit code.
    static std::optional<int> RunProgram(SimMachine& machine) {
        shell::App app(machine);
        int code = -1;
        if (!machine.RunUntilScriptEnd([&] { code = app.Run(std::vector<std::string>{}); })) return std::nullopt;
        return code;
    }

    // The program hung up at the end of the script so far.
    void HangUpNow() {
        first.Wait(Ms(500)).HangUp();
        ASSERT_EQ(RunProgram(first), 0);
    }

    // The next start on the same files: what the saved box's two lines
    // say after 3 s (blanks when there is none), then C.
    std::string NextStartBox(SimMachine& next) {
        next.StartAfter(first, Seconds(5));
        std::string shown;
        next.Wait(Seconds(3)).Call([&] {
            shown = next.Text(kBoxTextRow, kBoxTextColumn, 57);
            secondLine = next.Text(kBoxTextRow + 1, kBoxTextColumn, 25);
        });
        next.Key(kKeyLowerC).Wait(Seconds(1)).Call([] {});
        EXPECT_FALSE(RunProgram(next).has_value());
        return shown;
    }

    std::string LapFile() { return first.FileSystem().FileBytes(kLap); }

    SimMachine first;
    std::string secondLine;
};

TEST_F(HangUpTest, AHangUpAfterFiveLapsKeepsTheRunAndTheNextStartContinuesIt) {
    records::LapRecord earlier;
    earlier.counter = 2;
    earlier.table[1] = earlier.lapMoment = 610'000'000'000ULL;
    const std::string before = Bytes(records::SerializeLapRecord(earlier));
    first.FileSystem().PutFile(kLap, before);
    StartLapRun(5);
    first.Wait(Ms(700));  // the sixth lap runs 0.7 s
    HangUpNow();

    EXPECT_EQ(LapFile(), before);
    EXPECT_FALSE(first.FileSystem().Exists(kNote));
    const timers::DecodedRunJournal journal = timers::DecodeRunJournal(first.FileSystem().FileBytes(kRun));
    ASSERT_EQ(journal.state, timers::RunJournalState::Found);
    EXPECT_EQ(journal.record.Figure("STOPPED"), 0u);
    ASSERT_EQ(journal.record.record.size(), records::kLapRecordSize);
    const records::LapRecord kept = records::ParseLapRecord(
        std::span<const uint8_t, records::kLapRecordSize>(journal.record.record.data(), records::kLapRecordSize));
    ASSERT_EQ(kept.Laps(), 5);
    for (uint16_t lap = 1; lap <= 5; ++lap) EXPECT_EQ(kept.LapTime(lap), 10'000'000'000ULL) << lap;
    EXPECT_EQ(std::string(kept.eventText.data(), 6), "Heat 3");

    // The next start offers it; Continue goes back to the Lap Timer with
    // its laps, the sixth still running.
    SimMachine second;
    second.StartAfter(first, Seconds(5));
    std::string offer, counting, heading;
    second.Wait(Seconds(3)).Call([&] {
        offer = second.RowText(9);
        counting = second.RowText(10);
    });
    second.Key(kKeyLowerC).Wait(Seconds(2)).Call([&] {
        for (int row = 0; row < 25; ++row) heading += second.RowText(row) + "\n";
    });
    EXPECT_FALSE(RunProgram(second).has_value());
    EXPECT_NE(offer.find("A Lap Timer timing at Low started 23 DEC 2026 14:03:0"), std::string::npos) << offer;
    EXPECT_NE(counting.find("is still counting."), std::string::npos) << counting;
    EXPECT_NE(heading.find("Lap Timer"), std::string::npos) << heading;
    EXPECT_NE(heading.find("Heat 3"), std::string::npos) << heading;
    EXPECT_EQ(LapFile(), before);
}

TEST_F(HangUpTest, ARunRescuedWhileAnotherCopyHoldsTheFileGoesBesideItAndTheNoteSaysWhere) {
    const std::string theirs = Bytes(records::SerializeLapRecord(records::LapRecord{}));
    first.FileSystem().PutFile(kLap, theirs);
    // Another copy prints the lap file all through the hang-up.
    SimMachine other;
    other.FileSystem().ShareDiskWith(first.FileSystem());
    ASSERT_TRUE(other.FileSystem().Open(kLap, 0x90).ok);
    // Room for the record, not for the run's journal: the hang-up files it.
    first.FileSystem().SetFreeSpace(30'000);
    StartLapRun(3);
    HangUpNow();
    EXPECT_EQ(first.FileSystem().FileBytes(kRun), "");

    EXPECT_EQ(LapFile(), theirs);
    const std::string beside = first.FileSystem().FileBytes("C:\\HX16\\HX16.LAP.1");
    ASSERT_EQ(beside.size(), records::kLapRecordSize);
    const records::LapRecord saved = records::ParseLapRecord(std::span<const uint8_t, records::kLapRecordSize>(
        reinterpret_cast<const uint8_t*>(beside.data()), records::kLapRecordSize));
    EXPECT_EQ(saved.Laps(), 3);

    // The note, 60 characters, is wrapped over two rows of the box.
    SimMachine second;
    second.FileSystem().ShareDiskWith(first.FileSystem());
    second.StartAfter(first, Seconds(5));
    std::string rows[3];
    second.Wait(Seconds(3)).Call([&] {
        for (int r = 0; r < 3; ++r) rows[r] = second.Text(kBoxTextRow + r, kBoxTextColumn, 58);
    });
    second.Key(kKeyLowerC).Wait(Seconds(1)).Call([] {});
    EXPECT_FALSE(RunProgram(second).has_value());
    EXPECT_EQ(rows[0], "The lap timing of 23 DEC 2026 14:03 was saved to          ");
    EXPECT_EQ(rows[1], "HX16.LAP.1 when the terminal hung up (SIGHUP).            ");
    EXPECT_EQ(rows[2], "                                                          ");
}

TEST_F(HangUpTest, ARunRescuedIntoAFileEndingInPartOfARecordGoesAfterTheWholeOnesAndTheNoteNamesTheBytesFile) {
    records::LapRecord earlier;
    earlier.counter = 2;
    earlier.table[1] = earlier.lapMoment = 610'000'000'000ULL;
    const std::string whole = Bytes(records::SerializeLapRecord(earlier)), cut = whole.substr(0, 100);
    first.FileSystem().PutFile(kLap, whole + cut);
    // Room for the record, not for the run's journal: the hang-up files it.
    first.FileSystem().SetFreeSpace(30'000);
    StartLapRun(3);
    HangUpNow();

    const std::string file = LapFile();
    ASSERT_EQ(file.size(), 2 * records::kLapRecordSize);
    EXPECT_EQ(file.substr(0, records::kLapRecordSize), whole);
    EXPECT_EQ(records::ParseLapRecord(
                  std::span<const uint8_t, records::kLapRecordSize>(
                      reinterpret_cast<const uint8_t*>(file.data()) + records::kLapRecordSize, records::kLapRecordSize))
                  .Laps(),
              3);
    EXPECT_EQ(first.FileSystem().FileBytes("C:\\HX16\\HX16.LAP.P1"), cut);

    // The next start: the run's box, then the moved bytes' box.
    SimMachine second;
    second.StartAfter(first, Seconds(5));
    std::string saved, moved[3];
    second.Wait(Seconds(3)).Call([&] { saved = second.Text(kBoxTextRow, kBoxTextColumn, 57); });
    second.Key(kKeyLowerC).Wait(Seconds(1)).Call([&] {
        for (int r = 0; r < 3; ++r) moved[r] = second.Text(kBoxTextRow + r, kBoxTextColumn, 58);
    });
    second.Key(kKeyLowerC).Wait(Seconds(1)).Call([] {});
    EXPECT_FALSE(RunProgram(second).has_value());
    EXPECT_EQ(saved, "The lap timing of 23 DEC 2026 14:03 was saved to HX16.LAP");
    EXPECT_EQ(moved[0], "The last 100 bytes of HX16.LAP were not a whole record;   ");
    EXPECT_EQ(moved[1], "they were moved to HX16.LAP.P1                            ");
    EXPECT_EQ(moved[2], "when the terminal closed.                                 ");
}

// Every wording a note can take, at its longest, is shown in full within
// the box; a note file that holds anything else is refused with a box.
struct NoteCase {
    const char* name;
    const char* note;                // the bytes of HX16.SAV
    std::vector<std::string> shown;  // the box's rows from its first text row
};

class SavedNotes : public HangUpTest, public testing::WithParamInterface<NoteCase> {};

TEST_P(SavedNotes, AreShownWhollyInsideTheBoxOrRefusedAsDamaged) {
    first.FileSystem().PutFile(kNote, GetParam().note);
    SimMachine next;
    next.StartAfter(first, Seconds(1));
    std::vector<std::string> rows;
    std::string rightFrame;
    next.Wait(Seconds(3)).Call([&] {
        for (int r = 0; r < 4; ++r) {
            std::string row = next.Text(kBoxTextRow - 1 + r, kBoxTextColumn, 58);
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        rightFrame = next.Text(kBoxTextRow, 70, 1);
    });
    next.Key(kKeyLowerC).Wait(Seconds(1)).Call([] {});
    EXPECT_FALSE(RunProgram(next).has_value());
    std::vector<std::string> expected = GetParam().shown;
    while (expected.size() < rows.size()) expected.emplace_back();
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(rightFrame, "\u2502");  // no text ran over the frame
    EXPECT_FALSE(next.FileSystem().Exists(kNote));
}

INSTANTIATE_TEST_SUITE_P(
    Wordings, SavedNotes,
    ::testing::Values(
        NoteCase{"LapTiming",
                 "The lap timing of 31 DEC 2026 23:59 was saved to HX16.LAP\r\n",
                 {"", "The lap timing of 31 DEC 2026 23:59 was saved to HX16.LAP", "when the terminal closed."}},
        NoteCase{"SplitTimingIsWrapped",
                 "The split timing of 25 DEC 2026 23:20 was saved to HX16.SWH\r\n",
                 {"", "The split timing of 25 DEC 2026 23:20 was saved to", "HX16.SWH", "when the terminal closed."}},
        NoteCase{"SplitTimingBesideTheFile",
                 "The split timing of 25 DEC 2026 23:20 was saved to HX16.SWH.9\r\n",
                 {"", "The split timing of 25 DEC 2026 23:20 was saved to", "HX16.SWH.9", "when the terminal closed."}},
        NoteCase{"SignalNamed",
                 "The lap timing of 31 DEC 2026 23:59 was saved to HX16.LAP when SIGTERM ended the program.\r\n",
                 {"", "The lap timing of 31 DEC 2026 23:59 was saved to HX16.LAP", "when SIGTERM ended the program."}},
        NoteCase{"NotText",
                 "The lap \x01\x02\xFF\xFE timing\r\n",
                 {"", "HX16.SAV is damaged: it holds bytes that are not a note",
                  "of this program. It is not shown, and is removed."}}),
    test_names::ByName{});

// Nothing is filed, and no box comes, when there is nothing to keep: no
// lap yet, or the run already filed (File), or left behind by Do Again.
struct NothingCase {
    const char* name;
    int laps;
    std::vector<uint16_t> afterStop;  // keys after S stopped the run; none: still running
    bool stop;
    size_t records;  // in the lap file afterwards
};

class HangUpKeepsNothing : public HangUpTest, public testing::WithParamInterface<NothingCase> {};

TEST_P(HangUpKeepsNothing, AppendsNothingMoreAndShowsNoBox) {
    const NothingCase& c = GetParam();
    StartLapRun(c.laps);
    if (c.stop) first.Wait(Ms(500)).Key(kKeyLowerS);
    for (const uint16_t key : c.afterStop) first.Wait(Ms(500)).Key(key);
    HangUpNow();
    EXPECT_EQ(LapFile().size(), c.records * records::kLapRecordSize);
    SimMachine next;
    EXPECT_EQ(NextStartBox(next).find("was saved"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Runs, HangUpKeepsNothing,
                         testing::Values(NothingCase{"NoLapWhileRunning", 0, {}, false, 0},
                                         NothingCase{"NoLapStopped", 0, {}, true, 0},
                                         NothingCase{"FiledBeforeTheHangUp", 3, {kKeyLowerF}, true, 1},
                                         NothingCase{"LeftForDoAgain", 3, {kKeyLowerD}, true, 0}),
                         test_names::ByName{});

TEST_F(HangUpTest, AStoppedRunNotFiledIsKeptAtItsResults) {
    StartLapRun(2);
    first.Wait(Ms(500)).Key(kKeyLowerS);
    HangUpNow();
    EXPECT_FALSE(first.FileSystem().Exists(kLap));
    const timers::DecodedRunJournal journal = timers::DecodeRunJournal(first.FileSystem().FileBytes(kRun));
    ASSERT_EQ(journal.state, timers::RunJournalState::Found);
    EXPECT_EQ(journal.record.Figure("STOPPED"), 1u);
    EXPECT_EQ(journal.record.Figure("FILED"), 0u);
}

TEST_F(HangUpTest, AFullDiskAtTheHangUpLeavesTheFilesAsTheyWere) {
    records::LapRecord earlier;
    earlier.counter = 2;
    earlier.table[1] = earlier.lapMoment = 610'000'000'000ULL;
    const std::string before = Bytes(records::SerializeLapRecord(earlier));
    first.FileSystem().PutFile(kLap, before);
    StartLapRun(5);
    first.Call([&] { first.FileSystem().DiskFull(); });
    HangUpNow();
    EXPECT_EQ(LapFile(), before);
    EXPECT_FALSE(first.FileSystem().Exists(kNote));
    EXPECT_EQ(first.FileSystem().OpenHandles(), 0);
}

// ---- A calibration counting when the terminal went away ----

class CalibrationHangUpTest : public HangUpTest {
protected:
    // A Low calibration from the main screen, counting from 14:03:00 (the second in which
    // it began), hung up 100 s later.
    void HangUpCalibration() {
        first.Wait(Seconds(2)).Key(keys::kDown);
        first.Wait(Ms(100)).Key(keys::kEnter);  // Low
        first.Wait(Ms(300)).Key(kKeyLowerS);    // skip the synchronization
        first.Wait(Seconds(100));
        HangUpNow();
        ASSERT_TRUE(first.FileSystem().Exists(kJournal));
    }
    // The box's two lines 3 s into the next start.
    void BoxAfterStart(SimMachine& next, std::string& line1, std::string& line2) {
        next.Wait(Seconds(3)).Call([&] {
            line1 = next.Text(kBoxTextRow, 11, 60);
            line2 = next.Text(kBoxTextRow + 1, 11, 50);
        });
    }
    static std::string Trim(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }
};

TEST_F(CalibrationHangUpTest, TheNextStartOffersToContinueAndGoesBackToTheProgressScreen) {
    HangUpCalibration();
    SimMachine next;
    next.StartAfter(first, Seconds(30));
    std::string line1, line2, title, startTime, item;
    BoxAfterStart(next, line1, line2);
    next.Key(kKeyLowerC);
    next.Wait(Seconds(3)).Call([&] {
        title = next.Text(4, 37, 25);
        startTime = next.Text(7, 55, 8);
        item = next.Text(6, 3, 14);
    });
    ASSERT_FALSE(RunProgram(next).has_value());
    EXPECT_EQ(Trim(line1), "A Low Precision Calibration started 23 DEC 2026 14:03:00");
    EXPECT_EQ(Trim(line2), "is still counting.");
    EXPECT_EQ(title, "Low Precision Calibration");
    EXPECT_EQ(startTime, "14:03:00");
    EXPECT_EQ(item, "► Calibrate  ◄");
    // Still counting: the journal stays until the user ends it.
    EXPECT_TRUE(next.FileSystem().Exists(kJournal));
}

// A journal that cannot be continued, or that the user discards, is gone
// after the box, and the program is on its main screen.
struct RefusedCase {
    const char* name;
    std::function<void(SimMachine&)> change;  // to the next start's machine
    uint16_t answer;                          // the key for the box
    const char* line2;
};

class JournalRefused : public CalibrationHangUpTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(JournalRefused, RemovesTheJournal) {
    const RefusedCase& c = GetParam();
    HangUpCalibration();
    SimMachine next;
    next.StartAfter(first, Seconds(30));
    if (c.change) c.change(next);
    std::string line1, line2;
    BoxAfterStart(next, line1, line2);
    next.Key(c.answer).Wait(Seconds(2)).Call([] {});
    ASSERT_FALSE(RunProgram(next).has_value());
    EXPECT_EQ(Trim(line2), c.line2);
    EXPECT_FALSE(next.FileSystem().Exists(kJournal));
    EXPECT_EQ(next.Text(4, 24, 52).find("Precision Calibration"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, JournalRefused,
    testing::Values(
        RefusedCase{"Discarded", nullptr, kKeyLowerD, "is still counting."},
        RefusedCase{"AnotherBoot", [](SimMachine& m) { m.SetBootId("0b6e2f4d-1111-4c3a-8d2e-5a7f9c1e3b20"); }, 0x1C0D,
                    "cannot be continued: the computer was restarted."},
        RefusedCase{"SleptSince", [](SimMachine& m) { m.SetSleptSinceBoot(Seconds(600)); }, 0x1C0D,
                    "cannot be continued: the computer slept since."},
        RefusedCase{"NotAJournal",
                    [](SimMachine& m) { m.FileSystem().PutFile(kJournal, "HX16 CALIBRATION JOURNAL 1\r\nLEVEL"); },
                    0x1C0D, "its journal HX16.J01 is damaged."}),
    test_names::ByName{});

}  // namespace
