// The time base on the simulated machine: exact stamps and sums, the
// keyboard hooks, the masks, the vectors it restores and the counting loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "timebase/TickSources.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
using timebase::KeyboardHook;
using timebase::KeyboardPath;
using timebase::PostedKey;
using timebase::Precision;
using timebase::TimeBase;
using core::TimeValue;

constexpr TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s
constexpr TimeValue kMediumIncrement = 2'441'406;

// The clock start is the RTC second boundary at t = 1 s (the simulated RTC
// reads 12:00:00.000 at t = 0). Tick k of a source at `rate` per second falls
// at floor(k * 1e9 / rate) ns; a key at t sees the ticks at or before t, and
// the tick on the boundary (k = rate) is the start itself.
uint64_t TicksSinceStart(Nanos t, uint64_t rate) {
    const auto atOrBefore = static_cast<uint64_t>(((static_cast<__int128>(t) + 1) * rate - 1) / 1'000'000'000) + 1;
    return atOrBefore - (rate + 1);
}

void RunScript(SimMachine& m, const std::function<void()>& body) {
    m.RunUntilScriptEnd([&] {
        body();
        for (;;) m.Idle();
    });
}

// One Up Timer run as the timer screen drives it: the timer keyboard hook
// until the first start, then the running hook; ends when neither runs.
struct UpRun {
    std::vector<PostedKey> keys;
    bool ended = false;
};

void RunUpTimer(TimeBase& tb, SimMachine& m, Precision level, UpRun& run) {
    tb.ResetTimerState();
    tb.MaskForLevel(level);
    tb.StartRtcTicks(level);
    tb.SynchroniseStart();
    tb.HookKeyboardIntercept();
    tb.HookKeyboard(KeyboardHook::Timer);
    bool running1 = false, running2 = false, started = false;
    for (;;) {
        const PostedKey key = tb.TakeKey();
        if (key.key == timebase::kMailNone) {
            m.Idle();
            continue;
        }
        run.keys.push_back(key);
        if (key.key == timebase::kMailEscape) break;
        if (!started) {
            started = true;
            running1 = key.key == timebase::kMail1 || key.key == timebase::kMailB;
            running2 = key.key == timebase::kMail2 || key.key == timebase::kMailB;
            tb.HookKeyboard(KeyboardHook::UpTimerRunning);
            continue;
        }
        if (key.key == timebase::kMail1) running1 = !running1;
        if (key.key == timebase::kMail2) running2 = !running2;
        if (!running1 && !running2) break;
    }
    tb.UnhookKeyboard();
    tb.StopRtcTicks();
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
    RunScript(m, [&] { RunUpTimer(tb, m, c.level, run); });
    ASSERT_TRUE(run.ended);

    EXPECT_EQ(tb.StartHours(), 12);
    EXPECT_EQ(tb.StartMinutes(), 0);
    EXPECT_EQ(tb.StartSeconds(), 1);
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
    EXPECT_EQ(tb.state.startMoment.load(), at(t3));
    EXPECT_EQ(tb.state.startMoment2.load(), at(t4));
    EXPECT_EQ(tb.state.snapshot1.load(), at(t3) - at(t1));
    EXPECT_EQ(tb.state.snapshot2.load(), at(t4) - at(t2));
    EXPECT_EQ(tb.state.sum1.load(), at(t3) - at(t1));
    EXPECT_EQ(tb.state.sum2.load(), at(t4) - at(t2));
    EXPECT_EQ(tb.state.lapSum.load(), at(t4) - at(t2));
    EXPECT_FALSE(tb.state.counting1.load());
    EXPECT_FALSE(tb.state.counting2.load());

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
    testing::Values(ExactCase{"LowFineBatches", Precision::Low, 128, kLowIncrement, 0, KeyboardPath::Direct},
                    ExactCase{"LowDefaultBatches", Precision::Low, 128, kLowIncrement, Ms(10), KeyboardPath::Direct},
                    ExactCase{"LowLongBatches", Precision::Low, 128, kLowIncrement, Ms(300), KeyboardPath::Direct},
                    ExactCase{"MediumDefaultBatches", Precision::Medium, 4096, kMediumIncrement, Ms(10),
                              KeyboardPath::Direct},
                    ExactCase{"LowIntercept", Precision::Low, 128, kLowIncrement, Ms(10), KeyboardPath::Intercept},
                    ExactCase{"MediumIntercept", Precision::Medium, 4096, kMediumIncrement, Ms(10),
                              KeyboardPath::Intercept}),
    [](const testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

TEST(TimerHooks, KeyAtTSeesExactlyTheTicksUpToT) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    // Around the deadline of tick 64 after the start (t = 1.5 s).
    const Nanos deadline = Seconds(1) + Ms(500);
    m.Wait(deadline - 1).Key('1').Wait(1).Key('1').Wait(1).Key('1');
    RunScript(m, [&] {
        tb.MaskForLevel(Precision::Low);
        tb.StartRtcTicks(Precision::Low);
        tb.SynchroniseStart();
        tb.HookKeyboard(KeyboardHook::Timer);
    });
    std::vector<TimeValue> moments;
    for (PostedKey k = tb.TakeKey(); k.key != timebase::kMailNone; k = tb.TakeKey()) moments.push_back(k.moment);
    EXPECT_EQ(moments, (std::vector<TimeValue>{63 * kLowIncrement, 64 * kLowIncrement, 64 * kLowIncrement}));
}

TEST(TimerHooks, BTogglesBothTimersWithOneMoment) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    const Nanos tB = Seconds(2) + Ms(100), t1 = Seconds(3), t2 = Seconds(4) + Ms(250);
    m.Wait(tB).Key('b').Wait(t1 - tB).Key('1').Wait(t2 - t1).Key('2');
    UpRun run;
    RunScript(m, [&] { RunUpTimer(tb, m, Precision::Low, run); });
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
    std::vector<bool> countingAfter;
    auto record = [&] { countingAfter.push_back(tb.state.counting1.load()); };
    // A held 1: the press, then repeats at the typematic rate, each a new
    // make code (the simulated keyboard sends the break with each).
    m.Wait(Seconds(1) + Ms(100)).Key('1').Call(record);
    m.Wait(Ms(500)).Key('1').Call(record);
    m.Wait(Ms(33)).Key(0x4F31, timebase::kScanKeypad1).Call(record);
    RunScript(m, [&] {
        tb.MaskForLevel(Precision::Low);
        tb.StartRtcTicks(Precision::Low);
        tb.SynchroniseStart();
        tb.HookKeyboard(KeyboardHook::Timer);
    });
    EXPECT_EQ(countingAfter, (std::vector<bool>{true, false, true}));
    int posted = 0;
    while (tb.TakeKey().key == timebase::kMail1) ++posted;
    EXPECT_EQ(posted, 3);
}

TEST(TimerHooks, RefreshIsSetOnlyByTicksInWhichATimerCounted) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    std::vector<bool> taken;
    auto take = [&] { taken.push_back(tb.TakeRefresh()); };
    m.Wait(Seconds(2)).Call(take);             // nothing counting yet
    m.Key('2').Call(take);                    // no tick since the key
    m.Wait(Ms(8)).Call(take).Call(take);      // one tick: set, then taken
    m.Key('2').Wait(Ms(100)).Call(take);      // stopped: ticks do not set it
    RunScript(m, [&] {
        tb.MaskForLevel(Precision::Low);
        tb.StartRtcTicks(Precision::Low);
        tb.SynchroniseStart();
        tb.HookKeyboard(KeyboardHook::Timer);
    });
    EXPECT_EQ(taken, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(tb.state.sum2.load(), kLowIncrement);
    EXPECT_EQ(tb.state.lapSum.load(), kLowIncrement);
    EXPECT_EQ(tb.state.sum1.load(), 0u);
}

// Keys posted faster than the foreground takes them are each delivered once,
// with their own moments; a key that finds the mailbox full is dropped whole.
TEST(TimerHooks, PostedKeysQueueAndAFullMailboxDropsTheKeyWhole) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    m.Wait(Seconds(2));
    const int presses = static_cast<int>(TimeBase::kMailboxSlots) + 1;
    for (int i = 0; i < presses; ++i) m.Key('1').Wait(Ms(100));
    RunScript(m, [&] {
        tb.MaskForLevel(Precision::Low);
        tb.StartRtcTicks(Precision::Low);
        tb.SynchroniseStart();
        tb.HookKeyboard(KeyboardHook::Timer);
    });
    std::vector<TimeValue> moments;
    for (PostedKey k = tb.TakeKey(); k.key != timebase::kMailNone; k = tb.TakeKey()) moments.push_back(k.moment);
    ASSERT_EQ(moments.size(), TimeBase::kMailboxSlots);
    for (std::size_t i = 0; i < moments.size(); ++i) {
        EXPECT_EQ(moments[i], TicksSinceStart(Seconds(2) + Ms(100) * static_cast<Nanos>(i), 128) * kLowIncrement) << i;
    }
    // 16 toggles: not counting; the 17th press changed nothing.
    EXPECT_FALSE(tb.state.counting1.load());
}

