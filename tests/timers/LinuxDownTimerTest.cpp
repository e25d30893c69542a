// The Down Timer on the real Linux machine through a pseudo-terminal, with
// the process stalled around the start key or every core busy: the screen
// read back from the terminal never shows the zero before the count-down
// time has passed since the key was sent.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CaseNames.h"
#include "DrainedPty.h"
#include "TerminalScreen.h"
#include "calibration/FakeShell.h"
#include "pc/linux/LinuxMachine.h"
#include "timers/DownTimer.h"

namespace {

using namespace std::chrono_literals;
using timebase::Precision;

int64_t MonotonicNanos() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Timer 2's Time Remaining row (screen row 18 from column 52) reading zero
// at Low: "0" hours, "00" minutes, "00.00" (the zero always has a full stop;
// a remaining time is rounded up and never reads it).
bool ShowsTimerTwoZero(const TerminalScreen& screen) {
    return screen.Text(18, 58, 1) == "0" && screen.Text(18, 64, 2) == "00" && screen.Text(18, 71, 5) == "00.00";
}

enum class Load {
    None,                 // nothing else runs
    StoppedAroundTheKey,  // the process stopped 200 ms, the key typed 100 ms into it
    StoppedAfterTheKey,   // the key typed, the process stopped 1 ms later for 200 ms
    AllCoresBusy,         // a spinning thread on every core for the whole run
};

struct LoadCase {
    const char* name;
    Load load;
};

class LinuxDownTimerZero : public testing::TestWithParam<LoadCase> {};

TEST_P(LinuxDownTimerZero, FourSecondsAtLowNeverReadZeroEarly) {
    const LoadCase& c = GetParam();
    std::mutex screenMutex;
    TerminalScreen terminal;
    std::atomic<int64_t> zeroSeenAt{-1};
    // The key's send time, written by whoever types the key (a helper
    // process when this one is stopped), on a page both share.
    auto* keySentAt = static_cast<std::atomic<int64_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(keySentAt, MAP_FAILED);
    new (keySentAt) std::atomic<int64_t>(-1);

    DrainedPty pty([&](std::string_view bytes) {
        std::lock_guard lock(screenMutex);
        terminal.Feed(bytes);
        if (zeroSeenAt.load() < 0 && keySentAt->load() >= 0 && ShowsTimerTwoZero(terminal)) {
            zeroSeenAt.store(MonotonicNanos());
        }
    });
    ASSERT_TRUE(pty.Open());
    pc::linux_machine::LinuxMachine m(pty.MachineOptions());
    m.Start();

    screen::Screen screen{m};
    screen::SharedFlags flags;
    // What the shell's timer-tick handler does for the zero's beep.
    const pc::InterruptHandler timerTick = m.GetVector(pc::kVecTimerTick);
    m.SetVector(pc::kVecTimerTick,
                pc::InterruptHandler{
                    [](void* f) { static_cast<screen::SharedFlags*>(f)->generalTickCount.fetch_add(1); }, &flags});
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
    const context::ScreenContext context{m,   input,   editor,     clock,     currentDate, tb,   calibration,
                                         dos, printer, separators, templates, {},          shell};
    timers::DownTimer timer{context, 3};

    std::atomic<bool> busy{c.load == Load::AllCoresBusy};
    std::vector<std::thread> hogs;
    if (busy.load()) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            hogs.emplace_back([&busy] {
                while (busy.load(std::memory_order_relaxed)) {
                }
            });
        }
    }

    const pid_t self = ::getpid();
    const int master = pty.Master();
    std::thread keys([&] {
        // Skip the synchronization, No to the game clock, Escape in the first
        // event text; then 4 s on both timers, Enter.
        const char* setUp[] = {"s",      "n",      "\x1b",   "\x1b[C", "\x1b[C", "\x1b[A", "\x1b[A", "\x1b[A", "\x1b[A",
                               "\x1b[C", "\x1b[C", "\x1b[C", "\x1b[A", "\x1b[A", "\x1b[A", "\x1b[A", "\r"};
        std::this_thread::sleep_for(300ms);
        for (const char* key : setUp) {
            EXPECT_TRUE(pty.Type(key));
            std::this_thread::sleep_for(120ms);
        }
        std::this_thread::sleep_for(700ms);
        if (c.load == Load::None || c.load == Load::AllCoresBusy) {
            // Half a millisecond before a Low tick (the ticks run on the
            // RTC's second, the system clock's): the first tick then counts
            // almost nothing of its increment, so a zero shown one tick
            // early would come before the 4 s.
            const auto now = std::chrono::system_clock::now();
            const auto second = std::chrono::floor<std::chrono::seconds>(now);
            const auto tick = std::chrono::nanoseconds(7'812'500);
            auto at = second + tick * ((now - second) / tick + 8) - 500us;
            std::this_thread::sleep_until(at);
            keySentAt->store(MonotonicNanos());
            EXPECT_TRUE(pty.Type("2"));
        } else {
            // A helper process stops this one and types the key (only
            // async-signal-safe calls after the fork).
            const bool keyFirst = c.load == Load::StoppedAfterTheKey;
            const pid_t helper = ::fork();
            if (helper == 0) {
                const timespec ms1{0, 1'000'000}, ms100{0, 100'000'000}, ms200{0, 200'000'000};
                if (keyFirst) {
                    keySentAt->store(MonotonicNanos());
                    if (::write(master, "2", 1) != 1) ::_exit(1);
                    ::nanosleep(&ms1, nullptr);
                    ::kill(self, SIGSTOP);
                    ::nanosleep(&ms200, nullptr);
                } else {
                    ::kill(self, SIGSTOP);
                    ::nanosleep(&ms100, nullptr);
                    keySentAt->store(MonotonicNanos());
                    if (::write(master, "2", 1) != 1) ::_exit(1);
                    ::nanosleep(&ms100, nullptr);
                }
                ::kill(self, SIGCONT);
                ::_exit(0);
            }
            ASSERT_GT(helper, 0);
            int status = 0;
            ::waitpid(helper, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // The zero, then Escape leaves the finished run.
        const auto limit = std::chrono::steady_clock::now() + 8s;
        while (zeroSeenAt.load() < 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(pty.Type("\x1b"));
    });
    timer.RunDownTimer(Precision::Low);
    keys.join();
    busy.store(false);
    for (auto& hog : hogs) hog.join();
    m.SetVector(pc::kVecTimerTick, timerTick);
    m.Stop();

    EXPECT_EQ(timer.LastRunEnd(), timers::DownRunEnd::Finished);
    ASSERT_GE(keySentAt->load(), 0);
    std::string shown;
    {
        std::lock_guard lock(screenMutex);
        for (int row = 0; row < 25; ++row) shown += terminal.Text(row, 0, 80) + "\n";
    }
    ASSERT_GE(zeroSeenAt.load(), 0) << "timer 2 never showed zero; the screen:\n" << shown;
    const double late = static_cast<double>(zeroSeenAt.load() - keySentAt->load()) * 1e-9 - 4.0;
    EXPECT_GE(late, 0.0) << "zero shown " << -late << " s early";
    // Late by the stall and the presentation only.
    EXPECT_LT(late, 0.5);
    ::munmap(keySentAt, sizeof(std::atomic<int64_t>));
}

INSTANTIATE_TEST_SUITE_P(LinuxStalls, LinuxDownTimerZero,
                         testing::Values(LoadCase{"JustBeforeATick", Load::None},
                                         LoadCase{"StoppedAroundTheKey", Load::StoppedAroundTheKey},
                                         LoadCase{"StoppedAfterTheKey", Load::StoppedAfterTheKey},
                                         LoadCase{"AllCoresBusy", Load::AllCoresBusy}),
                         test_names::ByName{});

}  // namespace
