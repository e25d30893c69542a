// The Event Timers' key and tick actions in counting phases on the
// simulated machine: exact stamps and sums, the Up Timer's and the Race
// Timer's stages, the mailbox, and the vectors a phase puts back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/EventTimerKeys.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
using timebase::CountingPhase;
using timebase::KeyboardPath;
using timebase::PhaseMasks;
using timebase::PhaseTicks;
using timebase::PostedKey;
using timebase::Precision;
using timebase::TimeBase;
using timers::EventKeyStage;
using timers::EventTimerKeys;
using timers::EventTimerState;
using core::TimeValue;

constexpr TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s
constexpr TimeValue kMediumIncrement = 2'441'406;
using pc::scan::kScanKeypad1;

// The clock start is the RTC second that has just passed when the phase
// begins: the boundary at t = 0 (the simulated RTC reads 12:00:00.000 then).
// Tick k of a source at `rate` per second falls at floor(k * 1e9 / rate) ns;
// a key at t sees the ticks at or before t, and the tick on the boundary
// (k = 0) is the start itself.
uint64_t TicksSinceStart(Nanos t, uint64_t rate) {
    const auto atOrBefore = static_cast<uint64_t>(((static_cast<__int128>(t) + 1) * rate - 1) / 1'000'000'000) + 1;
    return atOrBefore - 1;
}

void RunScript(SimMachine& m, const std::function<void()>& body) {
    m.RunUntilScriptEnd([&] {
        body();
        for (;;) m.Advance();
    });
}

// A counting phase at a level with the Event Timers' tick action and the
// key action of one stage, left running for the script (the phase object
// lives as long as the fixture).
struct Phase {
    Phase(TimeBase& tb, Precision level, EventKeyStage stage) : keys(tb, state), phase(tb, {level}) {
        phase.SetTickAction(keys.Tick());
        phase.SetKeyAction(&keys.Hook(stage));
        phase.SynchroniseStart();
    }
    EventTimerState state;
    EventTimerKeys keys;
    CountingPhase phase;
};

// One Up Timer run as the timer screen drives it: the timer keyboard hook
// until the first start, then the running hook; ends when neither runs.
struct UpRun {
    std::vector<PostedKey> keys;
    bool ended = false;
};

void RunUpTimer(TimeBase& tb, SimMachine& m, Precision level, UpRun& run, EventTimerState& state) {
    EventTimerKeys keys(tb, state);
    tb.ResetTimerState();
    state.Reset();
    CountingPhase phase(tb, {level, PhaseTicks::Timer, PhaseMasks::Level});
    phase.SetTickAction(keys.Tick());
    phase.SynchroniseStart();
    phase.SetKeyAction(&keys.Hook(EventKeyStage::Start));
    bool running1 = false, running2 = false, started = false;
    for (;;) {
        const PostedKey key = tb.TakeKey();
        if (key.key == timebase::kMailNone) {
            m.Advance();
            continue;
        }
        run.keys.push_back(key);
        if (key.key == timebase::kMailEscape) break;
        if (!started) {
            started = true;
            running1 = key.key == timebase::kMail1 || key.key == timebase::kMailB;
            running2 = key.key == timebase::kMail2 || key.key == timebase::kMailB;
            phase.SetKeyAction(&keys.Hook(EventKeyStage::UpRunning));
            continue;
        }
        if (key.key == timebase::kMail1) running1 = !running1;
        if (key.key == timebase::kMail2) running2 = !running2;
        if (!running1 && !running2) break;
    }
    phase.End();
    run.ended = true;
}

struct ExactCase {
    const char* name;
    Precision level;
    uint64_t rate;
    TimeValue increment;
    Nanos quantum;  // how far the machine batches ticks
    KeyboardPath path;
};

class ExactRun : public testing::TestWithParam<ExactCase> {};

// 1 starts at t1, 2 at t2 (on a tick deadline), 1 stops just after a second,
// 2 stops one nanosecond before a deadline.
TEST_P(ExactRun, StartMomentsAndSumsAreExactToTheTick) {
    const ExactCase& c = GetParam();
    SimMachine m;
    m.SetIdleQuantum(c.quantum);
    m.SetKeyIntercept(c.path == KeyboardPath::Intercept);
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    tb.SetKeyboardPath(c.path);
    const pc::InterruptHandler biosKeyboard = m.GetVector(pc::kVecKeyboard);

    const Nanos t1 = Seconds(1) + Ms(200);
    const Nanos t2 = Seconds(2) + 7'812'500;  // on a Low deadline; a Medium one too
    const Nanos t3 = Seconds(3) + Ms(500) + 1;
    const Nanos t4 = Seconds(4) + 7'812'500 - 1;
    m.Wait(t1).Key('1').Wait(t2 - t1).Key('2').Wait(t3 - t2).Key('1').Wait(t4 - t3).Key('2').Wait(Ms(5)).Key('x');
    UpRun run;
    EventTimerState state;
    RunScript(m, [&] { RunUpTimer(tb, m, c.level, run, state); });
    ASSERT_TRUE(run.ended);

    EXPECT_EQ(tb.StartHours(), 12);
    EXPECT_EQ(tb.StartMinutes(), 0);
    EXPECT_EQ(tb.StartSeconds(), 0);
    EXPECT_EQ(tb.StartDay(), 2'449'903u);  // 4 July 1995

    auto at = [&](Nanos t) { return TicksSinceStart(t, c.rate) * c.increment; };
    ASSERT_EQ(run.keys.size(), 4u);
    EXPECT_EQ(run.keys[0].key, '1');
    EXPECT_EQ(run.keys[0].moment, at(t1));
    EXPECT_EQ(run.keys[1].key, '2');
    EXPECT_EQ(run.keys[1].moment, at(t2));
    EXPECT_EQ(run.keys[1].snapshot, 0u);
    EXPECT_EQ(run.keys[2].key, '1');
    EXPECT_EQ(run.keys[2].moment, at(t3));
    EXPECT_EQ(run.keys[2].snapshot, at(t3) - at(t1));
    EXPECT_EQ(run.keys[3].key, '2');
    EXPECT_EQ(run.keys[3].moment, at(t4));
    EXPECT_EQ(run.keys[3].snapshot, at(t4) - at(t2));
    // The shared items agree with what was posted.
    EXPECT_EQ(state.startMoment.load(), at(t3));
    EXPECT_EQ(state.startMoment2.load(), at(t4));
    EXPECT_EQ(state.snapshot1.load(), at(t3) - at(t1));
    EXPECT_EQ(state.snapshot2.load(), at(t4) - at(t2));
    EXPECT_EQ(state.sum1.load(), at(t3) - at(t1));
    EXPECT_EQ(state.sum2.load(), at(t4) - at(t2));
    EXPECT_EQ(state.lapSum.load(), at(t4) - at(t2));
    EXPECT_FALSE(state.counting1.load());
    EXPECT_FALSE(state.counting2.load());

    // Nothing typed during the run reached the BIOS buffer; the key after it
    // did, through the restored BIOS handler and the restored intercept.
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), biosKeyboard);
    EXPECT_EQ(m.GetKeyIntercept(), pc::KeyInterceptHandler{});
    EXPECT_EQ(m.ReadKey() & 0xFF, 'x');
    EXPECT_FALSE(m.KeyWaiting());
    // The periodic interrupt is off again and the masks are as found.
    EXPECT_EQ(m.ReadRtcRegister(0x0B) & 0x70, 0);
    EXPECT_EQ(m.ReadMasterMask(), tb.SavedMasterMask());
    EXPECT_EQ(m.ReadSlaveMask(), tb.SavedSlaveMask());
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ExactRun,
    testing::Values(
        ExactCase{"LowFineBatches", Precision::Low, 128, kLowIncrement, 0, KeyboardPath::Direct},
        ExactCase{"LowDefaultBatches", Precision::Low, 128, kLowIncrement, Ms(10), KeyboardPath::Direct},
        ExactCase{"LowLongBatches", Precision::Low, 128, kLowIncrement, Ms(300), KeyboardPath::Direct},
        ExactCase{"MediumDefaultBatches", Precision::Medium, 4096, kMediumIncrement, Ms(10), KeyboardPath::Direct},
        ExactCase{"LowIntercept", Precision::Low, 128, kLowIncrement, Ms(10), KeyboardPath::Intercept},
        ExactCase{"MediumIntercept", Precision::Medium, 4096, kMediumIncrement, Ms(10), KeyboardPath::Intercept}),
    test_names::ByName{});

