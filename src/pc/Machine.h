// The PC as the program sees it: a typed interface for every DOS, BIOS and
// hardware service the program uses. Two machines implement it: the real one
// on Linux (pc/linux) and the simulated one used by the tests (pc/sim).
//
// Threading model: handlers installed on interrupt vectors run in the
// machine's single interrupt context, one at a time (on Linux the interrupt
// thread, or the foreground inside Idle when it delivers a batch of ticks; in
// the simulation synchronously inside Idle). Everything else is called from the
// foreground. Items shared between handlers and the foreground are
// std::atomic on the program's side.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kCells = kRows * kColumns;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

// One DAC register: three 6-bit components.
struct Rgb6 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb6&) const = default;
};

// Interrupt vectors the program installs handlers on.
enum Vector : uint8_t {
    kVecPrintScreen = 0x05,
    kVecTimerTick = 0x08,
    kVecKeyboard = 0x09,
    kVecIrq3 = 0x0B,
    kVecIrq4 = 0x0C,
    kVecCtrlBreak = 0x1B,
    kVecCtrlC = 0x23,
    kVecRtc = 0x70,
};

// Interrupt request lines as the two 8259 controllers number them.
enum Irq : uint8_t {
    kIrqTimer = 0,
    kIrqKeyboard = 1,
    kIrqCascade = 2,
    kIrq3 = 3,
    kIrq4 = 4,
    kIrqRtc = 8,
    kIrqMouse = 12,  // PS/2 mouse line; the mouse driver is silent while it is masked
};

using HandlerFn = void (*)(void* context);

// A far pointer in the vector table: a function and its context. Two
// handlers are the same vector when both parts match, which is how the
// program tells whether a vector still points at it.
struct InterruptHandler {
    HandlerFn fn = nullptr;
    void* context = nullptr;
    bool operator==(const InterruptHandler&) const = default;
    void operator()() const {
        if (fn != nullptr) fn(context);
    }
};

// INT 15h function 4Fh, called by the BIOS keyboard handler with the scan
// code. Returns true to let the BIOS keep the key (carry set), false to
// discard it.
struct KeyInterceptHandler {
    bool (*fn)(void* context, uint8_t scanCode) = nullptr;
    void* context = nullptr;
    bool operator==(const KeyInterceptHandler&) const = default;
};

// Called by the BIOS keyboard handler (interrupt context) for each key word
// it is about to store: the stamp kept with that key in the buffer.
struct KeyStamper {
    uint64_t (*fn)(void* context) = nullptr;
    void* context = nullptr;
};

// Critical error (INT 24h) raised by a DOS call that met a device fault.
struct CriticalErrorInfo {
    uint8_t errorInfo = 0;  // bit 7: 0 disk, 1 other device; bit 0: write; bits 1-2: area
    uint8_t drive = 0;      // 0 = A
    uint8_t errorCode = 0;  // 0..12
};
enum class CriticalAction : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };
struct CriticalErrorHandler {
    CriticalAction (*fn)(void* context, const CriticalErrorInfo& info) = nullptr;
    void* context = nullptr;
    bool operator==(const CriticalErrorHandler&) const = default;
};

// Mouse driver user event handler (INT 33h AX=000Ch): event mask bit 0 movement,
// bit 3 right button press. Position in pixels (cell x 8).
struct MouseEventHandler {
    void (*fn)(void* context, uint16_t eventMask, uint16_t x, uint16_t y) = nullptr;
    void* context = nullptr;
};
constexpr uint16_t kMouseEventMove = 0x01;
constexpr uint16_t kMouseEventRightPress = 0x08;

struct MouseInfo {
    bool present = false;
    uint8_t irq = 0;   // 0 for a PS/2 port mouse
    uint8_t type = 0;  // 1 bus, 2 serial, 3 InPort, 4 PS/2, 5 HP
};

// INT 33h AX=0005h / 0006h: count since the last call and the position of
// the last such event, in pixels.
struct MouseButtonReport {
    uint16_t count = 0;
    uint16_t x = 0, y = 0;
};
struct MouseState {
    uint16_t buttons = 0;  // bit 0 left, bit 1 right
    uint16_t x = 0, y = 0;
};

