// The time base: the three tick sources (the RTC periodic interrupt at 128
// and 4,096 per second, and the High level's counting loop), the interrupt
// handlers with everything they share with the foreground, the keyboard
// hooks that time-stamp start and stop keys inside the keyboard interrupt,
// the hardware stop line, and the start of a count at an RTC second.
//
// Every item shared between the interrupt context and the foreground is a
// lock-free std::atomic with one writer, named in its comment. The
// foreground never runs a handler; it polls these items and idles on the
// machine between polls.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pc/Keys.h"
#include "pc/Machine.h"
#include "core/WideArithmetic.h"

namespace timebase {


// The time units, used unqualified throughout the time base.
using core::FineTimeValue;
using core::TickCount;
using core::TickRate;
using core::TimeValue;

// The ticks of a source at perSecond a second, at deadlines
// from + floor(k x 10^9 / perSecond) ns (k = 1, 2, ...), up to and with to.
TickCount ScheduleTicksBetween(int64_t from, int64_t to, uint64_t perSecond);

// The selection index of the precision selector.
enum class Precision : uint8_t { Low = 0, Medium = 1, High = 2 };

// RTC rate selects of the two RTC levels: 128 and 4,096 interrupts a second.
constexpr uint8_t kLowRateSelect = 9;
constexpr uint8_t kMediumRateSelect = 4;

// Interrupt-controller masks of the counting phases (a set bit masks a line).
constexpr uint8_t kRtcPhaseMasterMask = 0xF9;         // keyboard, cascade
constexpr uint8_t kRtcPhaseSlaveMask = 0xFE;          // RTC
constexpr uint8_t kHighCalibrationMasterMask = 0xFD;  // keyboard only
constexpr uint8_t kAllSlaveLinesMasked = 0xFF;
constexpr uint8_t kSystemTimerPhaseMasterMask = 0xF8;  // system timer, keyboard, cascade

// Starting values of the counting loop.
constexpr TickCount kCalibrationStart386 = 600;
constexpr TickCount kCalibrationStartOther = 1'000;
constexpr TickCount kTimingStart = 18;

// Scan codes the keyboard hooks act on (make codes; bit 7 marks a release).
using pc::scan::kScanEsc;
using pc::scan::kScan1;
using pc::scan::kScan2;
using pc::scan::kScanT;
using pc::scan::kScanS;
using pc::scan::kScanB;

// The key mailbox: what a keyboard hook posts for the foreground.
constexpr uint8_t kMailNone = 0;
constexpr uint8_t kMailEscape = 0x1B;
constexpr uint8_t kMail1 = '1';
constexpr uint8_t kMail2 = '2';
constexpr uint8_t kMailB = 'B';
constexpr uint8_t kMailS = 'S';
constexpr uint8_t kMailT = 'T';

// One posted key with the values its hook took at that key: the moment (the
// copy of the running clock the hook stored, or the running clock at the key
// when it stores none) and the elapsed snapshot (0 when it takes none).
struct PostedKey {
    uint8_t key = kMailNone;
    TimeValue moment = 0;
    TimeValue snapshot = 0;
};

// How a keyboard hook gets its scan code: from the keyboard controller
// (direct), or by letting the BIOS keyboard handler run and taking the scan
// code its call of the keyboard intercept delivered (the PS/2 path).
enum class KeyboardPath : uint8_t { Direct = 0, Intercept = 1 };
// The calibration record's keyboard answer: FFFFh selects the intercept.
constexpr uint16_t kKeyboardAnswerIntercept = 0xFFFF;
constexpr KeyboardPath KeyboardPathFromAnswer(uint16_t answer) {
    return answer == kKeyboardAnswerIntercept ? KeyboardPath::Intercept : KeyboardPath::Direct;
}

// The keyboard hooks of the counting phases.
enum class KeyboardHook : uint8_t {
    None = 0,  // not hooked (passes keys on if still reached)
    Stop,      // S sets the stop signal (calibration, High Precision)
    Custom,    // a timer's own key action (KeyHook)
};

// A timer's own key action: called inside the keyboard interrupt with the
// scan code (make or release) once the time base has obtained it; the time
// base acknowledges the key afterwards. A make code is passed on only while
// the mailbox has room, so an action may post once without checking.
using ScanAction = void (*)(void* context, uint8_t scanCode);
// A scan code with this bit set is a key's release, which no timer acts on.
constexpr uint8_t kKeyReleaseBit = 0x80;
constexpr bool IsKeyRelease(uint8_t scanCode) { return (scanCode & kKeyReleaseBit) != 0; }
struct KeyHook {
    ScanAction action = nullptr;
    void* context = nullptr;
};

// A timer's own tick action: called inside the RTC interrupt after the
// running clock advanced by the level's increment.
using TickAction = void (*)(void* context, TimeValue increment);
struct TickHook {
    TickAction action = nullptr;
    void* context = nullptr;
};

// The High Precision timer's hardware stop line, chosen at start-up.
struct StopLine {
    uint8_t irq = pc::kIrq4;
    uint8_t vector = pc::kVecIrq4;
    uint8_t masterMask = 0xED;  // keyboard and the stop line enabled
    char digit = '4';           // shown in the Up Timer's help line
};
// IRQ 3 when a mouse driver is present with its mouse on IRQ 4, else IRQ 4.
StopLine ChooseStopLine(const pc::MouseInfo& mouse);

// The Up Timer's help line naming the stop line, with the blank after "IRQ".
constexpr char kStopLineHelpText[] = "The High Precision Timer's Hardware INT Hook is IRQ .";
constexpr std::size_t kStopLineHelpLength = sizeof kStopLineHelpText - 1;
// The help line with the line's digit in place of the blank after "IRQ".
std::array<char, kStopLineHelpLength + 1> StopLineHelpLine(const StopLine& line);

// Items shared between the handlers and the foreground. TimeValue sums are
// in units of 10^-10 s and wrap silently at 2^64.
struct SharedState {
    // Calibration tick counts; writer: the calibration count handlers.
    std::atomic<TickCount> lowCount{0};
    std::atomic<TickCount> mediumCount{0};
    // Time since the clock start; writer: the RTC timer handlers.
    std::atomic<TimeValue> runningClock{0};
    // The last scan code the keyboard intercept delivered and the number of
    // deliveries; writer: the keyboard-intercept handler.
    std::atomic<uint8_t> scanCodeCell{0};
    std::atomic<uint32_t> scanCodeSerial{0};
    // The stop signal of the High level and of calibration: set by the stop
    // hook and the hardware stop hook, cleared when a wait for it begins.
    std::atomic<uint16_t> stopSignal{0};
    // Every stop signal, numbered: stopSerial counts them, and the High
    // counter read at signal n (at its stamp) is in stopCounters[n % 4];
    // writer: the stop hooks (which write the counter before the serial).
    // A slot is never reused while the foreground may still read it: from
    // stopKeepFrom on (writer: the foreground, when it arms), a signal that
    // finds the four slots taken keeps no count and is counted in
    // stopCountsDropped instead (writer: the stop hooks).
    std::atomic<uint32_t> stopSerial{0};
    std::array<std::atomic<uint64_t>, 4> stopCounters{};
    std::atomic<uint32_t> stopKeepFrom{0};
    std::atomic<uint32_t> stopCountsDropped{0};
};

// The tick sources and handlers for one machine. One object for the run,
// owned by the program; a test creates a fresh one.
class TimeBase {
public:
    explicit TimeBase(pc::Machine& machine);
    // With the Low and Medium seconds per tick of the calibration record:
    // the increments of the RTC timer handlers.
    TimeBase(pc::Machine& machine, TimeValue lowSecondsPerTick, TimeValue mediumSecondsPerTick);
    TimeBase(const TimeBase&) = delete;
    TimeBase& operator=(const TimeBase&) = delete;

