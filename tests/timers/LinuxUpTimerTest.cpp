// The Up Timer on the real Linux machine through a pseudo-terminal: the
// interrupt thread runs the time base's handlers and the timer's key and
// tick actions while the foreground draws (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "ContextStack.h"
#include "DrainedPty.h"
#include "calibration/FakeShell.h"
#include "pc/linux/LinuxMachine.h"
#include "timers/UpTimer.h"

namespace {

using namespace std::chrono_literals;
using timebase::Precision;

// The Up Timer on the started Linux machine, calibrated at Low and Medium.
struct UpTimerRig : test_stack::ContextStack<pc::linux_machine::LinuxMachine> {
    explicit UpTimerRig(DrainedPty& pty) : ContextStack(pty.MachineOptions()) {
        m.Start();
        screen.DetectVideo(info, false);
        timebase::ReadRtcDate(m, clock, currentDate);
        calibration.SetLevel(Precision::Low, {1'280'000, 78'125'000, currentDate.julianDay});
        calibration.SetLevel(Precision::Medium, {40'960'000, 2'441'406, currentDate.julianDay});
    }

    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    const context::ScreenContext context = MakeContext(calibration);
    timers::UpTimer timer{context, 2};
};

TEST(LinuxUpTimer, ARunThroughTheTerminalTimesTheKeysAndPutsTheMachineBack) {
    DrainedPty pty;
    ASSERT_TRUE(pty.Open());
    UpTimerRig rig(pty);
    auto& m = rig.m;
    auto& tb = rig.tb;
    auto& timer = rig.timer;
    const pc::InterruptHandler keyboard = m.GetVector(pc::kVecKeyboard);
    const pc::InterruptHandler rtc = m.GetVector(pc::kVecRtc);

    // Skip the synchronization, no event names, then 1 starts Event Timer 1
    // and 1 stops it 400 ms later; Escape leaves the finished run.
    std::thread keys([&] {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("s"));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("\x1b"));
        std::this_thread::sleep_for(1500ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(pty.Type("1"));
        std::this_thread::sleep_until(start + 400ms);
        EXPECT_TRUE(pty.Type("1"));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("\x1b"));
    });
    timer.RunUpTimer(Precision::Low);
    keys.join();

    EXPECT_EQ(timer.LastRunEnd(), timers::RunEnd::Finished);
    // The stop's snapshot at 128 ticks a second: 400 ms give 51 ticks, give
    // or take the key path and a loaded machine.
    const double elapsed = static_cast<double>(timer.State().snapshot1.load()) * 1e-10;
    EXPECT_NEAR(elapsed, 0.4, 0.1);
    EXPECT_EQ(m.GetVector(pc::kVecKeyboard), keyboard);
    EXPECT_EQ(m.GetVector(pc::kVecRtc), rtc);
    EXPECT_EQ(m.ReadMasterMask(), tb.SavedMasterMask());
    m.Stop();
}


// The set-up hands over (Enter on the second event name) just after an RTC
// second begins, and 1 comes 250 ms later, long before the next second: it starts
// the timer, with the time since the second just passed as its moment.
TEST(LinuxUpTimer, AStartKeyRightAfterTheSetUpIsTakenAtItsMoment) {
    DrainedPty pty;
    ASSERT_TRUE(pty.Open());
    UpTimerRig rig(pty);
    auto& m = rig.m;
    auto& timer = rig.timer;

    double sentAt = -1;  // seconds into the RTC second when 1 was sent
    std::thread keys([&] {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("s"));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("\r"));  // the first event name
        // 50 ms into a wall-clock second (the RTC's), Enter on the second
        // event name, then 1 250 ms later.
        const auto now = std::chrono::system_clock::now();
        const auto second = std::chrono::floor<std::chrono::seconds>(now);
        std::this_thread::sleep_until(second + 1s + 50ms);
        EXPECT_TRUE(pty.Type("\r"));
        std::this_thread::sleep_until(second + 1s + 300ms);
        const auto at = std::chrono::system_clock::now();
        EXPECT_TRUE(pty.Type("1"));
        sentAt = std::chrono::duration<double>(at - std::chrono::floor<std::chrono::seconds>(at)).count();
        std::this_thread::sleep_for(400ms);
        EXPECT_TRUE(pty.Type("1"));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("\x1b"));
    });
    timer.RunUpTimer(Precision::Low);
    keys.join();

    EXPECT_EQ(timer.LastRunEnd(), timers::RunEnd::Finished);
    // Its moment (the stop's less the elapsed time): the time from the
    // second's boundary to the key, at 128 ticks a second, give or take the
    // key path on a loaded machine.
    const double moment =
        static_cast<double>(timer.State().startMoment.load() - timer.State().snapshot1.load()) * 1e-10;
    ASSERT_GE(sentAt, 0.0);
    EXPECT_NEAR(moment, sentAt, 0.05);
    m.Stop();
}

}  // namespace
