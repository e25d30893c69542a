/*
 * Plays a scripted timeline against virtual time. Scripting calls queue events stamped with
 * cursor_, while now_ advances separately when the program idles. Step and IdleFor compare the
 * front event with the next periodic deadline or wake-up moment, move now_ forward, deliver the
 * ticks due, and pass events to DeliverNextEvent. Exceptions carry the end of the script and a
 * hang-up out through the idling program. The RTC is an offset added to now_, so both clocks run
 * together except across a suspend or a new setting.
 */
#include "pc/sim/SimMachine.h"

#include <cstdio>

#include "pc/Cp437.h"

namespace pc::sim {

uint8_t SimPrinter::Current() {
    // Status and Send draw on the same zero-based count, so a status script must allow for both: a
    // Status followed by a Send uses calls 0 and 1.
    const uint64_t call = calls_++;
    return script_ ? script_(call) : status_;
}

uint8_t SimPrinter::Status() { return Current(); }

uint8_t SimPrinter::Send(uint8_t ch) {
    const uint8_t status = Current();
    // The byte is taken only by a printer that is selected, not busy, has
    // paper and reports no error or time-out.
    const bool ready = (status & (kPrinterSelected | kPrinterNotBusy)) == (kPrinterSelected | kPrinterNotBusy) &&
                       (status & (kPrinterOutOfPaper | kPrinterIoError | kPrinterTimeout)) == 0;
    if (ready) {
        bytes_.push_back(static_cast<char>(ch));
        return status;
    }
    // As the BIOS does, a byte the printer did not take reports a time-out.
    return static_cast<uint8_t>(status | kPrinterTimeout);
}

SimMachine::SimMachine() {
    country_.fill(0);
    SetCountry(',', '.', ':');
    SetRtc(1995, 7, 4, 12, 0, 0);
}

void SimMachine::SetCountry(char thousands, char decimal, char time) {
    // These are the separators' offsets in the DOS country block. Each is a two-byte
    // zero-terminated string, so the byte after it has to stay zero, as the constructor's fill
    // leaves it.
    country_[7] = static_cast<uint8_t>(thousands);
    country_[9] = static_cast<uint8_t>(decimal);
    country_[13] = static_cast<uint8_t>(time);
}

void SimMachine::SetRtc(int year, int month, int day, int hours, int minutes, int seconds) {
    const int64_t wall = (DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86'400LL +
                          hours * 3600LL + minutes * 60LL + seconds) *
                         kNanosPerSecond;
    // Subtracting now_ makes the given time hold at this very instant, even in mid-run, since the
    // RTC is read as rtcBase_ + now_.
    rtcBase_ = wall - now_;
}

bool SimMachine::RtcReadFails() {
    // Counts down by one for each failed read: after FailRtcReads(2) two reads fail and the third
    // succeeds.
    if (rtcFailures_ > 0) {
        --rtcFailures_;
        return true;
    }
    return false;
}

SimMachine& SimMachine::Push(Event event) {
    // The cursor overwrites any time in the event. Step looks only at the front of the queue, so
    // the cursor must not run backwards between pushes.
    event.at = cursor_;
    events_.push_back(std::move(event));
    return *this;
}

SimMachine& SimMachine::Wait(Nanos duration) {
    cursor_ += duration;
    return *this;
}

SimMachine& SimMachine::Key(uint16_t keyWord) {
    uint8_t scan = static_cast<uint8_t>(keyWord >> 8);
    // A zero high byte means the caller gave only a character, so the scan code is looked up from
    // it; 0x1C0D keeps its own 0x1C.
    if (scan == 0) scan = ScanCodeForChar(static_cast<uint8_t>(keyWord));
    return Key(keyWord, scan);
}

SimMachine& SimMachine::Key(uint16_t keyWord, uint8_t scan) {
    Event e;
    e.kind = Kind::Key;
    e.key = KeyStroke{scan, keyWord};
    return Push(std::move(e));
}

SimMachine& SimMachine::Type(std::string_view text, Nanos gap) {
    for (char c : text) {
        const auto ch = static_cast<uint8_t>(c);
        const uint8_t scan = ScanCodeForChar(ch);
        // The scan code goes in the high byte: scan 0x1E with 'a' (0x61) makes 0x1E61.
        Key(static_cast<uint16_t>((scan << 8) | ch), scan);
        Wait(gap);
    }
    return *this;
}

SimMachine& SimMachine::PrintScreenKey() {
    Event e;
    e.kind = Kind::PrintScreen;
    return Push(std::move(e));
}

SimMachine& SimMachine::Mouse(int row, int column, uint16_t buttons) {
    Event e;
    e.kind = Kind::Mouse;
    // Positions are queued in mouse units of eight per cell, so column 10 becomes x = 80.
    e.x = static_cast<uint16_t>(column * 8);
    e.y = static_cast<uint16_t>(row * 8);
    e.buttons = buttons;
    // Tracks the buttons as scripted, not as delivered, so a MouseMove queued after a MousePress
    // carries the held button and makes a drag.
    scriptButtons_ = buttons;
    return Push(std::move(e));
}

SimMachine& SimMachine::MouseMove(int row, int column) { return Mouse(row, column, scriptButtons_); }
SimMachine& SimMachine::MousePress(int row, int column) {
    return Mouse(row, column, static_cast<uint16_t>(scriptButtons_ | 1u));
}
SimMachine& SimMachine::MouseRelease(int row, int column) {
    return Mouse(row, column, static_cast<uint16_t>(scriptButtons_ & ~1u));
}
SimMachine& SimMachine::Click(int row, int column) {
    MousePress(row, column);
    Wait(Ms(50));
    return MouseRelease(row, column);
}
SimMachine& SimMachine::RightClick(int row, int column) {
    Mouse(row, column, static_cast<uint16_t>(scriptButtons_ | 2u));
    Wait(Ms(50));
    return Mouse(row, column, static_cast<uint16_t>(scriptButtons_ & ~2u));
}

SimMachine& SimMachine::StopLineSignal() {
    Event e;
    e.kind = Kind::StopLine;
    return Push(std::move(e));
}

SimMachine& SimMachine::Call(std::function<void()> action) {
    Event e;
    e.kind = Kind::Call;
    e.action = std::move(action);
    return Push(std::move(e));
}

SimMachine& SimMachine::Suspend(Nanos length) {
    Event e;
    e.kind = Kind::Suspend;
    e.length = length;
    return Push(std::move(e));
}

SimMachine& SimMachine::HangUp(int signal) {
    Event e;
    e.kind = Kind::HangUp;
    // The signal number travels in x, which has no other use in this kind of event.
    e.x = static_cast<uint16_t>(signal);
    return Push(std::move(e));
}

void SimMachine::StartAfter(const SimMachine& previous, Nanos gap) {
    dos_.CopyFilesFrom(previous.dos_);
    bootId_ = previous.bootId_;
    slept_ = previous.slept_;
    rtcBase_ = previous.rtcBase_;
    loopRate_ = previous.loopRate_;
    now_ = previous.now_ + gap;
    // Without this, new events would be stamped from 0, before the clock this run starts at, and
    // would all come due at once.
    cursor_ = now_;
    StartTimerTickAfter(now_);
}

bool SimMachine::Step() {
    if (hungUp_) throw TerminalClosed{hangUpSignal_};
    if (events_.empty()) return false;
    const Nanos eventAt = events_.front().at;
    const Nanos deadline = NextDeadline();
    if (deadline < eventAt || (deadline == eventAt && deadline != INT64_MAX)) {
        // Batch the ticks of a short window, but never past a scripted event.
        const Nanos until = std::min(deadline + quantum_, eventAt - 1);
        // Example: with a deadline at 100 ms, a 10 ms quantum and an event at 105 ms, the clock
        // stops 1 ns short of 105 ms. On a tie, until falls below the deadline and the outer max
        // restores it.
        now_ = std::max(now_, std::max(deadline, until));
        DeliverUntil(now_);
        // On a tie the ticks have now been delivered, and the event follows in the same step.
        if (deadline != eventAt) return true;
    }
    // An event whose time has already passed is delivered late, at now_; the clock never steps
    // back for it.
    now_ = std::max(now_, eventAt);
    DeliverNextEvent();
    return true;
}

void SimMachine::DeliverNextEvent() {
    // Taken off the queue before dispatch, so an action that pushes events or idles does not meet
    // its own event again.
    Event e = std::move(events_.front());
    events_.pop_front();
    switch (e.kind) {
    case Kind::Key: DeliverKey(e.key, now_); break;
    case Kind::PrintScreen: DeliverPrintScreen(now_); break;
    case Kind::Mouse: DeliverMouse(e.x, e.y, e.buttons, now_); break;
    case Kind::StopLine: DeliverStopLine(now_); break;
    case Kind::Call:
        DeliverUntil(now_);
        if (e.action) e.action();
        break;
    case Kind::Suspend:
        DeliverUntil(now_);
        // Only the offset moves: after an hour's suspend now_ is unchanged, while the RTC reads an
        // hour later.
        rtcBase_ += e.length;
        NoteSuspend(e.length);
        DeliverUntil(now_);
        break;
    case Kind::HangUp:
        DeliverUntil(now_);
        hungUp_ = true;
        hangUpSignal_ = e.x;
        // The flag is set before the throw, so that a program which catches it and idles again
        // gets the same exception from Step or IdleFor.
        throw TerminalClosed{hangUpSignal_};
    }
}

void SimMachine::IdleFor(const TickNeed& need) {
    ++idles_;
    if (need.display) {
        Advance();
        return;
    }
    ++stillIdles_;
    if (hungUp_) throw TerminalClosed{hangUpSignal_};
    if (need.dueAt != INT64_MAX && need.dueAt <= now_) {
        // Served already: the ticks up to now are delivered, nothing waits.
        DeliverUntil(now_);
        return;
    }
    // A need due in the future does not keep the wait alive: once the queue is empty, the script
    // has ended.
    if (events_.empty()) throw SimScriptEnd{};
    const Nanos wake = std::min(need.dueAt, now_ + UntilNextRtcSecond());
    const Nanos eventAt = events_.front().at;
    // The comparison is strict, so an event at the wake-up moment is delivered now. With no due
    // time, the next RTC second 0.4 s away and an event 2 s away, the wait ends after 0.4 s.
    if (wake < eventAt) {
        now_ = std::max(now_, wake);
        DeliverUntil(now_);
        return;
    }
    now_ = std::max(now_, eventAt);
    DeliverNextEvent();
}

// Only the script's end is caught; TerminalClosed and other exceptions reach the caller.
bool SimMachine::RunUntilScriptEnd(const std::function<void()>& body) {
    try {
        body();
    } catch (const SimScriptEnd&) {
        return false;
    }
    return true;
}

// The product needs 128 bits: at 50,000,000 ticks per second it would overflow 64 bits after about
// 369 seconds. One millisecond gives 50,000 ticks.
uint64_t SimMachine::HighCounterAt(Nanos t) {
    // Virtual time starts at 0 and only grows.
    const auto ticks = static_cast<unsigned __int128>(t) * loopRate_ / kNanosPerSecond;
    return static_cast<uint64_t>(ticks);
}

void SimMachine::SetDosDate(uint16_t year, uint8_t month, uint8_t day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
    // The setting is only recorded for the test to read; the simulated RTC keeps its time.
    dosClock_.emplace_back("date", text);
}

void SimMachine::SetDosTime(uint8_t hours, uint8_t minutes, uint8_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds);
    dosClock_.emplace_back("time", text);
}

