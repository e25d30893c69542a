// The Up Timer on the real Linux machine through a pseudo-terminal: the
// interrupt thread runs the time base's handlers and the timer's key and
// tick actions while the foreground draws (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "DrainedPty.h"
#include "calibration/FakeShell.h"
#include "pc/linux/LinuxMachine.h"
#include "timers/UpTimer.h"

namespace {

using namespace std::chrono_literals;
using timebase::Precision;

TEST(LinuxUpTimer, ARunThroughTheTerminalTimesTheKeysAndPutsTheMachineBack) {
    DrainedPty pty;
    ASSERT_TRUE(pty.Open());
    pc::linux_machine::LinuxMachine m(pty.MachineOptions());
    m.Start();
    const pc::InterruptHandler keyboard = m.GetVector(pc::kVecKeyboard);
    const pc::InterruptHandler rtc = m.GetVector(pc::kVecRtc);

    screen::Screen screen{m};
    screen::SharedFlags flags;
    screen::Services services;
    screen::Input input{m, screen, services, flags};
    screen::FieldEditor editor{input};
    screen::SystemInfo info;
    screen.DetectVideo(info, false);
    timebase::RtcClock clock;
    dates::DateRecord currentDate;
    timebase::ReadRtcDate(m, clock, currentDate);
    timebase::TimeBase tb{m};
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    calibration.SetLevel(Precision::Low, {1'280'000, 78'125'000, currentDate.julianDay});
    calibration.SetLevel(Precision::Medium, {40'960'000, 2'441'406, currentDate.julianDay});
    dosio::ThrowingExit exit;
    dosio::DosIo dos{m, input, exit};
    print::Printer printer{m, input, dos};
    core::Separators separators;
    core::TimeTemplates templates;
    testing_support::FakeShell shell;
    const calibration::ScreenContext context{m,          input,     editor, clock, currentDate, tb, calibration, dos,
                                             printer,    separators, templates, {}, shell};
    timers::UpTimer timer{context, 2};

    // Skip the synchronization, no event names, then 1 starts Event Timer 1
    // and 1 stops it 400 ms later; Escape leaves the finished run.
    std::thread keys([&] {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("s"));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("\x1b"));
        std::this_thread::sleep_for(1500ms);  // past the clock start at the next second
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

}  // namespace