TEST(TimerHooks, KeyAtTSeesExactlyTheTicksUpToT) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    std::unique_ptr<Phase> p;
    // Around the deadline of tick 64 after the start (t = 1.5 s).
    const Nanos deadline = Seconds(1) + Ms(500);
    m.Wait(deadline - 1).Key('1').Wait(1).Key('1').Wait(1).Key('1');
    RunScript(m, [&] { p = std::make_unique<Phase>(tb, Precision::Low, EventKeyStage::Start); });
    std::vector<TimeValue> moments;
    for (PostedKey k = tb.TakeKey(); k.key != timebase::kMailNone; k = tb.TakeKey()) moments.push_back(k.moment);
    EXPECT_EQ(moments, (std::vector<TimeValue>{191 * kLowIncrement, 192 * kLowIncrement, 192 * kLowIncrement}));
}

TEST(TimerHooks, BTogglesBothTimersWithOneMoment) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    const Nanos tB = Seconds(2) + Ms(100), t1 = Seconds(3), t2 = Seconds(4) + Ms(250);
    m.Wait(tB).Key('b').Wait(t1 - tB).Key('1').Wait(t2 - t1).Key('2');
    UpRun run;
    EventTimerState state;
    RunScript(m, [&] { RunUpTimer(tb, m, Precision::Low, run, state); });
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.keys.size(), 3u);
    auto at = [](Nanos t) { return TicksSinceStart(t, 128) * kLowIncrement; };
    EXPECT_EQ(run.keys[0].key, 'B');
    EXPECT_EQ(run.keys[0].moment, at(tB));
    EXPECT_EQ(run.keys[1].snapshot, at(t1) - at(tB));
    EXPECT_EQ(run.keys[2].snapshot, at(t2) - at(tB));
}

