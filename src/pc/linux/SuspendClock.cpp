#include "pc/linux/SuspendClock.h"

#include <ctime>

namespace pc::linux_machine {

namespace {

Nanos Read(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<Nanos>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

// Boot-time readings around the raw one further apart than this were
// interrupted (the thread was preempted): read again.
constexpr Nanos kTightReading = 1'000'000;
constexpr int kReadingAttempts = 4;

}  // namespace

ClockReading ReadSystemClocks() {
    ClockReading reading;
    for (int attempt = 0; attempt < kReadingAttempts; ++attempt) {
        const Nanos before = Read(CLOCK_BOOTTIME);
        reading.raw = Read(CLOCK_MONOTONIC_RAW);
        const Nanos after = Read(CLOCK_BOOTTIME);
        reading.boot = before + (after - before) / 2;
        if (after - before <= kTightReading) break;
    }
    return reading;
}

Nanos SuspendWatch::AsleepBetween(const ClockReading& first, const ClockReading& second) {
    const Nanos rawSpan = second.raw - first.raw;
    const Nanos bootSpan = second.boot - first.boot;
    if (rawSpan < 0 || bootSpan < 0) return 0;  // not in order: nothing to tell
    const Nanos gap = bootSpan - rawSpan;
    const Nanos allowance = kShortestSleep + rawSpan / kRateAllowanceDivisor;
    return gap > allowance ? gap : 0;
}

Nanos SuspendWatch::Check() {
    std::lock_guard lock(mutex_);
    const ClockReading now = read_();
    if (!haveBaseline_) {
        haveBaseline_ = true;
        last_ = now;
        return 0;
    }
    const Nanos asleep = AsleepBetween(last_, now);
    // The baseline moves on every check, so that the clocks' small rate
    // difference never adds up to look like a sleep.
    if (now.raw >= last_.raw && now.boot >= last_.boot) last_ = now;
    return asleep;
}

void SuspendWatch::Reset() {
    std::lock_guard lock(mutex_);
    haveBaseline_ = false;
}

}  // namespace pc::linux_machine
