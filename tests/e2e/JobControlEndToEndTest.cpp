// The real program stopped and continued from outside, as a shell's job
// control does: a small "shell" process owns a pseudo-terminal as its
// session's controlling terminal and runs the program as its foreground
// job (so the process group is not orphaned and SIGTSTP really stops it).
// The test plays the terminal on the master side and checks the terminal's
// modes and the bytes written before, during and after the stop, that a
// lap timing running through the stop kept counting, and that Ctrl-Z stops
// the program on a menu but not while a timing runs.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "e2e/ProgramOnPty.h"
#include "timebase/CalibrationFile.h"
#include "records/LapRecord.h"
#include "timers/RunJournal.h"

namespace {

namespace fs = std::filesystem;
using e2e::Clock;
using namespace std::chrono_literals;

using e2e::Binary;

class ShellJob {
public:
    explicit ShellJob(const std::string& calibration)
        : dir_(fs::temp_directory_path() / ("hx16-job-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "HX16.CAL", std::ios::binary) << calibration;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        ::tcgetattr(slave_, &before_);
        int pids[2];
        if (::pipe(pids) != 0) std::abort();
        const std::string dataDir = dir_.string() + "/";
        shell_ = ::fork();
        if (shell_ == 0) {
            // The shell: a session of its own on the terminal, whose other
            // side only the test holds.
            ::close(master_);
            ::close(pids[0]);
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::signal(SIGTTOU, SIG_IGN);
            const pid_t job = ::fork();
            if (job == 0) {
                ::setpgid(0, 0);
                ::tcsetpgrp(slave_, ::getpid());  // the foreground job
                for (int fd = 0; fd < 3; ++fd) ::dup2(slave_, fd);
                ::close(slave_);
                ::close(pids[1]);
                e2e::ExecProgram(dataDir);
            }
            ::setpgid(job, job);
            // The shell outlives its job when the terminal goes: the job
            // then gets the hangup once, from the terminal, and ends as it
            // would under a shell that leaves its jobs alone.
            ::signal(SIGHUP, SIG_IGN);
            [[maybe_unused]] const ssize_t w = ::write(pids[1], &job, sizeof job);
            int status = 0;
            while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
            }
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        ::close(pids[1]);
        if (::read(pids[0], &job_, sizeof job_) != static_cast<ssize_t>(sizeof job_)) job_ = -1;
        ::close(pids[0]);
        terminal_.Start(master_, e2e::TerminalOutput::KittyAnswers::Every);
    }
    ~ShellJob() {
        if (job_ > 0) ::kill(job_, SIGKILL);
        if (job_ > 0) ::kill(job_, SIGCONT);
        CloseTerminal();
        int status = 0;
        ::waitpid(shell_, &status, 0);
        ::close(slave_);
        fs::remove_all(dir_);
    }

    void CloseTerminal() {
        if (master_ < 0) return;
        terminal_.Stop();
        ::close(master_);
        master_ = -1;
    }
    Clock::time_point Type(const std::string& bytes) {
        const auto at = Clock::now();
        EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        return at;
    }
    void Signal(int sig) { ::kill(job_, sig); }
    std::string Output() { return terminal_.Output(); }
    bool WaitForOutput(const std::string& text, size_t from = 0) { return terminal_.WaitForOutput(text, 10s, from); }
    // The job's state letter in /proc (R, S, T, ...).
    char State() const {
        std::ifstream in("/proc/" + std::to_string(job_) + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t paren = line.rfind(')');
        return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
    }
    bool WaitForState(char state, std::chrono::milliseconds limit = 5s) const {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (State() == state) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    termios Modes() const {
        termios now{};
        EXPECT_EQ(::tcgetattr(slave_, &now), 0);
        return now;
    }
    const termios& Before() const { return before_; }
    std::optional<int> WaitForExit(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            if (::waitpid(shell_, &status, WNOHANG) == shell_) {
                shell_ = -1;
                job_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }
    const fs::path& Dir() const { return dir_; }

private:
    fs::path dir_;
    int master_ = -1, slave_ = -1;
    pid_t shell_ = -1, job_ = -1;
    termios before_{};
    e2e::TerminalOutput terminal_;
};

bool Raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_iflag & IXON) == 0; }

bool SameModes(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

// Where text first occurs in out from `from` on, npos if not.
size_t Find(const std::string& out, const char* text, size_t from) { return out.find(text, from); }

// The calibration: the keyboard answered, Low at its nominal rate.
std::string LowCalibration() { return e2e::CalibrationFileBytes(false); }

// From the main screen down to a timer's item, its first level (Low), the
// synchronization skipped: the event name is next.
void OpenTimerAtLow(ShellJob& job, int downs, const char* title) {
    for (int i = 0; i < downs; ++i) {
        job.Type("\x1b[B");
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(job.WaitForOutput(title));
    job.Type("\r");
    ASSERT_TRUE(job.WaitForOutput("Synchronize Real Time Clock"));
    job.Type("s");
    ASSERT_TRUE(job.WaitForOutput("Elapsed"));
}

TEST(JobControlEndToEnd, StoppedFromOutsideTheTerminalGoesBackAndATimingKeepsCounting) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    ShellJob job(LowCalibration());
    ASSERT_TRUE(job.WaitForOutput("Hours"));
    ASSERT_TRUE(job.WaitForOutput("\x1b[>1u"));  // the kitty keyboard mode is on
    EXPECT_TRUE(Raw(job.Modes()));

    // A lap timing at Low precision: start, one lap, then the stop.
    ASSERT_NO_FATAL_FAILURE(OpenTimerAtLow(job, 4, "LAP TIMER"));
    job.Type("Relay\r");
    std::this_thread::sleep_for(1500ms);  // past the clock start
    const auto started = job.Type("s");
    std::this_thread::sleep_for(400ms);
    const auto lap1 = job.Type("l");
    std::this_thread::sleep_for(300ms);

    // Stopped: the terminal is the shell's again, every mode put back.
    const size_t beforeStop = job.Output().size();
    job.Signal(SIGTSTP);
    ASSERT_TRUE(job.WaitForState('T'));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(SameModes(job.Modes(), job.Before()));
    {
        const std::string out = job.Output();
        const size_t left = Find(out, "\x1b[?1049l", beforeStop);
        ASSERT_NE(left, std::string::npos);
        const size_t popped = Find(out, "\x1b[<u", beforeStop);
        EXPECT_TRUE(popped != std::string::npos && popped < left) << "kitty keyboard mode left on";
        for (const char* undo : {"\x1b[?1003l", "\x1b[?1002l", "\x1b[?1000l", "\x1b[?1006l", "\x1b[?1004l",
                                 "\x1b[?2004l", "\x1b[?25h", "\x1b[?7h", "\x1b[0m"}) {
            const size_t at = Find(out, undo, beforeStop);
            EXPECT_TRUE(at != std::string::npos && at < left) << testing::PrintToString(std::string(undo));
        }
        // Nothing is drawn over the shell's screen after it.
        EXPECT_EQ(out.size(), left + std::string("\x1b[?1049l").size()) << testing::PrintToString(out.substr(left));
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(job.State(), 'T');
    EXPECT_EQ(job.Output().size(), job.Output().find("\x1b[?1049l", beforeStop) + 8);

    // Continued: the terminal is taken again and the whole frame redrawn.
    const size_t beforeContinue = job.Output().size();
    job.Signal(SIGCONT);
    ASSERT_TRUE(job.WaitForOutput("Elapsed", beforeContinue));
    ASSERT_TRUE(job.WaitForOutput("\x1b[>1u", beforeContinue));
    {
        const std::string out = job.Output();
        const size_t entered = Find(out, "\x1b[?1049h", beforeContinue);
        ASSERT_NE(entered, std::string::npos);
        for (const char* mode : {"\x1b[?1000h", "\x1b[?1002h", "\x1b[?1003h", "\x1b[?1006h", "\x1b[?25l", "\x1b[?7l"}) {
            const size_t at = Find(out, mode, beforeContinue);
            EXPECT_NE(at, std::string::npos) << testing::PrintToString(std::string(mode));
        }
        const size_t cleared = Find(out, "\x1b[2J", entered);
        ASSERT_NE(cleared, std::string::npos);  // a whole frame, not a difference
        EXPECT_NE(Find(out, "Relay", cleared), std::string::npos);
        EXPECT_NE(Find(out, "Lap Timer", cleared), std::string::npos);
    }
    EXPECT_TRUE(Raw(job.Modes()));
    std::this_thread::sleep_for(300ms);
    const auto lap2 = job.Type("l");
    std::this_thread::sleep_for(300ms);

    // The keys still work, and the laps were timed through the stop. (The
    // window is closed to end the run: its journal keeps the laps.)
    job.CloseTerminal();
    const auto exited = job.WaitForExit(5s);
    ASSERT_TRUE(exited.has_value()) << job.State();
    std::ifstream in(job.Dir() / "HX16.R01", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const timers::DecodedRunJournal journal = timers::DecodeRunJournal(file);
    ASSERT_EQ(journal.state, timers::RunJournalState::Found);
    ASSERT_EQ(journal.record.record.size(), records::kLapRecordSize);
    const records::LapRecord saved = records::ParseLapRecord(
        std::span<const uint8_t, records::kLapRecordSize>(journal.record.record.data(), records::kLapRecordSize));
    ASSERT_EQ(saved.Laps(), 2);
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto lapSeconds = [&](uint16_t n) { return static_cast<double>(saved.LapTime(n)) * 1e-10; };
    EXPECT_NEAR(lapSeconds(1), seconds(lap1 - started), 0.05);
    // Over two seconds stopped: the ticks due meanwhile all counted, once.
    EXPECT_GT(seconds(lap2 - lap1), 2.0);
    EXPECT_NEAR(lapSeconds(2), seconds(lap2 - lap1), 0.05);
}

// The job stopped: every mode put back, the alternate screen left last,
// and nothing written after it.
void ExpectGivenBack(ShellJob& job, size_t beforeStop) {
    ASSERT_TRUE(job.WaitForState('T'));
    EXPECT_TRUE(SameModes(job.Modes(), job.Before()));
    // What it wrote before it stopped may still be on its way to the
    // terminal's side (a busy machine).
    ASSERT_TRUE(job.WaitForOutput("\x1b[?1049l", beforeStop));
    std::this_thread::sleep_for(100ms);
    const std::string out = job.Output();
    const size_t left = Find(out, "\x1b[?1049l", beforeStop);
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(Find(out, "\x1b[<u", beforeStop), std::string::npos) << "kitty keyboard mode left on";
    EXPECT_EQ(out.size(), left + std::string("\x1b[?1049l").size()) << testing::PrintToString(out.substr(left));
}

// Ctrl-Z as the terminal sends it: the control byte, or the kitty keyboard
// protocol's form once its mode is on.
struct CtrlZForm {
    const char* name;
    const char* bytes;
};
constexpr CtrlZForm kCtrlZForms[] = {
    {"the control byte", "\x1a"},
    {"the kitty keyboard form", "\x1b[122;5u"},
};

TEST(JobControlEndToEnd, CtrlZOnAMenuStopsTheProgramAndFgRedrawsIt) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    for (const CtrlZForm& form : kCtrlZForms) {
        SCOPED_TRACE(form.name);
        ShellJob job(LowCalibration());
        ASSERT_TRUE(job.WaitForOutput("Hours"));
        ASSERT_TRUE(job.WaitForOutput("\x1b[>1u"));
        std::this_thread::sleep_for(200ms);
        const size_t beforeStop = job.Output().size();
        job.Type(form.bytes);
        ASSERT_NO_FATAL_FAILURE(ExpectGivenBack(job, beforeStop));

        // fg: the terminal taken again, the whole frame drawn, the keys
        // working (Escape ends the program from its menu).
        const size_t beforeContinue = job.Output().size();
        job.Signal(SIGCONT);
        ASSERT_TRUE(job.WaitForOutput("Hours", beforeContinue));
        const std::string out = job.Output();
        const size_t entered = Find(out, "\x1b[?1049h", beforeContinue);
        ASSERT_NE(entered, std::string::npos);
        EXPECT_NE(Find(out, "\x1b[2J", entered), std::string::npos);
        EXPECT_TRUE(Raw(job.Modes()));
        job.Type("\x1b[27u");
        EXPECT_EQ(job.WaitForExit(5s), std::optional<int>(0));
    }
}

TEST(JobControlEndToEnd, CtrlZDuringARunningUpTimerIsIgnoredAndTheTimingGoesOn) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    ShellJob job(LowCalibration());
    ASSERT_TRUE(job.WaitForOutput("Hours"));
    ASSERT_NO_FATAL_FAILURE(OpenTimerAtLow(job, 2, "UP TIMER"));
    job.Type("Trial\r\x1b");              // the event name
    std::this_thread::sleep_for(1500ms);  // past the clock start
    const auto startBefore = Clock::now();
    job.Type("1");
    const auto startAfter = Clock::now();
    std::this_thread::sleep_for(300ms);

    const size_t beforeKeys = job.Output().size();
    for (const CtrlZForm& form : kCtrlZForms) {
        job.Type(form.bytes);
        std::this_thread::sleep_for(300ms);
    }
    // Not stopped, the terminal kept: the program still draws the running time.
    EXPECT_FALSE(job.WaitForState('T', 700ms));
    EXPECT_EQ(Find(job.Output(), "\x1b[?1049l", beforeKeys), std::string::npos);
    EXPECT_TRUE(Raw(job.Modes()));

    const auto stopBefore = Clock::now();
    job.Type("1");
    const auto stopAfter = Clock::now();
    // The stop is in the run's journal until the run is left.
    timers::DecodedRunJournal journal;
    const auto end = Clock::now() + 5s;
    do {
        std::this_thread::sleep_for(50ms);
        std::ifstream in(job.Dir() / "HX16.R01", std::ios::binary);
        journal = timers::DecodeRunJournal(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    } while ((journal.state != timers::RunJournalState::Found || journal.record.Figure("KEYS") < 2) &&
             Clock::now() < end);
    ASSERT_EQ(journal.state, timers::RunJournalState::Found);
    ASSERT_EQ(journal.record.Figure("KEYS"), 2u);
    // The time between the two keys, within a tick and the terminal's delivery.
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double measured = static_cast<double>(journal.record.Figure("S1")) / 1e10;
    const double slack = 1.0 / 128 + 0.020;
    EXPECT_GE(measured, seconds(stopBefore - startAfter) - slack);
    EXPECT_LE(measured, seconds(stopAfter - startBefore) + slack);
}

}  // namespace
