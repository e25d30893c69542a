// The Critical Error Reporting System box and the INT 24h handler.
#include "dosio/CriticalError.h"

#include <array>

#include "dosio/ErrorTables.h"
#include "pc/Keys.h"

namespace dosio {

namespace {

constexpr uint8_t kBoxAttr = 0xE1;
constexpr uint8_t kTitleAttr = 0xE4;
constexpr uint8_t kMonoBright = 0x0F;
constexpr uint8_t kMonoLabel = 0x07;
constexpr uint8_t kBarAttr = 0x1E;
constexpr uint8_t kLabelColumn = 3, kValueColumn = 23;
// Label i stands on row 3 + i, so the five labels fill rows 3 to 7 and stay clear of the bars on
// row 10.
constexpr uint8_t kFirstLabelRow = 3;
constexpr uint8_t kBarRow = 10;
using pc::scan::kScanR;
using pc::scan::kScanC;
using pc::scan::kScanA;
using pc::scan::kScanH;

// Draw writes the values in this order, one row each, so a label that moves must take its value
// with it.
constexpr std::array<const char*, 5> kLabels{
    "Disk Drive:", "Disk Operation:", "Disk Area Affected:", "Error Code:", "Error Message:",
};
// Indexed by a two-bit field, so the four entries cover every value it can have.
constexpr std::array<const char*, 4> kAreas{"DOS", "FAT", "Directory", "Data"};

constexpr uint8_t kOtherDevice = 0x80;
constexpr uint8_t kWriteOperation = 0x01;

constexpr size_t kSaveCells = screen::SaveCells(CriticalErrorHandler::kTop, CriticalErrorHandler::kLeft,
                                                CriticalErrorHandler::kBottom, CriticalErrorHandler::kRight, true);

// The bars in their table order: Retry, Cancel, Abort (the choices 0..2), Help.
constexpr int kHelpBar = 3;

}  // namespace

CriticalErrorHandler::CriticalErrorHandler(screen::Input& input, uint16_t& choice) : input_(input), choice_(choice) {}

// Entry gets this object's address back as its context, so the object must stay where it is for as
// long as the handler is installed.
void CriticalErrorHandler::Install() {
    input_.Machine().SetCriticalErrorHandler(pc::CriticalErrorHandler{&CriticalErrorHandler::Entry, this});
}

pc::CriticalAction CriticalErrorHandler::Entry(void* context, const pc::CriticalErrorInfo& info) {
    return static_cast<CriticalErrorHandler*>(context)->Handle(info);
}

void CriticalErrorHandler::Draw(const screen::WindowRecord& box, const pc::CriticalErrorInfo& info) {
    screen::Screen& s = input_.GetScreen();
    s.PutString("Critical Error Reporting System", &box, 1, 14, kTitleAttr, kMonoBright);
    for (size_t i = 0; i < kLabels.size(); ++i) {
        s.PutString(kLabels[i], &box, static_cast<uint8_t>(kFirstLabelRow + i), kLabelColumn, screen::kWindowAttr,
                    kMonoLabel);
    }

    // Both branches below move row from 3 to 6, so the error code and message land beside their
    // labels either way.
    uint8_t row = kFirstLabelRow;
    if ((info.errorInfo & kOtherDevice) != 0) {
        for (int i = 0; i < 3; ++i) s.PutString("N/A", &box, row++, kValueColumn, screen::kWindowAttr, kMonoBright);
    } else {
        const char drive[] = {static_cast<char>('A' + info.drive), ':', '\0'};
        s.PutString(drive, &box, row++, kValueColumn, screen::kWindowAttr, kMonoBright);
        s.PutString((info.errorInfo & kWriteOperation) != 0 ? "Write" : "Read", &box, row++, kValueColumn,
                    screen::kWindowAttr, kMonoBright);
        // Bits 1 and 2 give the area: for errorInfo 0x05, bit 0 is set, which shows Write, and
        // (0x05 >> 1) & 3 is 2, which shows Directory.
        s.PutString(kAreas[(info.errorInfo >> 1) & 0x03], &box, row++, kValueColumn, screen::kWindowAttr, kMonoBright);
    }
    constexpr char kDigits[] = "0123456789ABCDEF";
    // Just the low four bits make the digit, so code 0x0C shows as 0CH; the message lookup gets
    // the whole code.
    const char code[] = {'0', kDigits[info.errorCode & 0x0F], 'H', '\0'};
    s.PutString(code, &box, row++, kValueColumn, screen::kWindowAttr, kMonoBright);
    s.PutString(CriticalErrorMessage(info.errorCode), &box, row, kValueColumn, screen::kWindowAttr, kMonoBright);
}

uint16_t CriticalErrorHandler::Wait(const screen::WindowRecord& box) {
    // Bar order is the choice order, as Wait returns the bar's index. The texts are split after
    // \x1F because a hex escape takes in every hex digit that follows, and the e of "etry" would
    // become part of it.
    std::array<screen::CommandBar, 4> bars{{
        {"  R\xFF\x1F"
         "etry   ",
         &box, kBarRow, 4, kBarAttr, kScanR},
        {"  C\xFF\x1F"
         "ancel  ",
         &box, kBarRow, 18, kBarAttr, kScanC},
        {"  A\xFF\x1F"
         "bort   ",
         &box, kBarRow, 32, kBarAttr, kScanA},
        {"   H\xFF\x1F"
         "elp   ",
         &box, kBarRow, 46, kBarAttr, kScanH},
    }};
    screen::CommandBarPanel panel(input_, bars);
    panel.DrawAll();
    // Keys typed before the box came up are thrown away, so a stray letter cannot pick Abort.
    input_.FlushKeyboard();
    for (;;) {
        // Only the letter Hot Keys count; Esc and Enter do nothing.
        const int fired = panel.Handle(input_.WaitInput(screen::WaitMode::Wait));
        if (fired == kHelpBar) {
            input_.GetServices().QuickHelp();
        } else if (fired >= 0) {
            return static_cast<uint16_t>(fired);
        }
    }
}

pc::CriticalAction CriticalErrorHandler::Handle(const pc::CriticalErrorInfo& info) {
    // Nothing that needs DOS may run while DOS is inside a call.
    const screen::ErrorScreenFlags hold(input_.Flags(), {.f6Permission = false,
                                                         .f7Permission = false,
                                                         .errorScreenOpen = true,
                                                         .criticalErrorInProgress = true,
                                                         .helpTopic = kCriticalErrorHelpTopic});

    std::array<pc::Cell, kSaveCells> save{};
    const screen::WindowRecord box =
        screen::MakeWindow(kTop, kLeft, kBottom, kRight, kBoxAttr, kBoxAttr, screen::kSingleFrame, save.data());
    screen::Screen& s = input_.GetScreen();
    s.OpenWindow(box, true, 0x00);
    Draw(box, info);
    const uint16_t choice = Wait(box);
    s.RestoreArea(box, true);

    // Retry is written too: if one DOS call meets two errors, answered Cancel and then Retry, the
    // 0 replaces the 1 and Finish sees the last choice.
    choice_ = choice;
    // Cancel and Abort both fail the call, since the program may not end while DOS is inside it;
    // Finish and Checked tell them apart once the call has come back.
    return choice == 0 ? pc::CriticalAction::Retry : pc::CriticalAction::Fail;
}

}  // namespace dosio
