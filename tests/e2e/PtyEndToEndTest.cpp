// The real program on a bare pseudo-terminal, the test playing the
// terminal: keys whose bytes arrive apart, the kitty keyboard protocol,
// signals and the state they leave the terminal in, the exit status, and
// terminal types that cannot show the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "e2e/ProgramOnPty.h"
#include "timebase/CalibrationFile.h"
#include "timers/GameTimer.h"
#include "timers/RunJournal.h"
#include "records/LapRecord.h"
#include "records/SplitRecord.h"

namespace {

namespace fs = std::filesystem;
using e2e::Clock;
using namespace std::chrono_literals;

using e2e::Binary;

// One run of the program on its own pseudo-terminal. The test keeps the
// slave side open too, to read the terminal's modes after the program is
// gone; the master side is read continuously, as a terminal would.
class PtyRun {
public:
    // environment: name and value, or no value to unset it.
    // files: data files (name and bytes) in place before the program starts.
    // keptDir: a directory the test keeps (for a later start), else one of
    // the run's own, removed with it.
    PtyRun(const e2e::Environment& environment, bool answerKittyQuery = false,
           const std::vector<std::pair<std::string, std::string>>& files = {}, const fs::path* keptDir = nullptr)
        : dir_(keptDir != nullptr ? *keptDir
                                  : fs::temp_directory_path() /
                                        ("hx16-pty-" + std::to_string(::getpid()) + "-" + std::to_string(++runs_))),
          ownDir_(keptDir == nullptr),
          answerKitty_(answerKittyQuery) {
        if (ownDir_) fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const auto& [name, bytes] : files) std::ofstream(dir_ / name, std::ios::binary) << bytes;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        ::tcgetattr(slave_, &before_);
        const std::string dataDir = dir_.string() + "/";
        pid_ = ::fork();
        if (pid_ == 0) e2e::ExecProgramOnTerminal(master_, slave_, dataDir, environment);
        terminal_.Start(
            master_, answerKitty_ ? e2e::TerminalOutput::KittyAnswers::First : e2e::TerminalOutput::KittyAnswers::None);
    }
    ~PtyRun() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            Wait(5s);
        }
        CloseMaster();
        ::close(slave_);
        if (ownDir_) fs::remove_all(dir_);
    }

    // The terminal goes away, as when its window is closed: the master side
    // is closed (the test keeps the slave side, so the modes can be read).
    void CloseMaster() {
        if (master_ < 0) return;
        terminal_.Stop();
        ::close(master_);
        master_ = -1;
    }

    void Type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    // Until the process is stopped (by SIGSTOP).
    void WaitUntilStopped() {
        const auto end = Clock::now() + 2s;
        while (Clock::now() < end) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/stat");
            std::string stat((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
            const size_t paren = stat.rfind(')');
            if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T') return;
            std::this_thread::sleep_for(1ms);
        }
    }
    // Until sig is no longer pending for the process (its handler has run).
    void WaitUntilTaken(int sig) {
        const auto end = Clock::now() + 2s;
        const unsigned long long bit = 1ULL << (sig - 1);
        while (Clock::now() < end) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            std::string line;
            bool pending = false;
            while (std::getline(status, line)) {
                if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
                    pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
                }
            }
            if (!pending) return;
        }
    }
    std::string Output() { return terminal_.Output(); }
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = 10s, size_t from = 0) {
        return terminal_.WaitForOutput(text, limit, from);
    }
    // The main screen is up and reading keys.
    bool WaitForMainScreen() { return WaitForOutput("Hours"); }
    // The wait status once the program has ended, none if it is still running after limit.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
            if (Clock::now() >= end) break;
            std::this_thread::sleep_for(2ms);
        }
        return status_;
    }
    bool Running() { return !Wait(0ms).has_value(); }
    // Echo, line editing and output processing are as before the program.
    void ExpectModesUnchanged() {
        termios after{};
        ASSERT_EQ(::tcgetattr(slave_, &after), 0);
        EXPECT_EQ(after.c_lflag, before_.c_lflag);
        EXPECT_EQ(after.c_iflag, before_.c_iflag);
        EXPECT_EQ(after.c_oflag, before_.c_oflag);
    }
    // The terminal is as it was before the program started.
    void ExpectModesRestored() {
        ExpectModesUnchanged();
        // The last screen change is the way back to the main screen, and
        // the mouse, the focus reports and the keyboard mode went before it.
        ASSERT_TRUE(WaitForOutput("\x1b[?1049l", 2s));
        const std::string out = Output();
        const size_t entered = out.rfind("\x1b[?1049h"), left = out.rfind("\x1b[?1049l");
        ASSERT_NE(entered, std::string::npos);
        EXPECT_LT(entered, left);
        for (const char* undo : {"\x1b[?1003l", "\x1b[?1000l", "\x1b[?1004l", "\x1b[?2004l", "\x1b[?25h"}) {
            const size_t at = out.find(undo, entered);
            EXPECT_TRUE(at != std::string::npos && at < left) << testing::PrintToString(std::string(undo));
        }
        if (out.find("\x1b[>1u") != std::string::npos) {
            const size_t popped = out.find("\x1b[<u", entered);
            EXPECT_TRUE(popped != std::string::npos && popped < left) << "kitty keyboard mode left on";
        }
    }
    const fs::path& Dir() const { return dir_; }

