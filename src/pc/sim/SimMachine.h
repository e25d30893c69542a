// The simulated PC for tests: virtual time, a timeline of scripted input,
// fault injection and read-back of the screen and of every device.
//
// Everything runs on the test's thread. The program's foreground calls
// Idle(); the machine then advances virtual time to the next periodic
// deadline or scripted event and delivers it. When the script is used up,
// Idle throws SimScriptEnd, which unwinds the program back to the test.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/BasicMachine.h"
#include "pc/Keys.h"
#include "pc/sim/SimDos.h"

namespace pc::sim {

struct SimScriptEnd {};

constexpr Nanos Ms(int64_t ms) { return ms * 1'000'000; }
constexpr Nanos Seconds(int64_t s) { return s * kNanosPerSecond; }

struct ToneRecord {
    uint32_t frequencyHz = 0;
    Nanos start = 0;
    Nanos length = 0;
};

class SimPrinter : public PrinterPort {
public:
    uint8_t Status() override;
    uint8_t Send(uint8_t ch) override;
    // The status byte from now on (selected and not busy by default).
    void SetStatus(uint8_t status) { status_ = status; }
    // A function of the number of Status/Send calls so far, for scripted
    // faults. Send takes the byte only when selected, not busy, with paper
    // and no error; otherwise it returns the status with the time-out bit.
    void SetStatusScript(std::function<uint8_t(uint64_t call)> script) { script_ = std::move(script); }
    const std::string& Bytes() const { return bytes_; }

private:
    uint8_t Current();
    uint8_t status_ = kPrinterSelected | kPrinterNotBusy;
    std::function<uint8_t(uint64_t)> script_;
    uint64_t calls_ = 0;
    std::string bytes_;
};

class SimMachine : public BasicMachine, public Speaker {
public:
    SimMachine();

    // ---- The timeline ----
    // Script events are placed at the script cursor, which starts at 0 and
    // moves with Wait. Events at the same instant keep their order.
    SimMachine& Wait(Nanos duration);
    SimMachine& Key(uint16_t keyWord);                       // scan code from the word
    SimMachine& Key(uint16_t keyWord, uint8_t scan);         // explicit scan code
    SimMachine& Type(std::string_view text, Nanos gap = 0);  // CP437 text
    SimMachine& PrintScreenKey();
    SimMachine& MouseMove(int row, int column);
    SimMachine& MousePress(int row, int column);
    SimMachine& MouseRelease(int row, int column);
    // Press, drag across cells, release at the last one.
    SimMachine& Click(int row, int column);
    SimMachine& RightClick(int row, int column);
    SimMachine& StopLineSignal();
    SimMachine& Call(std::function<void()> action);
    // The computer sleeps for length at the cursor: the machine's clock
    // stands still (the cursor does not move), the RTC runs on, and on
    // waking the machine notices the time asleep as the real one does.
    SimMachine& Suspend(Nanos length);
    // The terminal goes away at this instant (SIGHUP by default): this Idle
    // and every later one throw TerminalClosed, as the real machine's do.
    SimMachine& HangUp(int signal = 1);
    bool HungUp() const { return hungUp_; }
    // A start of the program after `previous` ended: the same files, the
    // same boot and RTC, the clocks `gap` after where `previous` stopped.
    // Call on a fresh machine before scripting it.
    void StartAfter(const SimMachine& previous, Nanos gap);
    Nanos ScriptCursor() const { return cursor_; }
    bool ScriptDone() const { return events_.empty(); }
    // Idle batches periodic ticks up to this long after the first one.
    void SetIdleQuantum(Nanos quantum) { quantum_ = quantum; }
    // The idle waits so far (not the polls), and those of them that needed
    // no frame.
    uint64_t Idles() const { return idles_; }
    // One step of the timeline: to the next deadline or scripted event,
    // delivered; the end of the script unwinds (SimScriptEnd). For tests
    // that drive the machine without a program.
    void Advance() {
        if (!Step()) throw SimScriptEnd{};
    }
    uint64_t StillIdles() const { return stillIdles_; }
    // Run a function that idles (a screen) until it returns or the script ends.
    // Returns false when the script ended first.
    bool RunUntilScriptEnd(const std::function<void()>& body);

