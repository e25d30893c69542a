// The PC's BIOS-level state and the interrupt dispatcher, shared by the real
// and the simulated machine: video memory, DAC, cursor, the BIOS key buffer,
// the mouse driver, the vector table, the interrupt controller masks, the
// RTC registers and every periodic source with its exact deadlines.
//
// A derived machine supplies the clocks (monotonic and RTC), idling, the
// DOS services and the devices, and feeds hardware events in through the
// Deliver* calls in time order. Before any event at time t is delivered,
// every periodic tick due at or before t is delivered, so a key stamped at
// t sees exactly the ticks before it, however late the caller got to run.
#pragma once

#include <mutex>

#include "pc/Machine.h"

namespace pc {

using Nanos = int64_t;
constexpr Nanos kNanosPerSecond = 1'000'000'000;

// Deadline k of a periodic source is phase + floor(k * numerator / denominator)
// nanoseconds: computed, never accumulated, so it never drifts.
struct PeriodicSource {
    bool enabled = false;
    Nanos phase = 0;
    uint64_t numerator = kNanosPerSecond;  // period = numerator / denominator ns
    uint64_t denominator = 1;
    uint64_t next = 0;  // index of the next deadline
    Nanos Deadline(uint64_t k) const;
    Nanos NextDeadline() const { return Deadline(next); }
    // Starts the source so that its first deadline is the first one after now.
    void StartAfter(Nanos now);
};

// A source's deadlines from its next one on, for a run of deliveries: the
// same phase + floor(k * numerator / denominator), kept as that quotient
// and its remainder and stepped by addition, so a tick costs no division
// (two of them a tick were a fifth of a Medium tick's delivery). Also
// whether deadline k is on a second boundary of a source whose period
// divides the second (k a multiple of the denominator).
class DeadlineSteps {
public:
    explicit DeadlineSteps(const PeriodicSource& source);
    Nanos At() const { return at_; }
    bool OnMultiple() const { return intoCycle_ == 0; }
    void Step() {
        quotient_ += stepQuotient_;
        remainder_ += stepRemainder_;
        if (remainder_ >= denominator_) {
            remainder_ -= denominator_;
            ++quotient_;
        }
        if (++intoCycle_ == denominator_) intoCycle_ = 0;
        at_ = phase_ + static_cast<Nanos>(quotient_);
    }

private:
    Nanos phase_ = 0, at_ = INT64_MAX;
    uint64_t denominator_ = 1, quotient_ = 0, remainder_ = 0, stepQuotient_ = 0, stepRemainder_ = 0;
    uint64_t intoCycle_ = 0;  // k mod denominator
};

// One key as the keyboard delivers it: the keyboard-port scan code (make
// code) and the BIOS key word that the BIOS handler buffers (0: none).
struct KeyStroke {
    uint8_t scanCode = 0;
    uint16_t keyWord = 0;
    bool operator==(const KeyStroke&) const = default;
};

// What a presenter needs to draw one frame.
struct FrameState {
    std::array<Cell, kCells> cells{};
    std::array<Rgb6, 256> dac{};
    uint8_t cursorRow = 25, cursorColumn = 0;
    uint8_t cursorStart = 6, cursorEnd = 7;
    bool pointerVisible = false;
    uint16_t pointerX = 0, pointerY = 0;  // pixels
    uint16_t screenMask = 0xFFFF, cursorMask = 0x7700;
    bool blinking = true;
    bool operator==(const FrameState&) const = default;
};

class BasicMachine : public Machine {
public:
    BasicMachine();

