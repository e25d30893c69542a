// A Split Timer run that outlives its program: killed at a point, started
// again after a gap on the same files and boot, continued and halted, it
// shows every figure an uninterrupted run shows and files the same record,
// to the tick. Discarded, it leaves nothing; on another boot its segments
// up to the last change are filed, as at a hang-up.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "ContextStack.h"
#include "ContinuedProgram.h"
#include "TestKeys.h"
#include "calibration/FakeShell.h"
#include "context/ScreenContext.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "records/SplitRecord.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timers/RunJournal.h"
#include "timers/SplitTimer.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
using timebase::Precision;
using records::SplitRecord;
namespace keys = pc::keys;

constexpr core::TimeValue kTick = 78'125'000;  // exactly 1/128 s

// The running clock a key at t sees: the Low ticks at or before t since the
// clock start at the RTC second boundary at t = 0.
core::TimeValue At(Nanos t) {
    return static_cast<core::TimeValue>(((static_cast<__int128>(t) + 1) * 128 - 1) / 1'000'000'000) * kTick;
}

using continued::kRunBase;
using continued::kRunPath;
constexpr char kSplitPath[] = "C:\\HX16\\HX16.SWH";
using continued::kNotePath;
using test_keys::kKeyC;
using test_keys::kKeyF;
using test_keys::kKeyH;
using test_keys::kKeyLowerC;
using test_keys::kKeyLowerD;
using test_keys::kKeyLowerS;
using test_keys::kKeyS;

// One program's Split Timer on a machine, with the split file, the saved
// note and the run journal.
struct Program : continued::ProgramBase {
    explicit Program(SimMachine& machine) : ProgramBase(machine) {}
    context::ScreenContext context =
        MakeContext(calibration, context::DataPaths{"C:\\HX16\\HX16.CAL", "", kSplitPath, kNotePath, "", kRunBase});
    timers::SplitTimer split{context};
};

using continued::Key;

// S at 1.25 s; a switch to Event No. 2 at 10.5 s with two counts; Event No.
// 1 again from 20.7 s, Event No. 2 from 33.3333 s with a count, Event No. 1
// from 61.0001 s; then 20 switches from 62 s and 20 from 85 s, a count
// after every third (some of them in Event No. 1, where they change
// nothing); H at 100.7 s,
// File at 110 s, Escape at 120 s. The work area is read at 80 s and at 119 s.
std::vector<Key> SplitKeys() {
    std::vector<Key> keys = {{Seconds(1) + Ms(250), kKeyS},  {Seconds(10) + Ms(500), kKeyLowerS},
                             {Seconds(12), kKeyC},           {Seconds(13) + Ms(300) + 7, kKeyLowerC},
                             {Seconds(20) + Ms(700), kKeyS}, {Seconds(33) + 333'300'000, kKeyS},
                             {Seconds(35), kKeyC},           {Seconds(61) + 100'000, kKeyS}};
    for (int i = 0; i < 40; ++i) {
        const Nanos at = (i < 20 ? Seconds(62) + i * Ms(700) : Seconds(85) + (i - 20) * Ms(700)) + i * 13'001;
        keys.push_back({at, kKeyS});
        if (i % 3 == 0) keys.push_back({at + Ms(300), kKeyC});
    }
    keys.push_back({Seconds(100) + Ms(700), kKeyH});
    keys.push_back({Seconds(110), kKeyF});
    keys.push_back({Seconds(120), keys::kEsc});
    return keys;
}
constexpr Nanos kWhileRunning = Seconds(80), kResults = Seconds(119);

// The set-up: the synchronization skipped, "KQED" typed as the Source and
// Escape (the clock start is then the RTC second at t = 1 s).
void SplitSetUp(SimMachine& m) { m.Wait(Ms(10)).Key(0x1F73).Wait(Ms(10)).Type("KQED").Wait(Ms(10)).Key(keys::kEsc); }

// Killed at `end`: the script ends, and no more of the program runs (no
// rescue, nothing filed) but the release of its handles.
void KilledAt(SimMachine& first, Nanos end) {
    first.SetBootId("boot-1");
    Program p(first);
    SplitSetUp(first);
    continued::ScriptUntil(first, SplitKeys(), end).Call([] {});  // the program runs until then
    EXPECT_FALSE(first.RunUntilScriptEnd([&] { p.split.Run(); }));
}

SplitRecord ParseRecord(const std::string& bytes, size_t at = 0) {
    return records::ParseSplitRecord(std::span<const uint8_t, records::kSplitRecordSize>(
        reinterpret_cast<const uint8_t*>(bytes.data()) + at, records::kSplitRecordSize));
}

struct SplitKillCase {
    const char* name;
    Nanos kill;
    Nanos gap;
};
void PrintTo(const SplitKillCase& c, std::ostream* out) { *out << c.name; }

class ContinuedSplitTimer : public testing::TestWithParam<SplitKillCase> {};

TEST_P(ContinuedSplitTimer, ShowsEveryFigureAndFilesTheRecordOfAnUninterruptedRun) {
    const SplitKillCase& c = GetParam();
    SimMachine whole;
    whole.SetBootId("boot-1");
    std::vector<std::string> wholeRunning, wholeResults;
    SplitRecord wholeRecord;
    {
        Program p(whole);
        SplitSetUp(whole);
        continued::ScriptFrom(whole, 0, SplitKeys(), p, {{kWhileRunning, &wholeRunning}, {kResults, &wholeResults}});
        whole.RunUntilScriptEnd([&] { p.split.Run(); });
        EXPECT_EQ(p.split.LastRunEnd(), timers::SplitRunEnd::Finished);
        wholeRecord = p.split.Record();
    }
    ASSERT_EQ(wholeResults.size(), 19u);
    ASSERT_EQ(wholeRecord.Segments(), 45);
    ASSERT_EQ(wholeRecord.source.View(), "KQED");
    const std::string wholeFile = whole.FileSystem().FileBytes(kSplitPath);
    ASSERT_EQ(wholeFile.size(), records::kSplitRecordSize);
    EXPECT_FALSE(whole.FileSystem().Exists(kRunPath));

    SimMachine first;
    KilledAt(first, c.kill);
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));

    SimMachine second;
    second.StartAfter(first, c.gap);
    std::vector<std::string> running, results;
    {
        Program p(second);
        const Nanos from = continued::PressContinue(second);
        continued::ScriptFrom(second, from, SplitKeys(), p, {{kWhileRunning, &running}, {kResults, &results}});
        continued::RunContinued(second, p.context, [&](const auto& run) {
            EXPECT_EQ(run->record.kind, timers::RunKind::Split);
            p.split.ContinueRun(*run);
        });
        EXPECT_EQ(results, wholeResults);
        if (c.kill + c.gap < kWhileRunning) {
            EXPECT_EQ(running, wholeRunning);
        }
        EXPECT_EQ(p.split.LastRunEnd(), timers::SplitRunEnd::Finished);
        EXPECT_EQ(p.split.Record(), wholeRecord);
    }
    // Filed once, as by the uninterrupted run; no journal left.
    EXPECT_EQ(second.FileSystem().FileBytes(kSplitPath), wholeFile);
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(Points, ContinuedSplitTimer,
                         testing::Values(SplitKillCase{"BeforeAnySwitch", Seconds(5), Seconds(2) + 1},
                                         SplitKillCase{"InEventNo2WithCounts", Seconds(14), Seconds(3) + 777'777},
                                         SplitKillCase{"InEventNo2AfterItsSwitch", Seconds(33) + Ms(400),
                                                       Seconds(1) + 13},
                                         SplitKillCase{"AfterManySwitches", Seconds(78), Seconds(4) + 5},
                                         SplitKillCase{"AtTheResults", Seconds(105), Seconds(2)},
                                         SplitKillCase{"AfterFile", Seconds(112), Seconds(3)}),
                         test_names::ByName{});

// The journal lives from the start key to the end after the halt, and holds
// the record a hang-up would file at the last change.
TEST(SplitTimerJournal, HoldsTheRecordAsFiledAtTheLastChange) {
    SimMachine m;
    m.SetBootId("boot-1");
    Program p(m);
    std::vector<bool> there;
    std::optional<timers::RunJournalRecord> inEventNo2;
    const auto look = [&] { there.push_back(m.FileSystem().Exists(kRunPath)); };
    SplitSetUp(m);
    m.Wait(Seconds(1) - m.ScriptCursor()).Call(look);  // before S: none
    m.Wait(Ms(250)).Key(kKeyS).Wait(Ms(50)).Call(look);
    m.Wait(Seconds(2)).Key(kKeyS).Wait(Ms(500)).Key(kKeyC).Wait(Ms(100)).Key(kKeyC).Wait(Seconds(3)).Call([&] {
        look();
        const timers::DecodedRunJournal journal = timers::DecodeRunJournal(m.FileSystem().FileBytes(kRunPath));
        if (journal.state == timers::RunJournalState::Found) inEventNo2 = journal.record;
    });
    m.Wait(Ms(100)).Key(kKeyH).Wait(Ms(100)).Call(look);       // the results
    m.Wait(Ms(100)).Key(kKeyLowerD).Wait(Ms(100)).Call(look);  // Do Again: the next set-up
    m.Wait(Ms(10)).Key(keys::kEsc);
    m.Wait(Seconds(1)).Key(kKeyS).Wait(Ms(50)).Call(look);  // the next run
    m.Wait(Ms(100)).Key(keys::kEsc);                        // Escape drops it
    m.RunUntilScriptEnd([&] { p.split.Run(); });
    look();
    EXPECT_EQ(there, (std::vector<bool>{false, true, true, true, false, true, false}));
    EXPECT_EQ(p.split.LastRunEnd(), timers::SplitRunEnd::Discarded);

    ASSERT_TRUE(inEventNo2.has_value());
    EXPECT_EQ(inEventNo2->kind, timers::RunKind::Split);
    EXPECT_EQ(inEventNo2->level, Precision::Low);
    EXPECT_EQ(inEventNo2->Figure("COUNTER"), 3u);
    ASSERT_EQ(inEventNo2->record.size(), records::kSplitRecordSize);
    const SplitRecord r =
        ParseRecord(std::string(reinterpret_cast<const char*>(inEventNo2->record.data()), inEventNo2->record.size()));
    // S at 1.25 s, the switch at 3.3 s, counts at 3.8 s and 3.9 s:
    // Event No. 2 ends at the last count.
    ASSERT_EQ(r.Segments(), 2);
    EXPECT_EQ(r.switchTable[0], At(Seconds(1) + Ms(250)));
    EXPECT_EQ(r.switchTable[1], At(Seconds(3) + Ms(300)));
    EXPECT_EQ(r.switchTable[2], At(Seconds(3) + Ms(900)));
    EXPECT_EQ(r.totalCount, 3u);
    EXPECT_EQ(r.SegmentCount(2), 3);
    EXPECT_EQ(r.event1Time, r.SegmentDuration(1));
    EXPECT_EQ(r.event2Time, r.SegmentDuration(2));
    EXPECT_EQ(std::string(r.stopTime.data(), 11), "12:00:03.89");
    EXPECT_EQ(std::string(r.totalTime.data(), 15), "0:00:02.64     ");
    EXPECT_EQ(r.source.View(), "KQED");
}

// Killed in Event No. 2 (S at 1.25 s, the switch at 10.5 s, counts at 12 s
// and 13.3 s), started again on another boot: the box says why; Discard,
// and Yes to its question, files the segments up to the last change, a
// sound record that Prt File prints, and the journal goes.
TEST(SplitTimerOnAnotherBoot, FilesItsSegmentsUpToTheLastChange) {
    SimMachine first;
    KilledAt(first, Seconds(14));
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));
    SimMachine next;
    next.StartAfter(first, Seconds(5));
    next.SetBootId("boot-2");
    {
        Program p(next);
        bool told = false;
        next.Wait(Ms(100)).Call([&] {
            told = p.m.RowText(9).find("A Split Timer timing at Low started 04 JUL 1995 12:00:01.25") !=
                       std::string::npos &&
                   p.m.RowText(10).find("the computer was restarted") != std::string::npos;
        });
        next.Wait(Ms(50)).Key(keys::kEnter).Wait(Ms(50)).Key(test_keys::kKeyLowerY).Wait(Ms(50)).Key(keys::kEnter);
        next.Wait(Ms(50));
        std::optional<timers::ContinuedRun> run;
        next.RunUntilScriptEnd([&] { run = timers::OfferRunJournal(p.context); });
        EXPECT_FALSE(run.has_value());
        EXPECT_TRUE(told);
    }
    EXPECT_FALSE(next.FileSystem().Exists(kRunPath));
    const std::string file = next.FileSystem().FileBytes(kSplitPath);
    ASSERT_EQ(file.size(), records::kSplitRecordSize);
    ASSERT_TRUE(records::IsSplitRecordBytes(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size())));
    const SplitRecord r = ParseRecord(file);
    ASSERT_EQ(r.Segments(), 2);
    EXPECT_EQ(r.source.View(), "KQED");
    EXPECT_EQ(r.totalCount, 3u);
    EXPECT_EQ(r.SegmentCount(2), 3);
    EXPECT_EQ(r.switchTable[0], At(Seconds(1) + Ms(250)));
    EXPECT_EQ(r.switchTable[1], At(Seconds(10) + Ms(500)));
    EXPECT_EQ(r.switchTable[2], At(Seconds(13) + Ms(300) + 7));
    EXPECT_EQ(r.event1Time, r.SegmentDuration(1));
    EXPECT_EQ(r.event2Time, r.SegmentDuration(2));
    EXPECT_EQ(std::string(r.stopTime.data(), 11), "12:00:13.29");
    EXPECT_EQ(std::string(r.totalTime.data(), 10), "0:00:12.04");

    // Prt File on the next program prints it.
    SimMachine printing;
    printing.StartAfter(next, Seconds(1));
    {
        Program p(printing);
        p.flags.f6Permission = true;               // as on the main screen
        printing.Wait(Seconds(2000)).Call([] {});  // long enough for the job in virtual time
        printing.RunUntilScriptEnd([&] { timers::PrintSplitFile(p.context); });
        const std::string& printed = printing.PrinterDevice().Bytes();
        EXPECT_NE(printed.find("SWITCH TIMER"), std::string::npos);
        EXPECT_NE(printed.find("KQED"), std::string::npos);
        EXPECT_NE(printed.find("12:00:01.25"), std::string::npos);
        EXPECT_NE(printed.find("Total Count Equals:"), std::string::npos);
    }
    EXPECT_FALSE(printing.FileSystem().Exists(kSplitPath));
}