TEST(RaceHooks, StartTimesAndStop) {
    SimMachine m;
    m.SetIdleQuantum(Ms(10));
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    const Nanos tS = Seconds(1) + Ms(300), tT1 = Seconds(2), tT2 = Seconds(2) + Ms(1), tStop = Seconds(3);
    m.Wait(Seconds(1) + Ms(100)).Key('t');  // T before the start: nothing
    m.Wait(tS - Seconds(1) - Ms(100)).Key('S').Wait(tT1 - tS).Key('t').Wait(tT2 - tT1).Key('T');
    m.Wait(tStop - tT2).Key('s');
    std::vector<PostedKey> keys;
    RunScript(m, [&] {
        tb.ResetTimerState();
        tb.MaskForLevel(Precision::Medium);
        tb.StartRtcTicks(Precision::Medium);
        tb.SynchroniseStart();
        tb.HookKeyboard(KeyboardHook::RaceWaiting);
        for (;;) {
            const PostedKey k = tb.TakeKey();
            if (k.key == timebase::kMailNone) {
                m.Idle();
                continue;
            }
            keys.push_back(k);
            if (keys.size() == 1) {
                tb.HookKeyboard(KeyboardHook::RaceRunning);
            } else if (k.key == timebase::kMailS) {
                break;
            }
        }
        tb.UnhookKeyboard();
        tb.StopRtcTicks();
    });
    auto at = [](Nanos t) { return TicksSinceStart(t, 4096) * kMediumIncrement; };
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].key, 'S');
    EXPECT_EQ(keys[0].moment, at(tS));
    EXPECT_EQ(keys[1].key, 'T');
    EXPECT_EQ(keys[1].snapshot, at(tT1) - at(tS));
    EXPECT_EQ(keys[2].snapshot, at(tT2) - at(tS));
    EXPECT_EQ(keys[3].key, 'S');
    EXPECT_FALSE(tb.state.counting1.load());
    EXPECT_EQ(tb.state.sum1.load(), at(tStop) - at(tS));
    EXPECT_EQ(tb.state.sum2.load(), 0u);
}