    // ---- Machine: implemented here ----
    Cell* Video() override { return video_.data(); }
    uint8_t VideoMode() override { return videoMode_; }
    void SetVideoMode(uint8_t mode) override;
    uint16_t RegenStart() override { return 0; }
    uint8_t ActivePage() override { return activePage_; }
    void SelectPage(uint8_t page) override { activePage_ = page; }
    void SetBlinking(bool blinking) override { blinking_ = blinking; }
    void SetBorder(uint8_t colour) override { border_ = colour; }
    void Set400ScanLines() override {}
    Rgb6 ReadDac(uint8_t index) override;
    void WriteDac(uint8_t index, Rgb6 value) override;
    void SetCursorPosition(uint8_t row, uint8_t column) override;
    void GetCursorPosition(uint8_t& row, uint8_t& column) override;
    void SetCursorShape(uint8_t startLine, uint8_t endLine) override;
    void GetCursorShape(uint8_t& startLine, uint8_t& endLine) override;

    bool KeyWaiting() override;
    uint16_t ReadKey() override;
    void SetKeyStamper(KeyStamper stamper) override;
    bool LastKeyStamp(uint64_t& stamp) override;
    uint8_t ShiftState() override;
    void SetShiftState(uint8_t state) override;
    bool KeyboardPaused() override;
    void ClearKeyboardPause() override;
    uint8_t ReadKeyboardPort() override { return keyboardPort_; }
    void AcknowledgeKeyboard() override {}
    KeyInterceptHandler GetKeyIntercept() override;
    void SetKeyIntercept(KeyInterceptHandler handler) override;

    MouseInfo ResetMouse() override;
    void ShowPointer() override;
    void HidePointer() override;
    void SetPointerMasks(uint16_t screenMask, uint16_t cursorMask) override;
    void SetPointerPosition(uint16_t x, uint16_t y) override;
    MouseButtonReport LeftPresses() override;
    MouseButtonReport LeftReleases() override;
    MouseState ButtonState() override;
    void SetMouseEventHandler(uint16_t eventMask, MouseEventHandler handler) override;

    InterruptHandler GetVector(uint8_t vector) override;
    void SetVector(uint8_t vector, InterruptHandler handler) override;
    void SetCriticalErrorHandler(CriticalErrorHandler handler) override;
    uint8_t ReadMasterMask() override;
    uint8_t ReadSlaveMask() override;
    void WriteMasks(uint8_t master, uint8_t slave) override;

    uint64_t HighCounter() override;
    // In a handler: the stamp of the event it serves, as HighCounter.
    int64_t RawClock() override;

    bool ReadRtcTime(RtcTimeBcd& time) override;
    bool ReadRtcDate(RtcDateBcd& date) override;
    void SetRtcTime(const RtcTimeBcd& time) override;
    void SetRtcDate(const RtcDateBcd& date) override;
    uint8_t ReadRtcRegister(uint8_t index) override;
    void WriteRtcRegister(uint8_t index, uint8_t value) override;
    RtcSecondMark LastRtcSecond() override;
    int64_t TimeAsleep() override { return asleep_.load(); }
    int64_t TickAt(uint8_t irq, uint64_t later) override;

    // ---- For the derived machines and tests ----
    // Monotonic time of the machine's oscillator.
    virtual Nanos Now() = 0;
    // Local wall-clock time of the RTC's oscillator before any offset the
    // program set, as nanoseconds since 1 January 1970 00:00 local time.
    virtual int64_t RtcWallNanos() = 0;
    // The High counter's value at monotonic time t.
    virtual uint64_t HighCounterAt(Nanos t) = 0;
    // The machine may make an RTC read fail (the clock is updating).
    virtual bool RtcReadFails() { return false; }
    // Whether the BIOS keyboard handler calls INT 15h function 4Fh.
    virtual bool OffersKeyIntercept() { return false; }
    // The mouse driver's facts, reported by ResetMouse.
    virtual MouseInfo MouseFacts() { return MouseInfo{true, 0, 4}; }