private:
    static inline int runs_ = 0;
    fs::path dir_;
    bool ownDir_;
    bool answerKitty_;
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    termios before_{};
    std::optional<int> status_;
    e2e::TerminalOutput terminal_;
};

bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The calibration file: the keyboard answered, Low (and Medium) at their
// nominal rates.
std::string CalibrationFile(bool medium) { return e2e::CalibrationFileBytes(medium); }

// A key typed between two readings of the outside clock.
struct Typed {
    Clock::time_point before, after;
};
Typed TypeTimed(PtyRun& run, const std::string& key) {
    Typed typed;
    typed.before = Clock::now();
    run.Type(key);
    typed.after = Clock::now();
    return typed;
}

// A time the program measured from one key to another lies within the
// outside clock's bounds, widened by a tick and the terminal's delivery.
void ExpectBetween(double seconds, const Typed& from, const Typed& to, double tick) {
    const auto span = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double shortest = span(to.before - from.after), longest = span(to.after - from.before);
    const double delivery = 0.020;
    EXPECT_GE(seconds, shortest - tick - delivery) << shortest;
    EXPECT_LE(seconds, longest + tick + delivery) << longest;
}

// Down the main menu by `downs` items, a moment for each.
void MoveDown(PtyRun& run, int downs) {
    for (int i = 0; i < downs; ++i) {
        run.Type("\x1b[B");
        std::this_thread::sleep_for(100ms);
    }
}

// From the main screen down to an item whose screen shows title.
void OpenItem(PtyRun& run, int downs, const std::string& title) {
    ASSERT_TRUE(run.WaitForMainScreen());
    MoveDown(run, downs);
    ASSERT_TRUE(run.WaitForOutput(title, 5s));
}

// An item's timer at the level Enter takes (the first, or with right the one
// to its right), the synchronization skipped.
void OpenTimerPastTheSync(PtyRun& run, int downs, const std::string& title, bool right = false) {
    ASSERT_NO_FATAL_FAILURE(OpenItem(run, downs, title));
    if (right) {
        run.Type("\x1b[C");
        std::this_thread::sleep_for(100ms);
    }
    run.Type("\r");
    ASSERT_TRUE(run.WaitForOutput("Synchronize Real Time Clock", 5s));
    run.Type("s");  // skip the synchronization
}

// The Lap Timer at Low, the synchronization skipped: its event name next.
void OpenTheLapTimerAtLow(PtyRun& run) {
    ASSERT_NO_FATAL_FAILURE(OpenTimerPastTheSync(run, 4, "LAP TIMER"));
    ASSERT_TRUE(run.WaitForOutput("Elapsed", 5s));
}

// The i-th record of a lap file's bytes.
records::LapRecord LapRecordIn(const std::string& file, size_t i = 0) {
    return records::ParseLapRecord(std::span<const uint8_t, records::kLapRecordSize>(
        reinterpret_cast<const uint8_t*>(file.data()) + i * records::kLapRecordSize, records::kLapRecordSize));
}

// The first program: killed with SIGKILL once its journal is there.
void KillWithItsJournal(PtyRun& run, const fs::path& dir) {
    ASSERT_TRUE(fs::exists(dir / "HX16.R01"));
    run.Signal(SIGKILL);
    ASSERT_TRUE(run.Wait(5s).has_value());
}

// The next program: the run offered, Continue.
void ContinueTheRun(PtyRun& run) {
    ASSERT_TRUE(run.WaitForOutput("is still counting.", 10s));
    run.Type("c");
}

timers::DecodedRunJournal JournalIn(const fs::path& dir) {
    return timers::DecodeRunJournal(FileBytes(dir / "HX16.R01"));
}

