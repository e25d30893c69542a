// Printer output, the Printer Error Reporting System and the deferred Print
// Screen.
#include "print/Printer.h"

#include "pc/Keys.h"
#include "screen/ScopedChange.h"

namespace print {

namespace {

constexpr uint8_t kPersFrameAttr = 0x4F;  // white on red
constexpr uint8_t kPersTextAttr = 0x4E;   // yellow on red
constexpr uint8_t kPersBarAttr = 0xF4;    // Hot Key red on white, the rest blue
constexpr uint8_t kMonoBright = 0x0F;
constexpr uint8_t kMonoText = 0x07;
constexpr uint8_t kPersBarRow = 8;
using pc::scan::kScanR;
using pc::scan::kScanC;
using pc::scan::kScanH;
using pc::scan::kScanQ;

// The bounds are the ones ShowPers gives to MakeWindow, so the buffer follows the box when its
// geometry changes.
constexpr size_t kPersSaveCells =
    screen::SaveCells(Printer::kPersTop, Printer::kPersLeft, Printer::kPersBottom, Printer::kPersRight, true);

// Puts a saved flag back when the scope ends.
template <class Flag, class Value>
class Restore {
public:
    // The old value is copied by the initialisers before the body overwrites the flag; assigning
    // first would save the new value.
    Restore(Flag& flag, Value value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~Restore() { flag_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    // A reference, so the flag must outlive the scope object.
    Flag& flag_;
    Value saved_;
};

}  // namespace

// Codes from 20h up pass unchanged. A 0Dh or 0Ch on the screen becomes a blank, so it cannot
// return the carriage or eject the page in the middle of a row.
uint8_t PrintableChar(uint8_t screenCode) {
    if (screenCode >= 0x20) return screenCode;
    switch (screenCode) {
    case 0x10:
    case 0x1A: return '>';
    case 0x11:
    case 0x1B: return '<';
    case 0x18:
    case 0x1E: return 'U';
    case 0x19:
    case 0x1F: return 'D';
    default: return ' ';
    }
}

// Looser than ConditionOf: a status with only the not-busy bit set is ready here, while
// ConditionOf calls it NotSelected. A status that gives None there is ready here too.
bool PrinterReady(uint8_t status) {
    if ((status & (pc::kPrinterTimeout | pc::kPrinterIoError | pc::kPrinterOutOfPaper)) != 0) return false;
    return (status & (pc::kPrinterSelected | pc::kPrinterAcknowledge | pc::kPrinterNotBusy)) != 0;
}

// The order of the tests decides what the user reads: a printer that is both not selected and out
// of paper is reported as NOT SELECTED. A status of zero also ends there.
PrinterCondition ConditionOf(uint8_t status) {
    if ((status & pc::kPrinterTimeout) != 0) return PrinterCondition::Timeout;
    if ((status & pc::kPrinterIoError) != 0) return PrinterCondition::IoError;
    if ((status & pc::kPrinterSelected) == 0) return PrinterCondition::NotSelected;
    if ((status & pc::kPrinterOutOfPaper) != 0) return PrinterCondition::OutOfPaper;
    if ((status & pc::kPrinterNotBusy) == 0) return PrinterCondition::Busy;
    return PrinterCondition::None;
}

const char* ConditionMessage(PrinterCondition condition) {
    switch (condition) {
    case PrinterCondition::Timeout: return "TIMEOUT";
    case PrinterCondition::IoError: return "I/O ERROR";
    case PrinterCondition::NotSelected: return "NOT SELECTED";
    case PrinterCondition::OutOfPaper: return "OUT OF PAPER";
    case PrinterCondition::Busy: return "BUSY";
    case PrinterCondition::None: break;
    }
    return "";
}

// Each column is set by hand for the length of its text in ConditionMessage, so a changed message
// needs its column changed too.
uint8_t ConditionColumn(PrinterCondition condition) {
    switch (condition) {
    case PrinterCondition::Timeout: return 15;
    case PrinterCondition::IoError: return 13;
    case PrinterCondition::NotSelected: return 14;
    case PrinterCondition::OutOfPaper: return 14;
    case PrinterCondition::Busy: return 17;
    case PrinterCondition::None: break;
    }
    return 0;
}

// The screen and the flags come from the same input object, so the box, the keys and the shared
// state belong together. progressSave_ is declared before progressBox_ in the class and must stay
// so, because its address is taken here.
Printer::Printer(pc::Machine& machine, screen::Input& input, dosio::DosIo& dos)
    : machine_(machine),
      input_(input),
      screen_(input.GetScreen()),
      flags_(input.Flags()),
      dos_(dos),
      progressBox_(screen::MakeWindow(kProgressTop, kProgressLeft, kProgressBottom, kProgressRight, 0xE1, 0xE1,
                                      screen::kSingleFrame, progressSave_.data())) {}

void Printer::Configure(const std::string& prnPath, bool pausePages) {
    prnPath_ = prnPath;
    pausePages_ = pausePages;
}

// ---- Printer output ----

bool Printer::PrintChar(uint8_t ch) {
    pc::PrinterPort& port = machine_.Printer();
    uint8_t status = port.Status();
    for (;;) {
        if (PrinterReady(status)) {
            const uint8_t sent = port.Send(ch);
            // A time-out or an I/O error on the send means the printer did
            // not take the byte: it goes out again once the printer is ready.
            if ((sent & (pc::kPrinterTimeout | pc::kPrinterIoError)) == 0) return true;
            // The box names the printer's condition now, or the send's
            // failure when the printer reads ready again.
            status = port.Status();
            // Without this a failed send followed by a ready status would open the box with an
            // empty message.
            if (ConditionOf(status) == PrinterCondition::None) status = sent;
        }
        // The printer error loop: the box for the current condition, then
        // after each Retry test again until the printer is ready.
        PersChoice choice = ShowPers(ConditionOf(status));
        // Leaving this loop takes a status without any condition, which also passes PrinterReady,
        // so the outer loop goes straight to the send with the status just read.
        for (;;) {
            // The character has not been taken, and the job is still open at the port: the caller
            // has to abandon it.
            if (choice == PersChoice::Cancel) return false;
            status = port.Status();
            const PrinterCondition condition = ConditionOf(status);
            if (condition == PrinterCondition::None) break;
            choice = ShowPers(condition);
        }
    }
}

// One CR serves all the line feeds: a count of 4 sends five bytes, and a count of 0 only returns
// the carriage.
bool Printer::PrintNewLines(int count) {
    if (!PrintChar(kCarriageReturn)) return false;
    for (int i = 0; i < count; ++i) {
        if (!PrintChar(kLineFeed)) return false;
    }
    return true;
}

// The text must not be null. False also comes back when the user cancels in the PERS, so the
// caller cannot tell a stop from a cancel. Enter does not stop the text here.
bool Printer::PrintString(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (StopPolled(false)) return false;
        if (!PrintChar(static_cast<uint8_t>(*p))) return false;
    }
    return true;
}

bool Printer::StopPolled(bool enterStops) {
    // The increment comes first so that every call counts. After a reset 255 calls can return
    // early and the 256th takes the pass; the counter starts at the interval, so the very first
    // call polls.
    if (++sincePoll_ < kPollInterval && !machine_.KeyWaiting() &&
        !(screen_.MousePresent() && (machine_.ButtonState().buttons & 1u) != 0)) {
        return false;
    }
    sincePoll_ = 0;
    // The Quit bar's release has to be turned into Esc before the tests below, which drop mouse
    // events.
    const screen::InputEvent event = PrintStopCheck(input_.WaitInput(screen::WaitMode::NoWait));
    if (event.IsMouse() || event.key == 0) return false;
    if (event.Scan() == pc::keys::ScanOf(pc::keys::kEsc)) return true;
    if (enterStops && (event.key == pc::keys::kEnter || event.key == pc::keys::kKeypadEnter)) return true;
    return screen::Input::HotKey(event, kScanQ);
}

// The box is shown at most once. Retry only reports the user's choice, not that the printer is
// ready now, so a caller has to ask again.
PersChoice Printer::CheckPrinterStatus() {
    const PrinterCondition condition = ConditionOf(machine_.Printer().Status());
    if (condition == PrinterCondition::None) return PersChoice::Ready;
    return ShowPers(condition);
}

bool Printer::FinishJob() {
    pc::PrinterPort& port = machine_.Printer();
    for (;;) {
        const uint8_t status = port.FinishJob();
        if (PrinterReady(status)) return true;
        PrinterCondition condition = ConditionOf(status);
        if (condition == PrinterCondition::None) condition = PrinterCondition::IoError;
        // Cancel drops the job here, so a caller that gets false has nothing left to abandon.
        if (ShowPers(condition) == PersChoice::Cancel) {
            port.AbandonJob();
            return false;
        }
    }
}

void Printer::AbandonJob() { machine_.Printer().AbandonJob(); }

// ---- The Printer Error Reporting System ----

PersChoice Printer::ShowPers(PrinterCondition condition) {
    // The box also blocks the Print Screen hook and the gauges' updates.
    const bool wasUp = flags_.printerErrorScreenUp;
    // The earlier value goes back at the end instead of a plain false, so a box opened while the
    // flag is set leaves it set.
    flags_.printerErrorScreenUp = true;

    // On this frame, so that the box restores its own area wherever it is
    // opened from.
    std::array<pc::Cell, kPersSaveCells> save{};
    const screen::WindowRecord box = screen::MakeWindow(kPersTop, kPersLeft, kPersBottom, kPersRight, kPersFrameAttr,
                                                        kPersTextAttr, screen::kSingleFrame, save.data());
    screen_.OpenWindow(box, true, 0x00);
    screen_.PutString("Printer Error Reporting System", &box, 1, 5, kPersFrameAttr, kMonoBright);
    screen_.PutString("Printer [LPT1] Status", &box, 3, 9, kPersFrameAttr, kMonoBright);
    screen_.PutString(ConditionMessage(condition), &box, 5, ConditionColumn(condition), screen::kWindowAttr, kMonoText);

    // The order gives the numbers tested below: 0 Retry, 1 Cancel, 2 Help. Each text is split
    // after \xF1 because the next letter, e or a, is a hex digit and would be read as part of the
    // escape.
    std::array<screen::CommandBar, 3> bars{{
        {"  R\xFF\xF1"
         "etry   ",
         &box, kPersBarRow, 3, kPersBarAttr, kScanR},
        {"  C\xFF\xF1"
         "ancel  ",
         &box, kPersBarRow, 15, kPersBarAttr, kScanC},
        {"   H\xFF\xF1"
         "elp   ",
         &box, kPersBarRow, 27, kPersBarAttr, kScanH},
    }};
    screen::CommandBarPanel panel(input_, bars);
    panel.DrawAll();

    // Set while the box is up, so that Help opened from it finds the printer error topic.
    auto topic = screen::ChangeFor(flags_.helpTopic, kPrinterErrorHelpTopic);
    uint8_t cursorRow = 0, cursorColumn = 0;
    // Read before the cursor is hidden, since this position is put back on closing.
    machine_.GetCursorPosition(cursorRow, cursorColumn);
    screen_.SetCursor(0, screen::kCursorOffRow, 0, nullptr);
    // Keys typed before the box appeared must not answer it.
    input_.FlushKeyboard();

    PersChoice choice = PersChoice::Retry;
    for (;;) {
        const int fired = panel.Handle(input_.WaitInput(screen::WaitMode::Wait));
        if (fired == 0) {
            choice = PersChoice::Retry;
            break;
        }
        if (fired == 1) {
            choice = PersChoice::Cancel;
            break;
        }
        // Help leaves the box open and the wait goes on; only Retry and Cancel end the loop.
        if (fired == 2) input_.GetServices().QuickHelp();
    }

    screen_.RestoreArea(box, true);
    // Put back before the gauges are redrawn, because the flag holds their updates off. The area
    // is restored first, as it brings back the gauges as they stood when the box opened.
    flags_.printerErrorScreenUp = wasUp;
    if (flags_.gaugesActive && !flags_.quickHelpOpen && redrawGauges_) redrawGauges_();
    screen_.SetCursor(0, cursorRow, cursorColumn, nullptr);
    topic.Restore();
    return choice;
}

// ---- Print Screen ----

void Printer::PrintScreenJob() {
    // A request that meets a running print job stays set and is served by a later call.
    if (!flags_.printScreenRequested.load() || !flags_.notPrinting) return;
    if (biosPrintScreenStatus_ == 1) return;
    biosPrintScreenStatus_ = 1;
    flags_.printScreenRequested.store(false);
    {
        // These two put the permissions back when the block ends, after the flags at its foot are
        // reset.
        Restore f6(flags_.f6Permission, false);
        Restore f7(flags_.f7Permission, false);
        flags_.notPrinting = false;

        // The screen as it is now; a PERS box opened during the job is not
        // part of the copy.
        const pc::Cell* video = machine_.Video();
        for (int i = 0; i < pc::kCells; ++i) screenCopy_[static_cast<size_t>(i)] = video[i].ch;

        const bool printed = [&] {
            if (!PrintNewLines(4)) return false;
            for (int row = 0; row < pc::kRows; ++row) {
                for (int column = 0; column < pc::kColumns; ++column) {
                    const uint8_t ch = screenCopy_[static_cast<size_t>(row * pc::kColumns + column)];
                    // PrintChar is called without the stop poll, so only Cancel in the PERS ends a
                    // Print Screen early.
                    if (!PrintChar(PrintableChar(ch))) return false;
                }
                if (!PrintNewLines(1)) return false;
            }
            return PrintNewLines(4);
        }();
        if (printed) {
            // The result is not needed: on Cancel FinishJob has already abandoned the job.
            FinishJob();
        } else {
            AbandonJob();
        }

        biosPrintScreenStatus_ = 0;
        // A request made while the copy was printing is dropped instead of starting a second copy.
        flags_.printScreenRequested.store(false);
        flags_.notPrinting = true;
    }
}

}  // namespace print