    // Whether an enabled periodic source's line is open, so that a handler
    // runs again within that source's period (an idle wait need not time out).
    bool PeriodicLineOpen();
    // Whether the RTC's periodic interrupt is running (a counting phase).
    bool RtcPeriodicRunning();
    // Nanoseconds from now to the next second boundary of the RTC as the
    // program reads it (with its offset), in (0, 1 s].
    Nanos UntilNextRtcSecond();
    // Earliest deadline of any enabled periodic source (INT64_MAX if none).
    // Exact in a handler; another thread may see it lag a batch that is
    // being delivered (the ticks it names are then due, not lost).
    Nanos NextDeadline();
    // Delivers every periodic tick with deadline <= t, in time order.
    void DeliverUntil(Nanos t);
    // Each of these first delivers the ticks due at or before t.
    void DeliverKey(KeyStroke key, Nanos t);
    void DeliverPrintScreen(Nanos t);
    // Mouse at cell-pixel position (x, y) with the button bits now held.
    void DeliverMouse(uint16_t x, uint16_t y, uint16_t buttons, Nanos t);
    void DeliverStopLine(Nanos t);
    // Whether one more key can be taken without losing it: false while the
    // BIOS buffer is full and the BIOS handler is the one that would store it.
    bool CanAcceptKey();
    // The derived machine noticed that the computer slept for asleep ns
    // (its Now() stood still meanwhile): the periodic schedule moves back by
    // that much, so every tick missed is due at once and is delivered, in
    // order, by the next delivery, before any event that follows. The RTC
    // ticks stay aligned to the RTC's seconds, which ran on while asleep.
    void NoteSuspend(Nanos asleep);
    // True once a handler has run since the last call (for idling).
    bool TakeHandlerRan() { return handlerRan_.exchange(false); }

    // Copy of what a presenter draws. Called by the foreground.
    void CaptureFrame(FrameState& frame);
    // Critical error raised by a DOS service; returns the handler's action
    // (Fail when none is installed).
    CriticalAction RaiseCriticalError(const CriticalErrorInfo& info);
    // The number of ticks each source has delivered (for tests and benches).
    uint64_t TimerTicksDelivered() const { return timerTicks_.load(); }
    uint64_t RtcTicksDelivered() const { return rtcTicks_.load(); }

    static constexpr int kKeyBufferSize = 15;

protected:
    // The BIOS keyboard handler, the default of vector 09h.
    static void BiosKeyboardHandler(void* context);
    // The BIOS timer handler, the default of vector 08h.
    static void BiosTimerHandler(void* context);
    void SetKeyboardPaused(bool paused);
    // Starts the timer tick afresh after now. A machine whose monotonic
    // clock does not begin at 0 calls this before it delivers anything, so
    // that no backlog of ticks from before its start is delivered.
    void StartTimerTickAfter(Nanos now) {
        std::lock_guard lock(stateMutex_);
        timerTick_.phase = now;
        timerTick_.StartAfter(now);
        ++timerStarts_;
        NoteTickChange();
    }

private:
    bool LineEnabled(uint8_t irq);  // called with stateMutex_ held
    // A run of tick deliveries read under one lock: its copies of the
    // sources (their next deadlines advanced as it delivers) and the starts
    // they were read at; flushed once the progress is back in the sources.
    struct TickRun {
        PeriodicSource timer, rtc;
        uint64_t timerStarts = 0, rtcStarts = 0;
        bool flushed = false;
    };
    void FlushTicks(TickRun& run);
    // Runs the handler on vector for an event stamped at (called without
    // stateMutex_); HighCounter reads the counter at that stamp meanwhile.
    void Invoke(uint8_t vector, Nanos at);
    void Invoke(const InterruptHandler& handler, Nanos at);
    void UpdateRtcSource(Nanos now);
    // Called with stateMutex_ held by whatever changes what a tick delivery
    // depends on (a source, a mask, a vector): a delivery in progress sees
    // it before its next tick.
    void NoteTickChange() { tickChanges_.store(tickChanges_.load(std::memory_order_relaxed) + 1); }
    int64_t RtcNanos();  // wall clock plus the program's offset

