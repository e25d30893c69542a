// The real machine: clocks, the interrupt thread, the stop line, idling
// and presenting, the start-up facts and the locale's country bytes.
#include "pc/linux/LinuxMachine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "pc/linux/DataDirectory.h"
#include "pc/linux/TerminalType.h"

namespace pc::linux_machine {

namespace {

Nanos ClockNanos(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<Nanos>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

// The foreground's idle wait sleeps on a futex word that every notice bumps:
// one system call to sleep and none to wake up on time (a condition
// variable's mutex, taken back after a timed-out wait, costs a second one).
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

uint32_t* FutexWord(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

// Sleeps while word holds seen, until the CLOCK_MONOTONIC instant until, a
// wake-up or a signal; false once until has passed (or the wait cannot be
// made at all), true when the caller should look again.
bool FutexWaitUntil(std::atomic<uint32_t>& word, uint32_t seen, const timespec& until) {
    const long result =
        ::syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_BITSET_PRIVATE, seen, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
    return result == 0 || errno == EAGAIN || errno == EINTR;
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
    ::syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

timespec MonotonicAfter(Nanos wait) {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const Nanos at = static_cast<Nanos>(ts.tv_nsec) + std::max<Nanos>(wait, 0);
    ts.tv_sec += static_cast<time_t>(at / kNanosPerSecond);
    ts.tv_nsec = static_cast<long>(at % kNanosPerSecond);
    return ts;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A terminal type known to show no colour.
bool ColourlessTerminal(const std::string& term) {
    if (term.empty() || term == "dumb") return true;
    if (term.size() > 2 && term.compare(0, 2, "vt") == 0 && term[2] >= '0' && term[2] <= '9') return true;
    const auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return term.size() >= n && term.compare(term.size() - n, n, suffix) == 0;
    };
    return endsWith("-mono") || endsWith("-m");
}

// A separator byte from the locale: one printable ASCII character, or the
// fallback. Non-breaking spaces (U+00A0, U+202F), which several locales
// group thousands with, become a blank.
uint8_t SeparatorFrom(const char* text, uint8_t fallback) {
    if (text == nullptr) return fallback;
    const size_t n = std::strlen(text);
    if (n == 1 && text[0] >= 0x20 && text[0] < 0x7F) return static_cast<uint8_t>(text[0]);
    if (std::strcmp(text, "\xc2\xa0") == 0 || std::strcmp(text, "\xe2\x80\xaf") == 0) return ' ';
    return fallback;
}

// Nanoseconds as a timeout for ppoll (CLOCK_MONOTONIC), at least 0.
timespec Relative(Nanos nanos) {
    if (nanos < 0) nanos = 0;
    return timespec{static_cast<time_t>(nanos / kNanosPerSecond), static_cast<long>(nanos % kNanosPerSecond)};
}

void EmptyHandler(int) {}

}  // namespace

LinuxMachineOptions LinuxMachineOptions::FromEnvironment() {
    LinuxMachineOptions options;
    const DataDirectoryChoice data =
        ChooseDataDirectory(DataDirectoryInputsFromEnvironment(), DataDirectoryProbe::FileSystem());
    options.dataDirectory = data.path;
    // The per-user directory is made on the first run that needs it; one
    // named by HX16_DIR must already be there, or the records would go
    // somewhere the user did not choose.
    std::string reason;
    if (data.source == DataDirectorySource::UserDataFolder) {
        CreateDataDirectory(data.path, options.dataDirectoryProblem);
    } else if (data.source == DataDirectorySource::Variable && !UsableDataDirectory(data.path, reason)) {
        options.settingProblem = "HX16_DIR: " + reason;
    }
    const char* escDelay = std::getenv("HX16_ESCDELAY");
    if (const std::optional<Nanos> delay = EscapeDelayFrom(escDelay)) {
        options.escapeDelay = *delay;
    } else if (options.settingProblem.empty()) {
        options.settingProblem =
            std::string("HX16_ESCDELAY: ") + escDelay + ": not a whole number of milliseconds from 0 to 10000";
    }
    options.stopLine = Environment("HX16_STOPLINE");
    options.printer = Environment("HX16_PRINTER");
    options.toneLog = Environment("HX16_TONES");
    const std::string term = Environment("TERM");
    if (std::getenv("TERM") != nullptr) options.term = term;
    options.monochrome = !Environment("NO_COLOR").empty() || ColourlessTerminal(term);
    options.colour = options.monochrome ? ColourMode::Monochrome
                                        : Presenter::ColourModeFor(std::getenv("COLORTERM"), std::getenv("TERM"),
                                                                   TerminfoFactsFor(options.term));
    return options;
}

std::optional<Nanos> LinuxMachineOptions::EscapeDelayFrom(const char* text) {
    if (text == nullptr || *text == 0) return InputDecoder::kDefaultEscapeTimeout;
    if (*text < '0' || *text > '9') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long ms = std::strtol(text, &end, 10);
    if (errno != 0 || *end != 0 || ms > 10'000) return std::nullopt;
    return static_cast<Nanos>(ms) * 1'000'000;
}

static PresenterOptions PresenterOptionsFor(const LinuxMachineOptions& options) {
    // The program's own locale, set here so that the character set and the
    // country bytes follow the user's settings.
    std::setlocale(LC_ALL, "");
    const char* codeset = ::nl_langinfo(CODESET);
    const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    return PresenterOptions{options.monochrome ? ColourMode::Monochrome : options.colour, utf8};
}

LinuxMachine::LinuxMachine(LinuxMachineOptions options)
    : options_(std::move(options)),
      terminal_(options_.inputFd, options_.outputFd),
      dos_(*this, options_.dataDirectory),
      printer_(options_.printer, options_.dataDirectory),
      speaker_([this] { terminal_.Write("\a"); }, [this] { return Now(); }),
      presenter_(PresenterOptionsFor(options_)) {}

LinuxMachine::~LinuxMachine() { Stop(); }

Nanos LinuxMachine::Now() { return ClockNanos(CLOCK_MONOTONIC_RAW); }

int64_t LinuxMachine::RtcWallNanos() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The zone's offset is worked out once for each second of the clock
    // (localtime_r gives the same for the same second); the second and its
    // offset are kept in one word, so any thread may read and replace them.
    const auto second = static_cast<int64_t>(ts.tv_sec);
    const uint64_t cached = rtcZone_.load(std::memory_order_relaxed);
    int64_t offset = 0;
    if (cached != 0 && static_cast<int64_t>(cached >> kZoneBits) == second) {
        offset = static_cast<int64_t>(cached & ((uint64_t{1} << kZoneBits) - 1)) - kZoneBias;
    } else {
        tm local{};
        ::localtime_r(&ts.tv_sec, &local);
        offset = local.tm_gmtoff;
        if (second >= 0 && second < (int64_t{1} << (64 - kZoneBits)) && offset > -kZoneBias && offset < kZoneBias) {
            rtcZone_.store((static_cast<uint64_t>(second) << kZoneBits) | static_cast<uint64_t>(offset + kZoneBias),
                           std::memory_order_relaxed);
        }
    }
    return (second + offset) * kNanosPerSecond + ts.tv_nsec;
}

// ---- Start and stop ----

std::string LinuxMachine::TerminalTypeProblem() const {
    if (::isatty(options_.inputFd) == 0 || ::isatty(options_.outputFd) == 0) return std::string();
    switch (CheckTerminalType(options_.term)) {
    case TerminalTypeVerdict::Usable: return std::string();
    case TerminalTypeVerdict::NotSet:
        return "Horologix \xFE 16 requires a terminal with cursor addressing (TERM is not set).";
    case TerminalTypeVerdict::NoCursorAddressing: break;
    }
    std::string name;
    for (char c : *options_.term) {
        if (name.size() == 40) break;
        name.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return "Horologix \xFE 16 requires a terminal with cursor addressing (TERM=" + name + " has none).";
}

void LinuxMachine::Start() {
    if (started_) return;
    started_ = true;
    quit_.store(false);
    closed_.store(false);
    closeSignal_.store(0);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (::pipe2(signalPipe_, O_NONBLOCK | O_CLOEXEC) != 0) signalPipe_[0] = signalPipe_[1] = -1;
    // Backspace's byte: what the terminal type's entry says (kbs), checked
    // against the tty's erase character.
    const std::optional<TerminfoFacts> terminfo = TerminfoFactsFor(options_.term);
    decoder_ = InputDecoder(BackspaceBytes::From(terminfo ? terminfo->backspace : std::string(), terminal_.EraseByte()),
                            options_.escapeDelay);
    hoverSeen_.store(false);
    mouseButtons_ = 0;
    terminal_.Enter(signalPipe_[1], options_.handleSignals);
    ProbeTerminalCharacters();
    UpdateSize();
    resized_.store(true);
    lastDelivered_ = INT64_MIN;
    tickLimit_ = INT64_MAX;
    suspendWatch_.Reset();
    suspendWatch_.Check();
    lastInput_.store(Now());  // the start-up counts as activity
    StartTimerTickAfter(Now());
    interruptThread_ = std::thread([this] { InterruptLoop(); });
    StartStopLine();
}

void LinuxMachine::ProbeTerminalCharacters() {
    inputPos_ = inputLength_ = 0;
    if (presenter_.Utf8()) return;
    std::string typed;
    const LinuxTerminal::Utf8Answer answer = terminal_.ProbeUtf8(LinuxTerminal::kProbeWaitNanos, typed, input_.size());
    presenter_.SetUtf8(answer == LinuxTerminal::Utf8Answer::Decodes);
    std::copy(typed.begin(), typed.end(), input_.begin());
    inputLength_ = static_cast<int>(typed.size());
    inputStamp_ = Now();
}

void LinuxMachine::Stop() {
    if (!started_) return;
    started_ = false;
    quit_.store(true);
    Wake();
    if (interruptThread_.joinable()) interruptThread_.join();
    StopStopLine();
    terminal_.Leave();
    for (int* fd : {&wakeFd_, &signalPipe_[0], &signalPipe_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void LinuxMachine::Wake() {
    if (wakeFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void LinuxMachine::UpdateSize() {
    int rows = 0, columns = 0;
    if (terminal_.Size(rows, columns)) {
        rows_.store(rows);
        columns_.store(columns);
    }
}

// ---- The interrupt thread ----

void LinuxMachine::InterruptLoop() {
    // Deadlines are met to the microsecond, not to the default 50 us slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Nanos terminateAt = INT64_MAX;
    while (!quit_.load()) {
        CheckSuspend();
        const Nanos now = Now();
        decoder_.Timeout(now);
        FeedInput();
        // Ticks may be delivered by the foreground up to the first byte of a
        // sequence still being read, else up to any instant.
        const Nanos pending = decoder_.PendingSince();
        SetTickLimit(pending != INT64_MAX ? pending - 1 : INT64_MAX);
        DeliverOverdueTicks(now);
        if (now >= terminateAt) {
            // The program did not reach its exit in time: leave anyway.
            terminal_.Leave();
            ::_exit(128 + closeSignal_.load());
        }

        // Sleep until input, a wake-up, a signal, the end of a pending
        // sequence, or ticks left overdue by a foreground that does not idle
        // (it delivers them itself as its waits need them).
        const Nanos oldest = NextDeadline();
        Nanos wakeAt = oldest == INT64_MAX ? INT64_MAX : std::max(oldest + kForegroundGrace, now + kTickBatch);
        wakeAt = std::min(wakeAt, decoder_.Deadline());
        wakeAt = std::min(wakeAt, terminateAt);
        if (holding_) wakeAt = std::min(wakeAt, now + 10'000'000);  // room in the buffer is polled too
        pollfd fds[3] = {
            {options_.inputFd, static_cast<short>(holding_ || inputPos_ < inputLength_ || closed_.load() ? 0 : POLLIN),
             0},
            {wakeFd_, POLLIN, 0},
            {signalPipe_[0], POLLIN, 0},
        };
        const Nanos wait = wakeAt == INT64_MAX ? kForegroundGrace : wakeAt - Now();
        const timespec timeout = Relative(std::min<Nanos>(wait, kForegroundGrace));
        const int ready = ::ppoll(fds, 3, &timeout, nullptr);
        if (ready <= 0) continue;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // No tick after this instant is delivered by the foreground
            // before the keys read now, which are stamped later.
            SetTickLimit(Now());
            ReadInput();
        }
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if ((fds[2].revents & POLLIN) != 0) {
            unsigned char sigs[16];
            const ssize_t n = ::read(signalPipe_[0], sigs, sizeof sigs);
            for (ssize_t i = 0; i < n; ++i) HandleSignalByte(sigs[i], terminateAt);
        }
    }
}

void LinuxMachine::ReadInput() {
    const ssize_t n = ::read(options_.inputFd, input_.data(), input_.size());
    // Key events are stamped the moment they are read.
    inputStamp_ = Now();
    lastInput_.store(inputStamp_);
    CheckSuspend();
    if (n > 0) {
        inputPos_ = 0;
        inputLength_ = static_cast<int>(n);
        FeedInput();
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    MarkClosed(0);  // end of file or EIO: the terminal is gone
}

// Decodes and delivers input until it is used up or a key finds the BIOS
// buffer full; that key then waits, and the rest of the input with it.
void LinuxMachine::FeedInput() {
    if (holding_) {
        if (!CanAcceptKey()) return;
        holding_ = false;
        inputHeld_.store(false);
        held_.at = Now();
        Deliver(held_);
    }
    for (;;) {
        DecodedEvent event;
        while (decoder_.Next(event)) {
            if (event.kind == DecodedEvent::Kind::Key && !CanAcceptKey()) {
                held_ = event;
                holding_ = true;
                inputHeld_.store(true);
                return;
            }
            Deliver(event);
        }
        if (inputPos_ >= inputLength_) break;
        decoder_.Add(input_[static_cast<size_t>(inputPos_++)], inputStamp_);
    }
}

void LinuxMachine::Deliver(const DecodedEvent& event) {
    if (event.kind == DecodedEvent::Kind::Ignored) return;
    if (event.kind == DecodedEvent::Kind::Key && CtrlZSuspends(event.key)) {
        StopForTheShell();
        return;
    }
    {
        std::lock_guard lock(orderMutex_);
        const Nanos t = std::max(event.at, lastDelivered_);
        switch (event.kind) {
        case DecodedEvent::Kind::Key: DeliverKey(event.key, t); break;
        case DecodedEvent::Kind::PrintScreen: DeliverPrintScreen(t); break;
        case DecodedEvent::Kind::KeyboardFlags: terminal_.EnableKittyKeys(); break;
        case DecodedEvent::Kind::FocusLost:
            // The release of a button held as the focus went may never
            // come; a press left standing would hold every key back.
            if (mouseButtons_ != 0) {
                mouseButtons_ = 0;
                DeliverMouse(mouseX_, mouseY_, 0, t);
            }
            break;
        case DecodedEvent::Kind::Mouse: {
            const int rows = rows_.load(), columns = columns_.load();
            const int column = event.column - Presenter::CentreOffset(columns, kColumns);
            const int row = event.row - Presenter::CentreOffset(rows, kRows);
            const bool inside =
                rows >= kRows && columns >= kColumns && column >= 0 && column < kColumns && row >= 0 && row < kRows;
            // Outside the grid a button can be let go but not pressed.
            const auto buttons = static_cast<uint16_t>(inside ? event.buttons : (event.buttons & mouseButtons_));
            mouseButtons_ = buttons;
            mouseX_ = static_cast<uint16_t>(std::clamp(column, 0, kColumns - 1) * 8);
            mouseY_ = static_cast<uint16_t>(std::clamp(row, 0, kRows - 1) * 8);
            if (event.hover) hoverSeen_.store(true);
            DeliverMouse(mouseX_, mouseY_, buttons, t);
            break;
        }
        case DecodedEvent::Kind::Ignored: break;
        }
        lastDelivered_ = t;
    }
    NotifyForeground();
}

void LinuxMachine::SetTickLimit(Nanos limit) {
    std::lock_guard lock(orderMutex_);
    tickLimit_ = limit;
}

bool LinuxMachine::DeliverTicksNow() {
    CheckSuspend();
    std::lock_guard lock(orderMutex_);
    // Read under the lock: a key stamped after the limit was set is later
    // than any instant delivered here.
    const Nanos until = std::min(Now(), tickLimit_);
    if (until <= lastDelivered_) return false;
    DeliverUntil(until);
    lastDelivered_ = until;
    return true;
}

void LinuxMachine::DeliverOverdueTicks(Nanos now) {
    if (NextDeadline() > now - kForegroundGrace) return;
    if (DeliverTicksNow()) NotifyForeground();
}

void LinuxMachine::HandleSignalByte(unsigned char sig, Nanos& terminateAt) {
    switch (sig) {
    case SIGWINCH:
        UpdateSize();
        resized_.store(true);
        NotifyForeground();
        break;
    case SIGTSTP: StopForTheShell(); break;
    case SIGCONT:
        // Whoever stopped the process may have reset the terminal.
        terminal_.Reapply();
        resized_.store(true);
        NotifyForeground();
        break;
    default:
        // SIGTERM, SIGHUP, SIGINT: end through the program's normal exit.
        MarkClosed(sig);
        if (terminateAt == INT64_MAX) terminateAt = Now() + kTerminateGrace;
        break;
    }
}

void LinuxMachine::StopForTheShell() {
    // The terminal goes back to the shell until the process is continued,
    // then the whole frame is drawn again. The tick schedule is untouched:
    // the ticks due meanwhile are delivered, in order, on the way round.
    terminal_.StopProcess();
    UpdateSize();
    resized_.store(true);
    NotifyForeground();
}

bool LinuxMachine::CtrlZSuspends(const KeyStroke& key) {
    constexpr uint16_t kCtrlZ = 0x2C1A;
    // A machine whose owner keeps the signals (a test) is never stopped.
    if (!options_.handleSignals || key.keyWord != kCtrlZ) return false;
    // A running timing (a counting phase: the keyboard hooked, or the RTC's
    // ticks counting) keeps Ctrl-Z an ordinary key, as Ctrl-C is: keys
    // typed while the program is stopped would reach the shell, not the
    // timer.
    return GetVector(kVecKeyboard) == InterruptHandler{&BasicMachine::BiosKeyboardHandler, this} &&
           !RtcPeriodicRunning();
}

void LinuxMachine::MarkClosed(int signal) {
    // The exit status names the signal that ended the program: the first,
    // not one that came while it was ending.
    int none = 0;
    if (signal != 0) closeSignal_.compare_exchange_strong(none, signal);
    closed_.store(true);
    NotifyForeground();
}

void LinuxMachine::NotifyForeground() {
    // The count first: a foreground about to sleep on the old count does not.
    idleSignal_.fetch_add(1);
    FutexWakeAll(idleSignal_);
}

// ---- Suspend ----

void LinuxMachine::CheckSuspend() {
    const Nanos asleep = suspendWatch_.Check();
    if (asleep > 0) NoteSuspend(asleep);
}

// ---- Idle screens ----

bool LinuxMachine::LeftAlone(Nanos now) {
    return now - lastInput_.load() >= kActiveWindow && !inputHeld_.load() && !RtcPeriodicRunning();
}

LinuxMachine::ToneWatch::~ToneWatch() {
    if (log_ >= 0) ::close(log_);
}

void LinuxMachine::ToneWatch::ToneOn(uint32_t frequencyHz) {
    const Nanos now = machine_.Now();
    if (on_) Log(now);
    machine_.speaker_.ToneOn(frequencyHz);
    frequency_ = frequencyHz;
    start_ = now;
    on_ = true;
}

void LinuxMachine::ToneWatch::ToneOff() {
    machine_.speaker_.ToneOff();
    if (!on_) return;
    on_ = false;
    Log(machine_.Now());
}

void LinuxMachine::ToneWatch::Log(Nanos end) {
    if (machine_.options_.toneLog.empty()) return;
    if (!logOpened_) {
        // Opened at the first tone, so that a run without one leaves no file.
        logOpened_ = true;
        log_ = ::open(machine_.options_.toneLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (log_ < 0) return;
    // One line a tone: frequency (Hz), start on the raw monotonic clock and
    // length, both in nanoseconds.
    char line[80];
    const int n = std::snprintf(line, sizeof line, "%u %lld %lld\n", frequency_, static_cast<long long>(start_),
                                static_cast<long long>(end - start_));
    if (n > 0) [[maybe_unused]]
        const ssize_t written = ::write(log_, line, static_cast<size_t>(n));
}

// ---- The stop line ----

bool LinuxMachine::CheckStopLine(std::string& problem) {
    if (options_.stopLine.empty()) return true;
    if (!ParseStopLine(options_.stopLine, stopLineConfig_, problem)) return false;
    stopLineConfigured_ = true;
    stopLineDevice_ = options_.modemLines ? options_.modemLines() : MakeSerialModemLines();
    std::string reason;
    if (!stopLineDevice_->Open(stopLineConfig_.device, reason)) {
        problem = "HX16_STOPLINE: cannot use " + stopLineConfig_.device + " as the stop line: " + reason;
        return false;
    }
    stopLineOpen_ = true;
    return true;
}

void LinuxMachine::StartStopLine() {
    if (!stopLineConfigured_) {
        // Not checked before the start: a malformed setting means no line.
        std::string problem;
        if (options_.stopLine.empty() || !ParseStopLine(options_.stopLine, stopLineConfig_, problem)) return;
        stopLineConfigured_ = true;
    }
    if (!stopLineDevice_) stopLineDevice_ = options_.modemLines ? options_.modemLines() : MakeSerialModemLines();
    // The stop-line thread sleeps in an ioctl that only a signal
    // interrupts; this one does nothing but that.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = &EmptyHandler;
    ::sigaction(SIGURG, &action, nullptr);
    stopLineDone_.store(false);
    const bool open = stopLineOpen_;
    stopLineThread_ = std::thread([this, open] {
        StopLineWatcher::Hooks hooks;
        hooks.now = [this] { return Now(); };
        hooks.deliver = [this](Nanos stamp) {
            if (!quit_.load()) DeliverStopLineAt(stamp);
        };
        hooks.quit = [this] { return quit_.load(); };
        hooks.sleepFor = [this](Nanos wait) {
            std::unique_lock lock(stopLineMutex_);
            stopLineCv_.wait_for(lock, std::chrono::nanoseconds(wait), [this] { return quit_.load(); });
            return !quit_.load();
        };
        StopLineWatcher watcher(*stopLineDevice_, stopLineConfig_, std::move(hooks));
        watcher.Run(open);
        stopLineDone_.store(true);
    });
}

void LinuxMachine::StopStopLine() {
    if (stopLineThread_.joinable()) {
        { std::lock_guard lock(stopLineMutex_); }
        stopLineCv_.notify_all();
        while (!stopLineDone_.load()) {
            ::pthread_kill(stopLineThread_.native_handle(), SIGURG);
            stopLineCv_.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        stopLineThread_.join();
    }
    if (stopLineDevice_) stopLineDevice_->Close();
    stopLineOpen_ = false;
}

void LinuxMachine::DeliverStopLineAt(Nanos stamp) {
    CheckSuspend();
    {
        std::lock_guard lock(orderMutex_);
        const Nanos t = std::max(stamp, lastDelivered_);
        DeliverStopLine(t);
        lastDelivered_ = t;
    }
    NotifyForeground();
}

// ---- The foreground ----

uint16_t LinuxMachine::ReadKey() {
    const uint16_t key = BasicMachine::ReadKey();
    if (inputHeld_.load()) Wake();  // the waiting key may fit now
    return key;
}

Nanos LinuxMachine::BatchDue(Nanos now, const TickNeed& need) {
    // Whatever the wait, a screen that shows the time sees each new RTC
    // second at once, with the ticks up to it (so none waits long).
    const Nanos second = now + UntilNextRtcSecond() + kAfterSecond;
    Nanos last = 0;
    {
        std::lock_guard lock(orderMutex_);
        last = lastDelivered_;
    }
    // A change whose instant has been delivered is no longer ahead.
    const Nanos change = need.dueAt > last ? need.dueAt : INT64_MAX;
    if (!need.display || LeftAlone(now)) return std::min(change, second);
    if (last == INT64_MIN) return now;  // nothing delivered yet
    // The first instant after the last delivery of the batch grid, which
    // keeps to the RTC's seconds: the wake-up at each new second is one of
    // the batches, not one more.
    const Nanos grid = last < second ? second - (second - last - 1) / kTickBatch * kTickBatch : second;
    const Nanos batch = std::max(NextDeadline(), grid);
    return std::min({change, batch, second});
}

void LinuxMachine::IdleFor(const TickNeed& need) {
    if (closed_.load()) throw TerminalClosed{closeSignal_.load()};
    const Nanos frameDue = PresentIfDue();
    Nanos now = Now();
    if (!need.display && need.dueAt != INT64_MAX) {
        // A need already served (its ticks delivered) returns at once.
        std::lock_guard lock(orderMutex_);
        if (need.dueAt <= lastDelivered_) return;
    }
    Nanos due = BatchDue(now, need);
    if (due <= now) {
        // The batch is due: deliver it, and the caller sees what it changed
        // (and what any handler before it changed: the next call need not
        // return at once for them).
        if (DeliverTicksNow()) {
            TakeHandlerRan();
            return;
        }
        due = now + kTickBatch;  // held back by a key being read: a batch later
    }
    Nanos wait = due - now;
    // The wait is timed on CLOCK_MONOTONIC, which may run a little slower
    // than the raw clock: a hair more, so that the batch is due on waking.
    wait += wait / 1'000 + kWakeMargin;
    if (need.display && !PeriodicLineOpen()) wait = std::min(wait, kIdleWait);
    wait = std::min({wait, frameDue, kIdleLongWait});
    const timespec until = MonotonicAfter(wait);
    for (;;) {
        // The count before the look: a notice after the look changes it, and
        // the futex then does not sleep.
        const uint32_t seen = idleSignal_.load();
        if (TakeHandlerRan() || closed_.load()) break;
        if (!FutexWaitUntil(idleSignal_, seen, until)) break;
    }
    if (closed_.load()) throw TerminalClosed{closeSignal_.load()};
    if (due <= Now() && DeliverTicksNow()) TakeHandlerRan();
}

void LinuxMachine::IdlePoll() {
    if (closed_.load()) throw TerminalClosed{closeSignal_.load()};
    PresentIfDue();
    const Nanos now = Now();
    if (BatchDue(now, TickNeed{true, INT64_MAX}) <= now) DeliverTicksNow();
}

Nanos LinuxMachine::PresentIfDue() {
    if (!started_) return INT64_MAX;
    if (resized_.exchange(false)) {
        presenter_.Resize(rows_.load(), columns_.load());
        presenter_.Invalidate();
        frameShown_ = false;
        lastPresent_ = INT64_MIN / 2;
    }
    const Nanos now = Now();
    if (now - lastPresent_ >= kFrameInterval) {
        PresentNow(now);
        return INT64_MAX;
    }
    // Within the interval: a changed screen goes out when it is over (a
    // burst), an unchanged one needs no wake-up.
    CaptureFrame(captured_);
    if (!hoverSeen_.load()) captured_.pointerVisible = false;
    if (frameShown_ && captured_ == frame_) return INT64_MAX;
    return lastPresent_ + kFrameInterval - now;
}

void LinuxMachine::PresentNow(Nanos now) {
    // Captured straight into the frame the presenter reads: its own compare
    // of each row with the last one shown finds what changed, so a frame
    // costs one copy and one comparison, changed or not.
    CaptureFrame(frame_);
    if (!hoverSeen_.load()) frame_.pointerVisible = false;
    frameShown_ = true;
    output_.clear();
    presenter_.Present(frame_, output_);
    if (output_.empty()) return;  // nothing changed: no frame went out
    lastPresent_ = now;
    if (!terminal_.Write(output_)) MarkClosed(0);
}

// ---- DOS and start-up facts ----

const StartupFacts& LinuxMachine::Facts() {
    facts_ = StartupFacts{};
    if (::isatty(options_.inputFd) == 0 || ::isatty(options_.outputFd) == 0) {
        facts_.displayCombinationCode = 0;  // no display
    } else {
        facts_.displayCombinationCode = options_.monochrome ? 7 : 8;
    }
    facts_.videoMode = options_.monochrome ? 7 : 3;
    int rows = 0, columns = 0;
    if (terminal_.Size(rows, columns)) {
        // The text mode is always 25 x 80; a larger terminal shows it centred,
        // so only a terminal too small for it reports its own size.
        const bool fits = rows >= kRows && columns >= kColumns;
        facts_.rows = static_cast<uint8_t>(fits ? kRows : std::min(rows, 255));
        facts_.columns = static_cast<uint8_t>(fits ? kColumns : std::min(columns, 255));
    }
    facts_.featureByte1 = 0x60;  // RTC and second PIC; no keyboard intercept
    facts_.environmentOk = !options_.dataDirectory.empty();
    return facts_;
}

CountryInfo LinuxMachine::CountryFromLocale() {
    CountryInfo info{};
    const lconv* conv = std::localeconv();
    info[7] = SeparatorFrom(conv != nullptr ? conv->thousands_sep : nullptr, ',');
    info[9] = SeparatorFrom(conv != nullptr ? conv->decimal_point : nullptr, '.');
    // The time separator: what the locale's time format puts between the
    // hours and the minutes of 01:02:03.
    tm known{};
    known.tm_hour = 1;
    known.tm_min = 2;
    known.tm_sec = 3;
    known.tm_mday = 1;
    known.tm_year = 95;
    char text[64] = {};
    info[13] = ':';
    if (std::strftime(text, sizeof text, "%X", &known) > 0) {
        const char* p = std::strstr(text, "01");
        if (p == nullptr) p = std::strchr(text, '1');
        if (p != nullptr) {
            p += p[0] == '0' ? 2 : 1;
            const char* q = p;
            while (*q != 0 && (*q < '0' || *q > '9')) ++q;
            if (q - p == 1 && *q == '0' && p[0] >= 0x20 && p[0] < 0x7F) info[13] = static_cast<uint8_t>(p[0]);
        }
    }
    return info;
}

CountryInfo LinuxMachine::Country() { return CountryFromLocale(); }

std::string LinuxMachine::CurrentDirectory() {
    char path[4096];
    if (::getcwd(path, sizeof path) == nullptr) return std::string();
    const char* p = path;
    while (*p == '/') ++p;
    return std::string(p);
}

}  // namespace pc::linux_machine
