// Lateness of the Down Timer's zero display on the real Linux machine: the
// Down Timer runs on the slave side of a pseudo-terminal and counts down
// 0:00:01 at Medium, again and again (Do Again); keys are written into the
// master side as a user would type them, and everything the presenter draws
// is read back and kept as a 25 x 80 character grid.
//
// Method. The zero is seen the moment the bytes that put it on the timer's
// Time Remaining row are read from the master side (CLOCK_MONOTONIC_RAW).
// The tick that reached zero is known by number: the start key's stamped
// moment divided by the increment, plus the ticks one second takes to
// borrow. Its deadline is the tick grid's phase plus that number of periods
// (1/4,096 s); the phase is the earliest of (instant seen - k periods) over
// every tick a spinning watcher saw the running clock reach. Lateness = zero
// seen - deadline. The increment is 2,441,407 units (a calibrated Medium
// rate just below 4,096 a second), so that the last value before zero shows
// 00.0002 and the zero is told from it on the screen. Beside it: how late the
// tick that borrowed was delivered (the tick batch), the same way.
// Target: median under 20 ms, maximum under one frame (1/60 s) plus the tick
// batch.
//
// Usage: bench_down_zero_latency [runs (50)]
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/ScreenContext.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/linux/LinuxMachine.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "timers/DownTimer.h"