void CountTick(void* context) { ++*static_cast<int*>(context); }

TEST(Masks, AMaskedTimerTickDoesNotAdvanceTheTickCounter) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    int int08 = 0;
    m.SetVector(pc::kVecTimerTick, {&CountTick, &int08});
    int before = 0, during = 0, after = 0;
    uint64_t rtcAtStop = 0;
    m.Wait(Seconds(1)).Call([&] {
        before = int08;
        tb.MaskForLevel(Precision::Low);
        tb.StartRtcTicks(Precision::Low);
    });
    m.Wait(Seconds(3)).Call([&] {
        during = int08 - before;
        tb.StopRtcTicks();
        rtcAtStop = m.RtcTicksDelivered();
    });
    m.Wait(Seconds(1)).Call([&] { after = int08 - before - during; });
    RunScript(m, [] {});
    EXPECT_GT(before, 0);
    EXPECT_EQ(during, 0);
    // 1,193,182 / 65,536 per second again: the ticks of (4 s, 5 s].
    EXPECT_EQ(after, 5 * 1'193'182 / 65'536 - 4 * 1'193'182 / 65'536);
    EXPECT_EQ(m.RtcTicksDelivered(), rtcAtStop);
    EXPECT_EQ(rtcAtStop, 3u * 128);
}