    // ---- Configuration (foreground, outside a counting phase) ----
    void SetTickIncrements(TimeValue lowSecondsPerTick, TimeValue mediumSecondsPerTick);
    TimeValue LowIncrement() const { return lowIncrement_.load(); }
    TimeValue MediumIncrement() const { return mediumIncrement_.load(); }
    void SetKeyboardPath(KeyboardPath path) { path_.store(path); }
    KeyboardPath Path() const { return path_.load(); }
    void SetStopLine(const StopLine& line) { stopLine_ = line; }
    const StopLine& ChosenStopLine() const { return stopLine_; }
    // Records the interrupt-controller masks and RTC registers A and B as
    // found at start-up (also done by the constructor).
    void SaveStartupState();
    // Puts RTC registers A and B back as found at start-up (program exit).
    void RestoreStartupRtc();
    uint8_t SavedMasterMask() const { return savedMaster_; }
    uint8_t SavedSlaveMask() const { return savedSlave_; }

    // ---- Operations of a counting phase (foreground) ----
    // Masks for a counting phase: Low or Medium (calibration or timing), or
    // High (High calibration: keyboard only).
    void MaskForLevel(Precision level);
    // Masks for High Precision timing: the keyboard and the stop line.
    void MaskForHighPrecisionTiming();
    // Puts back the masks found at start-up.
    void RestoreMasks();
    // Low or Medium: rate select 9 or 4, the level's timer handler on vector
    // 70h, fraction digits 2 or 4, then the periodic interrupt enabled.
    void StartRtcTicks(Precision level);
    // The same with the level's calibration count handler.
    void StartCalibrationTicks(Precision level);
    // A timer's own periodic handler at the given rate select. The handler
    // must begin with BeginRtcTick().
    void StartRtcTicks(uint8_t rateSelect, pc::InterruptHandler handler);
    // Restores the start-up masks, clears the periodic, alarm and
    // update-ended enables, and restores vector 70h if it still points at
    // this program's handler. The rate select stays as last set.
    void StopRtcTicks();
    // Intercept path only: saves the keyboard intercept and installs ours.
    void HookKeyboardIntercept();
    // Saves vector 09h and installs the keyboard hook; within a phase a
    // further call changes only the hook's action (the saved vector stays
    // the one found before the phase). Installing the stop hook clears the
    // stop signal.
    void HookKeyboard(KeyboardHook hook);
    // A timer's own key action. The hook object must outlive its use: it is
    // published as one pointer, so the interrupt sees the old hook or the
    // new one whole, however often it is replaced while a key is handled.
    void HookKeyboard(const KeyHook& hook);
    void HookKeyboard(const KeyHook&& hook) = delete;  // a temporary would not outlive its use
    // Restores the keyboard intercept (intercept path) and vector 09h, each
    // only if it still points at this program.
    void UnhookKeyboard();
    KeyboardHook InstalledHook() const { return hook_.load(); }
    const KeyHook* InstalledKeyAction() const { return keyHook_.load(); }
    // Saves the stop line's vector (0Bh or 0Ch) and installs the hardware
    // stop hook; UnhookStopLine puts it back if it still points here.
    void HookStopLine();
    void UnhookStopLine();
    // Mailbox empty and the running clock zero. Call while no timer handler
    // runs.
    void ResetTimerState();
    // The tick action of the Low and Medium timer handlers (null: none).
    // Same lifetime rule as a key action.
    void SetTickAction(const TickHook* hook) { tickHook_.store(hook); }
    // The exit sequence's release of a counting phase that is still active:
    // unhooks the keyboard, the intercept and the stop line, stops the RTC
    // ticks and restores the start-up masks, each only where it still
    // points at this program. Also what CountingPhase::End does.
    void EndPhase();
    // The clock start, with no dead time: the RTC second that has just
    // passed is the start, and the calibration counts and the running clock
    // are set to the exact ticks since its boundary (by the interrupt
    // context, at its next tick or at a key before it, so a hook already
    // installed takes every key with its true moment). Records that
    // second's hours, minutes, seconds and day number as the start.
    void SynchroniseStart();
    // One idle pass of a wait whose screen shows nothing the ticks change (a
    // count waiting for its stop, a run before its start key): the machine
    // wakes for a key, the stop line or the next RTC second, not for every
    // tick batch; every tick is still delivered before the key or signal.
    void IdleStill();
    // The increment the RTC timer handlers add to the running clock (0 when
    // the installed ticks do not time).
    TimeValue RunningIncrement() const;
    // The raw-clock deadline (Machine::RawClock) of the tick at which the
    // running clock reaches clock, counted on the RTC's grid from its next
    // tick not yet delivered; INT64_MAX when the installed ticks do not
    // time. Ticks a suspend held back keep their past deadlines, so a wait
    // for one of them is served at once.
    int64_t RawWhenClockReaches(TimeValue clock) const;
    // The clock start of a run continued after the program ended, in place
    // of SynchroniseStart: at the next timer tick the running clock becomes
    // what the old run's clock was at that tick (the ticks of the level's
    // schedule since the old start tick at oldStartRaw, times the
    // increment), and the start (raw moment, RTC day and time) stays the old
    // one. The level's ticks fall on the same deadlines in both runs (the
    // RTC's periodic interrupt keeps to its seconds), so the clock goes on
    // as if the program had never stopped. Idles until that tick; that tick
    // calls the tick action as every later one does.
    void ContinueClock(int64_t oldStartRaw, uint64_t ticksPerSecond, uint32_t startDay, uint16_t startHours,
                       uint16_t startMinutes, uint16_t startSeconds);
    // Idles until the stop signal is set (installing the stop hook clears it).
    // The waits for stop signals below idle as IdleStill.
    void WaitForStop();
    // The High level's count in calibration: from the High counter now (the
    // clock start) to the next stop signal's, plus start; clears the stop
    // signal first and idles until it is set.
    TickCount CountUntilStop(TickCount start);
    // The High level's count in timing: from the first stop signal after
    // serial armed to the second, plus start; idles until the second.
    TickCount CountBetweenSignals(uint32_t armed, TickCount start);
    // Idles until a stop signal after serial armed has come.
    void WaitForSignalAfter(uint32_t armed);
    uint32_t StopSerial() const { return state.stopSerial.load(); }
    // The serial of the next stop signal, whose count and the following
    // ones' are kept until the next arming (four of them; later ones are
    // dropped and counted, never written over these).
    uint32_t ArmStopSignals();
    // The starting value of a calibration count on this processor.
    TickCount CalibrationStartCount();

