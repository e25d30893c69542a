// The real PC on Linux: the BIOS-level machine of BasicMachine, run in a
// terminal. A dedicated interrupt thread waits on the terminal, the wake-up
// and signal pipes and the periodic deadlines (counted on
// CLOCK_MONOTONIC_RAW), decodes input and delivers every event through the
// dispatcher; the foreground presents frames when it idles.
//
// Construction touches no terminal (so --help and the start-up refusals
// leave it alone); Start enters raw mode and starts the threads, Stop (also
// run by the destructor) undoes all of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "pc/BasicMachine.h"
#include "pc/linux/InputDecoder.h"
#include "pc/linux/LinuxDos.h"
#include "pc/linux/LinuxPrinter.h"
#include "pc/linux/LinuxSpeaker.h"
#include "pc/linux/LinuxTerminal.h"
#include "pc/linux/Presenter.h"
#include "pc/linux/SuspendClock.h"

namespace pc::linux_machine {

struct LinuxMachineOptions {
    int inputFd = 0;
    int outputFd = 1;
    std::string dataDirectory;  // ends in '/'
    std::string stopLine;       // serial device whose modem lines are the stop line; empty: none
    std::string printer;        // HX16_PRINTER
    bool monochrome = false;    // the terminal shows no colour
    ColourMode colour = ColourMode::Basic16;
    bool handleSignals = true;  // install the SIGWINCH/SIGTERM/crash handlers in Start

    // From the environment: HX16_DIR (else the executable's directory),
    // HX16_STOPLINE, HX16_PRINTER, NO_COLOR, TERM, COLORTERM.
    static LinuxMachineOptions FromEnvironment();
};

class LinuxMachine : public BasicMachine {
public:
    // Also sets the program's locale from the environment (setlocale).
    explicit LinuxMachine(LinuxMachineOptions options = LinuxMachineOptions::FromEnvironment());
    ~LinuxMachine() override;
    LinuxMachine(const LinuxMachine&) = delete;
    LinuxMachine& operator=(const LinuxMachine&) = delete;

    void Start();
    void Stop();  // idempotent
    bool Started() const { return started_; }

    // ---- BasicMachine ----
    Nanos Now() override;
    int64_t RtcWallNanos() override;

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
    // the end of that interval), then waits until a handler has run, the
    // pending frame is due, or, when no periodic line is open to wake it,
    // about 15 ms have passed. Throws TerminalClosed once the terminal is
    // gone or a termination signal came.
    void Idle() override;
    uint64_t CountUntilStop(uint64_t start, const std::atomic<uint16_t>& stop) override;
    // The count is loop passes, whose speed moves with the processor's clock
    // and load: there is no nominal rate to hold a calibration against.
    uint64_t HighNominalRate() override { return 0; }

    // Country bytes from the current locale (exposed for tests).
    static CountryInfo CountryFromLocale();

    static constexpr Nanos kIdleWait = 15'000'000;
    // The longest idle wait while a periodic line is open (its handler wakes
    // the foreground long before).
    static constexpr Nanos kIdleLongWait = 1'000'000'000;
    // Changes closer together than this are coalesced into one frame; under
    // the tick batch, so that the change each batch brings goes out at once
    // rather than waiting for the end of an interval.
    static constexpr Nanos kFrameInterval = 14'000'000;
    // Periodic ticks are delivered at most this often: 30 redraws a second
    // of a running time are as many as anyone reads, at about half the cost
    // of 60 (two wake-ups a batch). A key or stop-line event delivers every
    // tick due before it first, so stamps and counts stay exact; the batch
    // only paces the display and the interrupt thread's wake-ups.
    static constexpr Nanos kTickBatch = kNanosPerSecond / 30;
    static constexpr Nanos kTerminateGrace = 3'000'000'000;
    // On a screen left alone (no counting phase, no input for this long, no
    // tone, no button held) the timer ticks are delivered once a second,
    // just after each RTC second, when the clock line changes. A key
    // delivers the ticks due before it first, so nothing is lost or moved.
    static constexpr Nanos kActiveWindow = 2'000'000'000;
    static constexpr Nanos kAfterSecond = 1'000'000;

private:
    void PresentNow(Nanos now);
    void InterruptLoop();
    void StopLineLoop();
    void ReadInput();
    void FeedInput();
    void HandleSignalByte(unsigned char sig, Nanos& terminateAt);
    void Deliver(const DecodedEvent& event);
    void DeliverTicks(Nanos until);
    void DeliverStopLineNow();
    void MarkClosed(int signal);
    void NotifyForeground();
    void Wake();
    void UpdateSize();
    // Notices a suspend since the last check and moves the tick schedule by
    // the time asleep; called before every tick batch, key and stop-line
    // event is delivered.
    void CheckSuspend();
    // Whether the timer ticks may wait for the next RTC second (above).
    bool LeftAlone(Nanos now);

    // The speaker as the program sees it: a tone wakes the interrupt thread,
    // so that the ticks that time it come at their own rate.
    class ToneWatch : public Speaker {
    public:
        explicit ToneWatch(LinuxMachine& machine) : machine_(machine) {}
        void ToneOn(uint32_t frequencyHz) override;
        void ToneOff() override;
        bool Sounding() const { return sounding_.load(); }

    private:
        LinuxMachine& machine_;
        std::atomic<bool> sounding_{false};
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
    bool frameShown_ = false;  // frame_ is what the terminal shows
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

    // Shared.
    std::thread interruptThread_;
    std::thread stopLineThread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> stopLineDone_{false};
    std::atomic<bool> inputHeld_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> closeSignal_{0};
    std::atomic<bool> resized_{false};
    std::atomic<int> rows_{kRows}, columns_{kColumns};
    int wakeFd_ = -1;
    int signalPipe_[2] = {-1, -1};
    int stopLineFd_ = -1;
    // Orders deliveries from the interrupt and stop-line threads: no event
    // is delivered with a time before one already delivered.
    std::mutex orderMutex_;
    Nanos lastDelivered_ = INT64_MIN;
    std::mutex idleMutex_;
    std::condition_variable idleCv_;
    SuspendWatch suspendWatch_;
    ToneWatch toneWatch_{*this};
    Nanos lastInput_ = 0;  // interrupt thread only
};

}  // namespace pc::linux_machine