namespace {

using pc::Nanos;
using core::TimeValue;
using timebase::Precision;
using namespace std::chrono_literals;

constexpr TimeValue kIncrement = 2'441'407;
constexpr int64_t kPeriodPs = 244'140'625;  // 1/4,096 s
constexpr int kZeroRow = 9;                 // Time Remaining of Down Timer 1
constexpr int kZeroColumn = 52;
constexpr char kZeroText[] = "      0     00    00.0000";

Nanos Raw() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The terminal as the presenter leaves it: absolute cursor moves, colours
// and character sets ignored, one cell per glyph.
class Grid {
public:
    Grid() { Clear(); }
    void Feed(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) Byte(static_cast<uint8_t>(bytes[i]));
    }
    std::string Text(int row, int column, int length) const {
        std::string out;
        for (int c = column; c < column + length && c < 80; ++c) {
            const char32_t ch = cells_[static_cast<size_t>(row)][static_cast<size_t>(c)];
            out.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
        }
        return out;
    }
    bool Contains(const char* text) const {
        for (int r = 0; r < 25; ++r) {
            if (Text(r, 0, 80).find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    void Clear() {
        for (auto& row : cells_) row.fill(U' ');
    }
    void Put(char32_t ch) {
        if (row_ >= 0 && row_ < 25 && column_ >= 0 && column_ < 80) {
            cells_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = ch;
        }
        ++column_;
    }
    void Byte(uint8_t b) {
        switch (state_) {
        case State::Text:
            if (b == 0x1B) {
                state_ = State::Escape;
            } else if (b >= 0x80 && b < 0xC0 && pending_ > 0) {
                code_ = (code_ << 6) | (b & 0x3F);
                if (--pending_ == 0) Put(code_);
            } else if (b >= 0xC0) {
                pending_ = b >= 0xF0 ? 3 : (b >= 0xE0 ? 2 : 1);
                code_ = b & (0x3F >> pending_);
            } else if (b >= 0x20 && b < 0x80) {
                Put(b);
            }
            break;
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
                params_.clear();
            } else {
                state_ = (b == '(' || b == ')') ? State::Charset : State::Text;
            }
            break;
        case State::Charset: state_ = State::Text; break;
        case State::Csi:
            if (b >= 0x40 && b <= 0x7E) {
                if (b == 'H') {
                    int r = 1, c = 1;
                    std::sscanf(params_.c_str(), "%d;%d", &r, &c);
                    row_ = r - 1;
                    column_ = c - 1;
                } else if (b == 'J' && params_ == "2") {
                    Clear();
                }
                state_ = State::Text;
            } else {
                params_.push_back(static_cast<char>(b));
            }
            break;
        }
    }

    enum class State { Text, Escape, Csi, Charset };
    std::array<std::array<char32_t, 80>, 25> cells_{};
    State state_ = State::Text;
    std::string params_;
    int row_ = 0, column_ = 0;
    int pending_ = 0;
    char32_t code_ = 0;
};

// The pseudo-terminal with a reader that keeps the grid and notes the
// instant the zero first appears.
class WatchedPty {
public:
    WatchedPty() {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            std::perror("openpty");
            return;
        }
        reader_ = std::thread([this] { Read(); });
    }
    ~WatchedPty() {
        done_.store(true);
        if (reader_.joinable()) reader_.join();
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool Open() const { return master_ >= 0; }
    pc::linux_machine::LinuxMachineOptions MachineOptions() const {
        pc::linux_machine::LinuxMachineOptions options;
        options.inputFd = slave_;
        options.outputFd = slave_;
        options.dataDirectory = "/tmp/";
        options.handleSignals = false;
        return options;
    }
    void Type(const char* bytes) {
        if (write(master_, bytes, std::strlen(bytes)) < 0) std::perror("write");
    }
    bool WaitFor(const char* text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                if (grid_.Contains(text)) return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // The instant the zero appeared since the last Arm (0: not yet).
    void Arm() { zeroAt_.store(0); }
    Nanos ZeroAt() const { return zeroAt_.load(); }

private:
    void Read() {
        char buffer[8192];
        bool shown = false;
        while (!done_.load()) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            const Nanos at = Raw();
            std::lock_guard lock(mutex_);
            grid_.Feed(buffer, static_cast<size_t>(n));
            const bool now = grid_.Text(kZeroRow, kZeroColumn, 25) == kZeroText;
            if (now && !shown && zeroAt_.load() == 0) zeroAt_.store(at);
            shown = now;
        }
    }

    int master_ = -1, slave_ = -1;
    std::atomic<bool> done_{false};
    std::thread reader_;
    std::mutex mutex_;
    Grid grid_;
    std::atomic<Nanos> zeroAt_{0};
};

class QuietShell : public screen::MenuHost {
public:
    bool LeavesFor(const screen::InputEvent&, uint16_t) const override { return false; }
    void SetClockLineShown(bool) override {}
    void SetItemBusy(uint16_t, bool) override {}
};

// Spins on the running clock and the zero flag: the earliest (instant -
// k periods) over the ticks it sees, and the instant the flag rose.
struct Watcher {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> phasePs{INT64_MAX};
    std::atomic<Nanos> flipAt{0};
    std::atomic<uint32_t> generation{0};

    void Run(const timebase::TimeBase& tb, const timers::DownTimer& timer) {
        TimeValue last = ~TimeValue{0};
        uint32_t seen = 0;
        bool flipped = false;
        int64_t phase = INT64_MAX;
        while (!stop.load(std::memory_order_relaxed)) {
            const uint32_t g = generation.load();
            if (g != seen) {
                seen = g;
                phase = INT64_MAX;
                flipped = false;
                last = ~TimeValue{0};
            }
            const TimeValue clock = tb.state.runningClock.load();
            const Nanos now = Raw();
            if (clock != last) {
                last = clock;
                const int64_t estimate = now * 1'000 - static_cast<int64_t>(clock / kIncrement) * kPeriodPs;
                if (estimate < phase) {
                    phase = estimate;
                    phasePs.store(phase);
                }
            }
            if (!flipped && timer.Ticks().slots[0].reachedZero.load()) {
                flipped = true;
                flipAt.store(now);
            }
        }
    }
};

double Ms(int64_t ps) { return static_cast<double>(ps) / 1e9; }

void Report(const char* name, std::vector<int64_t> ps) {
    if (ps.empty()) return;
    std::sort(ps.begin(), ps.end());
    std::printf("  %-28s median %8.3f ms  p90 %8.3f ms  max %8.3f ms  min %8.3f ms\n", name, Ms(ps[ps.size() / 2]),
                Ms(ps[std::min(ps.size() - 1, ps.size() * 9 / 10)]), Ms(ps.back()), Ms(ps.front()));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    std::printf("cores: hardware_concurrency %u, allowed to this process %d\n", std::thread::hardware_concurrency(),
                allowed);
    std::printf("%d runs of 0:00:01 at Medium (increment %llu), keys and screen through a pty\n", runs,
                static_cast<unsigned long long>(kIncrement));

    WatchedPty pty;
    if (!pty.Open()) return 1;
    pc::linux_machine::LinuxMachine machine(pty.MachineOptions());
    machine.Start();

    screen::Screen screen{machine};
    screen::SharedFlags flags;
    screen::Services services;
    screen::Input input{machine, screen, services, flags};
    screen::FieldEditor editor{input};
    screen::SystemInfo info;
    screen.DetectVideo(info, false);
    input.SetAutoRepeat(5, 1);
    timebase::RtcClock clock;
    dates::DateRecord currentDate;
    timebase::ReadRtcDate(machine, clock, currentDate);
    timebase::TimeBase tb{machine};
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    calibration.SetLevel(Precision::Medium, {40'960'000, kIncrement, 2'449'903});
    dosio::ThrowingExit exitHandler;
    dosio::DosIo dos{machine, input, exitHandler};
    dos.CriticalErrors().Install();
    print::Printer printer{machine, input, dos};
    core::Separators separators;
    core::TimeTemplates templates;
    QuietShell shell;
    const context::ScreenContext context{machine, input,   editor,     clock,     currentDate, tb,   calibration,
                                         dos,     printer, separators, templates, {},          shell};
    // What the shell's timer-tick handler does for the beep.
    machine.SetVector(
        pc::kVecTimerTick,
        pc::InterruptHandler{[](void* c) { static_cast<screen::SharedFlags*>(c)->generalTickCount.fetch_add(1); },
                             &flags});
    timers::DownTimer timer{context, 3};

    Watcher watcher;
    std::thread watching([&] { watcher.Run(tb, timer); });

    std::vector<int64_t> lateness, batch;
    std::atomic<bool> ok{true};
    std::thread driver([&] {
        std::this_thread::sleep_for(300ms);
        pty.Type("s");  // skip the synchronization
        for (int run = 0; run < runs && ok.load(); ++run) {
            if (!pty.WaitFor("Event:", 3000ms)) {
                std::fprintf(stderr, "run %d: no timer screen\n", run);
                ok.store(false);
                break;
            }
            std::this_thread::sleep_for(100ms);
            pty.Type("\x1b");  // out of the first event text
            if (!pty.WaitFor("Enter Count Down Times", 3000ms)) {
                std::fprintf(stderr, "run %d: no count-down entry\n", run);
                ok.store(false);
                break;
            }
            pty.Type("\x1b[C");
            std::this_thread::sleep_for(20ms);
            pty.Type("\x1b[C");
            std::this_thread::sleep_for(20ms);
            pty.Type("\x1b[A");
            std::this_thread::sleep_for(20ms);
            pty.Type("\r");
            // The clock start waits for the next RTC second; 1 is typed until
            // the timer counts.
            const auto giveUp = std::chrono::steady_clock::now() + 3s;
            while (!timer.Ticks().slots[0].counting.load() && !timer.Ticks().slots[0].reachedZero.load()) {
                if (std::chrono::steady_clock::now() > giveUp) break;
                pty.Type("1");
                std::this_thread::sleep_for(40ms);
            }
            watcher.generation.fetch_add(1);
            pty.Arm();
            std::this_thread::sleep_for(1500ms);  // the second, the zero and its beep
            const Nanos zeroAt = pty.ZeroAt(), flipAt = watcher.flipAt.load();
            const int64_t phase = watcher.phasePs.load();
            const TimeValue start = timer.StartMoment(0);
            const int64_t borrowTick =
                static_cast<int64_t>(start / kIncrement) + static_cast<int64_t>(10'000'000'000ULL / kIncrement) + 1;
            const int64_t deadlinePs = phase + borrowTick * kPeriodPs;
            if (zeroAt == 0 || flipAt == 0 || phase == INT64_MAX) {
                std::fprintf(stderr, "run %d: zero not seen\n", run);
                ok.store(false);
                break;
            }
            lateness.push_back(zeroAt * 1'000 - deadlinePs);
            batch.push_back(flipAt * 1'000 - deadlinePs);
            pty.Type(run + 1 < runs ? "d" : "\x1b");  // Do Again, or leave after the last
        }
        // Cut short: Escape out of wherever the Down Timer waits.
        for (int i = 0; i < 4 && !ok.load(); ++i) {
            std::this_thread::sleep_for(300ms);
            pty.Type("\x1b");
        }
    });
    // The Down Timer itself runs here, in the foreground, until the Escape
    // after the last run.
    try {
        timer.RunDownTimer(Precision::Medium);
    } catch (const pc::TerminalClosed&) {
        ok.store(false);
    }
    driver.join();
    watcher.stop.store(true);
    watching.join();
    machine.Stop();

    std::printf("%zu runs measured\n", lateness.size());
    Report("zero on the terminal", lateness);
    Report("tick that borrowed delivered", batch);
    if (!lateness.empty()) {
        std::vector<int64_t> sorted = lateness;
        std::sort(sorted.begin(), sorted.end());
        const int64_t batchMax = *std::max_element(batch.begin(), batch.end());
        const int64_t frame = 1'000'000'000'000 / 60;
        std::printf(
            "target: median under 20 ms -> %s; maximum under one frame (16.667 ms) + tick batch (%.3f ms) "
            "-> %s\n",
            sorted[sorted.size() / 2] < 20'000'000'000 ? "met" : "NOT MET", Ms(batchMax),
            sorted.back() < frame + batchMax ? "met" : "NOT MET");
    }
    return ok.load() ? 0 : 1;
}
