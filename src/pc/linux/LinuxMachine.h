// The real PC on Linux: the BIOS-level machine of BasicMachine, run in a
// terminal. A dedicated interrupt thread waits on the terminal, the wake-up
// and signal pipes, decodes input and delivers every event through the
// dispatcher, each after the periodic ticks due before it (deadlines counted
// on CLOCK_MONOTONIC_RAW). The foreground presents frames when it idles and
// delivers the ticks in batches there, as often as its wait needs them, so a
// batch costs one wake-up; the interrupt thread delivers them itself only
// when the foreground has not idled for a long while.
//
// Construction touches no terminal (so --help and the start-up refusals
// leave it alone); Start enters raw mode and starts the threads, Stop (also
// run by the destructor) undoes all of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pc/BasicMachine.h"
#include "pc/linux/InputDecoder.h"
#include "pc/linux/LinuxDos.h"
#include "pc/linux/LinuxPrinter.h"
#include "pc/linux/LinuxSpeaker.h"
#include "pc/linux/LinuxTerminal.h"
#include "pc/linux/Presenter.h"
#include "pc/linux/StopLine.h"
#include "pc/linux/SuspendClock.h"

namespace pc::linux_machine {

struct LinuxMachineOptions {
    int inputFd = 0;
    int outputFd = 1;
    std::string dataDirectory;  // ends in '/'
    // Why the per-user data directory could not be made; empty when it
    // could, or was not needed.
    std::string dataDirectoryProblem;
    // A setting that cannot be used, as "NAME: VALUE: reason" (HX16_DIR
    // that is no writable directory, HX16_ESCDELAY out of range); empty
    // when every setting is usable.
    std::string settingProblem;
    std::string stopLine;  // HX16_STOPLINE: DEVICE[,options]; empty: none
    // The stop line's device; null: the kernel's serial driver. Tests put a
    // scripted one here.
    std::function<std::unique_ptr<ModemLines>()> modemLines;
    std::string printer;  // HX16_PRINTER
    // HX16_TONES: a file that every tone is written to, a line each, as
    // well as being played; empty: none.
    std::string toneLog;
    bool monochrome = false;  // the terminal shows no colour
    ColourMode colour = ColourMode::Basic16;
    bool handleSignals = true;  // install the SIGWINCH/SIGTERM/crash handlers in Start
    // The wait for the rest of a key's sequence after an Esc.
    Nanos escapeDelay = InputDecoder::kDefaultEscapeTimeout;
    std::optional<std::string> term;  // TERM; none: not set

    // From the environment: the data directory (HX16_DIR, else as
    // ChooseDataDirectory says, created when it is the per-user one),
    // HX16_STOPLINE, HX16_PRINTER, HX16_TONES, HX16_ESCDELAY, NO_COLOR, TERM, COLORTERM.
    static LinuxMachineOptions FromEnvironment();
    // HX16_ESCDELAY: whole milliseconds, 0 to 10,000; unset or empty: the
    // default; anything else: none (the setting is refused).
    static std::optional<Nanos> EscapeDelayFrom(const char* text);
};

class LinuxMachine : public BasicMachine {
public:
    // Also sets the program's locale from the environment (setlocale).
    explicit LinuxMachine(LinuxMachineOptions options = LinuxMachineOptions::FromEnvironment());
    ~LinuxMachine() override;
    LinuxMachine(const LinuxMachine&) = delete;
    LinuxMachine& operator=(const LinuxMachine&) = delete;

    // Why TERM cannot show the full screen (CP437, for the start-up
    // refusal), before anything touches the terminal; empty when it can,
    // or when input or output is no terminal at all (the program's own
    // monitor check speaks for that).
    std::string TerminalTypeProblem() const;

    // The stop line's setting and its device, checked before the terminal
    // is touched: false (problem names the device and the reason, or shows
    // the accepted form) when it is malformed or the device cannot serve.
    // The device then stays open for Start.
    bool CheckStopLine(std::string& problem);
    void Start();
    void Stop();  // idempotent
    bool Started() const { return started_; }
    // The termination signal (SIGTERM, SIGHUP, SIGINT) that ended the run,
    // 0 when none did.
    int TerminationSignal() const { return closeSignal_.load(); }

    // ---- BasicMachine ----
    Nanos Now() override;
    int64_t RtcWallNanos() override;
    // CLOCK_MONOTONIC_RAW in units of 100 ns.
    uint64_t HighCounterAt(Nanos t) override { return static_cast<uint64_t>(t) / kHighTickNanos; }