    // ---- Keys through the BIOS with their moments (foreground) ----
    // From now on each key the BIOS keyboard handler stores is stamped, in
    // the interrupt context, with the running clock at its delivery (a clock
    // start asked for is served first). Ended by StopKeyStamps or EndPhase.
    void StampBiosKeys();
    void StopKeyStamps();
    // The moment of the key the machine's ReadKey returned last: its stamp,
    // or the running clock now for a key stored before stamping began.
    TimeValue LastKeyMoment();

    // ---- Foreground reads ----
    // The next posted key, or kMailNone. Each posted key is taken once.
    PostedKey TakeKey();
    bool KeyPosted() const;
    uint8_t FractionDigits() const { return fractionDigits_; }
    void SetFractionDigits(uint8_t digits) { fractionDigits_ = digits; }
    uint16_t StartHours() const { return startHours_; }
    uint16_t StartMinutes() const { return startMinutes_; }
    uint16_t StartSeconds() const { return startSeconds_; }
    uint32_t StartDay() const { return startDay_; }
    // The raw clock (Machine::RawClock) at the second boundary of the last
    // clock start, and the High counter there.
    int64_t StartRawMoment() const { return startRaw_.load(); }
    uint64_t StartHighCounter() const { return startMark_.highCounter; }
    bool RtcTicksRunning() const { return rtcInstalled_.fn != nullptr; }