// Escape leaves the run (its journal goes), then the menu and the program.
void LeaveTheRunAndQuit(PtyRun& run, const fs::path& dir) {
    run.Type("\x1b");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(dir / "HX16.R01"));
    run.Type("\x1b");
    std::this_thread::sleep_for(300ms);
    run.Type("\x1b");
    EXPECT_TRUE(ExitedWith(run.Wait(5s), 0));
}

// The data directory both programs share.
fs::path KeptDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("hx16-pty-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// On the main menu Escape ends the program; an arrow key whose bytes come
// apart must not.
TEST(PtyEndToEnd, AnArrowSplitAcrossReadsIsStillAnArrow) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    struct Case {
        const char* name;
        std::optional<std::string> escDelay;
        std::chrono::milliseconds gap;
        bool escapeSeen;  // the Esc alone counted as the key
    };
    const Case cases[] = {
        {"40 ms apart, the default wait", std::nullopt, 40ms, false},
        {"90 ms apart, the default wait", std::nullopt, 90ms, false},
        {"HX16_ESCDELAY=10, 40 ms apart", std::string("10"), 40ms, true},
        {"HX16_ESCDELAY=400, 250 ms apart", std::string("400"), 250ms, false},
    };
    for (const Case& c : cases) {
        PtyRun run({{"HX16_ESCDELAY", c.escDelay}});
        ASSERT_TRUE(run.WaitForMainScreen()) << c.name;
        const size_t mark = run.Output().size();
        run.Type("\x1b");
        std::this_thread::sleep_for(c.gap);
        run.Type("[B");
        if (c.escapeSeen) {
            EXPECT_TRUE(ExitedWith(run.Wait(5s), 0)) << c.name;
            continue;
        }
        // Down moved the bar to the next item, and the program runs on.
        EXPECT_TRUE(run.WaitForOutput("Calibrate", 3s, mark)) << c.name;
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(run.Running()) << c.name;
        // Back to Time, whose screen reads keys once its gauges are up again.
        const size_t back = run.Output().size();
        run.Type("\x1b[A");
        EXPECT_TRUE(run.WaitForOutput("Hours", 5s, back)) << c.name;
        run.Type("\x1b");
        EXPECT_TRUE(ExitedWith(run.Wait(5s), 0)) << c.name;
        run.ExpectModesRestored();
    }
}

TEST(PtyEndToEnd, KittyKeyboardProtocolEscapeNeedsNoWaitAndTheModeIsPutBack) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    // A wait long enough to see: with the protocol on, Escape does not wait for it.
    PtyRun run({{"HX16_ESCDELAY", std::string("3000")}}, true);
    ASSERT_TRUE(run.WaitForOutput("\x1b[>1u"));
    ASSERT_TRUE(run.WaitForMainScreen());
    run.Type("\x1b[27u");
    EXPECT_TRUE(ExitedWith(run.Wait(1500ms), 0));
    run.ExpectModesRestored();
}

// Signals that end the process by default: the terminal is restored, then
// the signal ends the process as it would have.
TEST(PtyEndToEnd, EveryFatalSignalRestoresTheTerminalFirst) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    for (const int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT}) {
        PtyRun run({}, /*answerKittyQuery=*/sig == SIGQUIT || sig == SIGABRT);
        ASSERT_TRUE(run.WaitForMainScreen()) << strsignal(sig);
        run.Signal(sig);
        const std::optional<int> status = run.Wait(5s);
        ASSERT_TRUE(status.has_value()) << strsignal(sig);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << strsignal(sig) << " status " << *status;
        run.ExpectModesRestored();
    }
}

// SIGTERM, SIGHUP and SIGINT end the program through its normal exit, and
// the status tells a script it was killed.
TEST(PtyEndToEnd, TerminationSignalsExitWith128PlusTheSignal) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        PtyRun run({}, true);
        ASSERT_TRUE(run.WaitForMainScreen()) << strsignal(sig);
        run.Signal(sig);
        const std::optional<int> status = run.Wait(5s);
        EXPECT_TRUE(ExitedWith(status, 128 + sig)) << strsignal(sig) << " status " << status.value_or(-1);
        run.ExpectModesRestored();
    }
}