void SimMachine::ToneOn(uint32_t frequencyHz) {
    // Closes the sounding tone first, so its length is recorded before a new entry becomes the
    // last one.
    if (toneOn_) ToneOff();
    tones_.push_back(ToneRecord{frequencyHz, now_, 0});
    toneOn_ = true;
}

void SimMachine::ToneOff() {
    if (!toneOn_) return;
    tones_.back().length = now_ - tones_.back().start;
    toneOn_ = false;
}

std::string SimMachine::RowText(int row) {
    std::string text;
    for (int c = 0; c < kColumns; ++c) text.push_back(static_cast<char>(At(row, c).ch));
    return text;
}

std::string SimMachine::RowUtf8(int row) { return Cp437ToUtf8(RowText(row)); }

// Cells are counted linearly, so a length past the right edge runs on into the next row: with 80
// columns, row 2, column 78, length 4 ends with the first two cells of row 3.
std::string SimMachine::Text(int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        const int cell = row * kColumns + column + i;
        text.push_back(static_cast<char>(Video()[cell].ch));
    }
    return Cp437ToUtf8(text);
}

std::string SimMachine::Attrs(int row) {
    std::string text;
    char hex[3];
    for (int c = 0; c < kColumns; ++c) {
        // Always two digits, so the attribute of column c starts at offset 2 * c in the result.
        std::snprintf(hex, sizeof hex, "%02X", At(row, c).attr);
        text += hex;
    }
    return text;
}

std::string SimMachine::Dump() {
    std::string out;
    for (int r = 0; r < kRows; ++r) out += RowUtf8(r) + "\n";
    for (int r = 0; r < kRows; ++r) out += Attrs(r) + "\n";
    return out;
}

uint8_t SimMachine::CursorRow() {
    uint8_t row = 0, column = 0;
    GetCursorPosition(row, column);
    return row;
}

uint8_t SimMachine::CursorColumn() {
    uint8_t row = 0, column = 0;
    GetCursorPosition(row, column);
    return column;
}

}  // namespace pc::sim