// INT 1Ah values, packed BCD as the BIOS gives them.
struct RtcTimeBcd {
    uint8_t hours = 0, minutes = 0, seconds = 0;
};
struct RtcDateBcd {
    uint8_t century = 0, year = 0, month = 0, day = 0;
};

// The RTC second that began last: the raw clock (Machine::RawClock) and the
// High counter at its boundary, its time and date, and how many periodic
// ticks have come since the boundary (the tick at the boundary itself not
// counted; 0 while the periodic interrupt is off).
struct RtcSecondMark {
    int64_t raw = 0;
    uint64_t highCounter = 0;
    uint32_t ticks = 0;
    RtcTimeBcd time{};
    RtcDateBcd date{};
};

// The facts the start-up checks test, as the machine reports them.
struct StartupFacts {
    uint8_t dosMajor = 6;
    uint8_t windowsEnhancedAl = 0x00;    // INT 2Fh AX=1600h
    uint8_t taskSwitcherAl = 0x80;       // INT 2Fh AX=4680h
    uint8_t displayCombinationCode = 8;  // INT 10h AX=1A00h BL: 8 VGA colour, 7 VGA mono, 0 none
    uint8_t rows = 25;
    uint8_t columns = 80;
    uint8_t cpuType = 4;
    bool systemConfigOk = true;   // INT 15h AH=C0h
    uint8_t featureByte1 = 0x60;  // bit 4 keyboard intercept, 5 RTC, 6 second PIC
    bool rtcValid = true;         // RTC register 0Dh bit 7
    bool environmentOk = true;    // the program can find its own path
    uint8_t videoMode = 3;
};

// The first 32 bytes of the DOS country record (INT 21h AX=3800h); the
// program reads byte 7 (thousands), 9 (decimal) and 13 (time separator).
using CountryInfo = std::array<uint8_t, 32>;

// DOS extended error information (INT 21h AH=59h).
struct DosError {
    uint16_t code = 0;
    uint8_t errorClass = 0;
    uint8_t action = 0;
    uint8_t locus = 0;
};

// Outcome of one DOS call: carry clear with a value (handle, byte count,
// file position), or carry set; the details then come from ExtendedError.
struct DosResult {
    bool ok = false;
    uint32_t value = 0;
};

// Open access bytes the program uses.
constexpr uint8_t kAccessReadWriteDenyAll = 0x92;
constexpr uint8_t kAccessReadDenyWrite = 0xA0;
enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

// DOS file, directory and disk services. Device faults raise the installed
// critical-error handler inside the call; Retry repeats the system call,
// Fail makes the call fail (extended error 83).
class DosServices {
public:
    virtual ~DosServices() = default;
    [[nodiscard]] virtual DosResult Open(const char* path, uint8_t access) = 0;
    [[nodiscard]] virtual DosResult CreateNew(const char* path, uint16_t attributes) = 0;
    [[nodiscard]] virtual DosResult Read(uint16_t handle, void* buffer, uint16_t count) = 0;
    // A write of 0 bytes cuts the file at the current position, as in DOS.
    [[nodiscard]] virtual DosResult Write(uint16_t handle, const void* buffer, uint16_t count) = 0;
    [[nodiscard]] virtual DosResult Seek(uint16_t handle, int32_t offset, SeekOrigin origin) = 0;
    [[nodiscard]] virtual DosResult Close(uint16_t handle) = 0;
    // INT 21h AH=68h, commit file: returns once the file's data are on the
    // disk, and, for a file created since it was last committed, the
    // directory entry that names it. Closing a file does not commit it.
    [[nodiscard]] virtual DosResult Commit(uint16_t handle) = 0;
    [[nodiscard]] virtual DosResult Delete(const char* path) = 0;
    [[nodiscard]] virtual DosResult SetDirectory(const char* path) = 0;
    // INT 21h AH=36h for the start-up drive: free bytes (clamped to 32 bits).
    [[nodiscard]] virtual DosResult FreeDiskSpace() = 0;
    [[nodiscard]] virtual DosError ExtendedError() = 0;
};

