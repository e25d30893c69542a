// An Up, Race, High Precision, Lap, Down or Game Timer run that outlives its program: hung up or killed at a point,
// started again after a gap on the same files and boot, continued and
// finished, it shows every figure an uninterrupted run shows, to the tick.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "ContextStack.h"
#include "ContinuedProgram.h"
#include "calibration/FakeShell.h"
#include "context/ScreenContext.h"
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
#include "datescreens/DateEntry.h"
#include "timers/DownTimer.h"
#include "timers/GameTimer.h"
#include "timers/HighPrecision.h"
#include "timers/LapTimer.h"
#include "timers/RaceTimer.h"
#include "timers/RunJournal.h"
#include "timers/UpTimer.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
using timebase::Precision;
namespace keys = pc::keys;

using continued::kRunBase;
using continued::kRunPath;
using test_keys::kKey1;
using test_keys::kKey2;
using test_keys::kKeyB;
using test_keys::kKeyS;

// One program's Up Timer on a machine.
struct Program : continued::ProgramBase {
    explicit Program(SimMachine& machine) : ProgramBase(machine) {
        timer = std::make_unique<timers::UpTimer>(context, 2);
        lap = std::make_unique<timers::LapTimer>(context, 4);
        race = std::make_unique<timers::RaceTimer>(context, entry);
        down = std::make_unique<timers::DownTimer>(context, 3);
    }
    // The Event Timers' rows of the work area: stamps and elapsed times.
    std::vector<std::string> Figures() const {
        std::vector<std::string> rows;
        for (const int row : {3, 4, 5, 6, 7, 12, 13, 14, 15, 16}) rows.push_back(m.RowText(2 + row).substr(22));
        return rows;
    }
    context::ScreenContext context =
        MakeContext(calibration, context::DataPaths{"C:\\HX16\\HX16.CAL", "", "", "", "", kRunBase});
    std::unique_ptr<timers::UpTimer> timer;
    std::unique_ptr<timers::LapTimer> lap;
    datescreens::DateEntryState entryState;
    datescreens::DateEntry entry{input, entryState};
    std::unique_ptr<timers::RaceTimer> race;
    std::unique_ptr<timers::DownTimer> down;
};

// The run: the synchronization skipped and the names left (the clock start
// at the RTC second at t = 1 s), B at 1.25 s, 1 at 100.1 s, 2 at
// 200.3333 s, Escape after the results at 260 s; the elapsed rows are read
// at 180 s while timer 2 runs.
constexpr Nanos kB = Seconds(1) + Ms(250), kStop1 = Seconds(100) + Ms(100), kStop2 = Seconds(200) + 333'300'007;
constexpr Nanos kWhileRunning = Seconds(180), kEscape = Seconds(260);