// Killed after File at the results, started on another boot: the record
// is in the split file once, not filed a second time.
TEST(SplitTimerOnAnotherBoot, IsNotFiledAgainOnceItsResultsWereFiled) {
    SimMachine first;
    KilledAt(first, Seconds(112));
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));
    const std::string filed = first.FileSystem().FileBytes(kSplitPath);
    ASSERT_EQ(filed.size(), records::kSplitRecordSize);
    SimMachine next;
    next.StartAfter(first, Seconds(5));
    next.SetBootId("boot-2");
    {
        Program p(next);
        next.Wait(Ms(100)).Key(keys::kEnter).Wait(Ms(50));
        next.RunUntilScriptEnd([&] { EXPECT_FALSE(timers::OfferRunJournal(p.context).has_value()); });
    }
    EXPECT_FALSE(next.FileSystem().Exists(kRunPath));
    EXPECT_EQ(next.FileSystem().FileBytes(kSplitPath), filed);
}

// Discard, and No to filing its segments: the journal goes and nothing is
// filed.
TEST(DiscardedSplitTimer, LeavesNoJournalAndFilesNothing) {
    SimMachine first;
    KilledAt(first, Seconds(14));
    SimMachine second;
    second.StartAfter(first, Seconds(4));
    {
        Program p(second);
        second.Wait(Ms(100)).Key(kKeyLowerD).Wait(Ms(100)).Key(test_keys::kKeyLowerN).Wait(Ms(100));
        std::optional<timers::ContinuedRun> run;
        second.RunUntilScriptEnd([&] { run = timers::OfferRunJournal(p.context); });
        EXPECT_FALSE(run.has_value());
    }
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
    EXPECT_FALSE(second.FileSystem().Exists(kSplitPath));
}

// A hang-up files nothing: the journal keeps the run, the segment running
// too, for the next start.
TEST(HungUpSplitTimer, KeepsItsJournalAndFilesNothing) {
    SimMachine m;
    m.SetBootId("boot-1");
    Program p(m);
    SplitSetUp(m);
    for (const Key& k : SplitKeys()) {
        if (k.at >= Seconds(14)) break;
        m.Wait(k.at - m.ScriptCursor()).Key(k.key);
    }
    m.Wait(Seconds(16) - m.ScriptCursor()).HangUp();
    EXPECT_THROW(m.RunUntilScriptEnd([&] { p.split.Run(); }), pc::TerminalClosed);
    EXPECT_FALSE(m.FileSystem().Exists(kSplitPath));
    EXPECT_FALSE(m.FileSystem().Exists(kNotePath));
    const timers::DecodedRunJournal journal = timers::DecodeRunJournal(m.FileSystem().FileBytes(kRunPath));
    ASSERT_EQ(journal.state, timers::RunJournalState::Found);
    EXPECT_EQ(journal.record.Figure("HALTED"), 0u);
}

}  // namespace
