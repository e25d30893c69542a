// The Linux machine end to end on a pseudo-terminal: raw mode and its
// restoration, keys from the terminal into the BIOS buffer, the held input
// of a full buffer, presenting, mouse translation, a closed terminal; and
// the printer's file backend, the start-up facts and the locale's country
// bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "ScopedEnvironment.h"
#include "pc/Keys.h"
#include "pc/linux/LinuxMachine.h"

namespace {

using pc::linux_machine::ColourMode;
using pc::linux_machine::LinuxMachine;
using pc::linux_machine::LinuxMachineOptions;
using pc::linux_machine::LinuxPrinter;
namespace keys = pc::keys;

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A pseudo-terminal whose master side is read continuously, as a
// terminal emulator would.
class Pty {
public:
    explicit Pty(int rows = 25, int columns = 80) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        reader_ = std::thread([this] {
            char buffer[4096];
            while (!stop_.load()) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0) continue;
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                std::lock_guard lock(mutex_);
                output_.append(buffer, static_cast<size_t>(n));
            }
        });
    }
    ~Pty() {
        stop_.store(true);
        reader_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    void Type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Resize(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ::ioctl(master_, TIOCSWINSZ, &size);
    }
    std::string Output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    void CloseMaster() {
        stop_.store(true);
        reader_.join();
        reader_ = std::thread([] {});
        ::close(master_);
        master_ = -1;
    }
    int Slave() const { return slave_; }

private:
    int master_ = -1, slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string output_;
};

LinuxMachineOptions PtyOptions(const Pty& pty) {
    LinuxMachineOptions options;
    options.inputFd = pty.Slave();
    options.outputFd = pty.Slave();
    options.dataDirectory = "/tmp/";
    options.colour = ColourMode::TrueColour;
    options.handleSignals = false;
    return options;
}