TEST(Masks, PhasesWriteTheTabledMasks) {
    SimMachine m;
    TimeBase tb(m);
    tb.MaskForLevel(Precision::Low);
    EXPECT_EQ(m.ReadMasterMask(), 0xF9);
    EXPECT_EQ(m.ReadSlaveMask(), 0xFE);
    tb.MaskForLevel(Precision::Medium);
    EXPECT_EQ(m.ReadMasterMask(), 0xF9);
    tb.MaskForLevel(Precision::High);
    EXPECT_EQ(m.ReadMasterMask(), 0xFD);
    EXPECT_EQ(m.ReadSlaveMask(), 0xFF);
    tb.SetStopLine(timebase::ChooseStopLine(pc::MouseInfo{true, 4, 2}));
    tb.MaskForHighPrecisionTiming();
    EXPECT_EQ(m.ReadMasterMask(), 0xF5);
    EXPECT_EQ(m.ReadSlaveMask(), 0xFF);
    tb.RestoreMasks();
    EXPECT_EQ(m.ReadMasterMask(), 0xB8);
    EXPECT_EQ(m.ReadSlaveMask(), 0x8E);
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
    RunScript(m, [&] {
        tb.HookStopLine();
        RunUpTimer(tb, m, Precision::Low, run);
        tb.UnhookStopLine();
        RunUpTimer(tb, m, Precision::Low, again);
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
                         testing::Values(TakenOver::Keyboard, TakenOver::Rtc, TakenOver::StopLine, TakenOver::Intercept),
                         TakenOverName);

// ---- Calibration ----

struct CalibrationCase {
    const char* name;
    Precision level;
    KeyboardPath path;
    uint8_t cpuType;
    uint64_t expected;  // count for a stop at 1 s + 10 s + 3 ms
};

class Calibration : public testing::TestWithParam<CalibrationCase> {};

// Other keys during a calibration change nothing and never reach later input.
TEST_P(Calibration, OnlySStopsAndOtherKeysVanish) {
    const CalibrationCase& c = GetParam();
    SimMachine m;
    m.MutableFacts().cpuType = c.cpuType;
    m.SetKeyIntercept(c.path == KeyboardPath::Intercept);
    m.SetLoopRate(50'000'000);
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    tb.SetKeyboardPath(c.path);
    const Nanos stop = Seconds(11) + Ms(3);
    m.Wait(Seconds(3)).Type("a1b2tT ", Ms(40)).Key(pc::keys::kEsc).Key(pc::keys::kEnter).Key(pc::keys::kF1);
    m.Wait(stop - m.ScriptCursor()).Key('s');
    m.Wait(Seconds(1)).Key('y');
    uint64_t count = 0;
    Nanos began = 0;
    bool done = false;
    RunScript(m, [&] {
        tb.MaskForLevel(c.level);
        if (c.level != Precision::High) tb.StartCalibrationTicks(c.level);
        tb.HookKeyboardIntercept();
        tb.HookKeyboard(KeyboardHook::Stop);
        tb.SynchroniseStart();
        began = m.Now();
        if (c.level == Precision::High) {
            count = tb.CountUntilStop(tb.CalibrationStartCount());
            tb.RestoreMasks();
        } else {
            tb.WaitForStop();
            tb.StopRtcTicks();
            count = c.level == Precision::Low ? tb.state.lowCount.load() : tb.state.mediumCount.load();
        }
        tb.UnhookKeyboard();
        done = true;
    });
    ASSERT_TRUE(done);
    if (c.level == Precision::High) {
        // The counter (50 MHz) read at the clock start and at the S key.
        const auto counter = [](Nanos t) { return static_cast<uint64_t>(t) * 50'000'000 / 1'000'000'000; };
        EXPECT_EQ(count, c.expected + counter(stop) - counter(began));
    } else {
        EXPECT_EQ(count, c.expected);
    }
    EXPECT_EQ(tb.StartSeconds(), 1);
    EXPECT_FALSE(tb.KeyPosted());
    EXPECT_EQ(tb.state.runningClock.load(), 0u);
    EXPECT_EQ(m.ReadKey() & 0xFF, 'y');
    EXPECT_FALSE(m.KeyWaiting());
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Calibration,
    testing::Values(CalibrationCase{"Low", Precision::Low, KeyboardPath::Direct, 4, 10 * 128},
                    CalibrationCase{"Medium", Precision::Medium, KeyboardPath::Direct, 4, 10 * 4096 + 12},
                    CalibrationCase{"MediumIntercept", Precision::Medium, KeyboardPath::Intercept, 4, 10 * 4096 + 12},
                    CalibrationCase{"High", Precision::High, KeyboardPath::Direct, 4, 1'000},
                    CalibrationCase{"High386", Precision::High, KeyboardPath::Direct, 3, 600},
                    CalibrationCase{"HighIntercept", Precision::High, KeyboardPath::Intercept, 2, 1'000}),
    [](const testing::TestParamInfo<CalibrationCase>& info) { return std::string(info.param.name); });

TEST(ClockStart, AcrossMidnightTakesTheNewDay) {
    SimMachine m;
    m.SetRtc(1999, 12, 31, 23, 59, 59);
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    m.Wait(Seconds(3)).Call([] {});
    RunScript(m, [&] {
        tb.MaskForLevel(Precision::Low);
        tb.StartCalibrationTicks(Precision::Low);
        tb.SynchroniseStart();
    });
    EXPECT_EQ(tb.StartHours(), 0);
    EXPECT_EQ(tb.StartMinutes(), 0);
    EXPECT_EQ(tb.StartSeconds(), 0);
    EXPECT_EQ(tb.StartDay(), 2'451'545u);  // 1 January 2000
    EXPECT_EQ(tb.state.lowCount.load(), 2u * 128);
}

// ---- Stop line ----

struct StopLineCase {
    const char* name;
    pc::MouseInfo mouse;
    uint8_t irq, vector, masterMask;
    char digit;
};

class StopLineChoice : public testing::TestWithParam<StopLineCase> {};

TEST_P(StopLineChoice, LineDigitAndHelpText) {
    const StopLineCase& c = GetParam();
    const timebase::StopLine line = timebase::ChooseStopLine(c.mouse);
    EXPECT_EQ(line.irq, c.irq);
    EXPECT_EQ(line.vector, c.vector);
    EXPECT_EQ(line.masterMask, c.masterMask);
    EXPECT_EQ(line.digit, c.digit);
    const std::string help = timebase::StopLineHelpLine(line).data();
    EXPECT_EQ(help, std::string("The High Precision Timer's Hardware INT Hook is IRQ") + c.digit + ".");
}

TEST_P(StopLineChoice, TheLineStartsAndStopsTheCountWithoutTheKeyboard) {
    const StopLineCase& c = GetParam();
    SimMachine m;
    m.SetMouse(c.mouse);
    m.SetLoopRate(123'456'789);
    TimeBase tb(m);
    tb.SetStopLine(timebase::ChooseStopLine(m.ResetMouse()));
    const pc::InterruptHandler before = m.GetVector(c.vector);
    const Nanos start = Seconds(2) + 17, stop = Seconds(5) + Ms(250);
    m.Wait(start).StopLineSignal().Wait(stop - start).StopLineSignal();
    uint64_t count = 0;
    bool done = false;
    RunScript(m, [&] {
        tb.MaskForHighPrecisionTiming();
        tb.HookKeyboard(KeyboardHook::Stop);
        tb.HookStopLine();
        tb.WaitForStop();
        count = tb.CountUntilStop(timebase::kTimingStart);
        tb.UnhookStopLine();
        tb.UnhookKeyboard();
        tb.RestoreMasks();
        done = true;
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(count, 18 + static_cast<uint64_t>(static_cast<__int128>(stop - start) * 123'456'789 / 1'000'000'000));
    EXPECT_EQ(m.GetVector(c.vector), before);
}

INSTANTIATE_TEST_SUITE_P(
    Mice, StopLineChoice,
    testing::Values(StopLineCase{"MouseOnIrq4", pc::MouseInfo{true, 4, 2}, 3, 0x0B, 0xF5, '3'},
                    StopLineCase{"MouseOnIrq3", pc::MouseInfo{true, 3, 2}, 4, 0x0C, 0xED, '4'},
                    StopLineCase{"Ps2Mouse", pc::MouseInfo{true, 0, 4}, 4, 0x0C, 0xED, '4'},
                    StopLineCase{"NoMouse", pc::MouseInfo{false, 4, 0}, 4, 0x0C, 0xED, '4'}),
    [](const testing::TestParamInfo<StopLineCase>& info) { return std::string(info.param.name); });

TEST(HighPrecision, SStartsAndStopsAndAStaleStopSignalDoesNot) {
    SimMachine m;
    m.SetLoopRate(10'000'000);
    TimeBase tb(m);
    tb.state.stopSignal.store(1);  // left set by an earlier run
    const Nanos start = Seconds(1), stop = Seconds(1) + Ms(1);
    m.Wait(start).Key('s').Wait(stop - start).Key('s');
    uint64_t count = 0;
    RunScript(m, [&] {
        tb.MaskForHighPrecisionTiming();
        tb.HookKeyboard(KeyboardHook::Stop);
        tb.HookStopLine();
        tb.WaitForStop();
        count = tb.CountUntilStop(timebase::kTimingStart);
        tb.UnhookStopLine();
        tb.UnhookKeyboard();
        tb.RestoreMasks();
    });
    EXPECT_EQ(count, 18u + 10'000);
}

// A timer's own hook and handler on the time base.
struct DownLike {
    TimeBase* tb = nullptr;
    std::vector<uint8_t> scans;
    uint64_t ticksAtKey = 0;
    uint64_t ticks = 0;
};
void DownHook(void* context, uint8_t scan) {
    auto* d = static_cast<DownLike*>(context);
    d->scans.push_back(scan);
    d->ticksAtKey = d->ticks;
}
void DownTick(void* context) {
    auto* d = static_cast<DownLike*>(context);
    if (d->tb->BeginRtcTick()) {
        ++d->ticks;
    } else {
        d->ticks = 0;  // the clock start
    }
}

TEST(CustomHandlers, SeeEveryScanCodeAndStartAtTheSecond) {
    SimMachine m;
    TimeBase tb(m);
    DownLike d{&tb};
    m.Wait(Seconds(1) + Ms(500)).Key('l');
    RunScript(m, [&] {
        tb.MaskForLevel(Precision::Low);
        tb.StartRtcTicks(timebase::kLowRateSelect, pc::InterruptHandler{&DownTick, &d});
        tb.HookKeyboard(&DownHook, &d);
        tb.SynchroniseStart();
    });
    tb.UnhookKeyboard();
    tb.StopRtcTicks();
    const uint8_t l = pc::sim::ScanCodeForChar('l');
    EXPECT_EQ(d.scans, (std::vector<uint8_t>{l, static_cast<uint8_t>(l | 0x80)}));
    EXPECT_EQ(d.ticksAtKey, 64u);
    EXPECT_EQ(tb.StartSeconds(), 1);
    EXPECT_EQ(m.GetVector(pc::kVecRtc), pc::InterruptHandler{});
    EXPECT_FALSE(m.KeyWaiting());
}

}  // namespace