// Every end of a Lap or Split run that the program does not choose (the
// terminal closed, SIGHUP, SIGTERM, SIGKILL, a crash) leaves its journal
// with the run as it stood and files nothing; the next start offers
// Continue, and the run goes on: the lap running (or the Split Timer's
// Event No. 2) spans the time no program ran.
enum class RunEnd : uint8_t { TerminalClosed, HangUp, Terminate, Kill, Crash };
struct EndCase {
    const char* name;
    bool lap;  // else a Split run
    RunEnd end;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndOfARun : public testing::TestWithParam<EndCase> {};

TEST_P(EndOfARun, KeepsTheRunForContinueAndFilesNothing) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const EndCase& c = GetParam();
    const fs::path dir = KeptDir(std::string("end-") + c.name);
    Typed lastKey;
    {
        PtyRun run({}, false, {{"HX16.CAL", CalibrationFile(false)}}, &dir);
        if (c.lap) {
            ASSERT_NO_FATAL_FAILURE(OpenTheLapTimerAtLow(run));
            run.Type("Relay\r");
            std::this_thread::sleep_for(1500ms);  // past the clock start
            run.Type("s");
            for (int i = 0; i < 3; ++i) {
                std::this_thread::sleep_for(200ms);
                lastKey = TypeTimed(run, "l");
            }
        } else {
            ASSERT_NO_FATAL_FAILURE(OpenTimerPastTheSync(run, 5, "SPLIT TIMER", true));
            ASSERT_TRUE(run.WaitForOutput("Switches", 5s));
            run.Type("KQED\x1b");  // the Source
            std::this_thread::sleep_for(1500ms);
            run.Type("s");
            std::this_thread::sleep_for(700ms);
            lastKey = TypeTimed(run, "s");  // Event No. 2 from here
        }
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(fs::exists(dir / "HX16.R01"));
        switch (c.end) {
        case RunEnd::TerminalClosed: run.CloseMaster(); break;
        case RunEnd::HangUp: run.Signal(SIGHUP); break;
        case RunEnd::Terminate: run.Signal(SIGTERM); break;
        case RunEnd::Kill: run.Signal(SIGKILL); break;
        case RunEnd::Crash: run.Signal(SIGSEGV); break;
        }
        const std::optional<int> status = run.Wait(5s);
        ASSERT_TRUE(status.has_value());
        if (c.end == RunEnd::HangUp) {
            EXPECT_TRUE(ExitedWith(status, 128 + SIGHUP)) << *status;
        }
        if (c.end == RunEnd::Terminate) {
            EXPECT_TRUE(ExitedWith(status, 128 + SIGTERM)) << *status;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "HX16.LAP"));
    EXPECT_FALSE(fs::exists(dir / "HX16.SWH"));
    EXPECT_FALSE(fs::exists(dir / "HX16.SAV"));
    const timers::DecodedRunJournal kept = JournalIn(dir);
    ASSERT_EQ(kept.state, timers::RunJournalState::Found);
    EXPECT_EQ(kept.record.Figure("FILED"), 0u);
    if (c.lap) {
        const std::string bytes(kept.record.record.begin(), kept.record.record.end());
        EXPECT_EQ(LapRecordIn(bytes).Laps(), 3);
        EXPECT_EQ(kept.record.Figure("STOPPED"), 0u);
    } else {
        EXPECT_EQ(kept.record.Figure("HALTED"), 0u);
    }
    std::this_thread::sleep_for(1s);
    {
        PtyRun run({}, false, {}, &dir);
        ContinueTheRun(run);
        std::this_thread::sleep_for(700ms);
        const Typed next = TypeTimed(run, c.lap ? "l" : "h");
        std::this_thread::sleep_for(500ms);
        const timers::DecodedRunJournal journal = JournalIn(dir);
        ASSERT_EQ(journal.state, timers::RunJournalState::Found);
        if (c.lap) {
            const std::string bytes(journal.record.record.begin(), journal.record.record.end());
            const records::LapRecord record = LapRecordIn(bytes);
            ASSERT_EQ(record.Laps(), 4);
            // The fourth lap ran from the third's key, across the gap.
            ExpectBetween(static_cast<double>(record.LapTime(4)) / 1e10, lastKey, next, 1.0 / 128);
        } else {
            ASSERT_EQ(journal.record.Figure("HALTED"), 1u);
            const records::SplitRecord record =
                records::ParseSplitRecord(std::span<const uint8_t, records::kSplitRecordSize>(
                    journal.record.record.data(), records::kSplitRecordSize));
            ASSERT_EQ(record.Segments(), 2);
            ExpectBetween(static_cast<double>(record.event2Time) / 1e10, lastKey, next, 1.0 / 128);
        }
        if (c.lap) {
            run.Type("s");
            std::this_thread::sleep_for(300ms);
        }
        LeaveTheRunAndQuit(run, dir);
    }
    EXPECT_FALSE(fs::exists(dir / "HX16.LAP"));
    EXPECT_FALSE(fs::exists(dir / "HX16.SWH"));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndOfARun,
    testing::Values(EndCase{"LapTerminalClosed", true, RunEnd::TerminalClosed},
                    EndCase{"LapSIGHUP", true, RunEnd::HangUp}, EndCase{"LapSIGTERM", true, RunEnd::Terminate},
                    EndCase{"LapSIGKILL", true, RunEnd::Kill}, EndCase{"LapCrash", true, RunEnd::Crash},
                    EndCase{"SplitTerminalClosed", false, RunEnd::TerminalClosed},
                    EndCase{"SplitSIGHUP", false, RunEnd::HangUp}, EndCase{"SplitSIGTERM", false, RunEnd::Terminate},
                    EndCase{"SplitSIGKILL", false, RunEnd::Kill}, EndCase{"SplitCrash", false, RunEnd::Crash}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A shell whose terminal closes passes the kernel's hang-up on to its jobs:
// two hang-ups (or a session's SIGTERM and SIGHUP) in quick succession. The
// second must not cut the exit short: the running lap timing's journal
// holds its laps, and the next start offers it.
TEST(PtyEndToEnd, RepeatedTerminationSignalsStillKeepTheRunningLaps) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const std::string cal = CalibrationFile(false);
    struct Case {
        int first, second;
        bool together;  // both pending at once (sent while the program is stopped)
    };
    for (const Case c : {Case{SIGHUP, SIGHUP, false}, Case{SIGHUP, SIGTERM, false}, Case{SIGTERM, SIGHUP, true},
                         Case{SIGINT, SIGTERM, true}}) {
        const std::string name =
            std::string(strsignal(c.first)) + (c.together ? " with " : " then ") + strsignal(c.second);
        std::string journal;
        {
            PtyRun run({}, false, {{"HX16.CAL", cal}});
            ASSERT_NO_FATAL_FAILURE(OpenTheLapTimerAtLow(run)) << name;
            run.Type("Relay\r");
            std::this_thread::sleep_for(500ms);
            run.Type("s");
            for (int i = 0; i < 3; ++i) {
                std::this_thread::sleep_for(200ms);
                run.Type("l");
            }
            std::this_thread::sleep_for(300ms);
            if (c.together) {
                run.Signal(SIGSTOP);
                run.WaitUntilStopped();
                run.Signal(c.first);
                run.Signal(c.second);
                run.Signal(SIGCONT);
            } else {
                run.Signal(c.first);
                // The second as soon as the first has been taken (not
                // merged into it while it is pending), well inside the exit.
                run.WaitUntilTaken(c.first);
                run.Signal(c.second);
            }
            const std::optional<int> status = run.Wait(5s);
            ASSERT_TRUE(status.has_value()) << name;
            // The status names the signal that ended it (of two taken at
            // once, either one: the threads may take them in any order). A
            // second signal that comes once the exit has given the terminal
            // back (and its handlers) ends the process as its default does.
            EXPECT_TRUE(ExitedWith(status, 128 + c.first) || (c.together && ExitedWith(status, 128 + c.second)) ||
                        (WIFSIGNALED(*status) && WTERMSIG(*status) == c.second))
                << name << " status " << *status;
            run.ExpectModesRestored();
            EXPECT_FALSE(fs::exists(run.Dir() / "HX16.LAP")) << name;
            journal = FileBytes(run.Dir() / "HX16.R01");
        }
        const timers::DecodedRunJournal kept = timers::DecodeRunJournal(journal);
        ASSERT_EQ(kept.state, timers::RunJournalState::Found) << name;
        const records::LapRecord saved = LapRecordIn(std::string(kept.record.record.begin(), kept.record.record.end()));
        EXPECT_EQ(saved.Laps(), 3) << name;
        EXPECT_EQ(std::string(saved.eventText.data(), 5), "Relay") << name;

        // The next start offers the run.
        PtyRun next({}, false, {{"HX16.CAL", cal}, {"HX16.R01", journal}});
        EXPECT_TRUE(next.WaitForOutput("is still counting.", 5s)) << name;
    }
}

// Two lap runs filed one after the other through Do Again, each started a
// moment after the Enter on its event name, as a quick user does: both
// records are in the lap file, in order, with their laps.
TEST(PtyEndToEnd, TwoLapRunsFiledThroughDoAgainAreBothInTheFile) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    PtyRun run({}, false, {{"HX16.CAL", CalibrationFile(false)}});
    ASSERT_NO_FATAL_FAILURE(OpenTheLapTimerAtLow(run));
    const fs::path lapFile = run.Dir() / "HX16.LAP";
    const auto fileSize = [&] { return fs::exists(lapFile) ? fs::file_size(lapFile) : 0; };
    const auto waitForSize = [&](uintmax_t size) {
        const auto end = Clock::now() + 5s;
        while (fileSize() < size && Clock::now() < end) std::this_thread::sleep_for(10ms);
        return fileSize();
    };
    const struct {
        const char* name;
        int laps;
    } runs[] = {{"One", 3}, {"Two", 2}};
    for (size_t i = 0; i < std::size(runs); ++i) {
        if (i > 0) {
            run.Type("d");  // Do Again
            std::this_thread::sleep_for(300ms);
        }
        run.Type(std::string(runs[i].name) + "\r");
        std::this_thread::sleep_for(200ms);  // the start right after the name
        run.Type("s");
        for (int lap = 0; lap < runs[i].laps; ++lap) {
            std::this_thread::sleep_for(150ms);
            run.Type("l");
        }
        std::this_thread::sleep_for(150ms);
        run.Type("s");
        std::this_thread::sleep_for(300ms);
        run.Type("f");
        ASSERT_EQ(waitForSize((i + 1) * records::kLapRecordSize), (i + 1) * records::kLapRecordSize) << runs[i].name;
    }
    const std::string file = FileBytes(lapFile);
    ASSERT_EQ(file.size(), std::size(runs) * records::kLapRecordSize);
    for (size_t i = 0; i < std::size(runs); ++i) {
        const records::LapRecord saved = LapRecordIn(file, i);
        EXPECT_EQ(saved.Laps(), runs[i].laps) << runs[i].name;
        EXPECT_EQ(std::string(saved.eventText.data(), 3), runs[i].name);
    }
}