    // ---- For the handlers of other timers (interrupt context) ----
    // Reads RTC register 0Ch (acknowledging the interrupt). At the first
    // tick after SynchroniseStart asked for the clock start, sets the
    // calibration counts and the running clock to the ticks since the
    // second that has just passed and returns false: that tick is counted
    // in them and adds nothing more.
    bool BeginRtcTick();
    // Posts a key; false (and nothing posted) when the mailbox is full.
    [[nodiscard]] bool Post(uint8_t key, TimeValue moment, TimeValue snapshot);
    // Posts the one key a custom key hook posts per call. ActOnScanCode
    // calls the hook only when the mailbox has room for it, so this post
    // cannot fail.
    void PostFromKeyHook(uint8_t key, TimeValue moment, TimeValue snapshot) {
        static_cast<void>(Post(key, moment, snapshot));
    }
    bool MailboxHasRoom() const;
    pc::Machine& GetMachine() { return machine_; }

    SharedState state;

    static constexpr std::size_t kMailboxSlots = 16;

private:
    static void LowTimerTick(void* context);
    static void MediumTimerTick(void* context);
    static void LowCalibrationTick(void* context);
    static void MediumCalibrationTick(void* context);
    static void KeyboardInterrupt(void* context);
    void KeyboardInterruptBody();
    static bool KeyIntercept(void* context, uint8_t scanCode);
    static void HardwareStop(void* context);
    static uint64_t StampKey(void* context);
    // A stop hook's signal: the High counter at its stamp, then the flag.
    void SignalStop();

