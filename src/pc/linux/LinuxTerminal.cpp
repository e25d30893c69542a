// Terminal modes and the signals around them.
//
// A signal handler can only reach the terminal through process-wide state,
// so the one entered terminal is recorded in a static record below; every
// field a handler reads is set before the handlers are installed and
// cleared after they are removed.
#include "pc/linux/LinuxTerminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pc::linux_machine {

namespace {

struct SignalRecord {
    std::atomic<int> notifyFd{-1};
    std::atomic<bool> entered{false};
    std::atomic<int> terminations{0};
    std::atomic<int64_t> firstTerminationNanos{0};  // CLOCK_MONOTONIC
    std::atomic<bool> kittyKeys{false};             // the kitty keyboard mode was pushed
    int inputFd = -1, outputFd = -1;
    bool haveSaved = false;
    termios saved{};
};
SignalRecord gRecord;

constexpr int kNotifySignals[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGHUP, SIGINT};
// The crashes: the terminal is restored whoever else handles them.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every other signal whose default action ends the process, which another
// program or the kernel may send (kill -QUIT, a timer, a broken pipe, a
// resource limit). The real-time signals are added at run time.
constexpr int kFatalSignals[] = {SIGTRAP, SIGSYS,  SIGQUIT,   SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
struct sigaction gPrevious[NSIG];
bool gInstalled[NSIG];

// A repeated SIGINT or SIGTERM forces the exit only this long after the
// first termination request: one sent together with it is part of the same
// ending, not a user's second try.
constexpr int64_t kForceAfterNanos = 1'000'000'000;

// Async-signal-safe (clock_gettime is).
int64_t MonotonicNanos() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void WriteFromSignal(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(gRecord.outputFd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
}

void RestoreFromSignal() {
    if (!gRecord.entered.exchange(false)) return;
    if (gRecord.kittyKeys.exchange(false)) WriteFromSignal(LinuxTerminal::kKittyPop);
    WriteFromSignal(LinuxTerminal::kLeaveSequence);
    if (gRecord.haveSaved) ::tcsetattr(gRecord.inputFd, TCSANOW, &gRecord.saved);
}

void NotifyHandler(int sig) {
    const int savedErrno = errno;
    if (sig == SIGTERM || sig == SIGHUP || sig == SIGINT) {
        // The first request ends the program through its normal exit, which
        // files a run not yet filed. A closing terminal brings two hang-ups
        // (the kernel's and the shell's) and a session's end SIGTERM with
        // SIGHUP: none of them may cut that exit short. Only a SIGINT or
        // SIGTERM that comes again a while after the first, sent on purpose
        // to a program that does not end, leaves at once. (The interrupt
        // thread bounds the normal exit too, see LinuxMachine.)
        const int64_t now = MonotonicNanos();
        int64_t none = 0;
        gRecord.firstTerminationNanos.compare_exchange_strong(none, now);
        const bool repeated = gRecord.terminations.fetch_add(1) >= 1;
        if (repeated && sig != SIGHUP && now - gRecord.firstTerminationNanos.load() >= kForceAfterNanos) {
            RestoreFromSignal();
            ::_exit(128 + sig);
        }
    }
    const int fd = gRecord.notifyFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void FatalHandler(int sig) {
    RestoreFromSignal();
    // SA_RESETHAND put the default action back: raising again ends the
    // process the way the signal would have (with its core dump, if any).
    ::raise(sig);
}

}  // namespace

void LinuxTerminal::Enter(int signalFd, bool handleSignals) {
    if (active_) return;
    haveSaved_ = ::tcgetattr(inputFd_, &saved_) == 0;
    if (haveSaved_) {
        raw_ = saved_;
        raw_.c_iflag &=
            ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw_.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw_.c_cflag |= CS8;
        raw_.c_cc[VMIN] = 1;
        raw_.c_cc[VTIME] = 0;
    }
    gRecord.inputFd = inputFd_;
    gRecord.outputFd = outputFd_;
    gRecord.saved = saved_;
    gRecord.haveSaved = haveSaved_;
    gRecord.terminations.store(0);
    gRecord.firstTerminationNanos.store(0);
    gRecord.kittyKeys.store(false);
    gRecord.entered.store(true);
    active_.store(true);
    if (handleSignals) InstallSignals(signalFd);
    if (haveSaved_) ::tcsetattr(inputFd_, TCSANOW, &raw_);
    Write(kEnterSequence);
}

void LinuxTerminal::Reapply() {
    if (!active_.load()) return;
    if (haveSaved_) ::tcsetattr(inputFd_, TCSANOW, &raw_);
    Write(kEnterSequence);
}

void LinuxTerminal::StopProcess() {
    if (!active_.load()) return;
    bool kitty = false;
    {
        std::lock_guard lock(writeMutex_);
        // The terminal is not the program's until it is taken again: a
        // fatal signal meanwhile must not write to the shell's screen.
        gRecord.entered.store(false);
        kitty = gRecord.kittyKeys.exchange(false);
        if (kitty) WriteLocked(kKittyPop);
        WriteLocked(kLeaveSequence);
        if (haveSaved_) ::tcsetattr(inputFd_, TCSANOW, &saved_);
        given_ = true;
    }
    // Stopped by SIGTSTP itself, so that the shell sees what it sent. (The
    // kernel discards it in an orphaned process group, which nobody could
    // continue: then the program simply goes on.)
    struct sigaction stop {
    }, previous{};
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = SIG_DFL;
    ::sigaction(SIGTSTP, &stop, &previous);
    sigset_t tstp, old;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &tstp, &old);
    ::raise(SIGTSTP);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGTSTP, &previous, nullptr);

    std::lock_guard lock(writeMutex_);
    // From the background, tcsetattr stops the process (SIGTTOU) until the
    // shell brings it to the foreground again.
    if (haveSaved_) ::tcsetattr(inputFd_, TCSANOW, &raw_);
    WriteLocked(kEnterSequence);
    if (kitty) {
        gRecord.kittyKeys.store(true);
        WriteLocked(kKittyPush);
    }
    given_ = false;
    gRecord.entered.store(true);
}

void LinuxTerminal::EnableKittyKeys() {
    if (!active_.load() || gRecord.kittyKeys.exchange(true)) return;
    // Recorded before it is written: a signal in between pops a mode that
    // was never pushed, which leaves the alternate screen's stack empty,
    // as it was.
    Write(kKittyPush);
}

void LinuxTerminal::Leave() {
    if (!active_.exchange(false)) return;
    if (gRecord.kittyKeys.exchange(false)) Write(kKittyPop);
    Write(kLeaveSequence);
    // TCSANOW: a terminal that no longer reads its output must not hold
    // the exit up.
    if (haveSaved_) ::tcsetattr(inputFd_, TCSANOW, &saved_);
    gRecord.entered.store(false);
    if (signalsInstalled_) RestoreSignals();
}

void LinuxTerminal::InstallSignals(int signalFd) {
    gRecord.notifyFd.store(signalFd);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = &NotifyHandler;
    action.sa_flags = SA_RESTART;
    for (int sig : kNotifySignals) ::sigaction(sig, &action, &gPrevious[sig]);
    for (int sig : kNotifySignals) gInstalled[sig] = true;
    struct sigaction fatal {};
    sigemptyset(&fatal.sa_mask);
    fatal.sa_handler = &FatalHandler;
    fatal.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    const auto installFatal = [&](int sig) {
        // A signal the program was started with ignored (or handled by
        // someone else) stays that way.
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
        gPrevious[sig] = current;
        gInstalled[sig] = ::sigaction(sig, &fatal, nullptr) == 0;
    };
    for (int sig : kCrashSignals) gInstalled[sig] = ::sigaction(sig, &fatal, &gPrevious[sig]) == 0;
    for (int sig : kFatalSignals) installFatal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) installFatal(sig);
    signalsInstalled_ = true;
}