// Status byte bits.
constexpr uint8_t kPrinterTimeout = 0x01;
constexpr uint8_t kPrinterIoError = 0x08;
constexpr uint8_t kPrinterSelected = 0x10;
constexpr uint8_t kPrinterOutOfPaper = 0x20;
constexpr uint8_t kPrinterAcknowledge = 0x40;
constexpr uint8_t kPrinterNotBusy = 0x80;

// BIOS printer (INT 17h) on LPT1; the calls return the status byte.
class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    virtual uint8_t Status() = 0;
    virtual uint8_t Send(uint8_t ch) = 0;
    // Every print job ends with one of these. A printer that takes bytes as
    // they come has nothing to do; a spooling one hands the job's bytes on
    // at FinishJob (the status byte says whether it took them: a byte that
    // is not ready means the job is still held, to be finished again or
    // abandoned) and drops them at AbandonJob.
    virtual uint8_t FinishJob() { return kPrinterSelected | kPrinterNotBusy; }
    virtual void AbandonJob() {}
};

// Timer channel 2 and the speaker gate.
class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void ToneOn(uint32_t frequencyHz) = 0;
    virtual void ToneOff() = 0;
};

// Thrown by the real machine's Idle once its terminal is gone (closed or
// hung up) or the process was asked to end (SIGTERM, SIGHUP): main then
// runs the normal exit sequence. signal is 0 for a closed terminal.
struct TerminalClosed {
    int signal = 0;
};

class Machine {
public:
    virtual ~Machine() = default;

    // ---- Video memory (text mode, page 0, 80 x 25) ----
    // The displayed page: 2,000 cells, row-major. Written by the foreground;
    // the machine hands each state over to the presenter when the foreground
    // idles.
    virtual Cell* Video() = 0;
    virtual uint8_t VideoMode() = 0;
    virtual void SetVideoMode(uint8_t mode) = 0;  // also clears the page
    virtual uint16_t RegenStart() = 0;
    virtual uint8_t ActivePage() = 0;
    virtual void SelectPage(uint8_t page) = 0;
    virtual void SetBlinking(bool blinking) = 0;  // false: bright backgrounds
    virtual void SetBorder(uint8_t colour) = 0;
    virtual void Set400ScanLines() = 0;

    // ---- VGA DAC (256 registers of 6-bit components) ----
    virtual Rgb6 ReadDac(uint8_t index) = 0;
    virtual void WriteDac(uint8_t index, Rgb6 value) = 0;

    // ---- Hardware cursor ----
    // Row 25 or more puts the cursor off the screen.
    virtual void SetCursorPosition(uint8_t row, uint8_t column) = 0;
    virtual void GetCursorPosition(uint8_t& row, uint8_t& column) = 0;
    virtual void SetCursorShape(uint8_t startLine, uint8_t endLine) = 0;
    virtual void GetCursorShape(uint8_t& startLine, uint8_t& endLine) = 0;

    // ---- BIOS keyboard (INT 16h) and keyboard controller ----
    virtual bool KeyWaiting() = 0;
    // The next key word (scan code high, character low), 0 when none waits.
    virtual uint16_t ReadKey() = 0;
    // The stamper of the keys stored from now on (none: no stamps), and the
    // stamp kept with the key the last ReadKey returned (false: it had none).
    virtual void SetKeyStamper(KeyStamper stamper) = 0;
    virtual bool LastKeyStamp(uint64_t& stamp) = 0;
    virtual uint8_t ShiftState() = 0;  // bit 7 = Insert active
    virtual void SetShiftState(uint8_t state) = 0;
    virtual bool KeyboardPaused() = 0;  // BIOS byte 40h:18h bit 3
    virtual void ClearKeyboardPause() = 0;
    // Port 60h during a keyboard interrupt: the scan code, bit 7 set on release.
    virtual uint8_t ReadKeyboardPort() = 0;
    // Port 61h bit 7 pulse.
    virtual void AcknowledgeKeyboard() = 0;
    // INT 15h function 4Fh, called by the BIOS keyboard handler where the
    // machine offers the keyboard intercept.
    virtual KeyInterceptHandler GetKeyIntercept() = 0;
    virtual void SetKeyIntercept(KeyInterceptHandler handler) = 0;