// A terminal that closes while a timer runs is noticed at once, as a hang-up
// signal is: the program has ended (its run filed) well within a second.
// Every timer whose run waits in its own loop: the Up, Down (also as a game
// timer), Lap and Game Timers.
TEST(PtyEndToEnd, ATerminalClosedDuringARunningTimerIsNoticedAtOnce) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    struct Case {
        const char* name;
        int downs;                      // to the timer's menu item
        std::vector<const char*> keys;  // Low, skip the synchronization, ..., the start
    };
    const Case cases[] = {
        {"Up", 2, {"\r", "s", "\x1b", "1"}},
        {"Down", 3, {"\r", "s", "n", "Race\r", "\r", "\x1b[A", "\r", "1"}},  // one hour on timer 1
        {"Down as a game timer", 3, {"\r", "s", "y", "Race\r", "\x1b[A", "\r", "s"}},
        {"Lap", 4, {"\r", "s", "Relay\r", "s"}},
        {"Game", 5, {"s", "n", "Final\r", "\r", "s"}},  // no warning, the first quarter
    };
    for (const Case& c : cases) {
        PtyRun run({}, false, {{"HX16.CAL", CalibrationFile(false)}});
        ASSERT_TRUE(run.WaitForMainScreen()) << c.name;
        MoveDown(run, c.downs);
        for (const char* key : c.keys) {
            std::this_thread::sleep_for(700ms);
            run.Type(key);
        }
        std::this_thread::sleep_for(2200ms);  // running, the screen idle between seconds
        const auto closed = std::chrono::steady_clock::now();
        run.CloseMaster();
        const std::optional<int> status = run.Wait(5s);
        const auto took = std::chrono::steady_clock::now() - closed;
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_LT(took, 500ms) << c.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                               << " ms";
    }
}