TEST(TimerHooks, ReleasesDoNothingAndEachRepeatToggles) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    std::unique_ptr<Phase> p;
    std::vector<bool> countingAfter;
    auto record = [&] { countingAfter.push_back(p->state.counting1.load()); };
    // A held 1: the press, then repeats at the typematic rate, each a new
    // make code (the simulated keyboard sends the break with each).
    m.Wait(Seconds(1) + Ms(100)).Key('1').Call(record);
    m.Wait(Ms(500)).Key('1').Call(record);
    m.Wait(Ms(33)).Key(0x4F31, kScanKeypad1).Call(record);
    RunScript(m, [&] { p = std::make_unique<Phase>(tb, Precision::Low, EventKeyStage::Start); });
    EXPECT_EQ(countingAfter, (std::vector<bool>{true, false, true}));
    int posted = 0;
    while (tb.TakeKey().key == timebase::kMail1) ++posted;
    EXPECT_EQ(posted, 3);
}

TEST(TimerHooks, RefreshIsSetOnlyByTicksInWhichATimerCounted) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    std::unique_ptr<Phase> p;
    std::vector<bool> taken;
    auto take = [&] { taken.push_back(p->state.TakeRefresh()); };
    m.Wait(Seconds(2)).Call(take);        // nothing counting yet
    m.Key('2').Call(take);                // no tick since the key
    m.Wait(Ms(8)).Call(take).Call(take);  // one tick: set, then taken
    m.Key('2').Wait(Ms(100)).Call(take);  // stopped: ticks do not set it
    RunScript(m, [&] { p = std::make_unique<Phase>(tb, Precision::Low, EventKeyStage::Start); });
    EXPECT_EQ(taken, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(p->state.sum2.load(), kLowIncrement);
    EXPECT_EQ(p->state.lapSum.load(), kLowIncrement);
    EXPECT_EQ(p->state.sum1.load(), 0u);
}

// Keys posted faster than the foreground takes them are each delivered once,
// with their own moments; a key that finds the mailbox full is dropped whole.
TEST(TimerHooks, PostedKeysQueueAndAFullMailboxDropsTheKeyWhole) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    std::unique_ptr<Phase> p;
    m.Wait(Seconds(2));
    const int presses = static_cast<int>(TimeBase::kMailboxSlots) + 1;
    for (int i = 0; i < presses; ++i) m.Key('1').Wait(Ms(100));
    RunScript(m, [&] { p = std::make_unique<Phase>(tb, Precision::Low, EventKeyStage::Start); });
    std::vector<TimeValue> moments;
    for (PostedKey k = tb.TakeKey(); k.key != timebase::kMailNone; k = tb.TakeKey()) moments.push_back(k.moment);
    ASSERT_EQ(moments.size(), TimeBase::kMailboxSlots);
    for (std::size_t i = 0; i < moments.size(); ++i) {
        EXPECT_EQ(moments[i], TicksSinceStart(Seconds(2) + Ms(100) * static_cast<Nanos>(i), 128) * kLowIncrement) << i;
    }
    // 16 toggles: not counting; the 17th press changed nothing.
    EXPECT_FALSE(p->state.counting1.load());
}