    // ---- Machine ----
    uint16_t ReadKey() override;
    const StartupFacts& Facts() override;
    CountryInfo Country() override;
    uint8_t CurrentDrive() override { return 2; }
    std::string CurrentDirectory() override;
    std::string DataDirectory() override { return options_.dataDirectory; }
    // The running executable, for the start-up self-check.
    std::string ProgramPath() override { return "/proc/self/exe"; }
    // The Linux clock is never changed.
    void SetDosDate(uint16_t, uint8_t, uint8_t) override {}
    void SetDosTime(uint8_t, uint8_t, uint8_t) override {}
    DosServices& Dos() override { return dos_; }
    PrinterPort& Printer() override { return printer_; }
    LinuxPrinter& PrinterDevice() { return printer_; }
    Speaker& Sound() override { return toneWatch_; }
    // Presents the current frame if it changed (at once when the last frame
    // went out more than a frame interval ago; a burst of changes waits for
    // the end of that interval), then waits as the need says (Machine.h):
    // until a handler has run, the next tick batch of a running display is
    // due, need.dueAt, the pending frame is due, or the next RTC second has
    // begun, and delivers the ticks due by then. Throws TerminalClosed once
    // the terminal is gone or a termination signal came.
    void IdleFor(const TickNeed& need) override;
    // The same presenting, and no wait at all.
    void IdlePoll() override;
    uint64_t HighNominalRate() override { return kNanosPerSecond / kHighTickNanos; }
    // The kernel's boot id and the time this boot has slept (LinuxBootId.cpp).
    std::string BootId() override;
    int64_t SleptSinceBoot() override;

    // Country bytes from the current locale (exposed for tests).
    static CountryInfo CountryFromLocale();

    // The High counter's unit: 100 ns keeps the calibration record's
    // seconds per tick (10^-14 s) to 0.1 ppm and resolves far below the key
    // path's error.
    static constexpr Nanos kHighTickNanos = 100;
    static constexpr Nanos kIdleWait = 15'000'000;
    // The longest idle wait while a periodic line is open (its handler wakes
    // the foreground long before).
    static constexpr Nanos kIdleLongWait = 1'000'000'000;
    // Changes closer together than this are coalesced into one frame; under
    // the tick batch, so that the change each batch brings goes out at once
    // rather than waiting for the end of an interval.
    static constexpr Nanos kFrameInterval = 14'000'000;
    // Periodic ticks are delivered this often while the screen shows what
    // they change, at the instants of a fixed grid aligned to the RTC's
    // seconds (a late wake-up does not put the later ones back): 21 redraws
    // a second of a running time are as many as anyone reads, each one
    // wake-up of the foreground and one write, which on a virtual machine
    // cost most of a run's CPU. A key or stop-line event delivers every tick
    // due before it first, so stamps and counts stay exact; the batch only
    // paces the display.
    static constexpr Nanos kTickBatch = kNanosPerSecond / 21;
    // Added to the foreground's wait, so that it wakes just after its batch
    // is due rather than just before.
    static constexpr Nanos kWakeMargin = 20'000;
    // Ticks left undelivered this long (a foreground that does not idle) are
    // delivered by the interrupt thread; with a foreground that idles, the
    // interrupt thread wakes about this often, and only for input otherwise.
    static constexpr Nanos kForegroundGrace = 3'000'000'000;
    static constexpr Nanos kTerminateGrace = 3'000'000'000;
    // A running display's wait on a screen left alone (no counting phase,
    // no input for this long, no key held back) gets the timer ticks once a
    // second, just after each RTC second, as a wait with no need does; a
    // wait that names a moment still gets it. A key delivers the ticks due
    // before it first, so nothing is lost or moved.
    static constexpr Nanos kActiveWindow = 2'000'000'000;
    static constexpr Nanos kAfterSecond = 1'000'000;

private:
    void PresentNow(Nanos now);
    // Presents a changed frame unless one went out less than a frame
    // interval ago; returns how long until a held-back frame is due
    // (INT64_MAX when none is held back).
    Nanos PresentIfDue();
    void InterruptLoop();
    void StartStopLine();
    void StopStopLine();
    void ReadInput();
    void FeedInput();
    void HandleSignalByte(unsigned char sig, Nanos& terminateAt);
    void Deliver(const DecodedEvent& event);
    // The interrupt thread's delivery of ticks left overdue by a foreground
    // that does not idle (kForegroundGrace).
    void DeliverOverdueTicks(Nanos now);
    // The ticks due by now, up to the interrupt thread's limit (a key being
    // read); false when none could be delivered. Either thread.
    bool DeliverTicksNow();
    // When the next tick batch is due for a wait with this need.
    Nanos BatchDue(Nanos now, const TickNeed& need);
    // The latest instant ticks may be delivered to: none after a key that is
    // being read, or after the first byte of a sequence still being read.
    void SetTickLimit(Nanos limit);
    void DeliverStopLineAt(Nanos stamp);
    void MarkClosed(int signal);
    // Whether the terminal takes UTF-8 where the locale says it does not:
    // asked once the terminal is entered, before the first frame (the keys
    // typed meanwhile wait in the input for the interrupt thread).
    void ProbeTerminalCharacters();
    // Gives the terminal back and stops the process until it is continued
    // (SIGTSTP, and Ctrl-Z where it suspends), then redraws everything.
    // Interrupt thread.
    void StopForTheShell();
    // Whether this key is a Ctrl-Z that suspends the program: only outside
    // a running timing, and only where the program handles job control.
    bool CtrlZSuspends(const KeyStroke& key);
    void NotifyForeground();
    void Wake();
    void UpdateSize();
    // Notices a suspend since the last check and moves the tick schedule by
    // the time asleep; called before every tick batch, key and stop-line
    // event is delivered.
    void CheckSuspend();
    // Whether the timer ticks may wait for the next RTC second (above).
    // Foreground.
    bool LeftAlone(Nanos now);