    // ---- Mouse driver (INT 33h) ----
    virtual MouseInfo ResetMouse() = 0;  // also removes the user handler
    virtual void ShowPointer() = 0;
    virtual void HidePointer() = 0;
    virtual void SetPointerMasks(uint16_t screenMask, uint16_t cursorMask) = 0;
    virtual void SetPointerPosition(uint16_t x, uint16_t y) = 0;
    virtual MouseButtonReport LeftPresses() = 0;
    virtual MouseButtonReport LeftReleases() = 0;
    virtual MouseState ButtonState() = 0;
    virtual void SetMouseEventHandler(uint16_t eventMask, MouseEventHandler handler) = 0;

    // ---- Interrupt vectors and controllers ----
    virtual InterruptHandler GetVector(uint8_t vector) = 0;
    virtual void SetVector(uint8_t vector, InterruptHandler handler) = 0;
    virtual void SetCriticalErrorHandler(CriticalErrorHandler handler) = 0;
    virtual uint8_t ReadMasterMask() = 0;
    virtual uint8_t ReadSlaveMask() = 0;
    virtual void WriteMasks(uint8_t master, uint8_t slave) = 0;

    // ---- Real Time Clock (INT 1Ah and ports 70h/71h) ----
    virtual bool ReadRtcTime(RtcTimeBcd& time) = 0;  // false: the clock is not running
    virtual bool ReadRtcDate(RtcDateBcd& date) = 0;
    virtual void SetRtcTime(const RtcTimeBcd& time) = 0;
    virtual void SetRtcDate(const RtcDateBcd& date) = 0;
    // Registers 0Ah (rate select in bits 0-3), 0Bh (bit 6 periodic
    // interrupt enable), 0Ch (reading acknowledges; bit 4, update ended,
    // is set by the periodic tick at an RTC second boundary), 0Dh (bit 7 valid).
    virtual uint8_t ReadRtcRegister(uint8_t index) = 0;
    virtual void WriteRtcRegister(uint8_t index, uint8_t value) = 0;
    // The RTC knows its second boundaries exactly: the last one as of the
    // event a handler serves (its stamp), or as of now in the foreground.
    virtual RtcSecondMark LastRtcSecond() = 0;

    // ---- DOS ----
    virtual const StartupFacts& Facts() = 0;
    virtual CountryInfo Country() = 0;
    virtual uint8_t CurrentDrive() = 0;  // 0 = A
    // The current directory without drive and leading backslash.
    virtual std::string CurrentDirectory() = 0;
    // Directory that holds the data files, ending in the path separator.
    virtual std::string DataDirectory() = 0;
    // Full path of the program's own executable file, for its self-check.
    virtual std::string ProgramPath() { return DataDirectory() + "hx16"; }
    virtual void SetDosDate(uint16_t year, uint8_t month, uint8_t day) = 0;
    virtual void SetDosTime(uint8_t hours, uint8_t minutes, uint8_t seconds) = 0;
    virtual DosServices& Dos() = 0;
    virtual PrinterPort& Printer() = 0;
    virtual Speaker& Sound() = 0;

