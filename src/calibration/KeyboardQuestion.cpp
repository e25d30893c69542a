/*
 * Asks in a pop-up whether the computer is a PS/2, and puts the answer to use at once as well as
 * saving it. The question runs from start to end in one call: it refuses if another pop-up or
 * state forbids it, saves the panel it will cover, asks, stores the answer, shows a warning after
 * Yes, and puts the screen back. The shared flag keyboardQuestionUp is set for that whole time, so
 * the code after the first test must always reach the end of the function.
 */
#include "calibration/KeyboardQuestion.h"

#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "screen/MainLayout.h"
#include "screen/ScopedChange.h"
#include "timebase/CalibrationFile.h"

namespace calibration {

namespace {

// The right-hand panel of the main screen, which the question draws over.
constexpr int kMainTop = 0, kMainLeft = 21, kMainBottom = 24, kMainRight = 79;
using screen::kDividerLength;
using screen::kDividerRow;
using screen::kWorkArea;
// The divider row's plain frame sides.
constexpr char kNoDividerChars[] = "\xBA \xBA";

constexpr uint8_t kQuestionRow1 = 2, kQuestionColumn1 = 8;
constexpr uint8_t kQuestionRow2 = 3, kQuestionColumn2 = 13;

// The Warning screen after Yes.
constexpr char kWarningRow[] = "   Warning!      Warning!      Warning!      Warning!";
constexpr uint8_t kWarningAttr = 0x17, kWarningMono = 0x07;
constexpr int kWarningTop = 7, kWarningLeft = 31, kWarningBottom = 19, kWarningRight = 70;
constexpr uint8_t kWarningBoxAttr = 0xE1;
constexpr const char* kWarningText[] = {
    "Since some IBM PS/2 Computers",  "hand keys to programs only",      "through the BIOS, the timers",
    "now let the BIOS read each key", "first. Start and stop times may", "not be as accurate as possible.",
};
constexpr uint8_t kWarningTextRow = 1, kWarningTextColumn = 4;
constexpr uint8_t kOkRow = 10, kOkColumn = 17;
constexpr char kOkBar[] = "   O\xFF\x1Fk  ";

}  // namespace

KeyboardQuestionEnd KeyboardQuestion(const context::ScreenContext& context,
                                     const KeyboardQuestionConditions& conditions) {
    screen::Input& input = context.input;
    screen::SharedFlags& flags = input.Flags();
    // Not over itself (F9 while it is up), nor over the other pop-ups.
    if (flags.keyboardQuestionUp || !conditions.keyInterceptAvailable || conditions.timeScreenOpen ||
        flags.printerErrorScreenUp.load() || flags.quickHelpOpen || !flags.notPrinting.load() || !flags.f7Permission) {
        // Nothing has been drawn or changed yet, so there is nothing to put back.
        return KeyboardQuestionEnd::NotOffered;
    }
    screen::Screen& screen = input.GetScreen();

    // Block other pop-ups; keep what the question draws over.
    flags.keyboardQuestionUp = true;
    // The old help topic is kept in this object until Restore at the end.
    auto topic = screen::ChangeFor(flags.helpTopic, kKeyboardQuestionHelpTopic);
    const uint8_t cursorRow = screen.CursorRow(), cursorColumn = screen.CursorColumn();
    screen.SetCursor(0, screen::kCursorOffRow, 0, nullptr);
    // The buffer size, SaveArea and RestoreArea must be given the same last argument, here false,
    // and the same panel. The window record is built on this buffer, which has to last until the
    // restore.
    std::array<pc::Cell, screen::SaveCells(kMainTop, kMainLeft, kMainBottom, kMainRight, false)> mainSave{};
    const screen::WindowRecord main =
        screen::MakeWindow(kMainTop, kMainLeft, kMainBottom, kMainRight, 0x17, 0x17, screen::kNoFrame, mainSave.data());
    screen.SaveArea(main, false);

    screen.ClearWindow(kWorkArea);
    // The cleared work area includes the divider row, which is drawn again with plain sides to
    // suit the empty panel.
    screen.DrawHorizontalRule(kNoDividerChars, kWorkArea, kDividerRow, 0, kDividerLength);
    const screen::WindowRecord dialog =
        screen::MakeWindow(screen::kDialogTop, screen::kDialogLeft, screen::kDialogBottom, screen::kDialogRight,
                           screen::kDialogAttr, screen::kDialogAttr, screen::kSingleFrame);
    screen.OpenWindow(dialog, true, 0x00);
    screen.PutString("Is this an IBM PS/2", &dialog, kQuestionRow1, kQuestionColumn1, screen::kDialogTitleAttr,
                     screen::kDialogMono);
    screen.PutString("Computer?", &dialog, kQuestionRow2, kQuestionColumn2, screen::kDialogTitleAttr,
                     screen::kDialogMono);

    const screen::YesNoAnswer answer = screen::AskYesNo(input, dialog, kWorkArea);
    // Stays Left when the answer is neither Yes nor No; the stored answer, the time base and the
    // file are then untouched.
    KeyboardQuestionEnd end = KeyboardQuestionEnd::Left;
    if (answer == screen::YesNoAnswer::Yes || answer == screen::YesNoAnswer::No) {
        const bool ps2 = answer == screen::YesNoAnswer::Yes;
        // The answer goes into the calibration first, because the next two calls work from it: one
        // derives the keyboard path from the stored value, the other saves it.
        context.calibration.SetKeyboardAnswer(ps2 ? timebase::kKeyboardPs2 : timebase::kKeyboardDirect);
        context.timeBase.SetKeyboardPath(timebase::KeyboardPathFromAnswer(context.calibration.KeyboardAnswer()));
        timebase::SaveKeyboardAnswer(context.dos, context.paths.calibration, context.calibration);
        end = KeyboardQuestionEnd::Answered;
        if (ps2) {
            screen.ClearWindow(kWorkArea);
            // The rows of warnings are the background, so they must be drawn before the box is
            // opened over them.
            for (uint8_t row = 1; row <= 21; ++row) {
                screen.PutString(kWarningRow, &kWorkArea, row, 1, kWarningAttr, kWarningMono);
            }
            const screen::WindowRecord warning =
                screen::MakeWindow(kWarningTop, kWarningLeft, kWarningBottom, kWarningRight, kWarningBoxAttr,
                                   kWarningBoxAttr, screen::kSingleFrame);
            screen.OpenWindow(warning, true, 0x00);
            for (size_t i = 0; i < std::size(kWarningText); ++i) {
                // The six lines of text take rows 1 to 6 of the box, which leaves row 10 free for
                // the OK bar; more lines must stay above it.
                screen.PutString(kWarningText[i], &warning, static_cast<uint8_t>(kWarningTextRow + i),
                                 kWarningTextColumn, screen::kWindowAttr, screen::kDialogMono);
            }
            screen::CommandBar ok;
            ok.label = kOkBar;
            ok.window = &warning;
            ok.row = kOkRow;
            ok.column = kOkColumn;
            ok.colourAttr = 0x1E;
            ok.hotScan = pc::scan::kScanO;
            // Keys typed ahead are dropped, or one of them could close the warning before it is
            // read.
            input.FlushKeyboard();
            screen::WaitOnOneBar(input, ok);
        }
    }

    // One restore takes away the question and the warning together, as both were drawn over the
    // saved panel.
    screen.RestoreArea(main, false);
    screen.SetCursor(0, cursorRow, cursorColumn, nullptr);
    topic.Restore();
    // Cleared last, so that other pop-ups stay blocked until the screen, cursor and help topic are
    // back.
    flags.keyboardQuestionUp = false;
    return end;
}

}  // namespace calibration