struct FullMailboxCase {
    const char* name;
    EventKeyStage stage;
};

class FullMailbox : public testing::TestWithParam<FullMailboxCase> {};

// With the mailbox full, no key of any stage's hook changes a flag, a moment
// or a snapshot, and none is posted: the foreground is never behind the
// hooks. (The time base holds this rule for every key action in one place.)
TEST_P(FullMailbox, NoKeyChangesAnythingWhileTheMailboxIsFull) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    std::unique_ptr<Phase> p;
    m.Wait(Ms(500)).Call([&] {
        for (std::size_t i = 0; i < TimeBase::kMailboxSlots; ++i) ASSERT_TRUE(tb.Post('x', i, 0));
    });
    for (const char key : {'1', '2', 'b', 's', 't', 'l'}) m.Wait(Ms(50)).Key(key);
    m.Wait(Ms(50)).Key(pc::keys::kEsc);
    m.Wait(Ms(50)).Key(static_cast<uint16_t>(kScanKeypad1 << 8));
    RunScript(m, [&] { p = std::make_unique<Phase>(tb, Precision::Low, GetParam().stage); });
    const EventTimerState& s = p->state;
    EXPECT_FALSE(s.counting1.load());
    EXPECT_FALSE(s.counting2.load());
    EXPECT_EQ(s.startMoment.load(), 0u);
    EXPECT_EQ(s.startMoment2.load(), 0u);
    EXPECT_EQ(s.snapshot1.load(), 0u);
    EXPECT_EQ(s.snapshot2.load(), 0u);
    for (std::size_t i = 0; i < TimeBase::kMailboxSlots; ++i) {
        const PostedKey k = tb.TakeKey();
        EXPECT_EQ(k.key, 'x');
        EXPECT_EQ(k.moment, i);
    }
    EXPECT_FALSE(tb.KeyPosted());
}

INSTANTIATE_TEST_SUITE_P(EveryHook, FullMailbox,
                         testing::Values(FullMailboxCase{"UpStart", EventKeyStage::Start},
                                         FullMailboxCase{"UpRunning", EventKeyStage::UpRunning},
                                         FullMailboxCase{"RaceWaiting", EventKeyStage::RaceWaiting},
                                         FullMailboxCase{"RaceRunning", EventKeyStage::RaceRunning}),
                         test_names::ByName{});

TEST(RaceHooks, StartTimesAndStop) {
    SimMachine m;
    m.SetIdleQuantum(Ms(10));
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    const Nanos tS = Seconds(1) + Ms(300), tT1 = Seconds(2), tT2 = Seconds(2) + Ms(1), tStop = Seconds(3);
    m.Wait(Seconds(1) + Ms(100)).Key('t');  // T before the start: nothing
    m.Wait(tS - Seconds(1) - Ms(100)).Key('S').Wait(tT1 - tS).Key('t').Wait(tT2 - tT1).Key('T');
    m.Wait(tStop - tT2).Key('s');
    std::vector<PostedKey> keys;
    EventTimerState state;
    EventTimerKeys hooks(tb, state);
    RunScript(m, [&] {
        tb.ResetTimerState();
        CountingPhase phase(tb, {Precision::Medium});
        phase.SetTickAction(hooks.Tick());
        phase.SynchroniseStart();
        phase.SetKeyAction(&hooks.Hook(EventKeyStage::RaceWaiting));
        for (;;) {
            const PostedKey k = tb.TakeKey();
            if (k.key == timebase::kMailNone) {
                m.Advance();
                continue;
            }
            keys.push_back(k);
            if (keys.size() == 1) {
                phase.SetKeyAction(&hooks.Hook(EventKeyStage::RaceRunning));
            } else if (k.key == timebase::kMailS) {
                break;
            }
        }
    });
    auto at = [](Nanos t) { return TicksSinceStart(t, 4096) * kMediumIncrement; };
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].key, 'S');
    EXPECT_EQ(keys[0].moment, at(tS));
    EXPECT_EQ(keys[1].key, 'T');
    EXPECT_EQ(keys[1].snapshot, at(tT1) - at(tS));
    EXPECT_EQ(keys[2].snapshot, at(tT2) - at(tS));
    EXPECT_EQ(keys[3].key, 'S');
    EXPECT_FALSE(state.counting1.load());
    EXPECT_EQ(state.sum1.load(), at(tStop) - at(tS));
    EXPECT_EQ(state.sum2.load(), 0u);
}

// ---- Vectors taken over during a run ----

