// The Extended Error Reporting System box.
#include "dosio/ErrorScreen.h"

#include <array>

#include "dosio/ErrorTables.h"
#include "pc/Keys.h"

namespace dosio {

namespace {

constexpr uint8_t kBoxAttr = 0xE1;    // blue on yellow
constexpr uint8_t kTitleAttr = 0xE4;  // red on yellow
constexpr uint8_t kMonoBright = 0x0F;
constexpr uint8_t kMonoLabel = 0x07;
constexpr uint8_t kBarAttr = 0x1E;
constexpr uint8_t kLabelColumn = 3, kValueColumn = 23;
// The six labels fill rows 3 to 8, above the bars on row 11.
constexpr uint8_t kFirstLabelRow = 3;
constexpr uint8_t kBarRow = 11;
using pc::scan::kScanO;
using pc::scan::kScanH;

constexpr std::array<const char*, 6> kLabels{
    "DOS/BIOS Function:", "File Name:", "Error Locus:", "Error Class:", "Error Message:", "Recommended Action:",
};

constexpr size_t kSaveCells = screen::SaveCells(ExtendedErrorScreen::kTop, ExtendedErrorScreen::kLeft,
                                                ExtendedErrorScreen::kBottom, ExtendedErrorScreen::kRight, true);

// "3DH": two hexadecimal digits and H.
std::array<char, 4> HexByte(uint8_t value) {
    // 0x3D gives 3 from the high four bits and D from the low ones. The text is returned by value,
    // and Draw passes data() of the temporary, which lives until that PutString call has finished.
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F], 'H', '\0'};
}

bool IsEnter(uint16_t key) { return key == pc::keys::kEnter || key == pc::keys::kKeypadEnter; }

}  // namespace

ExtendedErrorScreen::ExtendedErrorScreen(screen::Input& input) : input_(input) {}

void ExtendedErrorScreen::Draw(const screen::WindowRecord& box, uint16_t function, uint8_t code, uint8_t errorClass,
                               uint8_t action, uint8_t locus) {
    screen::Screen& s = input_.GetScreen();
    const screen::SharedFlags& flags = input_.Flags();
    s.PutString("Extended Error Reporting System", &box, 1, 22, kTitleAttr, kMonoBright);
    for (size_t i = 0; i < kLabels.size(); ++i) {
        s.PutString(kLabels[i], &box, static_cast<uint8_t>(kFirstLabelRow + i), kLabelColumn, screen::kWindowAttr,
                    kMonoLabel);
    }

    const auto number = static_cast<uint8_t>(function >> 8);
    const auto sub = static_cast<uint8_t>(function & 0xFF);
    uint8_t row = kFirstLabelRow;
    s.PutString(HexByte(number).data(), &box, row, kValueColumn, screen::kWindowAttr, kMonoBright);
    // DOS function 57H both reads and sets a file's date and time, and the subfunction tells
    // which, so it is shown too and the dash and name move right. Other functions drop the low
    // byte: 0x3D02 shows as 3DH.
    if (number == 0x57) {
        s.PutString(HexByte(sub).data(), &box, row, 28, screen::kWindowAttr, kMonoBright);
        s.PutString("-", &box, row, 32, screen::kWindowAttr, kMonoBright);
        s.PutString(FileDateTimeName(sub), &box, row, 34, screen::kWindowAttr, kMonoBright);
    } else {
        s.PutString("-", &box, row, 27, screen::kWindowAttr, kMonoBright);
        s.PutString(FunctionName(number), &box, row, 29, screen::kWindowAttr, kMonoBright);
    }
    // An empty field prints as N/A, so the row is not left blank.
    const char* fileName = flags.currentFileName[0] != '\0' ? flags.currentFileName : "N/A";
    // The function was printed without moving row off 3, so it is raised before each value from
    // here on, ending at 8 for the recommended action.
    s.PutString(fileName, &box, ++row, kValueColumn, screen::kWindowAttr, kMonoBright);
    s.PutString(LocusText(locus), &box, ++row, kValueColumn, screen::kWindowAttr, kMonoBright);
    s.PutString(ClassText(errorClass), &box, ++row, kValueColumn, screen::kWindowAttr, kMonoBright);
    s.PutString(ErrorMessage(code), &box, ++row, kValueColumn, screen::kWindowAttr, kMonoBright);
    s.PutString(ActionText(action), &box, ++row, kValueColumn, screen::kWindowAttr, kMonoBright);
}

void ExtendedErrorScreen::Show(uint16_t function, uint8_t code, uint8_t errorClass, uint8_t action, uint8_t locus) {
    // F6 may save this screen; F7 would print over it; F1 is this screen's
    // Help bar.
    const screen::SharedFlags& flags = input_.Flags();
    // criticalErrorInProgress is passed on with the value it has, so a report opened during a
    // critical error does not clear it.
    const screen::ErrorScreenFlags hold(input_.Flags(), {.f6Permission = true,
                                                         .f7Permission = false,
                                                         .errorScreenOpen = true,
                                                         .criticalErrorInProgress = flags.criticalErrorInProgress,
                                                         .helpTopic = kErrorScreenHelpTopic});

    // The save buffer lives on this frame, so a report opened from within a
    // report (F6 failing while the box is up) restores its own area.
    std::array<pc::Cell, kSaveCells> save{};
    const screen::WindowRecord box =
        screen::MakeWindow(kTop, kLeft, kBottom, kRight, kBoxAttr, kBoxAttr, screen::kSingleFrame, save.data());
    screen::Screen& s = input_.GetScreen();
    s.OpenWindow(box, true, 0x00);
    Draw(box, function, code, errorClass, action, locus);

    // Positions matter: the loop below reads 0 as Ok and 1 as Help. The Help text is split because
    // the e of "elp" would be read as part of \x1F; the k of Ok is no hex digit.
    std::array<screen::CommandBar, 2> bars{{
        {"    O\xFF\x1Fk    ", &box, kBarRow, 18, kBarAttr, kScanO},
        {"   H\xFF\x1F"
         "elp   ",
         &box, kBarRow, 46, kBarAttr, kScanH},
    }};
    screen::CommandBarPanel panel(input_, bars);
    panel.DrawAll();
    for (;;) {
        const screen::InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        // Esc and both Enter keys close the box before the panel sees them; a mouse event's key is
        // not looked at.
        if (!event.IsMouse() && (event.key == pc::keys::kEsc || IsEnter(event.key))) break;
        const int fired = panel.Handle(event);
        if (fired == 0) break;
        // Help comes back to the same loop, so the box stays up until Ok, Esc or Enter.
        if (fired == 1) input_.GetServices().QuickHelp();
    }

    // Both ways out of the loop come here, while save is still in scope, to put back the screen
    // under the box.
    s.RestoreArea(box, true);
}

}  // namespace dosio