    // Serialises handlers: one interrupt at a time.
    std::recursive_mutex deliveryMutex_;
    // Guards the small state below; never held while a handler runs.
    std::mutex stateMutex_;

    std::array<Cell, kCells> video_{};
    std::array<Rgb6, 256> dac_{};
    uint8_t videoMode_ = 3;
    uint8_t activePage_ = 0;
    bool blinking_ = true;
    uint8_t border_ = 0;
    uint8_t cursorRow_ = 0, cursorColumn_ = 0;
    uint8_t cursorStart_ = 6, cursorEnd_ = 7;

    std::array<uint16_t, kKeyBufferSize> keyBuffer_{};
    int keyHead_ = 0, keyCount_ = 0;
    // The stamp beside each key of the buffer (stamped: a stamper gave it),
    // the stamper, and the stamp of the key read last (foreground only).
    struct KeyStamp {
        bool stamped = false;
        uint64_t value = 0;
    };
    std::array<KeyStamp, kKeyBufferSize> keyStamps_{};
    KeyStamper keyStamper_{};
    KeyStamp lastKeyStamp_{};
    uint8_t shiftState_ = 0;
    bool paused_ = false;
    uint8_t keyboardPort_ = 0;
    uint16_t pendingKeyWord_ = 0;
    KeyInterceptHandler keyIntercept_{};

    int pointerShowCount_ = -1;  // visible when 0
    uint16_t pointerX_ = 0, pointerY_ = 0;
    uint16_t buttons_ = 0;
    MouseButtonReport presses_{}, releases_{};
    uint16_t screenMask_ = 0xFFFF, cursorMask_ = 0x7700;
    uint16_t mouseEventMask_ = 0;
    MouseEventHandler mouseHandler_{};

    std::array<InterruptHandler, 256> vectors_{};
    CriticalErrorHandler criticalHandler_{};
    uint8_t masterMask_ = 0xB8;  // timer, keyboard, cascade, serial lines open
    uint8_t slaveMask_ = 0x8E;   // RTC and mouse open

    std::array<uint8_t, 4> rtcRegisters_{0x26, 0x02, 0x00, 0x80};  // 0Ah..0Dh (0Ch: the counts below)
    // Register 0Ch, the interrupt flags, as counts: the periodic ticks
    // delivered, the last of them at a second boundary (the update that
    // ends there), and the ticks a read of the register acknowledged. A read
    // reports what came since the last one. Only the delivering thread
    // counts ticks, so neither side needs a locked read-modify-write, which
    // at 4,096 ticks a second cost more than the rest of a tick's delivery.
    std::atomic<uint64_t> rtcTicksFlagged_{0}, rtcUpdateTick_{0}, rtcTicksAcknowledged_{0};
    // What the program set the RTC to, against its oscillator; writer: the
    // foreground (SetRtcTime and SetRtcDate: the synchronization screen),
    // read by the interrupt context too (the RTC's second boundaries).
    std::atomic<int64_t> rtcOffsetNanos_{0};

    PeriodicSource timerTick_;
    PeriodicSource rtcPeriodic_;
    // How often each source was started afresh (its next deadline chosen
    // anew), under stateMutex_; and a count of every change a delivery
    // depends on, written under stateMutex_, read by the delivery between
    // two ticks without it.
    uint64_t timerStarts_ = 0, rtcStarts_ = 0;
    std::atomic<uint64_t> tickChanges_{0};
    TickRun* activeRun_ = nullptr;  // the run delivering now; under deliveryMutex_
    std::atomic<uint64_t> timerTicks_{0}, rtcTicks_{0};
    std::atomic<bool> handlerRan_{false};
    std::atomic<int64_t> asleep_{0};
};

// The default VGA palette for the 16 text colours (EGA 64-colour palette),
// and the attribute controller's map from a colour nibble to a DAC register.
Rgb6 DefaultDac(uint8_t index);
constexpr std::array<uint8_t, 16> kAttributeToDac = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);

}  // namespace pc
