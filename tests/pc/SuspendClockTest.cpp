// Noticing a suspend from scripted readings of the raw and the boot-time
// clock: what counts as a sleep, and that the clocks' slow drift never adds
// up to one.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "pc/linux/SuspendClock.h"

namespace {

using pc::Nanos;
using pc::linux_machine::ClockReading;
using pc::linux_machine::SuspendWatch;

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kS = 1'000 * kMs;

// A watch over a script of readings; each Check takes the next one.
struct ScriptedWatch {
    std::vector<ClockReading> readings;
    size_t next = 0;
    SuspendWatch watch{[this] { return readings.at(next++); }};
};

TEST(SuspendWatch, GapsBetweenTheClocks) {
    struct Case {
        const char* name;
        ClockReading first, second;
        Nanos asleep;
    };
    const Case cases[] = {
        {"both clocks advance alike", {5 * kS, 7 * kS}, {6 * kS, 8 * kS}, 0},
        {"a 12.3 s sleep", {5 * kS, 7 * kS}, {5 * kS + 4 * kMs, 7 * kS + 12'304 * kMs}, 12'300 * kMs},
        {"reading noise up to the shortest sleep", {0, 0}, {0, 50 * kMs}, 0},
        {"just over it", {0, 0}, {0, 50 * kMs + 1}, 50 * kMs + 1},
        // 1,000 s awake with the boot-time clock 0.1% fast is drift, not a sleep;
        // a sleep after them is counted with that drift.
        {"drift within the rate allowance", {0, 0}, {1'000 * kS, 1'001 * kS}, 0},
        {"a sleep after a long span", {0, 0}, {1'000 * kS, 1'031 * kS}, 31 * kS},
        {"the boot-time clock behind", {0, 0}, {kS, kS - 10 * kMs}, 0},
        {"readings out of order", {kS, kS}, {0, 20 * kS}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SuspendWatch::AsleepBetween(c.first, c.second), c.asleep) << c.name;
    }
}

// The first check sets the baseline; each sleep is reported once, at the
// first check after it; a drift of 40 ms on every one of many spans is
// never summed into a sleep.
TEST(SuspendWatch, ReportsEachSleepOnceAndNeverSumsTheDrift) {
    ScriptedWatch s;
    Nanos raw = 100 * kS, boot = 300 * kS;
    s.readings.push_back({raw, boot});
    for (int i = 0; i < 10; ++i) {
        raw += kS;
        boot += kS + 40 * kMs;
        s.readings.push_back({raw, boot});
    }
    raw += 2 * kMs;
    boot += 2 * kMs + 8 * kS;  // asleep for 8 s
    s.readings.push_back({raw, boot});
    raw += kS;
    boot += kS;
    s.readings.push_back({raw, boot});

    EXPECT_EQ(s.watch.Check(), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.watch.Check(), 0) << i;
    EXPECT_EQ(s.watch.Check(), 8 * kS);
    EXPECT_EQ(s.watch.Check(), 0);

    // After a reset the next reading is a new baseline, whatever came before.
    s.readings.push_back({raw + kS, boot + 100 * kS});
    s.watch.Reset();
    EXPECT_EQ(s.watch.Check(), 0);
}

TEST(SuspendWatch, TheSystemClocksShowNoSleepWhileAwake) {
    const ClockReading a = pc::linux_machine::ReadSystemClocks();
    const ClockReading b = pc::linux_machine::ReadSystemClocks();
    EXPECT_GE(b.raw, a.raw);
    EXPECT_GE(b.boot, a.boot);
    EXPECT_EQ(SuspendWatch::AsleepBetween(a, b), 0);
}

}  // namespace