TEST(LinuxMachine, KeyFromTheTerminalReachesTheBiosBufferAndStopRestoresTheTerminal) {
    Pty pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.Slave(), &before), 0);
    {
        LinuxMachine m(PtyOptions(pty));
        // Construction leaves the terminal alone.
        termios constructed{};
        ::tcgetattr(pty.Slave(), &constructed);
        EXPECT_EQ(constructed.c_lflag, before.c_lflag);

        m.Start();
        termios raw{};
        ::tcgetattr(pty.Slave(), &raw);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

        pty.Type("a");
        ASSERT_TRUE(WaitFor([&] { return m.KeyWaiting(); }));
        EXPECT_EQ(m.ReadKey(), 0x1E61);
        // Ctrl-C and Ctrl-Z are keys, not signals (a machine whose signals
        // are its owner's never stops itself on Ctrl-Z).
        pty.Type("\x03\x1a");
        ASSERT_TRUE(WaitFor([&] { return m.KeyWaiting(); }));
        EXPECT_EQ(m.ReadKey(), 0x2E03);
        ASSERT_TRUE(WaitFor([&] { return m.KeyWaiting(); }));
        EXPECT_EQ(m.ReadKey(), 0x2C1A);
        m.Stop();
        m.Stop();  // idempotent
    }
    termios after{};
    ::tcgetattr(pty.Slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    ASSERT_TRUE(WaitFor([&] { return pty.Output().find("\x1b[?1049l") != std::string::npos; }));
    const std::string out = pty.Output();
    EXPECT_EQ(out.find("\x1b[?1049h"), 0u);  // the alternate screen came first
    EXPECT_NE(out.find("\x1b[?1006h"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?1000l"), std::string::npos);
}

TEST(LinuxMachine, LoneEscArrivesAfterTheTimeoutAndArrowsAtOnce) {
    Pty pty;
    LinuxMachine m(PtyOptions(pty));
    m.Start();
    pty.Type("\x1b[A");
    ASSERT_TRUE(WaitFor([&] { return m.KeyWaiting(); }));
    EXPECT_EQ(m.ReadKey(), keys::kUp);
    pty.Type("\x1b");
    ASSERT_TRUE(WaitFor([&] { return m.KeyWaiting(); }));
    EXPECT_EQ(m.ReadKey(), keys::kEsc);
}

TEST(LinuxMachine, FullBufferLeavesInputWaitingAndLosesNothing) {
    Pty pty;
    LinuxMachine m(PtyOptions(pty));
    m.Start();
    const std::string typed = "abcdefghijklmnopqrstuvwxy";  // 25 keys, the buffer holds 15
    pty.Type(typed);
    ASSERT_TRUE(WaitFor([&] { return !m.CanAcceptKey(); }));
    std::string read;
    while (read.size() < typed.size()) {
        if (!WaitFor([&] { return m.KeyWaiting(); })) break;
        read.push_back(static_cast<char>(m.ReadKey() & 0xFF));
    }
    EXPECT_EQ(read, typed);
}

TEST(LinuxMachine, IdlePresentsTheScreenCentredAndTranslatesTheMouse) {
    Pty pty(35, 100);
    LinuxMachine m(PtyOptions(pty));
    m.Start();
    const char* text = "CHRONOGRAPH";
    for (int i = 0; text[i] != 0; ++i)
        m.Video()[2 * pc::kColumns + 30 + i] = pc::Cell{static_cast<uint8_t>(text[i]), 0x1F};
    m.IdleForDisplay();
    ASSERT_TRUE(WaitFor([&] { return pty.Output().find("CHRONOGRAPH") != std::string::npos; }));
    // Grid row 2 starts at terminal row 5 + 2, column 10 (1-based 8;11),
    // and the row is written from there without another move.
    const std::string out = pty.Output();
    const size_t at = out.find("CHRONOGRAPH");
    const size_t cup = out.rfind("\x1b[8;11H", at);
    ASSERT_NE(cup, std::string::npos);
    EXPECT_EQ(out.substr(cup + 7, at - cup - 7).find('H'), std::string::npos);  // no cursor move between

    // A press at terminal cell (row 10, column 20) is grid cell (5, 10).
    pty.Type("\x1b[<0;21;11M");
    ASSERT_TRUE(WaitFor([&] { return m.ButtonState().buttons == 1; }));
    EXPECT_EQ(m.ButtonState().x, 80);
    EXPECT_EQ(m.ButtonState().y, 40);
    // A press in the margin is not a press; a release there is a release.
    pty.Type("\x1b[<0;21;11m\x1b[<0;2;2M");
    ASSERT_TRUE(WaitFor([&] { return m.ButtonState().x == 0; }));
    EXPECT_EQ(m.ButtonState().buttons, 0);
}

TEST(LinuxMachine, PointerIsDrawnOnlyOnceTheTerminalReportsPlainMotion) {
    Pty pty;
    LinuxMachine m(PtyOptions(pty));
    m.Start();
    // The pointer shows as a 'Z' over whatever cell it is on.
    m.SetPointerMasks(0x0000, 0x0F00 | 'Z');
    m.ShowPointer();
    m.IdleForDisplay();
    ASSERT_TRUE(WaitFor([&] { return pty.Output().find("\x1b[?2026l") != std::string::npos; }));
    // A click, as tmux reports it: press and release, no motion.
    pty.Type("\x1b[<0;11;6M\x1b[<0;11;6m");
    ASSERT_TRUE(WaitFor([&] { return m.LeftReleases().count == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    m.IdleForDisplay();
    EXPECT_EQ(pty.Output().find('Z'), std::string::npos);
    EXPECT_EQ(m.ButtonState().x, 80);  // the driver still follows the mouse
    // Plain motion: from now on the pointer is drawn where the mouse is.
    pty.Type("\x1b[<35;13;6M");
    ASSERT_TRUE(WaitFor([&] {
        m.IdleForDisplay();
        return pty.Output().find('Z') != std::string::npos;
    }));
    // At grid cell (5, 12): the move there, a colour, the pointer.
    const std::string out = pty.Output();
    const size_t z = out.find('Z'), move = out.rfind("\x1b[6;13H", z);
    ASSERT_NE(move, std::string::npos);
    EXPECT_EQ(out.substr(move + 7, z - move - 7).find('H'), std::string::npos);
    m.Stop();
}

TEST(LinuxMachine, LosingTheFocusReleasesAHeldButton) {
    Pty pty;
    LinuxMachine m(PtyOptions(pty));
    m.Start();
    pty.Type("\x1b[<0;11;6M");
    ASSERT_TRUE(WaitFor([&] { return m.ButtonState().buttons == 1; }));
    EXPECT_EQ(m.LeftPresses().count, 1);
    // The release happens in another window; the terminal says only that
    // the focus went.
    pty.Type("\x1b[O");
    ASSERT_TRUE(WaitFor([&] { return m.ButtonState().buttons == 0; }));
    const pc::MouseButtonReport released = m.LeftReleases();
    EXPECT_EQ(released.count, 1);
    EXPECT_EQ(released.x, 80);
    EXPECT_EQ(released.y, 40);
    // Focus lost with nothing held, and focus regained, change nothing.
    pty.Type("\x1b[O\x1b[Ia");
    ASSERT_TRUE(WaitFor([&] { return m.KeyWaiting(); }));
    EXPECT_EQ(m.ReadKey(), 0x1E61);
    EXPECT_EQ(m.LeftReleases().count, 0);
    m.Stop();
    // The pty's reader may still be behind the terminal's output.
    EXPECT_TRUE(WaitFor([&] { return pty.Output().find("\x1b[?1004h") != std::string::npos; }));
    ASSERT_TRUE(WaitFor([&] { return pty.Output().find("\x1b[?1004l") != std::string::npos; }));
}

TEST(LinuxMachine, KittyKeyboardModeIsPushedOnlyWhenTheTerminalAnswersAndPoppedOnStop) {
    for (const bool answers : {false, true}) {
        Pty pty;
        {
            LinuxMachine m(PtyOptions(pty));
            m.Start();
            ASSERT_TRUE(WaitFor([&] { return pty.Output().find("\x1b[?u") != std::string::npos; })) << answers;
            if (answers) {
                pty.Type("\x1b[?0u");
                ASSERT_TRUE(WaitFor([&] { return pty.Output().find("\x1b[>1u") != std::string::npos; }));
                // Escape in that mode is a whole sequence: no wait for more.
                pty.Type("\x1b[27u");
                const auto typed = std::chrono::steady_clock::now();
                ASSERT_TRUE(WaitFor([&] { return m.KeyWaiting(); }));
                EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(80));
                EXPECT_EQ(m.ReadKey(), keys::kEsc);
            } else {
                // Some other report: still the old keyboard.
                pty.Type("\x1b[?62;22c");
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            m.Stop();
        }
        ASSERT_TRUE(WaitFor([&] { return pty.Output().find("\x1b[?1049l") != std::string::npos; }));
        const std::string out = pty.Output();
        const size_t pushed = out.find("\x1b[>1u"), popped = out.find("\x1b[<u");
        if (!answers) {
            EXPECT_EQ(pushed, std::string::npos);
            EXPECT_EQ(popped, std::string::npos);
            continue;
        }
        ASSERT_NE(popped, std::string::npos);
        EXPECT_LT(pushed, popped);
        // Popped on the alternate screen, whose stack it was pushed on.
        EXPECT_LT(popped, out.rfind("\x1b[?1049l"));
        EXPECT_EQ(out.find("\x1b[>1u", pushed + 1), std::string::npos);  // once
    }
}

TEST(LinuxMachine, EscapeDelayFromTheEnvironment) {
    struct Case {
        const char* text;
        std::optional<pc::Nanos> delay;  // none: refused
    };
    const pc::Nanos fallback = pc::linux_machine::InputDecoder::kDefaultEscapeTimeout;
    const Case cases[] = {
        {nullptr, fallback},
        {"", fallback},
        {"250", 250'000'000},
        {"0", 0},
        {"10000", 10'000'000'000},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"12ms", std::nullopt},
        {"10001", std::nullopt},
        {"20000", std::nullopt},
        {" 5", std::nullopt},
        {"+5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxMachineOptions::EscapeDelayFrom(c.text), c.delay) << (c.text ? c.text : "(unset)");
    }
}

TEST(LinuxMachine, TerminalTypeProblemNamesTheReasonOnlyForATerminal) {
    Pty pty;
    LinuxMachineOptions options = PtyOptions(pty);
    struct Case {
        std::optional<std::string> term;
        const char* problem;
    };
    const Case cases[] = {
        {std::nullopt, "Horologix \xFE 16 requires a terminal with cursor addressing (TERM is not set)."},
        {std::string(), "Horologix \xFE 16 requires a terminal with cursor addressing (TERM is not set)."},
        {std::string("dumb"), "Horologix \xFE 16 requires a terminal with cursor addressing (TERM=dumb has none)."},
        {std::string("xterm-256color"), ""},
    };
    for (const Case& c : cases) {
        options.term = c.term;
        EXPECT_EQ(LinuxMachine(options).TerminalTypeProblem(), c.problem);
    }
    // Output to no terminal at all: the monitor check refuses that.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    options.outputFd = fds[1];
    options.term = "dumb";
    EXPECT_EQ(LinuxMachine(options).TerminalTypeProblem(), "");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(LinuxMachine, WindowChangeRedrawsAndShowsTheNoticeWhenTooSmall) {
    // The notice's block is the UTF-8 one: the machine reads the locale.
    test_environment::ScopedEnvironment environment;
    environment.Locale(test_environment::ScopedEnvironment::kUtf8Locale);
    Pty pty;
    LinuxMachineOptions options = PtyOptions(pty);
    options.handleSignals = true;
    LinuxMachine m(options);
    m.Start();
    m.Video()[0] = pc::Cell{'Q', 0x07};
    m.IdleForDisplay();
    ASSERT_TRUE(WaitFor([&] { return pty.Output().find('Q') != std::string::npos; }));
    pty.Resize(20, 70);
    ::raise(SIGWINCH);
    ASSERT_TRUE(WaitFor([&] {
        m.IdleForDisplay();
        return pty.Output().find("Horologix \u25A0 16 needs a terminal of 80 x 25 or more") != std::string::npos;
    }));
    // Large enough again: drawn whole.
    const size_t before = pty.Output().size();
    pty.Resize(25, 80);
    ::raise(SIGWINCH);
    ASSERT_TRUE(WaitFor([&] {
        m.IdleForDisplay();
        return pty.Output().find('Q', before) != std::string::npos;
    }));
    m.Stop();
}

TEST(LinuxMachine, ClosedTerminalEndsIdleWithTerminalClosed) {
    Pty pty;
    LinuxMachine m(PtyOptions(pty));
    m.Start();
    pty.CloseMaster();
    bool closed = false;
    WaitFor([&] {
        try {
            m.IdleForDisplay();
        } catch (const pc::TerminalClosed& e) {
            EXPECT_EQ(e.signal, 0);
            closed = true;
        }
        return closed;
    });
    EXPECT_TRUE(closed);
    m.Stop();
}

TEST(LinuxMachine, TerminationSignalEndsIdleThroughTheNormalExit) {
    Pty pty;
    LinuxMachineOptions options = PtyOptions(pty);
    options.handleSignals = true;
    LinuxMachine m(options);
    m.Start();
    ::raise(SIGTERM);
    int signal = 0;
    WaitFor([&] {
        try {
            m.IdleForDisplay();
        } catch (const pc::TerminalClosed& e) {
            signal = e.signal;
        }
        return signal != 0;
    });
    EXPECT_EQ(signal, SIGTERM);
    m.Stop();  // well within the grace period, after which the machine would end the process itself
    termios after{};
    ::tcgetattr(pty.Slave(), &after);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
}

TEST(LinuxMachineDeathTest, CrashRestoresTheTerminalBeforeTheSignalEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "fast");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ::tcgetattr(slave, &before);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    EXPECT_EXIT(
        {
            LinuxMachineOptions options;
            options.inputFd = slave;
            options.outputFd = slave;
            options.dataDirectory = "/tmp/";
            LinuxMachine m(options);
            m.Start();
            termios raw{};
            ::tcgetattr(slave, &raw);
            if ((raw.c_lflag & ICANON) != 0) ::_exit(3);  // not in raw mode: a different failure
            std::abort();
        },
        testing::KilledBySignal(SIGABRT), "");
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    std::string written;
    char buffer[1024];
    pollfd p{master, POLLIN, 0};
    while (written.find("\x1b[?1049l") == std::string::npos && ::poll(&p, 1, 200) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        written.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_NE(written.find("\x1b[?1049l"), std::string::npos);
    ::close(slave);
    ::close(master);
}

TEST(LinuxMachine, IdleReturnsWhenAHandlerRan) {
    Pty pty;
    LinuxMachine m(PtyOptions(pty));
    m.Start();
    // The timer tick (18.2 per second) runs its handler: Idle returns at
    // each tick, and with nothing else due it waits for the next one rather
    // than spinning or polling.
    const auto start = std::chrono::steady_clock::now();
    int idles = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
        m.IdleForDisplay();
        ++idles;
    }
    EXPECT_GE(idles, 3);
    EXPECT_LE(idles, 20);
    EXPECT_GE(m.TimerTicksDelivered(), 2u);
}

// A counting phase on the real machine: the RTC's periodic interrupt at
// 4,096 a second, the keyboard taken by a hook that notes its stamp and the
// ticks it found delivered. Each tick notes its own stamp (its deadline).
class LinuxCountingPhase : public ::testing::Test {
protected:
    static constexpr pc::Nanos kPeriod = 1'000'000'000 / 4'096;

    void SetUp() override {
        machine_.emplace(PtyOptions(pty_));
        LinuxMachine& m = *machine_;
        m.Start();
        m.SetVector(pc::kVecRtc, {&LinuxCountingPhase::Tick, this});
        m.SetVector(pc::kVecKeyboard, {&LinuxCountingPhase::Key, this});
        m.WriteMasks(0xF9, 0xFE);        // keyboard, cascade, RTC
        m.WriteRtcRegister(0x0A, 0x24);  // rate select 4
        m.WriteRtcRegister(0x0B, 0x42);  // periodic interrupt on
    }
    void TearDown() override {
        machine_->WriteRtcRegister(0x0B, 0x02);
        machine_->Stop();
    }

    static void Tick(void* context) {
        auto* self = static_cast<LinuxCountingPhase*>(context);
        const pc::Nanos at = self->machine_->RawClock();
        const pc::Nanos previous = self->lastTick_.load();
        // Consecutive deadlines of one source: a lost tick shows as a gap.
        if (previous != 0 && (at - previous < kPeriod || at - previous > kPeriod + 1)) self->gaps_.fetch_add(1);
        self->lastTick_.store(at);
        self->ticks_.fetch_add(1);
    }
    static void Key(void* context) {
        auto* self = static_cast<LinuxCountingPhase*>(context);
        if ((self->machine_->ReadKeyboardPort() & 0x80) != 0) return;
        self->keyAt_.store(self->machine_->RawClock());
        self->lastTickAtKey_.store(self->lastTick_.load());
        self->nextAtKey_.store(self->machine_->NextDeadline());
        self->keys_.fetch_add(1);
    }

    // Idles as a still screen's wait does for the given time; returns how
    // often the wait returned.
    int IdleStillFor(std::chrono::milliseconds span, pc::Machine::TickNeed need = {false, INT64_MAX}) {
        const auto end = std::chrono::steady_clock::now() + span;
        int returns = 0;
        while (std::chrono::steady_clock::now() < end) {
            machine_->IdleFor(need);
            ++returns;
        }
        return returns;
    }

    Pty pty_;
    std::optional<LinuxMachine> machine_;
    std::atomic<pc::Nanos> lastTick_{0};
    std::atomic<uint64_t> ticks_{0}, gaps_{0}, keys_{0};
    std::atomic<pc::Nanos> keyAt_{0}, lastTickAtKey_{0}, nextAtKey_{0};
};

TEST_F(LinuxCountingPhase, AKeyAfterAQuietStretchSeesEveryTickBeforeIt) {
    // Nothing shown changes: the wait returns about once a second (each
    // RTC second), not once a batch...
    const int returns = IdleStillFor(std::chrono::milliseconds(2'500));
    EXPECT_LE(returns, 8);
    const uint64_t beforeKey = ticks_.load();
    EXPECT_GE(beforeKey, 4'096u);  // ... and the ticks went on meanwhile, in batches
    // ... yet the key, typed long after the last batch, finds every tick
    // due before its stamp delivered, and none after it.
    pty_.Type("a");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (keys_.load() == 0 && std::chrono::steady_clock::now() < end) machine_->IdleFor({false, INT64_MAX});
    ASSERT_EQ(keys_.load(), 1u);
    EXPECT_LE(lastTickAtKey_.load(), keyAt_.load());
    EXPECT_GT(lastTickAtKey_.load(), keyAt_.load() - kPeriod - 1);
    EXPECT_GT(nextAtKey_.load(), keyAt_.load());
    EXPECT_EQ(gaps_.load(), 0u);
}

TEST_F(LinuxCountingPhase, AChangeDueInAStillWaitIsServedAtItsMoment) {
    IdleStillFor(std::chrono::milliseconds(50));
    for (const int64_t aheadMs : {120, 370, 730}) {
        const pc::Nanos due = machine_->Now() + aheadMs * 1'000'000;
        // The wait returns for the change (or an RTC second first): go on
        // until the moment has passed, as a count-down's loop does until its
        // zero shows.
        while (lastTick_.load() < due - kPeriod) machine_->IdleFor({false, due});
        const pc::Nanos seen = machine_->Now();
        EXPECT_GE(seen, due);
        // Not at the next RTC second (half a second on average), nor a batch
        // later; the margin is for a loaded machine.
        EXPECT_LT(seen - due, 100'000'000) << "served " << (seen - due) / 1000 << " us after its moment";
    }
    EXPECT_EQ(gaps_.load(), 0u);
}

TEST_F(LinuxCountingPhase, ARunningDisplayIsWokenOnceABatch) {
    const uint64_t before = ticks_.load();
    const int returns = IdleStillFor(std::chrono::milliseconds(1'000), pc::Machine::TickNeed{true, INT64_MAX});
    // 25 batches a second (a few more returns for the RTC second and the
    // first frames), each bringing its ticks.
    EXPECT_GE(returns, 15);
    EXPECT_LE(returns, 40);
    EXPECT_GE(ticks_.load() - before, 3'500u);
    EXPECT_EQ(gaps_.load(), 0u);
}

TEST_F(LinuxCountingPhase, TicksGoOnWhileTheForegroundDoesNotIdle) {
    // A foreground busy elsewhere: the interrupt thread delivers what is
    // left overdue, in order, within its grace.
    machine_->IdleFor({true, INT64_MAX});
    const uint64_t before = ticks_.load();
    std::this_thread::sleep_for(std::chrono::nanoseconds(LinuxMachine::kForegroundGrace) +
                                std::chrono::milliseconds(500));
    EXPECT_GE(ticks_.load() - before, 4'096u * 2);
    EXPECT_EQ(gaps_.load(), 0u);
}

TEST(LinuxMachine, StartupFacts) {
    Pty pty(30, 100);
    {
        LinuxMachine m(PtyOptions(pty));
        const pc::StartupFacts& f = m.Facts();
        EXPECT_EQ(f.displayCombinationCode, 8);
        // A larger terminal shows the 25 x 80 text mode centred.
        EXPECT_EQ(f.rows, 25);
        EXPECT_EQ(f.columns, 80);
        EXPECT_EQ(f.featureByte1 & 0x10, 0);  // no keyboard intercept
        EXPECT_EQ(f.featureByte1 & 0x60, 0x60);
        EXPECT_TRUE(f.rtcValid);
        EXPECT_EQ(m.CurrentDrive(), 2);
        EXPECT_EQ(m.DataDirectory(), "/tmp/");
    }
    {
        LinuxMachineOptions options = PtyOptions(pty);
        options.monochrome = true;
        LinuxMachine m(options);
        EXPECT_EQ(m.Facts().displayCombinationCode, 7);
    }
    {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        LinuxMachineOptions options = PtyOptions(pty);
        options.outputFd = fds[1];
        LinuxMachine m(options);
        EXPECT_EQ(m.Facts().displayCombinationCode, 0);  // output not a terminal: no monitor
        ::close(fds[0]);
        ::close(fds[1]);
    }
    {
        Pty small(24, 100);
        LinuxMachine m(PtyOptions(small));
        EXPECT_EQ(m.Facts().rows, 24);  // too small: the 25-rows message follows
        EXPECT_EQ(m.Facts().columns, 100);
    }
}

// The real-time clock is the wall clock in the local zone: read across a
// second boundary in a zone with a half-hour offset, every reading lies
// between local readings taken around it, and the seconds never go back.
TEST(LinuxMachine, RealTimeClockIsLocalTimeAcrossSecondBoundaries) {
    test_environment::ScopedEnvironment environment;
    environment.TimeZone("<+0530>-5:30");
    const auto local = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        tm parts{};
        ::localtime_r(&ts.tv_sec, &parts);
        return (static_cast<int64_t>(ts.tv_sec) + parts.tm_gmtoff) * 1'000'000'000 + ts.tv_nsec;
    };
    {
        Pty pty;
        LinuxMachine machine(PtyOptions(pty));
        int64_t previous = INT64_MIN;
        const int64_t end = local() + 1'200'000'000;
        int boundaries = 0;
        while (local() < end) {
            const int64_t before = local();
            const int64_t rtc = machine.RtcWallNanos();
            const int64_t after = local();
            ASSERT_LE(before, rtc);
            ASSERT_LE(rtc, after);
            ASSERT_GE(rtc, previous);
            if (previous != INT64_MIN && rtc / 1'000'000'000 != previous / 1'000'000'000) ++boundaries;
            previous = rtc;
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
        EXPECT_GE(boundaries, 1);
    }
}

TEST(LinuxMachine, ColourlessEnvironmentsAreMonochrome) {
    struct Case {
        const char* term;
        const char* noColor;
        bool monochrome;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, false}, {"xterm-256color", "1", true}, {"dumb", nullptr, true},
        {"vt100", nullptr, true},           {nullptr, nullptr, true},      {"linux", nullptr, false},
    };
    const char* savedTerm = std::getenv("TERM");
    const std::string term = savedTerm != nullptr ? savedTerm : "";
    for (const Case& c : cases) {
        if (c.term != nullptr)
            ::setenv("TERM", c.term, 1);
        else
            ::unsetenv("TERM");
        if (c.noColor != nullptr)
            ::setenv("NO_COLOR", c.noColor, 1);
        else
            ::unsetenv("NO_COLOR");
        EXPECT_EQ(LinuxMachineOptions::FromEnvironment().monochrome, c.monochrome) << (c.term ? c.term : "(unset)");
    }
    ::unsetenv("NO_COLOR");
    if (savedTerm != nullptr)
        ::setenv("TERM", term.c_str(), 1);
    else
        ::unsetenv("TERM");
}

TEST(LinuxMachine, DataDirectoryFromTheEnvironment) {
    ::setenv("HX16_DIR", "/var/lib/hx16", 1);
    EXPECT_EQ(LinuxMachineOptions::FromEnvironment().dataDirectory, "/var/lib/hx16/");
    ::unsetenv("HX16_DIR");
    const std::string dir = LinuxMachineOptions::FromEnvironment().dataDirectory;
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "test_pc"));
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/hx16-linux-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

TEST(LinuxPrinter, FileBackendAppendsRawBytes) {
    TempDir dir;
    {
        LinuxPrinter printer("", dir.Path() + "/");
        EXPECT_EQ(printer.Status(), pc::kPrinterSelected | pc::kPrinterNotBusy);
        for (uint8_t ch : {uint8_t{'A'}, uint8_t{0x0C}, uint8_t{0xFE}}) {
            EXPECT_EQ(printer.Send(ch), pc::kPrinterSelected | pc::kPrinterNotBusy);
        }
    }
    {
        LinuxPrinter printer("file:" + dir.Path() + "/LPT1.TXT", "/nonexistent/");
        printer.Send('B');
    }
    EXPECT_EQ(ReadFile(dir.Path() + "/LPT1.TXT"), std::string("A\x0C\xFE"
                                                              "B"));
}

TEST(LinuxPrinter, UnwritableFileIsAnIoError) {
    LinuxPrinter printer("file:/nonexistent-dir/out.prn", "/tmp/");
    const uint8_t fault = pc::kPrinterIoError | pc::kPrinterSelected | pc::kPrinterNotBusy;
    EXPECT_EQ(printer.Status(), fault);
    EXPECT_EQ(printer.Send('x'), fault);
    LinuxPrinter full("file:/dev/full", "/tmp/");
    EXPECT_EQ(full.Send('x'), fault);
}

// Builds locales with localedef into a temporary LOCPATH and restores the
// C locale afterwards.
class LocaleGuard {
public:
    LocaleGuard() { ::setenv("LOCPATH", dir_.Path().c_str(), 1); }
    ~LocaleGuard() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    bool Use(const char* source, const char* name) {
        const std::string command =
            std::string("localedef -i ") + source + " -f UTF-8 " + dir_.Path() + "/" + name + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir_.Path() + "/" + name)) return false;
        return std::setlocale(LC_ALL, name) != nullptr;
    }

private:
    TempDir dir_;
};

TEST(LinuxMachine, CountryBytesFollowTheLocale) {
    struct Case {
        const char* source;
        const char* name;
        uint8_t thousands, decimal, time;
    };
    const Case cases[] = {
        {"de_DE", "de_DE.UTF-8", '.', ',', ':'},
        {"fr_FR", "fr_FR.UTF-8", ' ', ',', ':'},  // narrow no-break space groups thousands
        {"en_US", "en_US.UTF-8", ',', '.', ':'},
        {"fi_FI", "fi_FI.UTF-8", ' ', ',', '.'},
    };
    LocaleGuard guard;
    for (const Case& c : cases) {
        if (!guard.Use(c.source, c.name)) GTEST_SKIP() << "localedef cannot build " << c.name;
        const pc::CountryInfo info = LinuxMachine::CountryFromLocale();
        EXPECT_EQ(info[7], c.thousands) << c.name;
        EXPECT_EQ(info[9], c.decimal) << c.name;
        EXPECT_EQ(info[13], c.time) << c.name;
    }
    std::setlocale(LC_ALL, "C");
    const pc::CountryInfo info = LinuxMachine::CountryFromLocale();
    EXPECT_EQ(info[7], ',');
    EXPECT_EQ(info[9], '.');
    EXPECT_EQ(info[13], ':');
}

}  // namespace

namespace {

TEST(LinuxSpeaker, OneBellPerToneAndNoBurstForAMelody) {
    int rings = 0;
    pc::Nanos now = 0;
    pc::linux_machine::LinuxSpeaker speaker([&] { ++rings; }, [&] { return now; },
                                            pc::linux_machine::LinuxSpeaker::Output::BellOnly);
    speaker.ToneOn(880);
    speaker.ToneOn(440);  // a change of pitch within one tone
    speaker.ToneOff();
    EXPECT_EQ(rings, 1);
    now += 100'000'000;  // the next note of a melody
    speaker.ToneOn(660);
    speaker.ToneOff();
    EXPECT_EQ(rings, 1);
    now += pc::linux_machine::LinuxSpeaker::kBellGap;
    speaker.ToneOn(660);
    EXPECT_EQ(rings, 2);
}

}  // namespace
