// The Split Timer on the simulated machine: switch moments exact to the
// tick, the accumulated times, the counter and its 8-bit table, the
// switches left and the 1,024th switch, the stop stamps and the total time,
// the information fields, the finished state's File, Report, Prt File,
// Info and Do Again, the pause bit, and the calibration error.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "calibration/FakeShell.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "records/SplitRecord.h"
#include "records/SplitReport.h"
#include "timers/SplitTimer.h"
#include "timers/TimerScreenFixture.h"

namespace {

using core::TimeValue;
using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
using records::SplitRecord;
using timers::SplitRunEnd;
namespace keys = pc::keys;

constexpr TimeValue kTick = 78'125'000;  // exactly 1/128 s
constexpr uint64_t kRate = 128;
constexpr const char* kSplitPath = "C:\\HX16\\HX16.SWH";

using test_keys::kKeyC;
using test_keys::kKeyH;
using test_keys::kKeyLowerC;
using test_keys::kKeyLowerS;
using test_keys::kKeyS;
using test_keys::kKeyD;
using test_keys::kKeyF;
using test_keys::kKeyI;
using test_keys::kKeyP;
using test_keys::kKeyR;

// Low ticks after the clock start that a key at t sees: the start is the
// RTC second that has just passed as the run begins, the boundary at t = 0.
uint64_t TicksSinceStart(Nanos t) {
    const auto atOrBefore = static_cast<uint64_t>(((static_cast<__int128>(t) + 1) * kRate - 1) / 1'000'000'000) + 1;
    return atOrBefore - 1;
}
TimeValue At(Nanos t) { return TicksSinceStart(t) * kTick; }

class SplitTimerTest : public timer_test::TimerScreenTestOn<timer_test::LateMachine> {
protected:
    SplitTimerTest() : TimerScreenTestOn(context::DataPaths{"", "", kSplitPath, "C:\\HX16\\HX16.SAV", ""}) {
        calibration.SetLevel(Precision::Low, {1'280'000, kTick, 2'449'900});
        printer.Configure("C:\\HX16\\HX16.PRN", false);
        biosKeyboard = m.GetVector(pc::kVecKeyboard);
    }

    // Skip on the synchronization screen, Escape in the Source field: the
    // clock start is then the RTC second at t = 1 s.
    void SkipToStart() {
        m.Wait(Ms(10)).Key(0x1F73).Wait(Ms(10)).Key(keys::kEsc);
        cursor = Ms(20);
    }
    bool Run() {
        return m.RunUntilScriptEnd([&] { timer.Run(); });
    }

    std::string Bar(int row, int column) { return m.RowText(19 + row).substr(static_cast<size_t>(22 + column), 12); }
    // An inactive bar has the grey shadow.
    bool BarActive(int row, int column) {
        return m.Attrs(19 + row + 1)[2 * static_cast<size_t>(22 + column + 1) + 1] == '0';
    }
    std::string SwitchesLeft() { return Work(12, 19, 5); }
    std::string Counter() { return Work(12, 49, 3); }
    std::string Event1Time() { return Work(15, 1, 23); }
    std::string Event2Time() { return Work(15, 29, 23); }

    timers::SplitTimer timer{context};
    pc::InterruptHandler biosKeyboard;
};

// A time on row 15 in an event's columns: hours in six columns (a lone 0
// when none), minutes 11 columns on, seconds 18 on, the fraction 20 on.
std::string TimeRow(TimeValue t) {
    const uint64_t s = t / 10'000'000'000ULL;
    const uint64_t hundredths = t % 10'000'000'000ULL / 100'000'000ULL;
    std::string row(23, ' ');
    char h[8], mm[3], ss[3], f[4];
    std::snprintf(h, sizeof h, "%6llu", static_cast<unsigned long long>(s / 3600));
    std::snprintf(mm, sizeof mm, "%02u", static_cast<unsigned>(s / 60 % 60));
    std::snprintf(ss, sizeof ss, "%02u", static_cast<unsigned>(s % 60));
    std::snprintf(f, sizeof f, ".%02u", static_cast<unsigned>(hundredths));
    row.replace(0, 6, h);
    row.replace(11, 2, mm);
    row.replace(18, 2, ss);
    row.replace(20, 3, f);
    return row;
}

// Each segment runs from one key's moment to the next, to the tick; the
// accumulated times are the sums of their events' segments; the stop
// stamps and the total time come from the halt.
TEST_F(SplitTimerTest, SegmentsRunFromKeyToKeyAndTheStopGivesTheTotalTime) {
    const Nanos tStart = Seconds(1) + Ms(250);
    const std::vector<Nanos> tSwitch = {Seconds(3) + Ms(500), Seconds(5) + Ms(750) + 1, Seconds(9) + 7'812'500};
    const Nanos tHalt = Seconds(70) + Ms(123);

    SkipToStart();
    CallAt(Seconds(1) + Ms(100), [&] {
        EXPECT_EQ(Bar(1, 7), "   Start    ");
        EXPECT_TRUE(BarActive(1, 7));
        EXPECT_FALSE(BarActive(1, 23));
        EXPECT_EQ(SwitchesLeft(), "1,024");
        EXPECT_EQ(Event1Time(), TimeRow(0));
    });
    KeyAt(tStart, kKeyS);
    CallAt(tStart + Ms(50), [&] {
        EXPECT_EQ(Work(3, 14, 11), "04 JUL 1995");
        EXPECT_EQ(Work(4, 14, 5), "12:00");
        EXPECT_EQ(Bar(1, 7), "   Count    ");
        EXPECT_FALSE(BarActive(1, 7));
        EXPECT_TRUE(BarActive(1, 23));
        EXPECT_TRUE(BarActive(1, 39));
        // The system timer and the keyboard stay open beside the RTC; the
        // keyboard is still the BIOS's.
        EXPECT_EQ(m.ReadMasterMask(), 0xF8);
        EXPECT_EQ(m.ReadSlaveMask(), 0xFE);
        EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
        EXPECT_EQ(flags.helpTopic, timers::kSplitTimerHelpTopic);
    });
    KeyAt(tSwitch[0], kKeyLowerS);
    CallAt(tSwitch[0] + Ms(100), [&] {
        EXPECT_EQ(Counter(), "  1");
        EXPECT_TRUE(BarActive(1, 7));
        EXPECT_EQ(SwitchesLeft(), "1,023");
        EXPECT_EQ(Event1Time(), TimeRow(At(tSwitch[0]) - At(tStart)));
        // The running event's time follows the ticks.
        EXPECT_EQ(Event2Time(), TimeRow(At(tSwitch[0] + Ms(100)) - At(tSwitch[0])));
    });
    KeyAt(tSwitch[1], kKeyS);
    CallAt(tSwitch[1] + Ms(10), [&] {
        EXPECT_EQ(Counter(), "   ");
        EXPECT_FALSE(BarActive(1, 7));
    });
    KeyAt(tSwitch[2], kKeyS);
    KeyAt(tHalt, kKeyH);
    CallAt(tHalt + Ms(10), [&] {
        EXPECT_EQ(Bar(1, 7), "  Report    ");
        EXPECT_EQ(Bar(1, 39), "  Prt File  ");
        EXPECT_EQ(Counter(), "   ");
    });
    KeyAt(Seconds(72), keys::kEsc);
    ASSERT_TRUE(Run());

    const SplitRecord& r = timer.Record();
    ASSERT_EQ(r.Segments(), 4);
    EXPECT_EQ(r.switchTable[0], At(tStart));
    for (size_t k = 0; k < tSwitch.size(); ++k) EXPECT_EQ(r.switchTable[k + 1], At(tSwitch[k])) << k;
    EXPECT_EQ(r.switchTable[4], At(tHalt));
    EXPECT_EQ(r.switchTable[5], 0u);
    EXPECT_EQ(r.event1Time, r.SegmentDuration(1) + r.SegmentDuration(3));
    EXPECT_EQ(r.event2Time, r.SegmentDuration(2) + r.SegmentDuration(4));
    EXPECT_EQ(Event1Time(), TimeRow(r.event1Time));
    EXPECT_EQ(Event2Time(), TimeRow(r.event2Time));
    EXPECT_EQ(r.totalCount, 2u);

    // Start 12:00:01.25 (the start moment to the hundredth), halt 70.123 s
    // after the clock start: the total is their difference.
    EXPECT_EQ(std::string(r.startTime.data(), 11), "12:00:01.25");
    EXPECT_EQ(std::string(r.stopDate.data(), 11), "04 JUL 1995");
    EXPECT_EQ(std::string(r.stopTime.data(), 11), "12:01:10.11");
    EXPECT_EQ(std::string(r.totalTime.data(), 15), "0:01:08.86     ");
    EXPECT_EQ(Work(7, 14, 15), "0:01:08.86     ");
    EXPECT_EQ(Work(6, 14, 11), "12:01:10.11");
    EXPECT_EQ(r.clockStartHours, 12u);
    EXPECT_EQ(r.clockStartSeconds, 0u);
    EXPECT_EQ(r.clockStartDay, tb.StartDay());
    EXPECT_EQ(timer.LastRunEnd(), SplitRunEnd::Finished);
    EXPECT_FALSE(tb.RtcTicksRunning());
    EXPECT_EQ(shell.clockLineOffs, 1);
}

// The foreground is late (each idle runs 60 steps of the timeline): the
// start, the switch and the halt are taken long after they were pressed, yet
// each has its key's own moment, and so have the events' times.
TEST_F(SplitTimerTest, KeysTakenLateKeepTheirOwnMoments) {
    const Nanos tStart = Seconds(1) + Ms(250), tSwitch = tStart + Ms(100), tHalt = tSwitch + Ms(150);
    SkipToStart();
    CallAt(tStart - Ms(5), [&] { m.stepsPerIdle = 60; });
    KeyAt(tStart, kKeyS);
    KeyAt(tSwitch, kKeyLowerS);
    KeyAt(tHalt, kKeyH);
    CallAt(tHalt + Ms(900), [&] { m.stepsPerIdle = 1; });
    KeyAt(Seconds(4), keys::kEsc);
    ASSERT_TRUE(Run());
    const SplitRecord& r = timer.Record();
    ASSERT_EQ(r.Segments(), 2);
    EXPECT_EQ(r.switchTable[0], At(tStart));
    EXPECT_EQ(r.switchTable[1], At(tSwitch));
    EXPECT_EQ(r.switchTable[2], At(tHalt));
    EXPECT_EQ(r.event1Time, At(tSwitch) - At(tStart));
    EXPECT_EQ(r.event2Time, At(tHalt) - At(tSwitch));
    EXPECT_EQ(timer.LastRunEnd(), SplitRunEnd::Finished);
}

// The terminal goes away during Event No. 2: the run is filed with that
// segment ended at the hang-up, as H would have ended it.
// This fixture keeps no journal: the hang-up files the run instead, with a
// note that says what ended the program.
TEST_F(SplitTimerTest, AHangUpDuringEventNo2WithoutAJournalFilesTheRunWithThatSegmentEndedThen) {
    const Nanos tStart = Seconds(1) + Ms(250), tSwitch = Seconds(3) + Ms(500), tHangUp = Seconds(6) + Ms(300);
    SkipToStart();
    KeyAt(tStart, kKeyS);
    KeyAt(tSwitch, kKeyLowerS);
    KeyAt(tSwitch + Ms(100), kKeyLowerC);  // a second item
    m.Wait(tHangUp - cursor).HangUp(15);   // SIGTERM
    EXPECT_THROW(Run(), pc::TerminalClosed);

    const std::string file = m.FileSystem().FileBytes(kSplitPath);
    ASSERT_EQ(file.size(), records::kSplitRecordSize);
    const SplitRecord r = records::ParseSplitRecord(std::span<const uint8_t, records::kSplitRecordSize>(
        reinterpret_cast<const uint8_t*>(file.data()), records::kSplitRecordSize));
    ASSERT_EQ(r.Segments(), 2);
    EXPECT_EQ(r.switchTable[1], At(tSwitch));
    EXPECT_EQ(r.switchTable[2], At(tHangUp));
    EXPECT_EQ(r.event2Time, r.SegmentDuration(2));
    EXPECT_EQ(r.totalCount, 2u);
    EXPECT_EQ(m.FileSystem().FileBytes("C:\\HX16\\HX16.SAV"),
              "The split timing of 04 JUL 1995 12:00 was saved to HX16.SWH when SIGTERM ended the program.\r\n");
}

// A run past midnight: the stop stamp is the next day's, the total time
// keeps its hours without leading blanks.
TEST_F(SplitTimerTest, ARunOverADayStopsOnTheNextDate) {
    m.SetIdleQuantum(Seconds(600));
    SkipToStart();
    const Nanos tStart = Seconds(2);
    const Nanos tHalt = tStart + Seconds((25 * 60 + 3) * 60 + 4) + Ms(500);
    KeyAt(tStart, kKeyS);
    KeyAt(tStart + Seconds(3'600), kKeyS);
    KeyAt(tHalt, kKeyH);
    KeyAt(tHalt + Seconds(1), keys::kEsc);
    ASSERT_TRUE(Run());
    const SplitRecord& r = timer.Record();
    EXPECT_EQ(std::string(r.stopDate.data(), 11), "05 JUL 1995");
    EXPECT_EQ(std::string(r.stopTime.data(), 11), "13:03:06.50");
    EXPECT_EQ(std::string(r.totalTime.data(), 15), "25:03:04.50    ");
    EXPECT_EQ(Event1Time(), TimeRow(3'600 * 10'000'000'000ULL));
    EXPECT_EQ(Event2Time(), TimeRow(((24 * 60 + 3) * 60 + 4) * 10'000'000'000ULL + 5'000'000'000ULL));
}

// Keys after S, 10 ms apart, then H: the segments, the counts in the
// table, the total.
struct CountCase {
    const char* name;
    std::string keys;  // s switch, c count, C count, h halt
    uint16_t segments;
    std::vector<uint8_t> counts;
    uint32_t total;
};

class SplitCounts : public SplitTimerTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SplitCounts, CountsBelongToTheirEventNo2Segments) {
    const CountCase& c = GetParam();
    SkipToStart();
    Nanos t = Seconds(2);
    KeyAt(t, kKeyS);
    for (const char key : c.keys) {
        t += Ms(10);
        const uint16_t word = key == 's' ? kKeyS : key == 'c' ? kKeyLowerC : key == 'C' ? kKeyC : kKeyH;
        KeyAt(t, word);
    }
    KeyAt(t + Seconds(1), keys::kEsc);
    ASSERT_TRUE(Run());
    const SplitRecord& r = timer.Record();
    EXPECT_EQ(r.Segments(), c.segments);
    for (size_t j = 0; j < c.counts.size(); ++j) EXPECT_EQ(r.countTable[j], c.counts[j]) << "segment " << 2 * (j + 1);
    EXPECT_EQ(r.countTable[c.counts.size()], 0);
    EXPECT_EQ(r.totalCount, c.total);
}

const std::string k299Counts(299, 'c');

INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitCounts,
    ::testing::Values(CountCase{"HaltAtOnce", "h", 1, {}, 0}, CountCase{"SwitchCountCountSwitch", "scCsh", 3, {3}, 3},
                      CountCase{"HaltInEventNo2StoresItsCount", "scch", 2, {3}, 3},
                      CountCase{"CountInEventNo1ChangesNothing",
                                "ccsc"
                                "sccsh",
                                4,
                                {2, 1},
                                3},
                      CountCase{"ThreeHundredIsStoredModulo256", "s" + k299Counts + "sh", 3, {44}, 300}),
    test_names::ByName{});

TEST_F(SplitTimerTest, CountShowsTheCounterOnlyDuringEventNo2) {
    SkipToStart();
    KeyAt(Seconds(2), kKeyS);
    KeyAt(Seconds(2) + Ms(10), kKeyC);
    CallAt(Seconds(2) + Ms(20), [&] { EXPECT_EQ(Counter(), "   "); });
    KeyAt(Seconds(2) + Ms(30), kKeyS);
    KeyAt(Seconds(2) + Ms(40), kKeyC);
    CallAt(Seconds(2) + Ms(50), [&] { EXPECT_EQ(Counter(), "  2"); });
    KeyAt(Seconds(3), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), SplitRunEnd::Discarded);
    EXPECT_FALSE(tb.RtcTicksRunning());
    EXPECT_EQ(m.ReadMasterMask(), tb.SavedMasterMask());
    // The divider is gone: the plain frame side.
    EXPECT_EQ(static_cast<uint8_t>(m.RowText(19)[22]), 0xBA);
}

TEST_F(SplitTimerTest, TheThousandAndTwentyFourthSwitchStopsTheTimer) {
    SkipToStart();
    KeyAt(Seconds(2), kKeyS);
    Nanos t = Seconds(2);
    for (int i = 0; i < 1'024; ++i) {
        t += Ms(20);
        KeyAt(t, kKeyS);
    }
    // Keys after the stop change nothing.
    KeyAt(t + Ms(20), kKeyS);
    KeyAt(t + Ms(40), kKeyH);
    CallAt(t + Ms(100), [&] {
        EXPECT_EQ(SwitchesLeft(), "    0");
        EXPECT_EQ(Bar(1, 7), "  Report    ");
    });
    KeyAt(t + Ms(200), keys::kEsc);
    ASSERT_TRUE(Run());
    const SplitRecord& r = timer.Record();
    EXPECT_EQ(r.nextEntryIndex, 1'025);
    EXPECT_EQ(timer.SwitchesLeft(), 0);
    EXPECT_EQ(r.switchTable[1'024], At(t));
    EXPECT_EQ(r.totalCount, 512u);
    EXPECT_EQ(r.event1Time + r.event2Time, At(t) - At(Seconds(2)));
    EXPECT_EQ(timer.LastRunEnd(), SplitRunEnd::Finished);
}

TEST_F(SplitTimerTest, TheHandlerClearsThePauseBit) {
    SkipToStart();
    CallAt(Seconds(1) + Ms(500), [&] { m.SetPaused(true); });
    CallAt(Seconds(1) + Ms(520), [&] { EXPECT_FALSE(m.KeyboardPaused()); });
    KeyAt(Seconds(2), keys::kEsc);
    ASSERT_TRUE(Run());
}

// Enter moves on, Up goes back (staying on Source), Escape ends; on the
// Event No. 2 description only Enter ends the entry.
TEST_F(SplitTimerTest, TheInformationFieldsAndTheirEndingKeys) {
    m.Wait(Ms(10)).Key(0x1F73);
    m.Wait(Ms(10)).Call([&] { EXPECT_EQ(flags.helpTopic, screen::kHelpTopicDataEntry); });
    m.Key(keys::kUp);
    m.Type("Network").Key(keys::kEnter);
    m.Type("WXYZ").Key(keys::kEnter);
    m.Key(keys::kUp);
    m.Key(keys::kUp);
    m.Type("!").Key(keys::kDown);  // the cursor is after the text
    m.Key(keys::kDown).Type("101.5").Key(keys::kEnter);
    m.Type("Springfield").Key(keys::kEnter);
    m.Type("IL").Key(keys::kEnter);
    m.Type("Evening news").Key(keys::kEnter);
    m.Type("Ads").Key(keys::kDown);
    m.Type("!").Key(keys::kEnter);
    m.Wait(Ms(10)).Call([&] {
        EXPECT_EQ(Bar(1, 7), "   Start    ");
        EXPECT_EQ(Work(3, 44, 11), "Network!   ");
    });
    m.Wait(Seconds(2)).Key(keys::kEsc);
    ASSERT_TRUE(Run());
    const SplitRecord& r = timer.Record();
    EXPECT_EQ(r.source.View(), "Network!");
    EXPECT_EQ(r.callLetters.View(), "WXYZ");
    EXPECT_EQ(r.frequency.View(), "101.5");
    EXPECT_EQ(r.city.View(), "Springfield");
    EXPECT_EQ(r.state.View(), "IL");
    EXPECT_EQ(r.event1Description.View(), "Evening news");
    EXPECT_EQ(r.event2Description.View(), "Ads!");
}

// File appends the record; Report prints it under " SPLITS"; Prt File
// prints the file and deletes it, leaving its last record held.
TEST_F(SplitTimerTest, FileReportAndPrtFileAfterTheHalt) {
    SkipToStart();
    KeyAt(Seconds(2), kKeyS);
    KeyAt(Seconds(3), kKeyS);
    KeyAt(Seconds(4), kKeyH);
    KeyAt(Seconds(5), kKeyF);
    KeyAt(Seconds(6), kKeyF);
    std::string reportBox, fileBox;
    KeyAt(Seconds(7), kKeyR);
    CallAt(Seconds(7) + Ms(20), [&] {
        reportBox = m.RowText(print::Printer::kProgressTop + 4).substr(print::Printer::kProgressLeft + 14, 8);
    });
    KeyAt(Seconds(300), kKeyP);
    CallAt(Seconds(300) + Ms(20), [&] {
        fileBox = m.RowText(print::Printer::kProgressTop + 4).substr(print::Printer::kProgressLeft + 14, 8);
    });
    KeyAt(Seconds(900), keys::kEsc);
    ASSERT_TRUE(Run());

    const SplitRecord& r = timer.Record();
    EXPECT_EQ(r.Segments(), 2);
    EXPECT_EQ(reportBox, " SPLITS ");
    EXPECT_EQ(fileBox, "HX16.SWH");
    EXPECT_FALSE(m.FileSystem().Exists(kSplitPath));
    // The report, then the file's two copies of the same record.
    const std::string& printed = m.PrinterDevice().Bytes();
    ASSERT_EQ(printed.size() % 3, 0u);
    const size_t one = printed.size() / 3;
    EXPECT_EQ(printed.substr(0, one), printed.substr(one, one));
    EXPECT_EQ(printed.substr(one, one), printed.substr(2 * one));
    EXPECT_NE(printed.find("12:00:02.00"), std::string::npos);
}

TEST_F(SplitTimerTest, InfoEditsTheRecordThatFileStoresAndDoAgainClearsIt) {
    SkipToStart();
    KeyAt(Seconds(2), kKeyS);
    KeyAt(Seconds(3), kKeyH);
    KeyAt(Seconds(4), kKeyI);
    m.Wait(Ms(50)).Type("KQED").Key(keys::kEsc);
    cursor += Ms(50);
    CallAt(Seconds(5), [&] { EXPECT_EQ(Bar(1, 7), "  Report    "); });
    KeyAt(Seconds(5) + Ms(10), kKeyF);
    KeyAt(Seconds(6), kKeyD);
    KeyAt(Seconds(6) + Ms(50), keys::kEsc);  // the Source field
    CallAt(Seconds(7) + Ms(500), [&] {
        EXPECT_EQ(timer.Record().Segments(), 0);
        EXPECT_EQ(timer.Record().source.View(), "");
        EXPECT_EQ(SwitchesLeft(), "1,024");
        EXPECT_EQ(Work(3, 14, 11), "           ");
        EXPECT_EQ(Bar(1, 7), "   Start    ");
    });
    KeyAt(Seconds(8), keys::kEsc);
    ASSERT_TRUE(Run());
    const std::string file = m.FileSystem().FileBytes(kSplitPath);
    ASSERT_EQ(file.size(), records::kSplitRecordSize);
    const SplitRecord filed = records::ParseSplitRecord(std::span<const uint8_t, records::kSplitRecordSize>(
        reinterpret_cast<const uint8_t*>(file.data()), records::kSplitRecordSize));
    EXPECT_EQ(filed.source.View(), "KQED");
    EXPECT_EQ(filed.Segments(), 1);
    EXPECT_EQ(timer.LastRunEnd(), SplitRunEnd::Discarded);
}

TEST_F(SplitTimerTest, WithoutLowCalibrationItReports251AndDoesNotStart) {
    calibration = timebase::CalibrationRecord::Defaults();
    std::string message;
    m.Wait(Ms(100)).Call([&] { message = m.RowText(14).substr(25, 37); });
    m.Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(message, "No Calibration Data for Low Precision");
    EXPECT_EQ(timer.LastRunEnd(), SplitRunEnd::NoCalibration);
    EXPECT_FALSE(tb.RtcTicksRunning());
}

TEST_F(SplitTimerTest, EscapeOnTheSynchronizationScreenReturns) {
    m.Wait(Ms(10)).Key(keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastRunEnd(), SplitRunEnd::Abandoned);
    EXPECT_EQ(m.RowText(1).substr(24, 20), "Computer Chronograph");
}

}  // namespace
