// Counting down: a count-down setting in whole seconds and its conversion to
// a remaining time, the subtraction of one tick with its borrow, and the two
// tick actions that count down in the RTC interrupt: one for one or two
// count-down timers at Low or Medium, and the game clock (one timer, stopped
// and restarted by the foreground, with an optional two-minute warning for a
// football game clock).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/WideArithmetic.h"
#include "pc/Machine.h"
#include "timebase/TickSources.h"

namespace timers {

using core::TimeValue;

// 512,408:59:59 is 1,844,672,399 seconds: times 10^10 it still fits in 64 bits.
constexpr uint32_t kMaxCountDownHours = 512'408;
constexpr TimeValue kUnitsPerSecond = 10'000'000'000ULL;

// A count-down time as the user sets it.
struct CountDownSetting {
    uint32_t hours = 0;    // 0..kMaxCountDownHours
    uint32_t minutes = 0;  // 0..59
    uint32_t seconds = 0;  // 0..59
    // Any of the three not zero.
    bool IsSet() const { return hours != 0 || minutes != 0 || seconds != 0; }
};

// The remaining time at the start of a run: the seconds total in 32 bits,
// times 10^10 in 64.
constexpr TimeValue CountDownTime(const CountDownSetting& setting) {
    const uint32_t total = setting.hours * 3600U + setting.minutes * 60U + setting.seconds;
    return static_cast<TimeValue>(total) * kUnitsPerSecond;
}

// Steps one field of a setting by one, wrapping: hours between
// kMaxCountDownHours and 0, minutes and seconds between 59 and 0.
uint32_t StepCountDownField(uint32_t value, uint32_t last, bool up);

// Subtracts one tick from a remaining time. A borrow (the time passed below
// zero) calls atZero before the wrapped difference is stored, so that a
// reader who loads the remaining time (acquire) and then finds the zero flag
// clear has a value from before the borrow. Returns true on the borrow.
template <class AtZero>
inline bool SubtractTick(std::atomic<TimeValue>& remaining, TimeValue increment, AtZero atZero) {
    const TimeValue before = remaining.load(std::memory_order_relaxed);
    const bool borrow = increment > before;
    if (borrow) atZero();
    remaining.store(before - increment, std::memory_order_release);
    return borrow;
}

// One count-down timer's items shared with the interrupt context.
struct CountDownSlot {
    // Writer: the tick action (the foreground before the phase).
    std::atomic<TimeValue> remaining{0};
    // Set by the key action at the timer's start, cleared by the tick action
    // at its zero; both run in the one interrupt context.
    std::atomic<bool> counting{false};
    // Writer: the tick action (the foreground clears it before a phase).
    std::atomic<bool> reachedZero{false};
};

// The tick action of one or two count-down timers (Low and Medium): for each
// counting timer, set the refresh flag and subtract the increment; a borrow
// sets that timer's reached-zero and clears its counting flag.
class CountDownTicks {
public:
    CountDownSlot slots[2];
    // Set by the tick action whenever it changed a remaining time; cleared by
    // the foreground when it redraws.
    std::atomic<bool> refresh{false};

    // All flags false, remaining times zero (outside a phase).
    void Reset();
    timebase::TickHook Hook() { return {&CountDownTicks::Tick, this}; }
    // What one tick does (also called by tests and benches directly).
    void OnTick(TimeValue increment);
    // The raw-clock deadline of the first tick that brings a counting
    // timer to zero (INT64_MAX: none counts), for a wait that must show it
    // at once.
    int64_t NextZeroRaw(const timebase::TimeBase& timeBase) const;

private:
    static void Tick(void* context, TimeValue increment) { static_cast<CountDownTicks*>(context)->OnTick(increment); }
};

// The game clock's two-minute mark.
constexpr TimeValue kTwoMinutes = 120 * kUnitsPerSecond;

// The game handler: one count-down (timer 1's slot) that counts only while
// the timeout flag is false. Every tick it also clears the keyboard's pause
// state, so that the Pause key cannot suspend the program while the BIOS
// reads the keys. With the warning enabled it raises the two-minute warning
// once a quarter, in the 2nd and 4th quarters, on the first tick that finds
// at most two minutes left (also while the clock is stopped) as long as the
// time has not passed zero.
class GameClock {
public:
    explicit GameClock(pc::Machine& machine) : machine_(machine) {}

    // Writer: the tick action; the foreground may set it while the clock is
    // stopped (timeout true), or outside a phase.
    std::atomic<TimeValue> remaining{0};
    // True while the clock is stopped; writer: the foreground.
    std::atomic<bool> timeout{true};
    // Writer: the tick action (the foreground clears it between quarters).
    std::atomic<bool> reachedZero{false};
    // Set by the tick action when it subtracted; cleared by the foreground.
    std::atomic<bool> refresh{false};
    // The two-minute warning: enabled and quarter (0..3) written by the
    // foreground; raised by the tick action, cleared by the foreground at the
    // start of a quarter.
    std::atomic<bool> warningEnabled{false};
    std::atomic<uint8_t> quarter{0};
    std::atomic<bool> warningRaised{false};

    // Stopped, not at zero, no refresh or warning, remaining as given.
    void Reset(TimeValue remainingTime);
    timebase::TickHook Hook() { return {&GameClock::Tick, this}; }
    void OnTick(TimeValue increment);
    // The raw-clock deadline of the first tick that brings the running clock
    // to zero or raises the two-minute warning (INT64_MAX: none comes), for
    // a wait that must show it at once.
    int64_t NextChangeRaw(const timebase::TimeBase& timeBase) const;

private:
    static void Tick(void* context, TimeValue increment) { static_cast<GameClock*>(context)->OnTick(increment); }
    pc::Machine& machine_;
};

}  // namespace timers