TEST(PtyEndToEnd, TerminalWithoutCursorAddressingIsRefusedUntouched) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    // A printing terminal's entry: carriage return and line feed, no cup.
    const fs::path terminfo = fs::temp_directory_path() / ("hx16-pty-terminfo-" + std::to_string(::getpid()));
    fs::create_directories(terminfo / "p");
    {
        std::string entry;
        const auto put = [&](int value) {
            entry.push_back(static_cast<char>(value & 0xFF));
            entry.push_back(static_cast<char>((value >> 8) & 0xFF));
        };
        const std::string names = "printer-tty|prints, cannot move";
        // Legacy magic; names; no booleans or numbers; 12 strings; 4 bytes of table.
        for (int v : {0432, static_cast<int>(names.size()) + 1, 0, 0, 12, 4}) put(v);
        entry += names;
        entry.push_back('\0');
        if (entry.size() % 2 != 0) entry.push_back('\0');
        for (int i = 0; i < 12; ++i) put(i == 2 ? 0 : i == 11 ? 2 : -1);  // cr, cud1; no cup (10)
        entry += std::string("\r\0\n\0", 4);
        std::ofstream(terminfo / "p" / "printer-tty", std::ios::binary) << entry;
    }
    struct Case {
        std::optional<std::string> term;
        const char* message;
    };
    const Case cases[] = {
        {std::nullopt, "Horologix ■ 16 requires a terminal with cursor addressing (TERM is not set)."},
        {std::string(""), "Horologix ■ 16 requires a terminal with cursor addressing (TERM is not set)."},
        {std::string("dumb"), "Horologix ■ 16 requires a terminal with cursor addressing (TERM=dumb has none)."},
        {std::string("printer-tty"),
         "Horologix ■ 16 requires a terminal with cursor addressing (TERM=printer-tty has none)."},
    };
    for (const Case& c : cases) {
        const std::string name = c.term ? *c.term : "(unset)";
        PtyRun run({{"TERM", c.term}, {"TERMINFO", terminfo.string()}});
        EXPECT_TRUE(ExitedWith(run.Wait(5s), 1)) << name;
        const std::string expected = std::string("hx16: ") + c.message + "\r\n";
        EXPECT_TRUE(run.WaitForOutput(expected, 2s)) << name << ": " << testing::PrintToString(run.Output());
        EXPECT_EQ(run.Output(), expected) << name;  // not one escape sequence before it
        EXPECT_FALSE(fs::exists(run.Dir() / "HX16.CAL")) << name;
        run.ExpectModesUnchanged();
    }
    fs::remove_all(terminfo);
}