    // ---- Start-up facts and devices ----
    StartupFacts& MutableFacts() { return facts_; }
    void SetCountry(char thousands, char decimal, char time);
    void SetMouse(MouseInfo info) { mouse_ = info; }
    void SetKeyIntercept(bool offered) { keyInterceptOffered_ = offered; }
    void SetRtc(int year, int month, int day, int hours, int minutes, int seconds);
    void FailRtcReads(int count) { rtcFailures_ = count; }
    // The High counter's rate, ticks per second (also its nominal rate).
    void SetLoopRate(uint64_t ticksPerSecond) { loopRate_ = ticksPerSecond; }
    void SetPaused(bool paused) { SetKeyboardPaused(paused); }
    SimDos& FileSystem() { return dos_; }
    void SetBootId(std::string id) { bootId_ = std::move(id); }
    // The machine slept this long (in all) since its boot.
    void SetSleptSinceBoot(Nanos slept) { slept_ = slept; }
    SimPrinter& PrinterDevice() { return printer_; }
    const std::vector<ToneRecord>& Tones() const { return tones_; }
    const std::vector<std::pair<std::string, std::string>>& DosClockSets() const { return dosClock_; }

    // ---- Read-back ----
    Cell At(int row, int column) { return Video()[row * kColumns + column]; }
    std::string RowText(int row);                       // CP437 bytes
    std::string RowUtf8(int row);                       // UTF-8
    std::string Text(int row, int column, int length);  // UTF-8
    std::string Attrs(int row);                         // 80 hex pairs
    // 25 lines of text then 25 lines of attributes, the golden screen form.
    std::string Dump();
    uint8_t CursorRow();
    uint8_t CursorColumn();

    // ---- BasicMachine ----
    Nanos Now() override { return now_; }
    int64_t RtcWallNanos() override { return rtcBase_ + now_; }
    bool RtcReadFails() override;
    uint64_t HighCounterAt(Nanos t) override;
    bool OffersKeyIntercept() override { return keyInterceptOffered_; }
    MouseInfo MouseFacts() override { return mouse_; }

    // ---- Machine ----
    const StartupFacts& Facts() override { return facts_; }
    CountryInfo Country() override { return country_; }
    uint8_t CurrentDrive() override { return 2; }
    std::string CurrentDirectory() override { return directory_; }
    std::string DataDirectory() override { return "C:\\HX16\\"; }
    void SetDosDate(uint16_t year, uint8_t month, uint8_t day) override;
    void SetDosTime(uint8_t hours, uint8_t minutes, uint8_t seconds) override;
    DosServices& Dos() override { return dos_; }
    PrinterPort& Printer() override { return printer_; }
    Speaker& Sound() override { return *this; }
    // Virtual time passes only where the program idles, so a poll moves on
    // to the next deadline or scripted event: that is how scripted input
    // reaches a print job.
    void IdlePoll() override { Advance(); }
    // The idle contract as the real machine keeps it: a running display's
    // wait steps to the next deadline or scripted event; any other wait
    // sleeps to the next scripted event, its need's moment or the next RTC
    // second, whichever comes first, and gets the ticks due by then at once.
    // So a loop that counts ticks through a wait that did not declare them
    // sees them once a second here too. A wait that needs no frame is
    // counted.
    void IdleFor(const TickNeed& need) override;
    // The scripted rate is the counter's exact rate.
    uint64_t HighNominalRate() override { return loopRate_; }
    std::string BootId() override { return bootId_; }
    int64_t SleptSinceBoot() override { return slept_; }

    // ---- Speaker ----
    void ToneOn(uint32_t frequencyHz) override;
    void ToneOff() override;

private:
    enum class Kind { Key, PrintScreen, Mouse, StopLine, Call, Suspend, HangUp };
    struct Event {
        Nanos at = 0;
        Kind kind = Kind::Call;
        KeyStroke key{};
        uint16_t x = 0, y = 0, buttons = 0;
        Nanos length = 0;  // of a suspend
        std::function<void()> action;
    };
    SimMachine& Push(Event event);
    SimMachine& Mouse(int row, int column, uint16_t buttons);
    // Advances to the next deadline or event and delivers; false when the
    // script is used up.
    bool Step();
    // Delivers the next scripted event (the ticks due before it first).
    void DeliverNextEvent();

    Nanos now_ = 0;
    Nanos cursor_ = 0;
    uint64_t idles_ = 0, stillIdles_ = 0;
    Nanos quantum_ = Ms(10);
    std::deque<Event> events_;
    uint16_t scriptButtons_ = 0;
    StartupFacts facts_{};
    CountryInfo country_{};
    MouseInfo mouse_{true, 0, 4};
    bool keyInterceptOffered_ = false;
    int64_t rtcBase_ = 0;
    int rtcFailures_ = 0;
    bool hungUp_ = false;
    Nanos slept_ = 0;
    int hangUpSignal_ = 0;
    std::string bootId_ = "3f1c9a52-6d0e-4b7a-9e61-2c4d8f0a7b13";
    uint64_t loopRate_ = 50'000'000;
    std::string directory_ = "WORK";
    SimDos dos_{*this};
    SimPrinter printer_;
    std::vector<ToneRecord> tones_;
    bool toneOn_ = false;
    std::vector<std::pair<std::string, std::string>> dosClock_;
};

using pc::ScanCodeForChar;

}  // namespace pc::sim