    void TimerTick(TimeValue increment);
    // Serves a clock start that is asked for and not yet served (interrupt
    // context); true when it did.
    bool ServeClockStart();
    void InstallRtc(uint8_t rateSelect, pc::InterruptHandler handler);
    void ActOnScanCode(KeyboardHook hook, uint8_t scan);
    pc::InterruptHandler OwnKeyboardHandler() { return {&TimeBase::KeyboardInterrupt, this}; }
    pc::KeyInterceptHandler OwnIntercept() { return {&TimeBase::KeyIntercept, this}; }
    pc::InterruptHandler OwnStopHandler() { return {&TimeBase::HardwareStop, this}; }

    pc::Machine& machine_;
    std::atomic<TimeValue> lowIncrement_{0};
    std::atomic<TimeValue> mediumIncrement_{0};
    std::atomic<KeyboardPath> path_{KeyboardPath::Direct};
    StopLine stopLine_{};

    uint8_t savedMaster_ = 0, savedSlave_ = 0;
    uint8_t savedRtcA_ = 0x26, savedRtcB_ = 0x02;

    // Vectors saved when this program's handlers went in.
    pc::InterruptHandler rtcInstalled_{};  // what this program put on 70h
    pc::InterruptHandler savedRtc_{};
    bool keyboardHooked_ = false;
    pc::InterruptHandler savedKeyboard_{};  // read by the keyboard hook on the intercept path
    bool interceptHooked_ = false;
    std::atomic<bool> interceptActive_{false};
    pc::KeyInterceptHandler savedIntercept_{};  // read by the intercept once unhooked
    bool stopLineHooked_ = false;
    uint8_t stopLineVector_ = 0;
    pc::InterruptHandler savedStopLine_{};

    std::atomic<KeyboardHook> hook_{KeyboardHook::None};
    // A timer's own key action and tick action; writer: the foreground.
    std::atomic<const KeyHook*> keyHook_{nullptr};
    std::atomic<const TickHook*> tickHook_{nullptr};
    // The keyboard handler and intercept found at start-up, and how deep the
    // interrupt context is inside this program's own (interrupt context
    // only): a program that took a vector and chains back here is served by
    // these instead of looping.
    pc::InterruptHandler startupKeyboard_{};
    int keyboardDepth_ = 0;
    int interceptDepth_ = 0;

    // The clock start's request to the RTC handlers: armed with a new serial
    // by the foreground, served by the handler at the second boundary.
    std::atomic<uint32_t> syncArmed_{0};
    std::atomic<uint32_t> syncServed_{0};
    // Writers: the RTC handler at the start tick, or SynchroniseStart when
    // no handler served the start.
    std::atomic<int64_t> startRaw_{0};
    // The start's second; written before syncServed_ by its writer above.
    pc::RtcSecondMark startMark_{};
    // The level of the RTC ticks installed last; writer: the foreground.
    std::atomic<Precision> rtcLevel_{Precision::Low};
    // Whether those ticks advance the running clock; writer: the foreground.
    std::atomic<bool> rtcTiming_{false};
    uint32_t syncSerial_ = 0;
    // ContinueClock's request, armed by the foreground, served by the next
    // timer tick; the old start and rate are written before it is armed.
    std::atomic<uint32_t> continueArmed_{0};
    std::atomic<uint32_t> continueServed_{0};
    std::atomic<int64_t> continueFrom_{0};
    std::atomic<uint64_t> continueRate_{0};
    // How long a clock start waits for a handler to serve it (many ticks
    // at either rate) before the foreground takes the start itself.
    static constexpr int64_t kUnservedStartNanos = 100'000'000;

    // The key mailbox: a single-producer, single-consumer ring (writer of
    // head: the keyboard hooks; of tail: the foreground).
    std::array<PostedKey, kMailboxSlots> mail_{};
    std::atomic<uint32_t> mailHead_{0};
    std::atomic<uint32_t> mailTail_{0};

    uint8_t fractionDigits_ = 10;
    uint16_t startHours_ = 0, startMinutes_ = 0, startSeconds_ = 0;
    uint32_t startDay_ = 0;
};

}  // namespace timebase