// ---- A run killed and continued in the next start ----

// An Up Timer run at Medium, killed while it counts: the next start offers
// it, and once continued its timer stops with the elapsed time the outside
// clock measured from the first program's start key to the second's stop
// key, within a tick and the terminal's delivery of the two keys.
TEST(PtyEndToEnd, AKilledUpTimerRunGoesOnInTheNextStartWithItsOriginalStart) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const fs::path dir = KeptDir("up");
    Typed start;
    {
        PtyRun run({}, false, {{"HX16.CAL", CalibrationFile(true)}}, &dir);
        ASSERT_NO_FATAL_FAILURE(OpenTimerPastTheSync(run, 2, "UP TIMER", true));  // Medium
        ASSERT_TRUE(run.WaitForOutput("Use Race Timer?", 5s));
        run.Type("n");
        ASSERT_TRUE(run.WaitForOutput("Elapsed", 5s));
        run.Type("Trial\r\x1b");  // the names
        std::this_thread::sleep_for(1500ms);
        start = TypeTimed(run, "1");
        std::this_thread::sleep_for(1500ms);
        KillWithItsJournal(run, dir);
    }
    std::this_thread::sleep_for(1s);
    {
        PtyRun run({}, false, {}, &dir);
        ContinueTheRun(run);
        std::this_thread::sleep_for(1500ms);
        const Typed stop = TypeTimed(run, "1");
        // The run has ended; its journal holds the stop until the Escape.
        std::this_thread::sleep_for(500ms);
        const timers::DecodedRunJournal journal = JournalIn(dir);
        ASSERT_EQ(journal.state, timers::RunJournalState::Found);
        ASSERT_EQ(journal.record.Figure("KEYS"), 2u);
        EXPECT_EQ(journal.record.Text("EVENT1"), "Trial");
        ExpectBetween(static_cast<double>(journal.record.Figure("S1")) / 1e10, start, stop, 1.0 / 4096);
        LeaveTheRunAndQuit(run, dir);
    }
    fs::remove_all(dir);
}