void LinuxTerminal::RestoreSignals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!gInstalled[sig]) continue;
        ::sigaction(sig, &gPrevious[sig], nullptr);
        gInstalled[sig] = false;
    }
    gRecord.notifyFd.store(-1);
    signalsInstalled_ = false;
}

bool LinuxTerminal::Write(std::string_view bytes) {
    std::lock_guard lock(writeMutex_);
    // While the terminal is given back, frames are dropped; the caller
    // redraws everything once it is taken again.
    if (given_) return true;
    return WriteLocked(bytes);
}

bool LinuxTerminal::WriteLocked(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(outputFd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{outputFd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

int LinuxTerminal::TakeProbeAnswer(std::string& bytes) {
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        // CSI row ; column R, the row the probe's.
        size_t i = at + 2;
        const auto number = [&](int& value) {
            const size_t first = i;
            value = 0;
            while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - first < 5) {
                value = value * 10 + (bytes[i++] - '0');
            }
            return i > first;
        };
        int row = 0, column = 0;
        if (!number(row) || i >= bytes.size() || bytes[i++] != ';' || !number(column)) continue;
        if (i >= bytes.size() || bytes[i] != 'R' || row != kProbeRow || column < 1) continue;
        bytes.erase(at, i + 1 - at);
        return column;
    }
    return 0;
}

LinuxTerminal::Utf8Answer LinuxTerminal::ProbeUtf8(int64_t waitNanos, std::string& otherInput, size_t room) {
    if (!active_.load() || !Write(kUtf8Probe)) return Utf8Answer::NoAnswer;
    const int64_t end = MonotonicNanos() + waitNanos;
    std::string read;
    int column = 0;
    while (column == 0 && read.size() < room) {
        const int64_t left = end - MonotonicNanos();
        if (left <= 0) break;
        pollfd p{inputFd_, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        const int ready = ::ppoll(&p, 1, &timeout, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if ((p.revents & POLLIN) == 0) break;  // hung up: the interrupt thread will see it
        char buffer[256];
        const ssize_t n = ::read(inputFd_, buffer, std::min(sizeof buffer, room - read.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        read.append(buffer, static_cast<size_t>(n));
        column = TakeProbeAnswer(read);
    }
    Write(kUtf8ProbeErase);
    otherInput += read;
    if (column == 0) return Utf8Answer::NoAnswer;
    return column == 2 ? Utf8Answer::Decodes : Utf8Answer::DoesNot;
}

bool LinuxTerminal::Size(int& rows, int& columns) const {
    winsize size{};
    if (::ioctl(outputFd_, TIOCGWINSZ, &size) != 0 && ::ioctl(inputFd_, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

unsigned char LinuxTerminal::EraseByte() const {
    termios t{};
    const termios* source = haveSaved_ ? &saved_ : nullptr;
    if (source == nullptr && ::tcgetattr(inputFd_, &t) == 0) source = &t;
    if (source == nullptr) return 0x7F;
    const cc_t erase = source->c_cc[VERASE];
    return erase == 0x08 ? 0x08 : 0x7F;
}

}  // namespace pc::linux_machine