    // The speaker as the program sees it: each tone goes to the speaker and,
    // with HX16_TONES, to the tone log, with its frequency, the raw clock at
    // its start and its length.
    class ToneWatch : public Speaker {
    public:
        explicit ToneWatch(LinuxMachine& machine) : machine_(machine) {}
        ~ToneWatch() override;
        ToneWatch(const ToneWatch&) = delete;
        ToneWatch& operator=(const ToneWatch&) = delete;
        void ToneOn(uint32_t frequencyHz) override;
        void ToneOff() override;

    private:
        void Log(Nanos end);

        LinuxMachine& machine_;
        int log_ = -1;
        bool logOpened_ = false;
        uint32_t frequency_ = 0;
        Nanos start_ = 0;
        bool on_ = false;
    };

    LinuxMachineOptions options_;
    LinuxTerminal terminal_;
    LinuxDos dos_;
    LinuxPrinter printer_;
    LinuxSpeaker speaker_;
    StartupFacts facts_{};
    bool started_ = false;

    // Foreground only.
    Presenter presenter_;
    FrameState frame_{};
    FrameState captured_{};
    bool frameShown_ = false;  // frame_ is what the presenter was last given
    std::string output_;
    Nanos lastPresent_ = INT64_MIN / 2;

    // Interrupt thread only.
    InputDecoder decoder_;
    std::array<uint8_t, 256> input_{};
    int inputPos_ = 0, inputLength_ = 0;
    Nanos inputStamp_ = 0;
    bool holding_ = false;  // a key waits for room in the BIOS buffer
    DecodedEvent held_{};
    uint16_t mouseButtons_ = 0;
    uint16_t mouseX_ = 0, mouseY_ = 0;  // where the mouse was last reported

    // Shared.
    std::thread interruptThread_;
    std::thread stopLineThread_;
    std::atomic<bool> quit_{false};
    // RtcWallNanos's last second of CLOCK_REALTIME and the zone's offset
    // then: second << kZoneBits | (offset + kZoneBias); 0 before the first.
    static constexpr int kZoneBits = 20;
    static constexpr int64_t kZoneBias = int64_t{1} << (kZoneBits - 1);
    std::atomic<uint64_t> rtcZone_{0};
    std::atomic<bool> stopLineDone_{false};
    std::atomic<bool> inputHeld_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> closeSignal_{0};
    std::atomic<bool> resized_{false};
    // The terminal has reported plain motion, so the pointer can follow the
    // mouse; until then the driver's pointer is not drawn (it would sit
    // still over a character).
    std::atomic<bool> hoverSeen_{false};
    std::atomic<int> rows_{kRows}, columns_{kColumns};
    int wakeFd_ = -1;
    int signalPipe_[2] = {-1, -1};
    // The stop line: its setting, its device (open after CheckStopLine),
    // and the watcher's sleep between two attempts to reopen it.
    StopLineConfig stopLineConfig_;
    bool stopLineConfigured_ = false;
    bool stopLineOpen_ = false;
    std::unique_ptr<ModemLines> stopLineDevice_;
    std::mutex stopLineMutex_;
    std::condition_variable stopLineCv_;
    // Orders deliveries from the interrupt and stop-line threads: no event
    // is delivered with a time before one already delivered.
    std::mutex orderMutex_;
    Nanos lastDelivered_ = INT64_MIN;
    // Under orderMutex_; writer: the interrupt thread (SetTickLimit).
    Nanos tickLimit_ = INT64_MAX;
    // Counts the notices to the foreground (NotifyForeground); its idle wait
    // sleeps on it as a futex word.
    std::atomic<uint32_t> idleSignal_{0};
    SuspendWatch suspendWatch_;
    ToneWatch toneWatch_{*this};
    std::atomic<Nanos> lastInput_{0};  // writer: the interrupt thread
};

}  // namespace pc::linux_machine
