// The time base on the simulated machine: the masks, the calibration
// counts, the stop line, the counting loop and custom handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseNames.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "timebase/CountingPhase.h"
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

void RunScript(SimMachine& m, const std::function<void()>& body) {
    m.RunUntilScriptEnd([&] {
        body();
        for (;;) m.Advance();
    });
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

// ---- Calibration ----

struct CalibrationCase {
    const char* name;
    Precision level;
    KeyboardPath path;
    uint8_t cpuType;
    uint64_t expected;  // count for a stop 11 s + 3 ms after the clock start (t = 0)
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
    EXPECT_EQ(tb.StartSeconds(), 0);
    EXPECT_FALSE(tb.KeyPosted());
    EXPECT_EQ(tb.state.runningClock.load(), 0u);
    EXPECT_EQ(m.ReadKey() & 0xFF, 'y');
    EXPECT_FALSE(m.KeyWaiting());
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Calibration,
    testing::Values(CalibrationCase{"Low", Precision::Low, KeyboardPath::Direct, 4, 11 * 128},
                    CalibrationCase{"Medium", Precision::Medium, KeyboardPath::Direct, 4, 11 * 4096 + 12},
                    CalibrationCase{"MediumIntercept", Precision::Medium, KeyboardPath::Intercept, 4, 11 * 4096 + 12},
                    CalibrationCase{"High", Precision::High, KeyboardPath::Direct, 4, 1'000},
                    CalibrationCase{"High386", Precision::High, KeyboardPath::Direct, 3, 600},
                    CalibrationCase{"HighIntercept", Precision::High, KeyboardPath::Intercept, 2, 1'000}),
    test_names::ByName{});

// Keys through the BIOS while stamping: each keeps the running clock at its
// delivery, however late the foreground reads it and across the buffer's
// wrap; a key stored before stamping began or after it ended takes the
// running clock at its read.
TEST(BiosKeyStamps, EachKeyKeepsItsDeliveryMomentUntilRead) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    constexpr Nanos kTick = 7'812'500;
    m.Wait(Ms(100)).Key('a');
    m.Wait(Ms(900));
    for (int i = 0; i < 12; ++i) {
        m.Wait(Ms(37) + i).Key('b');
    }
    m.Wait(Seconds(1)).Call([] {});
    for (int i = 0; i < 10; ++i) m.Wait(Ms(41)).Key('c');
    m.Wait(Seconds(1)).Key('d').Wait(Seconds(3)).Call([] {});
    std::vector<std::pair<uint16_t, TimeValue>> read;
    TimeValue clockAtFirstRead = 0, clockAtLastRead = 0;
    RunScript(m, [&] {
        while (m.RawClock() < Ms(500)) m.Advance();
        tb.MaskForLevel(Precision::Low);
        tb.StartRtcTicks(Precision::Low);
        tb.SynchroniseStart();  // the second at t = 0
        tb.StampBiosKeys();
        auto readAll = [&] {
            while (m.KeyWaiting()) {
                const uint16_t key = m.ReadKey();
                read.emplace_back(static_cast<uint16_t>(key & 0xFF), tb.LastKeyMoment());
            }
        };
        while (m.RawClock() < Seconds(2) + Ms(100)) m.Advance();
        clockAtFirstRead = tb.state.runningClock.load();
        readAll();
        while (m.RawClock() < Seconds(3) + Ms(500)) m.Advance();
        readAll();
        tb.StopKeyStamps();
        while (m.RawClock() < Seconds(5) + Ms(500)) m.Advance();
        clockAtLastRead = tb.state.runningClock.load();
        readAll();
        tb.EndPhase();
    });
    ASSERT_EQ(read.size(), 24u);
    EXPECT_EQ(read[0].first, 'a');
    EXPECT_EQ(read[0].second, clockAtFirstRead);
    // Key i of the 'b' and 'c' runs at its own instant: the ticks at or
    // before it since the second at t = 0.
    Nanos t = Seconds(1);
    for (int i = 0; i < 12; ++i) {
        t += Ms(37) + i;
        EXPECT_EQ(read[static_cast<size_t>(1 + i)].first, 'b');
        EXPECT_EQ(read[static_cast<size_t>(1 + i)].second, static_cast<TimeValue>(t / kTick) * kLowIncrement) << i;
    }
    t += Seconds(1);
    for (int i = 0; i < 10; ++i) {
        t += Ms(41);
        EXPECT_EQ(read[static_cast<size_t>(13 + i)].first, 'c');
        EXPECT_EQ(read[static_cast<size_t>(13 + i)].second, static_cast<TimeValue>(t / kTick) * kLowIncrement) << i;
    }
    // After stamping ended: no stamp, so the running clock at the read.
    EXPECT_EQ(read[23].first, 'd');
    EXPECT_EQ(read[23].second, clockAtLastRead);
}

TEST(ClockStart, AcrossMidnightTakesTheNewDay) {
    SimMachine m;
    m.SetRtc(1999, 12, 31, 23, 59, 59);
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    m.Wait(Seconds(3)).Call([] {});
    RunScript(m, [&] {
        // Half a second into the new year: that second is the start.
        while (m.RawClock() < Seconds(1) + Ms(500)) m.Advance();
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

INSTANTIATE_TEST_SUITE_P(Mice, StopLineChoice,
                         testing::Values(StopLineCase{"MouseOnIrq4", pc::MouseInfo{true, 4, 2}, 3, 0x0B, 0xF5, '3'},
                                         StopLineCase{"MouseOnIrq3", pc::MouseInfo{true, 3, 2}, 4, 0x0C, 0xED, '4'},
                                         StopLineCase{"Ps2Mouse", pc::MouseInfo{true, 0, 4}, 4, 0x0C, 0xED, '4'},
                                         StopLineCase{"NoMouse", pc::MouseInfo{false, 4, 0}, 4, 0x0C, 0xED, '4'}),
                         test_names::ByName{});

// A bouncing gate: ten signals before the foreground looks. The count runs
// from the first to the second; the four slots are not written over, and the
// six signals whose counts could not be kept are counted as dropped.
TEST(StopCounters, SignalsBeyondTheSlotsAreDroppedAndCountedNeverWrittenOver) {
    SimMachine m;
    m.SetLoopRate(123'456'789);
    TimeBase tb(m);
    tb.SetStopLine(timebase::ChooseStopLine(m.ResetMouse()));
    const Nanos start = Seconds(1) + 17, stop = Seconds(2) + Ms(250);
    m.Wait(start).StopLineSignal().Wait(stop - start).StopLineSignal();
    for (int i = 0; i < 8; ++i) m.Wait(Ms(1)).StopLineSignal();
    m.Wait(Ms(10)).Call([] {});
    uint64_t count = 0;
    uint32_t armed = 0;
    RunScript(m, [&] {
        tb.MaskForHighPrecisionTiming();
        tb.HookStopLine();
        armed = tb.ArmStopSignals();
        // A late foreground: every signal has come before it reads.
        while (tb.StopSerial() - armed < 10) m.Advance();
        count = tb.CountBetweenSignals(armed, timebase::kTimingStart);
        tb.UnhookStopLine();
        tb.RestoreMasks();
    });
    EXPECT_EQ(tb.StopSerial() - armed, 10u);
    EXPECT_EQ(count, 18 + static_cast<uint64_t>(static_cast<__int128>(stop - start) * 123'456'789 / 1'000'000'000));
    EXPECT_EQ(tb.state.stopCountsDropped.load(), 6u);
}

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
    const timebase::KeyHook hook{&DownHook, &d};
    m.Wait(Seconds(1) + Ms(500)).Key('l');
    RunScript(m, [&] {
        tb.MaskForLevel(Precision::Low);
        tb.StartRtcTicks(timebase::kLowRateSelect, pc::InterruptHandler{&DownTick, &d});
        tb.HookKeyboard(hook);
        tb.SynchroniseStart();
    });
    tb.UnhookKeyboard();
    tb.StopRtcTicks();
    const uint8_t l = pc::sim::ScanCodeForChar('l');
    EXPECT_EQ(d.scans, (std::vector<uint8_t>{l, static_cast<uint8_t>(l | 0x80)}));
    // Its own handler learns the start at the tick that served it (the
    // first after t = 0), and counts on from there.
    EXPECT_EQ(d.ticksAtKey, 191u);
    EXPECT_EQ(tb.StartSeconds(), 0);
    EXPECT_EQ(m.GetVector(pc::kVecRtc), pc::InterruptHandler{});
    EXPECT_FALSE(m.KeyWaiting());
}

}  // namespace

// ---- A clock continued by a new program ----

// A first program's run: its clock started at once, the program ended
// after `ranFor`. The clock start's raw moment, for a later one to continue.
int64_t FirstRunStart(SimMachine& first, TimeBase& base, const timebase::PhaseSetup& setup, Nanos ranFor) {
    first.Wait(ranFor).Call([] {});
    int64_t startRaw = 0;
    RunScript(first, [&] {
        timebase::CountingPhase phase(base, setup);
        phase.SynchroniseStart();
        startRaw = base.StartRawMoment();
        for (;;) first.Advance();
    });
    return startRaw;
}

class ContinuedClock : public testing::TestWithParam<Precision> {};

// The running clock of a program that continues an old run's clock start
// reads, at every instant, what the old program's would have read.
TEST_P(ContinuedClock, ReadsWhatTheUninterruptedClockReads) {
    const Precision level = GetParam();
    const uint64_t perSecond = level == Precision::Low ? 128 : 4'096;
    const timebase::PhaseSetup setup{level, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level};
    // The uninterrupted run: clock start at 1 s, read at 130.0071 s.
    SimMachine whole;
    TimeBase wholeBase(whole, kLowIncrement, kMediumIncrement);
    const Nanos readAt = Seconds(130) + 7'100'003;
    TimeValue wholeClock = 0;
    whole.Wait(readAt).Call([&] { wholeClock = wholeBase.state.runningClock.load(); });
    RunScript(whole, [&] {
        timebase::CountingPhase phase(wholeBase, setup);
        phase.SynchroniseStart();
        for (;;) whole.Advance();
    });
    // The same start, the program ended at 41.5 s, a new one 60.25 s later.
    SimMachine first;
    TimeBase firstBase(first, kLowIncrement, kMediumIncrement);
    const int64_t startRaw = FirstRunStart(first, firstBase, setup, Seconds(41) + Ms(500));
    SimMachine second;
    second.StartAfter(first, Seconds(60) + Ms(250));
    TimeBase secondBase(second, kLowIncrement, kMediumIncrement);
    TimeValue secondClock = 0;
    second.Wait(readAt - second.ScriptCursor()).Call([&] { secondClock = secondBase.state.runningClock.load(); });
    RunScript(second, [&] {
        timebase::CountingPhase phase(secondBase, setup);
        secondBase.ContinueClock(startRaw, perSecond, firstBase.StartDay(), firstBase.StartHours(),
                                 firstBase.StartMinutes(), firstBase.StartSeconds());
        EXPECT_EQ(secondBase.StartRawMoment(), startRaw);
        EXPECT_EQ(secondBase.StartSeconds(), firstBase.StartSeconds());
        for (;;) second.Advance();
    });
    EXPECT_EQ(secondClock, wholeClock);
    const TimeValue increment = level == Precision::Low ? kLowIncrement : kMediumIncrement;
    EXPECT_EQ(wholeClock, timebase::ScheduleTicksBetween(startRaw, readAt, perSecond) * increment);
}

INSTANTIATE_TEST_SUITE_P(Levels, ContinuedClock, testing::Values(Precision::Low, Precision::Medium),
                         [](const testing::TestParamInfo<Precision>& info) {
                             return std::string(info.param == Precision::Low ? "Low" : "Medium");
                         });

// ---- When the running clock reaches a value ----

class ClockDeadline : public testing::TestWithParam<Precision> {};

// A tick action that notes the stamp of the tick at which the running clock
// first reaches a target.
struct ReachWatch {
    TimeBase* tb;
    pc::Machine* machine;
    TimeValue target = 0;
    int64_t reachedAt = 0;
    timebase::TickHook Hook() {
        return {[](void* context, TimeValue) {
                    auto* w = static_cast<ReachWatch*>(context);
                    if (w->target != 0 && w->reachedAt == 0 && w->tb->state.runningClock.load() >= w->target) {
                        w->reachedAt = w->machine->RawClock();
                    }
                },
                this};
    }
};

// A wait that must show a change at its tick (a count-down's zero) is woken
// at the raw deadline the time base predicts: that of the very tick at which
// the running clock reaches the value.
TEST_P(ClockDeadline, IsTheStampOfTheTickThatReachesTheValue) {
    SimMachine m;
    TimeBase tb(m, kLowIncrement, kMediumIncrement);
    ReachWatch watch{&tb, &m};
    const timebase::TickHook hook = watch.Hook();
    std::vector<int64_t> predicted;
    m.Wait(Seconds(1) + Ms(300)).Call([&] {
        EXPECT_NE(tb.RunningIncrement(), 0u);
        // A tenth of a second on, and not on a tick's own value.
        watch.target = tb.state.runningClock.load() + 1'000'000'003;
        predicted.push_back(tb.RawWhenClockReaches(watch.target));
    });
    m.Wait(Seconds(1)).Call([] {});
    RunScript(m, [&] {
        timebase::CountingPhase phase(tb, {GetParam(), timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level});
        phase.SetTickAction(&hook);
        phase.SynchroniseStart();
        for (;;) m.Advance();
    });
    ASSERT_EQ(predicted.size(), 1u);
    EXPECT_NE(watch.reachedAt, 0);
    EXPECT_EQ(predicted[0], watch.reachedAt);
    // Outside a timing there is nothing to predict.
    EXPECT_EQ(tb.RunningIncrement(), 0u);
    EXPECT_EQ(tb.RawWhenClockReaches(1), INT64_MAX);
}

// The same for a run continued from an old clock start that is not on
// this machine's tick grid (the grids of two program runs need not agree
// to the nanosecond: here they are a third of a tick apart): the deadline
// is that of the tick that brings the value, not one reckoned on the old
// start's grid, which falls before it, where a wait would find it not come.
TEST_P(ClockDeadline, OfAContinuedRunIsTheStampOfItsOwnTick) {
    const Precision level = GetParam();
    const uint64_t perSecond = level == Precision::Low ? 128 : 4'096;
    const timebase::PhaseSetup setup{level, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level};
    SimMachine first;
    TimeBase firstBase(first, kLowIncrement, kMediumIncrement);
    const int64_t startRaw = FirstRunStart(first, firstBase, setup, Seconds(3));
    SimMachine second;
    second.StartAfter(first, Seconds(5));
    TimeBase secondBase(second, kLowIncrement, kMediumIncrement);
    ReachWatch watch{&secondBase, &second};
    const timebase::TickHook hook = watch.Hook();
    int64_t predicted = 0;
    second.Wait(Seconds(1) + Ms(300)).Call([&] {
        watch.target = secondBase.state.runningClock.load() + 1'000'000'003;
        predicted = secondBase.RawWhenClockReaches(watch.target);
    });
    second.Wait(Seconds(1)).Call([] {});
    RunScript(second, [&] {
        timebase::CountingPhase phase(secondBase, setup);
        phase.SetTickAction(&hook);
        const int64_t offGrid = startRaw + static_cast<int64_t>(1'000'000'000 / perSecond / 3);
        secondBase.ContinueClock(offGrid, perSecond, firstBase.StartDay(), firstBase.StartHours(),
                                 firstBase.StartMinutes(), firstBase.StartSeconds());
        for (;;) second.Advance();
    });
    ASSERT_NE(watch.reachedAt, 0);
    EXPECT_EQ(predicted, watch.reachedAt);
}

INSTANTIATE_TEST_SUITE_P(Levels, ClockDeadline, testing::Values(Precision::Low, Precision::Medium),
                         [](const testing::TestParamInfo<Precision>& info) {
                             return std::string(info.param == Precision::Low ? "Low" : "Medium");
                         });