    // ---- Time and idling: the idle contract ----
    // The foreground waits for the machine only through the calls below, and
    // each wait says what it needs of the periodic ticks. The machine never
    // sleeps past the earliest need a wait declares. A wait that declares
    // none (IdleForInput) may sleep until the next event (a key, the mouse,
    // the stop line, Print Screen, a signal) or the next RTC second, and the
    // ticks due meanwhile are then delivered at once, together. Whatever the
    // wait, every tick is delivered before any later event, in order, and
    // none is lost: only the pacing changes.
    //
    // So whatever counts ticks or time (a tone, a settling delay, an
    // auto-repeat, a lock's retry, a count-down's zero, a handler that must
    // serve a request at its next tick) waits with IdleUntil, IdleForTick or
    // a TickNeed that names its moment, never with IdleForInput: on a screen
    // left alone that wait's ticks come once a second.
    struct TickNeed {
        // The screen shows what the ticks change (a running time): the wait
        // returns at the display's pace. False: nothing shown changes with
        // the ticks.
        bool display = false;
        // The ticks up to this raw-clock time (RawClock) are needed at it:
        // the wait returns at it at the latest, with every tick due by then
        // delivered; INT64_MAX: none.
        int64_t dueAt = INT64_MAX;
    };
    // The one wait: until a handler has run, the need is served, or (with
    // no need) the next RTC second; hands the current screen to the
    // presenter. Never spins. A need already served returns at once. Throws
    // TerminalClosed once the terminal is gone.
    virtual void IdleFor(const TickNeed& need) = 0;
    // Needs nothing the ticks bring: for a wait whose screen changes only
    // with input or with the RTC's seconds (menus, the clock line, Life).
    void IdleForInput() { IdleFor(TickNeed{false, INT64_MAX}); }
    // A running display, and a change at dueAt (a zero, a tone's step)
    // served at its moment rather than at the display's next frame.
    void IdleForDisplay(int64_t dueAt = INT64_MAX) { IdleFor(TickNeed{true, dueAt}); }
    // Needs the ticks up to the raw-clock moment at.
    void IdleUntil(int64_t at) { IdleFor(TickNeed{false, at}); }
    // Needs the next tick of the periodic source on this line (kIrqTimer,
    // kIrqRtc): for a count of that source's ticks.
    void IdleForTick(uint8_t irq) { IdleUntil(NextTickAt(irq)); }
    // The raw-clock deadline of the next tick of that periodic source not
    // yet delivered; INT64_MAX while the source is off.
    int64_t NextTickAt(uint8_t irq) { return TickAt(irq, 0); }
    // The same for the tick `later` ticks after that one, on the source's
    // own grid.
    virtual int64_t TickAt(uint8_t irq, uint64_t later) = 0;
    // A poll without waiting: hands the current screen to the presenter as
    // IdleFor does and returns at once, for a loop with work of its own
    // between two looks at the input (a print job). Throws as IdleFor does
    // once the terminal is gone.
    virtual void IdlePoll() = 0;
    // The High level's counter: a stable hardware counter at a fixed nominal
    // rate (on Linux the raw monotonic clock in units of 100 ns), which the
    // High level counts instead of loop passes. In a handler it reads the
    // counter at the stamp of the event being delivered (a key when it was
    // read, the stop line when its wait returned), so a count does not
    // depend on how late anyone got to run; in the foreground, its value now.
    virtual uint64_t HighCounter() = 0;
    // What that counter advances by in a second, by its own definition; 0
    // when it has no such figure. A calibration far from it points to a
    // mistyped stop.
    virtual uint64_t HighNominalRate() = 0;
    // Nanoseconds the computer has slept (suspended) since the machine
    // started, as far as the machine noticed; only ever grows. While it
    // slept the machine's oscillator stood still; on waking the periodic
    // ticks missed meanwhile are delivered at once, before any later event,
    // so timers count the real time, but not with the calibrated source.
    virtual int64_t TimeAsleep() = 0;

    // ---- This boot of the machine ----
    // Identifies the running boot (on Linux the kernel's random boot id);
    // empty when the machine cannot tell.
    virtual std::string BootId() { return {}; }
    // Nanoseconds this boot has spent suspended, in all (on Linux the boot
    // clock less the monotonic one); only grows.
    virtual int64_t SleptSinceBoot() { return 0; }
    // Nanoseconds on the machine's raw monotonic clock, which the periodic
    // sources are scheduled on: it runs from boot and only grows. In a
    // handler it reads the stamp of the event being delivered (a tick's
    // deadline), as HighCounter does.
    virtual int64_t RawClock() = 0;
};

}  // namespace pc
