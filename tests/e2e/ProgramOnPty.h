// The real program on a pseudo-terminal, for the end-to-end tests: where
// the program is, how a child process becomes it (with a clean
// environment, signals and limits), and the terminal's side that reads
// everything the program writes, as a terminal would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "timebase/CalibrationFile.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program under test (HX16_TEST_BINARY), or null when it is not there.
inline const char* Binary() {
    const char* binary = std::getenv("HX16_TEST_BINARY");
    return binary != nullptr && std::filesystem::exists(binary) ? binary : nullptr;
}

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A calibration file's bytes with the keyboard answered and Low (and, with
// medium, Medium) calibrated at their nominal rates.
inline std::string CalibrationFileBytes(bool medium = true) {
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    calibration.SetKeyboardAnswer(timebase::kKeyboardDirect);
    calibration.SetLevel(timebase::Precision::Low, {1'280'000, 78'125'000, 2'461'400});
    if (medium) calibration.SetLevel(timebase::Precision::Medium, {40'960'000, 2'441'406, 2'461'400});
    const auto bytes = calibration.Serialize();
    return {bytes.begin(), bytes.end()};
}

// In a child whose standard files are the terminal already: becomes the
// program with the data directory dataDir, a UTF-8 xterm (LC_ALL=C.UTF-8), no core dumps,
// nothing blocked or ignored, and environment's names set (or unset where
// they have no value). prefix: a command that runs the program (its words
// before the program's path), such as a tracer.
[[noreturn]] inline void ExecProgram(const std::string& dataDir, const Environment& environment = {},
                                     const std::vector<std::string>& prefix = {}) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setenv("HX16_DIR", dataDir.c_str(), 1);
    // The screens the tests expect are those of a UTF-8 locale with the US
    // separators, whatever locale the user running the suite has.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("HX16_ESCDELAY");
    for (const auto& [name, value] : environment) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // A test runner may have left some signals ignored or blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    std::vector<char*> argv;
    for (const std::string& word : prefix) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(Binary()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// In a child just forked: the pseudo-terminal's slave side becomes its
// controlling terminal and its standard files, then the child becomes the
// program as ExecProgram does.
[[noreturn]] inline void ExecProgramOnTerminal(int master, int slave, const std::string& dataDir,
                                               const Environment& environment = {},
                                               const std::vector<std::string>& prefix = {}) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    ::close(master);
    ::close(slave);
    ExecProgram(dataDir, environment, prefix);
}

// The terminal's side of the pseudo-terminal: a thread reads the master
// side continuously and keeps all the program wrote.
class TerminalOutput {
public:
    // How the keyboard-protocol queries are answered: not at all (as most
    // terminals), the first one, or every one (as kitty, with no flags).
    enum class KittyAnswers : uint8_t { None, First, Every };

    TerminalOutput() = default;
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;
    ~TerminalOutput() { Stop(); }

    void Start(int master, KittyAnswers kitty) {
        master_ = master;
        kitty_ = kitty;
        reader_ = std::thread([this] { ReadLoop(); });
    }
    // Reading ends (before the master side is closed).
    void Stop() {
        stop_.store(true);
        if (reader_.joinable()) reader_.join();
    }

    std::string Output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // Until text is in the output from `from` on, at most limit.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = 10s, size_t from = 0) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (Output().find(text, from) != std::string::npos) return true;
            std::this_thread::sleep_for(5ms);
        }
        return Output().find(text, from) != std::string::npos;
    }

private:
    void ReadLoop() {
        char buffer[4096];
        size_t answered = 0;
        while (!stop_.load()) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<size_t>(n));
            if (kitty_ == KittyAnswers::None) continue;
            size_t queries = 0;
            for (size_t at = output_.find("\x1b[?u"); at != std::string::npos; at = output_.find("\x1b[?u", at + 1)) {
                ++queries;
            }
            if (kitty_ == KittyAnswers::First) queries = std::min<size_t>(queries, 1);
            // The current flags: none.
            for (; answered < queries; ++answered) [[maybe_unused]] const ssize_t w = ::write(master_, "\x1b[?0u", 5);
        }
    }

    int master_ = -1;
    KittyAnswers kitty_ = KittyAnswers::None;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string output_;
};

}  // namespace e2e