using continued::Key;
constexpr Key kRunKeys[] = {{kB, kKeyB}, {kStop1, kKey1}, {kStop2, kKey2}, {kEscape, keys::kEsc}};
// Or timer 1 alone at first, timer 2 started at 70 s.
constexpr Key kStaggeredKeys[] = {
    {kB, kKey1}, {Seconds(70) + 4'567, kKey2}, {kStop1, kKey1}, {kStop2, kKey2}, {kEscape, keys::kEsc}};

// Scripts the run's keys from `from` on (a later program's part of it),
// with the figures read while timer 2 runs.
void ScriptUpFrom(SimMachine& m, Nanos from, Program& p, std::vector<std::string>& whileRunning,
                  std::span<const Key> runKeys = kRunKeys) {
    bool read = false;
    for (const Key& k : runKeys) {
        if (k.at < from) continue;
        if (!read && kWhileRunning >= from && kWhileRunning < k.at) {
            m.Wait(kWhileRunning - m.ScriptCursor()).Call([&] { whileRunning = p.Figures(); });
            read = true;
        }
        m.Wait(k.at - m.ScriptCursor()).Key(k.key);
    }
    m.Wait(Ms(100));
}

struct HangUpCase {
    const char* name;
    Precision level;
    Nanos hangUp;            // the terminal goes away here
    Nanos gap;               // the next start comes this long after
    bool staggered = false;  // timer 2 starts on its own, after the next start
};
void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }

class ContinuedUpTimer : public testing::TestWithParam<HangUpCase> {};

TEST_P(ContinuedUpTimer, ShowsEveryFigureOfAnUninterruptedRun) {
    const HangUpCase& c = GetParam();
    const std::span<const Key> runKeys = c.staggered ? std::span<const Key>(kStaggeredKeys) : kRunKeys;
    // The uninterrupted run.
    SimMachine whole;
    whole.SetBootId("boot-1");
    std::vector<std::string> wholeRunning, wholeEnd;
    {
        Program p(whole);
        whole.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
        ScriptUpFrom(whole, 0, p, wholeRunning, runKeys);
        whole.RunUntilScriptEnd([&] { p.timer->RunFromSetUp(c.level); });
        wholeEnd = p.Figures();
    }
    ASSERT_EQ(wholeRunning.size(), 10u);

    // The same run hung up at c.hangUp.
    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        first.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
        continued::ScriptUntil(first, runKeys, c.hangUp).HangUp();
        EXPECT_THROW(first.RunUntilScriptEnd([&] { p.timer->RunFromSetUp(c.level); }), pc::TerminalClosed);
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));

    // The next start: Continue, and the rest of the run.
    SimMachine second;
    second.StartAfter(first, c.gap);
    std::vector<std::string> running;
    {
        Program p(second);
        const Nanos from = continued::PressContinue(second);
        ScriptUpFrom(second, from, p, running, runKeys);
        continued::RunContinued(second, p.context, [&](const auto& run) { p.timer->ContinueRun(*run); });
        EXPECT_EQ(p.Figures(), wholeEnd);
        if (c.hangUp + c.gap < kWhileRunning) {
            EXPECT_EQ(running, wholeRunning);
        }
        EXPECT_EQ(p.timer->LastRunEnd(), timers::RunEnd::Finished);
    }
    // The run ended as the user chose: no journal is left.
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(
    Points, ContinuedUpTimer,
    testing::Values(HangUpCase{"LowBothRunning", Precision::Low, Seconds(50), Seconds(20) + 123'457},
                    HangUpCase{"MediumBothRunning", Precision::Medium, Seconds(50), Seconds(37) + 999'999},
                    HangUpCase{"MediumOneStopped", Precision::Medium, Seconds(150), Seconds(20) + 1},
                    HangUpCase{"LowOneStopped", Precision::Low, Seconds(101), Seconds(3)},
                    HangUpCase{"MediumAtTheResults", Precision::Medium, Seconds(201), Seconds(30)},
                    HangUpCase{"MediumTwoStartedAfter", Precision::Medium, Seconds(50), Seconds(15), true},
                    HangUpCase{"LowTwoStartedBefore", Precision::Low, Seconds(90), Seconds(7) + 5, true}),
    test_names::ByName{});

// A disk with no room when the run starts: the run goes on as if nothing
// happened; killed, the next start says its journal could not be kept.
TEST(FullDiskUpTimer, TheRunGoesOnAndTheNextStartSaysTheJournalWasNotKept) {
    SimMachine whole;
    whole.SetBootId("boot-1");
    std::vector<std::string> wholeRunning, wholeEnd;
    {
        Program p(whole);
        whole.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
        ScriptUpFrom(whole, 0, p, wholeRunning);
        whole.RunUntilScriptEnd([&] { p.timer->RunFromSetUp(Precision::Medium); });
        wholeEnd = p.Figures();
    }
    SimMachine full;
    full.SetBootId("boot-1");
    full.FileSystem().SetFreeSpace(0);
    {
        Program p(full);
        std::vector<std::string> running;
        full.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
        ScriptUpFrom(full, 0, p, running);
        full.RunUntilScriptEnd([&] { p.timer->RunFromSetUp(Precision::Medium); });
        EXPECT_EQ(p.Figures(), wholeEnd);
        EXPECT_EQ(running, wholeRunning);
    }
    SimMachine killed;
    killed.SetBootId("boot-1");
    killed.FileSystem().SetFreeSpace(0);
    {
        Program p(killed);
        killed.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
        killed.Wait(kB - killed.ScriptCursor()).Key(kKeyB).Wait(Seconds(10));
        EXPECT_FALSE(killed.RunUntilScriptEnd([&] { p.timer->RunFromSetUp(Precision::Medium); }));
    }
    ASSERT_TRUE(killed.FileSystem().Exists(kRunPath));
    SimMachine next;
    next.StartAfter(killed, Seconds(5));
    {
        Program p(next);
        bool told = false;
        next.Wait(Ms(100)).Call([&] {
            told = p.m.RowText(9).find("A timing that was running when the program ended cannot be") !=
                       std::string::npos &&
                   p.m.RowText(10).find("is empty (no room, or damaged)") != std::string::npos;
        });
        next.Wait(Ms(50)).Key(keys::kEnter).Wait(Ms(50));
        std::optional<timers::ContinuedRun> run;
        next.RunUntilScriptEnd([&] { run = timers::OfferRunJournal(p.context); });
        EXPECT_FALSE(run.has_value());
        EXPECT_TRUE(told);
    }
    EXPECT_FALSE(next.FileSystem().Exists(kRunPath));
}

// The journal lives from the start key to the end of the run's results:
// Do Again ends it (the next run makes its own at its start key), and so
// does Escape during a run.
TEST(UpTimerJournal, IsThereFromTheStartKeyUntilDoAgainOrEscape) {
    SimMachine m;
    m.SetBootId("boot-1");
    Program p(m);
    std::vector<bool> there;
    const auto look = [&] { there.push_back(m.FileSystem().Exists(kRunPath)); };
    m.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
    m.Wait(Ms(500)).Call(look);                                                  // before the start key: none
    m.Wait(Ms(800)).Key(kKeyB).Wait(Ms(50)).Call(look);                          // running
    m.Wait(Ms(500)).Key(kKey1).Wait(Ms(50)).Key(kKey2).Wait(Ms(50)).Call(look);  // the results
    m.Wait(Ms(100)).Key(0x2044).Wait(Ms(100)).Call(look);                        // Do Again: the next set-up
    m.Wait(Ms(10)).Key(keys::kEsc);                                              // its names
    m.Wait(Ms(1500)).Key(kKey1).Wait(Ms(50)).Call(look);                         // the next run
    m.Wait(Ms(100)).Key(keys::kEsc);                                             // Escape drops it
    m.RunUntilScriptEnd([&] { p.timer->RunFromSetUp(Precision::Low); });
    look();
    EXPECT_EQ(there, (std::vector<bool>{false, true, true, false, true, false}));
    EXPECT_EQ(p.timer->LastRunEnd(), timers::RunEnd::Discarded);
}

// ---- The High level ----

// S at 2.5 s and at 100.25 s; killed at 50 s or at the results (101 s), the
// next start 7 s later counts the counter's whole advance between the two.
class ContinuedHighPrecision : public testing::TestWithParam<Nanos> {};

TEST_P(ContinuedHighPrecision, CountsTheCountersAdvanceSinceTheStartSignal) {
    const Nanos kill = GetParam(), start = Seconds(2) + Ms(500), stop = Seconds(100) + Ms(250);
    const auto setUp = [](SimMachine& m, Program& p) {
        m.SetLoopRate(10'000'000);
        p.calibration.SetLevel(Precision::High, {100'000'000'000, 10'000'000'000'000ULL / 10'000'000, 2'449'900});
    };
    const auto script = [&](SimMachine& m, Nanos from, Nanos until) {
        for (const Nanos at : {start, stop, stop + Seconds(3)}) {
            if (at < from || at >= until) continue;
            m.Wait(at - m.ScriptCursor()).Key(at == stop + Seconds(3) ? keys::kEsc : uint16_t{0x1F53});
        }
    };
    SimMachine whole;
    whole.SetBootId("boot-1");
    core::TickCount wholeCount = 0;
    std::vector<std::string> wholeResults;
    {
        Program p(whole);
        setUp(whole, p);
        whole.Wait(Ms(10)).Key(keys::kEsc);  // the event name
        script(whole, 0, stop + Seconds(1));
        whole.Wait(stop + Seconds(1) - whole.ScriptCursor()).Call([&] { wholeResults = p.WorkArea(); });
        script(whole, stop + Seconds(1), Seconds(1'000));
        timers::HighPrecisionTimer timer(p.context);
        whole.RunUntilScriptEnd([&] { timer.RunHighPrecision(); });
        wholeCount = timer.LastCount();
    }
    ASSERT_GT(wholeCount, 900'000'000u);
    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        setUp(first, p);
        first.Wait(Ms(10)).Key(keys::kEsc);
        script(first, 0, kill);
        // The program ends at kill: a wait alone would end it at its last key.
        first.Wait(kill - first.ScriptCursor()).Call([] {});
        timers::HighPrecisionTimer timer(p.context);
        EXPECT_FALSE(first.RunUntilScriptEnd([&] { timer.RunHighPrecision(); }));
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));
    SimMachine second;
    second.StartAfter(first, Seconds(7));
    {
        Program p(second);
        setUp(second, p);
        std::string offer;
        second.Wait(Ms(50)).Call([&] { offer = second.RowText(10); });
        const Nanos from = continued::PressContinue(second);
        script(second, from, stop + Seconds(1));
        std::vector<std::string> results;
        const Nanos look = std::max(stop, second.ScriptCursor()) + Seconds(1);
        second.Wait(look - second.ScriptCursor()).Call([&] { results = p.WorkArea(); });
        second.Wait(Seconds(3)).Key(keys::kEsc);
        timers::HighPrecisionTimer timer(p.context);
        continued::RunContinued(second, p.context, [&](const auto& run) { timer.ContinueRun(*run); });
        EXPECT_EQ(timer.LastCount(), wholeCount);
        EXPECT_EQ(results, wholeResults);
        EXPECT_EQ(timer.LastRunEnd(), timers::HighRunEnd::Finished);
        // Offered as what it is: counting, or stopped at its results.
        EXPECT_NE(offer.find(kill > stop ? "was stopped: it goes back to its results." : "is still counting."),
                  std::string::npos)
            << offer;
    }
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(Points, ContinuedHighPrecision, testing::Values(Seconds(50), Seconds(101) + Ms(500)),
                         [](const testing::TestParamInfo<Nanos>& info) {
                             return info.param < Seconds(100) ? std::string("WhileCounting")
                                                              : std::string("AtTheResults");
                         });

// ---- The Race Timer ----

// S at 1.25 s, finishes at 10.2 and 20.3333 s, S at 40.1 s, Escape after
// the race at 60 s; the work area read at 30 s and at 59 s.
using test_keys::kKeyT;
constexpr Key kRaceKeys[] = {{Seconds(1) + Ms(250), kKeyS},
                             {Seconds(10) + Ms(200), kKeyT},
                             {Seconds(20) + 333'300'000, kKeyT},
                             {Seconds(40) + Ms(100), kKeyS},
                             {Seconds(60), keys::kEsc}};

class ContinuedRaceTimer : public testing::TestWithParam<Nanos> {};

TEST_P(ContinuedRaceTimer, ShowsEveryFigureOfAnUninterruptedRace) {
    const Nanos kill = GetParam(), gap = Seconds(3) + 12'345;
    SimMachine whole;
    whole.SetBootId("boot-1");
    std::vector<std::string> wholeRunning, wholeResults;
    {
        Program p(whole);
        whole.Wait(Ms(10)).Key(keys::kEsc);  // the event name
        continued::ScriptFrom(whole, 0, kRaceKeys, p, {{Seconds(30), &wholeRunning}, {Seconds(59), &wholeResults}});
        whole.RunUntilScriptEnd([&] { p.race->RunRaceTimer(); });
    }
    ASSERT_EQ(wholeResults.size(), 19u);
    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        first.Wait(Ms(10)).Key(keys::kEsc);
        continued::ScriptUntil(first, kRaceKeys, kill).Call([] {});
        EXPECT_FALSE(first.RunUntilScriptEnd([&] { p.race->RunRaceTimer(); }));
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));
    SimMachine second;
    second.StartAfter(first, gap);
    std::vector<std::string> running, results;
    {
        Program p(second);
        const Nanos from = continued::PressContinue(second);
        continued::ScriptFrom(second, from, kRaceKeys, p, {{Seconds(30), &running}, {Seconds(59), &results}});
        continued::RunContinued(second, p.context, [&](const auto& run) {
            EXPECT_EQ(run->record.kind, timers::RunKind::Race);
            p.race->ContinueRace(*run);
        });
        EXPECT_EQ(results, wholeResults);
        if (kill + gap < Seconds(30)) {
            EXPECT_EQ(running, wholeRunning);
        }
        EXPECT_EQ(p.race->LastRaceEnd(), timers::RaceEnd::Finished);
        EXPECT_EQ(p.race->Finishes(), 2);
    }
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(Points, ContinuedRaceTimer, testing::Values(Seconds(5), Seconds(15), Seconds(45)),
                         [](const testing::TestParamInfo<Nanos>& info) {
                             return "KilledAt" + std::to_string(info.param / Seconds(1)) + "s";
                         });

// ---- The Lap Timer ----

// S at 1.25 s, laps at 10.5, 33.3333 and 61.0001 s, S at 90.7 s, Escape
// after the results at 120 s; the work area is read at 80 s while the
// fourth lap runs, and at 119 s with the results.
using test_keys::kKeyL;
constexpr Key kLapKeys[] = {{Seconds(1) + Ms(250), kKeyS},      {Seconds(10) + Ms(500), kKeyL},
                            {Seconds(33) + 333'300'000, kKeyL}, {Seconds(61) + 100'000, kKeyL},
                            {Seconds(90) + Ms(700), kKeyS},     {Seconds(120), keys::kEsc}};
constexpr Nanos kLapWhileRunning = Seconds(80), kLapResults = Seconds(119);

// A run that ends at `end` (killed, or with the terminal gone), the next
// start `gap` later.
struct EndCase {
    const char* name;
    Precision level;
    Nanos end;            // the program ends here
    Nanos gap;            // the next start comes this long after
    bool hangUp = false;  // the terminal closed (else killed: no more of it runs)
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ContinuedLapTimer : public testing::TestWithParam<EndCase> {};

TEST_P(ContinuedLapTimer, ShowsEveryFigureOfAnUninterruptedRun) {
    const EndCase& c = GetParam();
    SimMachine whole;
    whole.SetBootId("boot-1");
    std::vector<std::string> wholeRunning, wholeResults;
    {
        Program p(whole);
        whole.Wait(Ms(10)).Key(0x1F73).Wait(Ms(10)).Key(keys::kEsc);
        continued::ScriptFrom(whole, 0, kLapKeys, p, {{kLapWhileRunning, &wholeRunning}, {kLapResults, &wholeResults}});
        whole.RunUntilScriptEnd([&] { p.lap->Run(c.level); });
    }
    ASSERT_EQ(wholeResults.size(), 19u);

    // Killed: the script ends, and no more of the program runs (no rescue,
    // nothing filed) but the release of its handles.
    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        first.Wait(Ms(10)).Key(0x1F73).Wait(Ms(10)).Key(keys::kEsc);
        continued::ScriptUntil(first, kLapKeys, c.end).Call([] {});
        EXPECT_FALSE(first.RunUntilScriptEnd([&] { p.lap->Run(c.level); }));
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));
    EXPECT_FALSE(first.FileSystem().Exists("C:\\HX16\\HX16.LAP"));

    SimMachine second;
    second.StartAfter(first, c.gap);
    std::vector<std::string> running, results;
    {
        Program p(second);
        const Nanos from = continued::PressContinue(second);
        continued::ScriptFrom(second, from, kLapKeys, p, {{kLapWhileRunning, &running}, {kLapResults, &results}});
        continued::RunContinued(second, p.context, [&](const auto& run) { p.lap->ContinueMenu(*run); });
        EXPECT_EQ(results, wholeResults);
        if (c.end + c.gap < kLapWhileRunning) {
            EXPECT_EQ(running, wholeRunning);
        }
        EXPECT_EQ(p.lap->LastRunEnd(), timers::LapRunEnd::Finished);
        EXPECT_EQ(p.lap->Record().Laps(), 3);
    }
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

// A hang-up (the terminal closed) files nothing: the journal keeps the run,
// laps or none, for the next start to continue.
TEST(HungUpLapTimer, KeepsItsJournalAndFilesNothing) {
    for (const Nanos hangUp : {Seconds(40), Seconds(5)}) {
        SimMachine m;
        m.SetBootId("boot-1");
        Program p(m);
        p.context.paths.lap = "C:\\HX16\\HX16.LAP";
        p.context.paths.savedNote = "C:\\HX16\\HX16.SAV";
        p.lap = std::make_unique<timers::LapTimer>(p.context, 4);
        m.Wait(Ms(10)).Key(0x1F73).Wait(Ms(10)).Key(keys::kEsc);
        continued::ScriptUntil(m, kLapKeys, hangUp).HangUp();
        EXPECT_THROW(m.RunUntilScriptEnd([&] { p.lap->Run(Precision::Low); }), pc::TerminalClosed);
        EXPECT_FALSE(m.FileSystem().Exists("C:\\HX16\\HX16.LAP")) << hangUp;
        EXPECT_FALSE(m.FileSystem().Exists("C:\\HX16\\HX16.SAV")) << hangUp;
        const timers::DecodedRunJournal journal = timers::DecodeRunJournal(m.FileSystem().FileBytes(kRunPath));
        ASSERT_EQ(journal.state, timers::RunJournalState::Found) << hangUp;
        EXPECT_EQ(journal.record.Figure("STOPPED"), 0u) << hangUp;
    }
}

INSTANTIATE_TEST_SUITE_P(Points, ContinuedLapTimer,
                         testing::Values(EndCase{"LowBeforeAnyLap", Precision::Low, Seconds(5), Seconds(2) + 1},
                                         EndCase{"MediumAfterTwoLaps", Precision::Medium, Seconds(40),
                                                 Seconds(15) + 777'777},
                                         EndCase{"LowInTheFourthLap", Precision::Low, Seconds(70), Seconds(5) + 3},
                                         EndCase{"MediumAtTheResults", Precision::Medium, Seconds(100), Seconds(10)}),
                         test_names::ByName{});

// ---- The Down Timer ----

// The set-up: the synchronization skipped, No to the game question at Low,
// Escape in the first text, timer 1 set to 1:00 and timer 2 to 2:00 (the
// clock start at the RTC second at t = 1 s); 1 at 1.25 s, 2 at 10.3 s, so
// timer 1 reaches zero near 61.26 s and timer 2 near 130.3 s; Escape after
// the results at 140 s. The work area is read at 100 s and at 139 s.
using test_keys::kKeyLowerN;
// The beep counts the timer ticks, as the shell's tick handler does.
void CountBeepTicks(Program& p) {
    p.m.SetVector(pc::kVecTimerTick,
                  pc::InterruptHandler{
                      [](void* c) { static_cast<screen::SharedFlags*>(c)->generalTickCount.fetch_add(1); }, &p.flags});
}
void DownSetUp(SimMachine& m, Precision level) {
    m.Wait(Ms(10)).Key(0x1F73);
    if (level == Precision::Low) m.Wait(Ms(10)).Key(kKeyLowerN);
    m.Wait(Ms(10)).Key(keys::kEsc);
    for (const uint16_t key :
         {keys::kRight, keys::kUp, keys::kRight, keys::kRight, keys::kRight, keys::kUp, keys::kUp, keys::kEnter}) {
        m.Wait(Ms(10)).Key(key);
    }
}
constexpr Key kDownKeys[] = {
    {Seconds(1) + Ms(250), kKey1}, {Seconds(10) + Ms(300) + 7, kKey2}, {Seconds(140), keys::kEsc}};
constexpr Nanos kDownWhileRunning = Seconds(100), kDownResults = Seconds(139);

// The first program, scripted until its end, ends there: its terminal
// closed, or killed (no more of it runs).
void EndTheProgram(SimMachine& first, bool hangUp, const std::function<void()>& body) {
    if (hangUp) {
        first.HangUp();
        EXPECT_THROW(first.RunUntilScriptEnd(body), pc::TerminalClosed);
    } else {
        EXPECT_FALSE(first.RunUntilScriptEnd(body));
    }
}

class ContinuedDownTimer : public testing::TestWithParam<EndCase> {};

// Every figure of an uninterrupted run, and its beeps: one at each zero,
// heard by the program that showed it, a zero passed while no program ran
// shown (and heard) at the next start.
TEST_P(ContinuedDownTimer, ShowsEveryFigureAndBeepsEachZeroOnce) {
    const EndCase& c = GetParam();
    SimMachine whole;
    whole.SetBootId("boot-1");
    std::vector<std::string> wholeRunning, wholeResults;
    {
        Program p(whole);
        CountBeepTicks(p);
        DownSetUp(whole, c.level);
        continued::ScriptFrom(whole, 0, kDownKeys, p,
                              {{kDownWhileRunning, &wholeRunning}, {kDownResults, &wholeResults}});
        whole.RunUntilScriptEnd([&] { p.down->RunDownTimer(c.level); });
        EXPECT_EQ(p.down->LastRunEnd(), timers::DownRunEnd::Finished);
    }
    ASSERT_EQ(wholeResults.size(), 19u);
    const size_t wholeTones = whole.Tones().size();
    ASSERT_GT(wholeTones, 0u);

    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        CountBeepTicks(p);
        DownSetUp(first, c.level);
        continued::ScriptUntil(first, kDownKeys, c.end).Call([] {});
        EndTheProgram(first, c.hangUp, [&] { p.down->RunDownTimer(c.level); });
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));

    SimMachine second;
    second.StartAfter(first, c.gap);
    std::vector<std::string> running, results;
    {
        Program p(second);
        CountBeepTicks(p);
        const Nanos from = continued::PressContinue(second);
        continued::ScriptFrom(second, from, kDownKeys, p, {{kDownWhileRunning, &running}, {kDownResults, &results}});
        continued::RunContinued(second, p.context, [&](const auto& run) {
            EXPECT_EQ(run->record.kind, timers::RunKind::Down);
            p.down->ContinueRun(*run);
        });
        EXPECT_EQ(results, wholeResults);
        if (c.end + c.gap < kDownWhileRunning) {
            EXPECT_EQ(running, wholeRunning);
        }
        EXPECT_EQ(p.down->LastRunEnd(), timers::DownRunEnd::Finished);
    }
    EXPECT_EQ(first.Tones().size() + second.Tones().size(), wholeTones);
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(
    Points, ContinuedDownTimer,
    testing::Values(EndCase{"MediumOneRunning", Precision::Medium, Seconds(5), Seconds(2) + 1, false},
                    EndCase{"LowBothRunning", Precision::Low, Seconds(30), Seconds(20) + 123'457, true},
                    EndCase{"LowZeroPassedMeanwhile", Precision::Low, Seconds(50), Seconds(30) + 3, false},
                    EndCase{"MediumZeroPassedMeanwhile", Precision::Medium, Seconds(55), Seconds(9) + 999'999, true},
                    EndCase{"MediumOneAtZero", Precision::Medium, Seconds(80), Seconds(10), false},
                    EndCase{"LowBothAtZeroMeanwhile", Precision::Low, Seconds(120), Seconds(15), false},
                    EndCase{"MediumAtTheResults", Precision::Medium, Seconds(135), Seconds(2), true}),
    test_names::ByName{});

// Discard: the journal goes and the Down Timer's menu comes, with nothing running.
TEST(DiscardedDownTimer, LeavesNoJournalAndNoRun) {
    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        DownSetUp(first, Precision::Medium);
        first.Wait(Seconds(1) + Ms(250) - first.ScriptCursor()).Key(kKey1).Wait(Seconds(3));
        EXPECT_FALSE(first.RunUntilScriptEnd([&] { p.down->RunDownTimer(Precision::Medium); }));
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));
    SimMachine second;
    second.StartAfter(first, Seconds(4));
    {
        Program p(second);
        bool offered = false;
        second.Wait(Ms(100)).Call([&] {
            offered = p.m.RowText(9).find("A Down Timer timing at Medium started 04 JUL 1995 12:00:01.2499") !=
                      std::string::npos;
        });
        second.Wait(Ms(10)).Key(0x2064).Wait(Ms(100));
        std::optional<timers::ContinuedRun> run;
        second.RunUntilScriptEnd([&] { run = timers::OfferRunJournal(p.context); });
        EXPECT_TRUE(offered);
        EXPECT_FALSE(run.has_value());
        EXPECT_EQ(p.down->Runs(), 0);
    }
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

// ---- The Down Timer's game clock ----

// Yes to the game question, timer 1 set to 1:00; S at 1.25 s, timeouts from
// 10.5 s to 20.7 s and from 30.1 s to 35.3 s, so the clock reaches zero near
// 76.7 s; Escape after the results at 85 s. The work area is read at 33 s
// (in the second timeout) and at 84 s.
void GameSetUp(SimMachine& m) {
    m.Wait(Ms(10)).Key(0x1F73).Wait(Ms(10)).Key(0x1579).Wait(Ms(10)).Key(keys::kEsc);
    for (const uint16_t key : {keys::kRight, keys::kUp, keys::kEnter}) m.Wait(Ms(10)).Key(key);
}
using test_keys::kKeyLowerR;
constexpr Key kGameKeys[] = {{Seconds(1) + Ms(250), 0x1F73},          {Seconds(10) + Ms(500), kKeyT},
                             {Seconds(20) + Ms(700) + 3, kKeyLowerR}, {Seconds(30) + Ms(100), kKeyT},
                             {Seconds(35) + Ms(300), kKeyLowerR},     {Seconds(85), keys::kEsc}};
constexpr Nanos kGameInTimeout = Seconds(33), kGameResults = Seconds(84);

class ContinuedGameClock : public testing::TestWithParam<EndCase> {};

TEST_P(ContinuedGameClock, ShowsEveryFigureAndBeepsItsZeroOnce) {
    const EndCase& c = GetParam();
    SimMachine whole;
    whole.SetBootId("boot-1");
    std::vector<std::string> wholeTimeout, wholeResults;
    {
        Program p(whole);
        CountBeepTicks(p);
        GameSetUp(whole);
        continued::ScriptFrom(whole, 0, kGameKeys, p, {{kGameInTimeout, &wholeTimeout}, {kGameResults, &wholeResults}});
        whole.RunUntilScriptEnd([&] { p.down->RunDownTimer(Precision::Low); });
        EXPECT_TRUE(p.down->GameMode());
        EXPECT_EQ(p.down->LastRunEnd(), timers::DownRunEnd::Finished);
    }
    ASSERT_EQ(wholeResults.size(), 19u);
    ASSERT_EQ(wholeTimeout.size(), 19u);
    const size_t wholeTones = whole.Tones().size();
    ASSERT_GT(wholeTones, 0u);

    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        CountBeepTicks(p);
        GameSetUp(first);
        continued::ScriptUntil(first, kGameKeys, c.end).Call([] {});
        EndTheProgram(first, c.hangUp, [&] { p.down->RunDownTimer(Precision::Low); });
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));

    SimMachine second;
    second.StartAfter(first, c.gap);
    std::vector<std::string> timeout, results;
    {
        Program p(second);
        CountBeepTicks(p);
        const Nanos from = continued::PressContinue(second);
        continued::ScriptFrom(second, from, kGameKeys, p, {{kGameInTimeout, &timeout}, {kGameResults, &results}});
        continued::RunContinued(second, p.context, [&](const auto& run) { p.down->ContinueRun(*run); });
        EXPECT_EQ(results, wholeResults);
        if (c.end + c.gap < kGameInTimeout) {
            EXPECT_EQ(timeout, wholeTimeout);
        }
        EXPECT_TRUE(p.down->GameMode());
        EXPECT_EQ(p.down->LastRunEnd(), timers::DownRunEnd::Finished);
    }
    EXPECT_EQ(first.Tones().size() + second.Tones().size(), wholeTones);
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(
    Points, ContinuedGameClock,
    testing::Values(EndCase{"InTheFirstTimeout", Precision::Low, Seconds(15), Seconds(3) + 7, false},
                    EndCase{"RunningAfterARestart", Precision::Low, Seconds(25), Seconds(4) + 123'457, true},
                    EndCase{"InTheSecondTimeout", Precision::Low, Seconds(31), Seconds(1), false},
                    EndCase{"RunningStraightAfterTheStart", Precision::Low, Seconds(2), Seconds(5), false},
                    EndCase{"ZeroPassedMeanwhile", Precision::Low, Seconds(60), Seconds(20), false},
                    EndCase{"AtTheResults", Precision::Low, Seconds(80), Seconds(2), true}),
    test_names::ByName{});

// ---- The Game Timer ----

// The set-up: the synchronization skipped, Yes to the warning, the game text
// "Bowl", the 3rd quarter chosen (the clock start at the RTC second at
// t = 1 s). S at 1.25 s; a timeout from 100.5 s to 130.7 s; the 3rd
// quarter's zero near 931.45 s; S at 950.3 s; the warning stop near
// 1730.3 s, R at 1750.2 s; the game's end near 1870.2 s; Escape after the
// results at 1900 s.
void GameTimerSetUp(SimMachine& m) {
    m.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(test_keys::kKeyLowerY).Wait(Ms(10)).Type("Bowl", Ms(5));
    for (const uint16_t key : {keys::kEnter, keys::kRight, keys::kRight, keys::kEnter}) m.Wait(Ms(10)).Key(key);
}
constexpr Key kGameTimerKeys[] = {{Seconds(1) + Ms(250), kKeyS},
                                  {Seconds(100) + Ms(500), kKeyT},
                                  {Seconds(130) + Ms(700) + 3, kKeyLowerR},
                                  {Seconds(950) + Ms(300) + 11, kKeyS},
                                  {Seconds(1750) + Ms(200), kKeyLowerR},
                                  {Seconds(1900), keys::kEsc}};
// The screen is read in the timeout, while the 3rd quarter runs, between
// the quarters, in the warning stop, while the 4th quarter runs after it,
// and at the results.
constexpr Nanos kGameReads[] = {Seconds(120), Seconds(500), Seconds(940), Seconds(1740), Seconds(1800), Seconds(1890)};

// What the Game Timer shows: the work area and the Command Bar area, and
// which bars are active.
std::vector<std::string> GameScreen(Program& p, const timers::GameTimer& timer) {
    std::vector<std::string> rows;
    for (int row = 2; row <= 24; ++row) rows.push_back(p.m.RowText(row).substr(22));
    std::string bars;
    for (const screen::CommandBar& bar : timer.Bars()) bars += bar.enabled ? '+' : '-';
    rows.push_back(bars);
    return rows;
}

using GameReads = std::map<Nanos, std::vector<std::string>>;
// Scripts the game's keys from `from` on, with the screen read at each read
// point in this program's part.
void ScriptGameTimerFrom(SimMachine& m, Nanos from, Program& p, const timers::GameTimer& timer, GameReads& reads) {
    for (const Key& k : kGameTimerKeys) {
        if (k.at < from) continue;
        for (const Nanos at : kGameReads) {
            if (at >= from && at < k.at && at >= m.ScriptCursor()) {
                m.Wait(at - m.ScriptCursor()).Call([&p, &timer, &reads, at] { reads[at] = GameScreen(p, timer); });
            }
        }
        m.Wait(k.at - m.ScriptCursor()).Key(k.key);
    }
    m.Wait(Ms(100));
}

class ContinuedGameTimer : public testing::TestWithParam<EndCase> {};

// Every figure of an uninterrupted game, and its beeps: one at each
// quarter's end and at the warning stop, a stop that came while no program
// ran shown (and heard) at the next start.
TEST_P(ContinuedGameTimer, ShowsEveryFigureAndBeepsEachStopOnce) {
    const EndCase& c = GetParam();
    SimMachine whole;
    whole.SetBootId("boot-1");
    GameReads wholeReads;
    std::array<timers::QuarterTimes, timers::kQuarters> wholeTimes{};
    {
        Program p(whole);
        CountBeepTicks(p);
        timers::GameTimer timer(p.context);
        GameTimerSetUp(whole);
        ScriptGameTimerFrom(whole, 0, p, timer, wholeReads);
        whole.RunUntilScriptEnd([&] { timer.RunGameTimer(); });
        EXPECT_EQ(timer.LastRunEnd(), timers::GameRunEnd::Finished);
        for (int q = 0; q < timers::kQuarters; ++q) wholeTimes[static_cast<size_t>(q)] = timer.Times(q);
    }
    ASSERT_EQ(wholeReads.size(), std::size(kGameReads));
    // The stops: the 3rd quarter's end, the warning, the 4th quarter's end.
    ASSERT_TRUE(wholeTimes[3].stopped);
    ASSERT_NE(wholeReads[Seconds(1740)][15].find("Two Min. Warning"), std::string::npos);
    const size_t wholeTones = whole.Tones().size();
    ASSERT_GT(wholeTones, 0u);

    GameReads reads;
    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        CountBeepTicks(p);
        timers::GameTimer timer(p.context);
        GameTimerSetUp(first);
        for (const Key& k : kGameTimerKeys) {
            if (k.at >= c.end) break;
            for (const Nanos at : kGameReads) {
                if (at < k.at && at < c.end && at >= first.ScriptCursor()) {
                    first.Wait(at - first.ScriptCursor()).Call([&, at] { reads[at] = GameScreen(p, timer); });
                }
            }
            first.Wait(k.at - first.ScriptCursor()).Key(k.key);
        }
        for (const Nanos at : kGameReads) {
            if (at < c.end && at >= first.ScriptCursor()) {
                first.Wait(at - first.ScriptCursor()).Call([&, at] { reads[at] = GameScreen(p, timer); });
            }
        }
        // The program ends here (a wait alone would end it at the last key).
        first.Wait(c.end - first.ScriptCursor()).Call([] {});
        EndTheProgram(first, c.hangUp, [&] { timer.RunGameTimer(); });
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));

    SimMachine second;
    second.StartAfter(first, c.gap);
    {
        Program p(second);
        CountBeepTicks(p);
        timers::GameTimer timer(p.context);
        const Nanos from = continued::PressContinue(second);
        ScriptGameTimerFrom(second, from, p, timer, reads);
        continued::RunContinued(second, p.context, [&](const auto& run) {
            EXPECT_EQ(run->record.kind, timers::RunKind::Game);
            timer.ContinueRun(*run);
        });
        EXPECT_EQ(timer.LastRunEnd(), timers::GameRunEnd::Finished);
        for (int q = 2; q < timers::kQuarters; ++q) {
            EXPECT_EQ(timer.Times(q).start, wholeTimes[static_cast<size_t>(q)].start) << q;
            EXPECT_EQ(timer.Times(q).stop, wholeTimes[static_cast<size_t>(q)].stop) << q;
        }
    }
    // Every read made by one of the two programs shows what the whole game showed then.
    EXPECT_GE(reads.size(), std::size(kGameReads) - 1);
    for (const auto& [at, screen] : reads) {
        const std::vector<std::string>& expected = wholeReads[at];
        ASSERT_EQ(screen.size(), expected.size());
        for (size_t row = 0; row < screen.size(); ++row) {
            EXPECT_EQ(screen[row], expected[row]) << at / 1'000'000'000 << " s, row " << row;
        }
    }
    EXPECT_EQ(first.Tones().size() + second.Tones().size(), wholeTones);
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(
    Points, ContinuedGameTimer,
    testing::Values(EndCase{"RunningStraightAfterTheStart", Precision::Low, Seconds(2), Seconds(5), false},
                    EndCase{"InATimeout", Precision::Low, Seconds(110), Seconds(5) + 7, false},
                    EndCase{"RunningAfterARestart", Precision::Low, Seconds(300), Seconds(20) + 123'457, true},
                    EndCase{"QuarterEndedMeanwhile", Precision::Low, Seconds(920), Seconds(15) + 3, false},
                    EndCase{"BetweenQuarters", Precision::Low, Seconds(935), Seconds(3), true},
                    EndCase{"WarningMeanwhile", Precision::Low, Seconds(1700), Seconds(35) + 999'999, false},
                    EndCase{"InTheWarningStop", Precision::Low, Seconds(1735), Seconds(2), false},
                    EndCase{"GameOverMeanwhile", Precision::Low, Seconds(1860), Seconds(20), false},
                    EndCase{"AtTheResults", Precision::Low, Seconds(1880), Seconds(2), true}),
    test_names::ByName{});

// The journal lives from the first S to the end of the results, and
// Discard at the next start drops it with nothing timed.
TEST(GameTimerJournal, IsThereFromTheFirstStartUntilTheResultsEndAndDiscardDropsIt) {
    SimMachine first;
    first.SetBootId("boot-1");
    std::vector<bool> there;
    {
        Program p(first);
        timers::GameTimer timer(p.context);
        const auto look = [&] { there.push_back(first.FileSystem().Exists(kRunPath)); };
        GameTimerSetUp(first);
        first.Wait(Seconds(1) - first.ScriptCursor()).Call(look);     // before S: none
        first.Wait(Ms(250)).Key(kKeyS).Wait(Ms(50)).Call(look);       // running
        first.Wait(Ms(100)).Key(keys::kEsc).Wait(Ms(50)).Call(look);  // Escape drops it
        first.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(test_keys::kKeyLowerN).Wait(Ms(10)).Key(keys::kEnter);
        first.Wait(Ms(10)).Key(keys::kEnter).Wait(Seconds(2)).Key(kKeyS).Wait(Seconds(3)).Call([] {
        });  // killed in the 1st quarter
        EXPECT_FALSE(first.RunUntilScriptEnd([&] {
            timer.RunGameTimer();
            timer.RunGameTimer();
        }));
        look();
    }
    EXPECT_EQ(there, (std::vector<bool>{false, true, false, true}));
    SimMachine second;
    second.StartAfter(first, Seconds(4));
    {
        Program p(second);
        bool offered = false;
        second.Wait(Ms(100)).Call([&] {
            offered = p.m.RowText(9).find("A Game Timer timing at Low started 04 JUL 1995 12:00:") != std::string::npos;
        });
        second.Wait(Ms(10)).Key(0x2064).Wait(Ms(100));
        std::optional<timers::ContinuedRun> run;
        second.RunUntilScriptEnd([&] { run = timers::OfferRunJournal(p.context); });
        EXPECT_TRUE(offered);
        EXPECT_FALSE(run.has_value());
    }
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

// A game left running before a restart of the computer cannot go on: the
// box says why and the journal goes.
TEST(GameTimerJournal, OneOfAnotherBootIsRefused) {
    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        timers::GameTimer timer(p.context);
        GameTimerSetUp(first);
        first.Wait(Seconds(1) + Ms(250) - first.ScriptCursor()).Key(kKeyS).Wait(Seconds(3)).Call([] {});
        EXPECT_FALSE(first.RunUntilScriptEnd([&] { timer.RunGameTimer(); }));
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));
    SimMachine second;
    second.StartAfter(first, Seconds(4));
    second.SetBootId("boot-2");
    {
        Program p(second);
        bool told = false;
        second.Wait(Ms(100)).Call([&] {
            told = p.m.RowText(9).find("A Game Timer timing at Low started") != std::string::npos &&
                   p.m.RowText(10).find("cannot be continued: the computer was restarted.") != std::string::npos;
        });
        second.Wait(Ms(10)).Key(keys::kEnter).Wait(Ms(100));
        std::optional<timers::ContinuedRun> run;
        second.RunUntilScriptEnd([&] { run = timers::OfferRunJournal(p.context); });
        EXPECT_TRUE(told);
        EXPECT_FALSE(run.has_value());
    }
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

}  // namespace