// A Split Timer run killed in Event No. 2: the next start offers it, Continue
// goes back to its running screen on the Game/Split item, and after the halt
// each event's time and the filed record match the outside clock, within a
// tick and the terminal's delivery of the keys.
TEST(PtyEndToEnd, AKilledSplitTimerRunGoesOnInItsEventNo2) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const fs::path dir = KeptDir("split");
    Typed start, toEvent2;
    {
        PtyRun run({}, false, {{"HX16.CAL", CalibrationFile(false)}}, &dir);
        ASSERT_NO_FATAL_FAILURE(OpenTimerPastTheSync(run, 5, "SPLIT TIMER", true));  // Split
        ASSERT_TRUE(run.WaitForOutput("Switches", 5s));
        run.Type("KQED\x1b");  // the Source
        std::this_thread::sleep_for(1500ms);
        start = TypeTimed(run, "s");
        std::this_thread::sleep_for(1500ms);
        toEvent2 = TypeTimed(run, "s");
        std::this_thread::sleep_for(300ms);
        run.Type("c");
        std::this_thread::sleep_for(700ms);
        KillWithItsJournal(run, dir);
    }
    std::this_thread::sleep_for(1s);
    {
        PtyRun run({}, false, {}, &dir);
        ContinueTheRun(run);
        std::this_thread::sleep_for(1500ms);
        const Typed halt = TypeTimed(run, "h");
        std::this_thread::sleep_for(500ms);
        const timers::DecodedRunJournal journal = JournalIn(dir);
        ASSERT_EQ(journal.state, timers::RunJournalState::Found);
        ASSERT_EQ(journal.record.Figure("HALTED"), 1u);
        ASSERT_EQ(journal.record.record.size(), records::kSplitRecordSize);
        const records::SplitRecord record =
            records::ParseSplitRecord(std::span<const uint8_t, records::kSplitRecordSize>(journal.record.record.data(),
                                                                                          records::kSplitRecordSize));
        ASSERT_EQ(record.Segments(), 2);
        EXPECT_EQ(record.source.View(), "KQED");
        EXPECT_EQ(record.totalCount, 2u);
        ExpectBetween(static_cast<double>(record.event1Time) / 1e10, start, toEvent2, 1.0 / 128);
        // Event No. 2 ran on while no program ran.
        ExpectBetween(static_cast<double>(record.event2Time) / 1e10, toEvent2, halt, 1.0 / 128);
        run.Type("f");  // File: the record the journal held
        std::this_thread::sleep_for(500ms);
        const std::string filed = FileBytes(dir / "HX16.SWH");
        EXPECT_EQ(filed, std::string(journal.record.record.begin(), journal.record.record.end()));
        LeaveTheRunAndQuit(run, dir);
    }
    fs::remove_all(dir);
}

// A Game Timer game, killed while its quarter runs: the next start offers
// it, and once continued a timeout there stops the clock with the time
// left that the outside clock's time since the first program's S leaves,
// within a tick and the terminal's delivery of the two keys.
TEST(PtyEndToEnd, AKilledGameGoesOnInTheNextStartWithItsQuartersOriginalStart) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const fs::path dir = KeptDir("game");
    Typed start;
    {
        PtyRun run({}, false, {{"HX16.CAL", CalibrationFile(false)}}, &dir);
        ASSERT_NO_FATAL_FAILURE(OpenTimerPastTheSync(run, 5, "GAME TIMER"));
        ASSERT_TRUE(run.WaitForOutput("Two Minute Warning", 5s));
        run.Type("n");
        std::this_thread::sleep_for(500ms);
        run.Type("Final\r");  // the game text
        ASSERT_TRUE(run.WaitForOutput("Select Starting Quarter", 5s));
        run.Type("\r");  // the 1st quarter
        std::this_thread::sleep_for(1500ms);
        start = TypeTimed(run, "s");
        std::this_thread::sleep_for(1500ms);
        KillWithItsJournal(run, dir);
    }
    std::this_thread::sleep_for(1s);
    {
        PtyRun run({}, false, {}, &dir);
        ContinueTheRun(run);
        std::this_thread::sleep_for(1500ms);
        const Typed timeout = TypeTimed(run, "t");
        std::this_thread::sleep_for(500ms);
        const timers::DecodedRunJournal journal = JournalIn(dir);
        ASSERT_EQ(journal.state, timers::RunJournalState::Found);
        ASSERT_EQ(journal.record.kind, timers::RunKind::Game);
        ASSERT_EQ(journal.record.Figure("KEYS"), 2u);
        EXPECT_EQ(journal.record.Text("GAME").substr(0, 5), "Final");
        ExpectBetween(static_cast<double>(timers::kQuarterTime - journal.record.Figure("L1")) / 1e10, start, timeout,
                      1.0 / 128);
        LeaveTheRunAndQuit(run, dir);  // Escape drops the game
    }
    fs::remove_all(dir);
}

}  // namespace
