// Printing the screen image file (F7), the progress box with its Quit bar,
// the per-character stop check and the page pause.
#include <cstring>

#include "pc/Keys.h"
#include "print/Printer.h"

namespace print {

namespace {

constexpr uint8_t kBoxAttr = 0xE1;    // blue on yellow
constexpr uint8_t kTitleAttr = 0xE4;  // red on yellow
constexpr uint8_t kBarAttr = 0x1E;
constexpr uint8_t kMonoBright = 0x0F;
constexpr uint8_t kShadowReleased = 0x00, kShadowPressed = 0x08;
constexpr uint8_t kMonoReleased = 0xF0, kMonoPressed = 0x0F;

constexpr const char* kQuitLabel =
    "    Q\xFF\x1F"
    "uit    ";
constexpr uint8_t kQuitRow = 8, kQuitColumn = 12, kQuitLastColumn = 23;
using pc::scan::kScanC;

constexpr size_t kPauseSaveCells =
    screen::SaveCells(Printer::kPauseTop, Printer::kPauseLeft, Printer::kPauseBottom, Printer::kPauseRight, true);

constexpr size_t kFileNameBytes = sizeof screen::SharedFlags{}.currentFileName;

void SetFileName(screen::SharedFlags& flags, const char* name) {
    std::memset(flags.currentFileName, 0, kFileNameBytes);
    std::strncpy(flags.currentFileName, name, kFileNameBytes - 1);
}

}  // namespace

// ---- The progress box ----

void Printer::OpenPrintProgress() {
    screen_.OpenWindow(progressBox_, true, 0x00);
    screen_.PutString("Printing  Of", &progressBox_, 2, 12, kTitleAttr, kMonoBright);
    screen_.PutString(flags_.currentFileName, &progressBox_, 4, 14, kTitleAttr, kMonoBright);
    screen_.PutString("In  Progress", &progressBox_, 6, 12, kTitleAttr, kMonoBright);
    progressOpen_ = true;
    quitPressed_ = false;
    sincePoll_ = kPollInterval;  // the first character polls
    DrawQuitBar(false);
}

void Printer::ClosePrintProgress() {
    if (!progressOpen_) return;
    screen_.RestoreArea(progressBox_, true);
    progressOpen_ = false;
    quitPressed_ = false;
}

void Printer::DrawQuitBar(bool pressed) {
    screen_.PutCommandBar(kQuitLabel, &progressBox_, kQuitRow, kQuitColumn, kBarAttr,
                          pressed ? kShadowPressed : kShadowReleased, pressed ? kMonoPressed : kMonoReleased);
}

screen::InputEvent Printer::PrintStopCheck(const screen::InputEvent& event) {
    if (!event.IsMouse() || !progressOpen_) return event;
    const bool onBar = event.row == progressBox_.top + kQuitRow && event.column >= progressBox_.left + kQuitColumn &&
                       event.column <= progressBox_.left + kQuitLastColumn;
    if (event.mouseKind == screen::kMouseDown) {
        if (onBar != quitPressed_) DrawQuitBar(onBar);
        quitPressed_ = onBar;
        return event;
    }
    if (event.mouseKind == screen::kMouseReleased) {
        if (quitPressed_) DrawQuitBar(false);
        quitPressed_ = false;
        if (onBar) return screen::InputEvent{pc::keys::kEsc};
    }
    return event;
}

// ---- The page pause ----

void Printer::PausePrinting() {
    std::array<pc::Cell, kPauseSaveCells> save{};
    const screen::WindowRecord box = screen::MakeWindow(kPauseTop, kPauseLeft, kPauseBottom, kPauseRight, kBoxAttr,
                                                        kBoxAttr, screen::kSingleFrame, save.data());
    screen_.OpenWindow(box, true, 0x00);
    screen_.PutString("Printing Paused.", &box, 1, 3, kTitleAttr, kMonoBright);
    std::array<screen::CommandBar, 1> bars{{
        {"  C\xFF\x1F"
         "ontinue  ",
         &box, 3, 5, kBarAttr, kScanC},
    }};
    screen::CommandBarPanel panel(input_, bars);
    panel.DrawAll();
    // The keys typed during the printing are discarded before the beep: the
    // box is on the screen while the tones sound, and a key typed then is
    // the answer to it.
    input_.FlushKeyboard();
    input_.GetServices().Beep();
    while (panel.Handle(input_.WaitInput(screen::WaitMode::Wait)) != 0) {
    }
    screen_.RestoreArea(box, true);
}

// ---- F7 ----

bool Printer::PrintImage(uint16_t& imageCount) {
    if (!PrintNewLines(4)) return false;
    for (size_t line = 0; line < static_cast<size_t>(pc::kRows); ++line) {
        const uint8_t* text = image_.data() + line * kImageLineBytes;
        for (size_t column = 0; column < static_cast<size_t>(pc::kColumns); ++column) {
            if (StopPolled(true)) return false;
            if (!PrintChar(PrintableChar(text[column]))) return false;
        }
        // The line's CR LF in the file is not sent as it is.
        if (!PrintNewLines(1)) return false;
    }
    ++imageCount;
    if ((imageCount & 1u) != 0) {
        // Two images a page.
        if (!PrintChar(kFormFeed)) return false;
        if (pausePages_) PausePrinting();
    }
    return true;
}

void Printer::PrintScreenImageFile() {
    if (!flags_.f6Permission || !flags_.f7Permission || !flags_.notPrinting || flags_.criticalErrorInProgress) return;
    flags_.f6Permission = false;
    flags_.f7Permission = false;
    flags_.notPrinting = false;
    char savedName[kFileNameBytes];
    std::memcpy(savedName, flags_.currentFileName, kFileNameBytes);
    SetFileName(flags_, kPrnFileName);
    OpenPrintProgress();

    uint16_t handle = 0;
    if (dos_.OpenFile(prnPath_.c_str(), pc::kAccessReadDenyWrite, handle) == dosio::CallOutcome::Ok) {
        uint16_t imageCount = 1;
        for (;;) {
            uint16_t bytesRead = 0;
            if (dos_.ReadFile(handle, image_.data(), static_cast<uint16_t>(kImageBytes), bytesRead) !=
                dosio::CallOutcome::Ok) {
                dos_.CloseFile(handle);
                AbandonJob();
                break;
            }
            if (bytesRead != kImageBytes) {
                // The end of the file: all of it has been printed.
                dos_.CloseFile(handle);
                // An odd number of images leaves the last page in the printer.
                if ((imageCount & 1u) == 0) PrintChar(kFormFeed);
                // A spooling printer has the images only once it has taken
                // the job; the file goes then, and stays when it is not taken.
                if (FinishJob()) dos_.DeleteFile(prnPath_.c_str());
                break;
            }
            if (!PrintImage(imageCount)) {
                // Stopped or cancelled: the file stays for another try.
                dos_.CloseFile(handle);
                AbandonJob();
                break;
            }
        }
    }

    std::memcpy(flags_.currentFileName, savedName, kFileNameBytes);
    flags_.f6Permission = true;
    flags_.f7Permission = true;
    flags_.notPrinting = true;
    ClosePrintProgress();
}

}  // namespace print
