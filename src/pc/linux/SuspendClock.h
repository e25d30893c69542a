// Noticing a suspend on Linux: CLOCK_MONOTONIC_RAW, which the machine counts
// its ticks on, stands still while the computer sleeps; CLOCK_BOOTTIME counts
// the time asleep too. Between two checks the boot-time clock running ahead
// of the raw one by more than the clocks' own rate difference allows is the
// time the computer slept.
#pragma once

#include <functional>
#include <mutex>

#include "pc/BasicMachine.h"

namespace pc::linux_machine {

// Both clocks read at one instant.
struct ClockReading {
    Nanos raw = 0;
    Nanos boot = 0;
};

// The two system clocks: the boot-time clock is read on both sides of the
// raw one, and again when something took the thread away in between.
ClockReading ReadSystemClocks();

class SuspendWatch {
public:
    // The readings come from read: the system's clocks, or a test's script.
    explicit SuspendWatch(std::function<ClockReading()> read = ReadSystemClocks) : read_(std::move(read)) {}

    // Takes a reading; returns the time asleep since the previous check (0
    // when none; the first check only sets the baseline). Safe from any
    // thread.
    Nanos Check();
    // Forgets the baseline: the next check sets it afresh.
    void Reset();

    // A gap shorter than this is the clocks' reading noise, not a sleep (no
    // computer suspends and resumes in less).
    static constexpr Nanos kShortestSleep = 50'000'000;
    // CLOCK_BOOTTIME follows the NTP-slewed clock, which may run up to
    // 500 ppm off the raw oscillator; twice that is allowed per span.
    static constexpr Nanos kRateAllowanceDivisor = 1'000;

    // The time asleep that the readings first -> second show (0 for none).
    static Nanos AsleepBetween(const ClockReading& first, const ClockReading& second);

private:
    std::function<ClockReading()> read_;
    std::mutex mutex_;
    bool haveBaseline_ = false;
    ClockReading last_{};
};

}  // namespace pc::linux_machine