// A resident program that takes a vector and chains to what it found.
struct Foreign {
    pc::InterruptHandler chained{};
    pc::KeyInterceptHandler chainedIntercept{};
    int calls = 0;
};
void ForeignHandler(void* context) {
    auto* f = static_cast<Foreign*>(context);
    ++f->calls;
    f->chained();
}
bool ForeignIntercept(void* context, uint8_t scan) {
    auto* f = static_cast<Foreign*>(context);
    ++f->calls;
    const pc::KeyInterceptHandler next = f->chainedIntercept;
    return next.fn == nullptr ? true : next.fn(next.context, scan);
}

enum class TakenOver { Keyboard, Rtc, StopLine, Intercept };

class VectorTakenOver : public testing::TestWithParam<TakenOver> {};

TEST_P(VectorTakenOver, IsLeftAloneAndTheOthersAreRestored) {
    const TakenOver which = GetParam();
    SimMachine m;
    m.SetKeyIntercept(true);
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    tb.SetKeyboardPath(KeyboardPath::Intercept);
    tb.SetStopLine(timebase::ChooseStopLine(pc::MouseInfo{}));
    const pc::InterruptHandler keyboard0 = m.GetVector(pc::kVecKeyboard);
    const pc::InterruptHandler rtc0 = m.GetVector(pc::kVecRtc);
    const pc::InterruptHandler stop0 = m.GetVector(pc::kVecIrq4);
    Foreign foreign;
    const pc::InterruptHandler foreignHandler{&ForeignHandler, &foreign};
    const pc::KeyInterceptHandler foreignIntercept{&ForeignIntercept, &foreign};

    m.Wait(Seconds(2)).Call([&] {
        switch (which) {
        case TakenOver::Keyboard:
            foreign.chained = m.GetVector(pc::kVecKeyboard);
            m.SetVector(pc::kVecKeyboard, foreignHandler);
            break;
        case TakenOver::Rtc:
            foreign.chained = m.GetVector(pc::kVecRtc);
            m.SetVector(pc::kVecRtc, foreignHandler);
            break;
        case TakenOver::StopLine: m.SetVector(pc::kVecIrq4, foreignHandler); break;
        case TakenOver::Intercept:
            foreign.chainedIntercept = m.GetKeyIntercept();
            static_cast<pc::Machine&>(m).SetKeyIntercept(foreignIntercept);
            break;
        }
    });
    m.Wait(Seconds(1)).Key('1').Wait(Seconds(1)).Key('1');
    // A second run on top of what the resident program left, then a key
    // after it, which still reaches the BIOS buffer.
    m.Wait(Seconds(2)).Key('2').Wait(Seconds(1)).Key('2');
    m.Wait(Seconds(1)).Key('x');
    UpRun run, again;
    EventTimerState state;
    RunScript(m, [&] {
        tb.HookStopLine();
        RunUpTimer(tb, m, Precision::Low, run, state);
        tb.UnhookStopLine();
        RunUpTimer(tb, m, Precision::Low, again, state);
    });
    ASSERT_TRUE(run.ended);
    ASSERT_TRUE(again.ended);
    ASSERT_EQ(again.keys.size(), 2u);
    EXPECT_EQ(again.keys[1].snapshot, 128 * kLowIncrement);
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), which == TakenOver::Keyboard ? foreignHandler : keyboard0);
    EXPECT_EQ(m.GetVector(pc::kVecRtc), which == TakenOver::Rtc ? foreignHandler : rtc0);
    EXPECT_EQ(m.GetVector(pc::kVecIrq4), which == TakenOver::StopLine ? foreignHandler : stop0);
    const pc::KeyInterceptHandler noIntercept{};
    EXPECT_EQ(m.GetKeyIntercept(), which == TakenOver::Intercept ? foreignIntercept : noIntercept);
    EXPECT_EQ(run.keys.size(), 2u);
    // Where the program that took a vector still chains here, the key after
    // the run passes on as if this program's hook were gone.
    EXPECT_EQ(m.ReadKey() & 0xFF, 'x');
    EXPECT_FALSE(m.KeyWaiting());
}

std::string TakenOverName(const testing::TestParamInfo<TakenOver>& info) {
    static const char* const kNames[] = {"Keyboard", "Rtc", "StopLine", "Intercept"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Vectors, VectorTakenOver,
                         testing::Values(TakenOver::Keyboard, TakenOver::Rtc, TakenOver::StopLine,
                                         TakenOver::Intercept),
                         TakenOverName);

}  // namespace
