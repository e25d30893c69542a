#include "timers/CountDown.h"

#include <algorithm>

namespace timers {

// A value above last also wraps: with last 59, 75 steps up to 0 and down to 59.
uint32_t StepCountDownField(uint32_t value, uint32_t last, bool up) {
    if (up) return value >= last ? 0 : value + 1;
    return value == 0 || value > last ? last : value - 1;
}

void CountDownTicks::Reset() {
    for (CountDownSlot& slot : slots) {
        slot.remaining.store(0);
        slot.counting.store(false);
        slot.reachedZero.store(false);
    }
    refresh.store(false);
}

void CountDownTicks::OnTick(TimeValue increment) {
    for (CountDownSlot& slot : slots) {
        if (!slot.counting.load(std::memory_order_relaxed)) continue;
        SubtractTick(slot.remaining, increment, [&slot] {
            // Clearing counting keeps later ticks from subtracting from the wrapped time.
            slot.reachedZero.store(true);
            slot.counting.store(false);
        });
        // Published after the remaining time it announces.
        refresh.store(true);
    }
}

int64_t CountDownTicks::NextZeroRaw(const timebase::TimeBase& timeBase) const {
    const TimeValue increment = timeBase.RunningIncrement();
    if (increment == 0) return INT64_MAX;
    // The clock first: a tick between the two reads makes the zero look a
    // tick early, never late.
    const TimeValue clock = timeBase.state.runningClock.load();
    int64_t earliest = INT64_MAX;
    for (const CountDownSlot& slot : slots) {
        if (!slot.counting.load()) continue;
        // The tick that borrows: the one after the remaining time's last
        // whole increment.
        const TimeValue ticks = slot.remaining.load() / increment + 1;
        earliest = std::min(earliest, timeBase.RawWhenClockReaches(clock + ticks * increment));
    }
    return earliest;
}

int64_t GameClock::NextChangeRaw(const timebase::TimeBase& timeBase) const {
    const TimeValue increment = timeBase.RunningIncrement();
    if (increment == 0 || reachedZero.load()) return INT64_MAX;
    const TimeValue clock = timeBase.state.runningClock.load();
    const TimeValue left = remaining.load();
    int64_t earliest = INT64_MAX;
    // The tick that borrows, as for a count-down.
    if (!timeout.load()) earliest = timeBase.RawWhenClockReaches(clock + (left / increment + 1) * increment);
    const uint8_t q = quarter.load();
    if (warningEnabled.load() && !warningRaised.load() && (q == 1 || q == 3) &&
        (!timeout.load() || left <= kTwoMinutes)) {
        // The first tick that finds two minutes or less left (the next one
        // when that is so already).
        const TimeValue ticks = left > kTwoMinutes ? (left - kTwoMinutes + increment - 1) / increment : 1;
        earliest = std::min(earliest, timeBase.RawWhenClockReaches(clock + ticks * increment));
    }
    return earliest;
}

void GameClock::Reset(TimeValue remainingTime) {
    remaining.store(remainingTime);
    // Ticks subtract nothing until the foreground clears this; warningEnabled and quarter keep
    // their values.
    timeout.store(true);
    reachedZero.store(false);
    refresh.store(false);
    warningRaised.store(false);
}

void GameClock::OnTick(TimeValue increment) {
    machine_.ClearKeyboardPause();
    if (!timeout.load()) {
        // A borrow leaves the clock running, so later ticks go on subtracting from the wrapped
        // value until timeout is set.
        SubtractTick(remaining, increment, [this] { reachedZero.store(true); });
        refresh.store(true);
    }
    if (warningEnabled.load(std::memory_order_relaxed) && !warningRaised.load(std::memory_order_relaxed) &&
        !reachedZero.load(std::memory_order_relaxed)) {
        const uint8_t q = quarter.load(std::memory_order_relaxed);
        if ((q == 1 || q == 3) && remaining.load(std::memory_order_relaxed) <= kTwoMinutes) warningRaised.store(true);
    }
}

}  // namespace timers
