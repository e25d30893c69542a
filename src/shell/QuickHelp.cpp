// The Quick Help pager: a box over the current screen that shows one page of
// the help book at a time, pages with Next and Previous (keys, PgDn/PgUp or
// bars that repeat while held) and puts the screen back exactly on Quit.
#include "shell/QuickHelp.h"

#include <array>

#include "pc/Keys.h"

namespace shell {

namespace {

constexpr int kTop = 3, kLeft = 24, kBottom = 22, kRight = 75;
constexpr uint8_t kBoxAttr = 0x71;    // blue on light grey
constexpr uint8_t kTitleAttr = 0x74;  // red on light grey
constexpr uint8_t kMonoTitle = 0x0F, kMonoText = 0x07;
constexpr uint8_t kBarAttr = 0x1E;
constexpr uint8_t kTitleRow = 1, kTitleColumn = 12;
constexpr uint8_t kFirstLineRow = 3, kTextColumn = 2;
constexpr uint8_t kBarRow = 17;
constexpr int kInteriorWidth = kRight - kLeft - 1;

using pc::scan::kScanN;
using pc::scan::kScanP;
using pc::scan::kScanQ;
using pc::scan::kScanPgUp;
using pc::scan::kScanPgDn;

enum Bar : int { kNext = 0, kPrevious = 1, kQuit = 2 };

constexpr size_t kSaveCells = screen::SaveCells(kTop, kLeft, kBottom, kRight, true);

// Puts the flags back however the pager is left.
class FlagsRestorer {
public:
    explicit FlagsRestorer(screen::SharedFlags& flags)
        : flags_(flags), f6_(flags.f6Permission), f7_(flags.f7Permission) {}
    ~FlagsRestorer() {
        flags_.quickHelpOpen = false;
        flags_.f6Permission = f6_;
        flags_.f7Permission = f7_;
    }
    FlagsRestorer(const FlagsRestorer&) = delete;
    FlagsRestorer& operator=(const FlagsRestorer&) = delete;

private:
    screen::SharedFlags& flags_;
    bool f6_, f7_;
};

// Clears the page area and writes the page's 14 lines.
void ShowPage(screen::Screen& screen, const screen::WindowRecord& box, int page) {
    static constexpr std::array<char, kInteriorWidth> kBlanks = [] {
        std::array<char, kInteriorWidth> blanks{};
        blanks.fill(' ');
        return blanks;
    }();
    for (int i = 0; i < kHelpLinesPerPage; ++i) {
        const auto row = static_cast<uint8_t>(kFirstLineRow + i);
        screen.PutText(kBlanks.data(), kInteriorWidth, &box, row, 1, kBoxAttr, kMonoText);
        screen.PutString(HelpLine(page, i), &box, row, kTextColumn, kBoxAttr, kMonoText);
    }
}

}  // namespace

QuickHelp::QuickHelp(screen::Screen& screen, screen::Input& input, screen::SharedFlags& flags)
    : screen_(screen), input_(input), flags_(flags) {}

void QuickHelp::Open() {
    if (flags_.quickHelpOpen) return;
    FlagsRestorer restorer(flags_);
    flags_.quickHelpOpen = true;  // also keeps the Time screen's gauges still
    // F6 may save the help screen; F7 would print over it.
    flags_.f6Permission = true;
    flags_.f7Permission = false;

    uint8_t cursorRow = 0, cursorColumn = 0;
    screen_.Machine().GetCursorPosition(cursorRow, cursorColumn);
    screen_.SetCursor(0, screen::kCursorOffRow, 0, nullptr);

    std::array<pc::Cell, kSaveCells> save{};
    const screen::WindowRecord box =
        screen::MakeWindow(kTop, kLeft, kBottom, kRight, kBoxAttr, kBoxAttr, screen::kSingleFrame, save.data());
    screen_.OpenWindow(box, true, 0x00);
    screen_.PutString("QUICK HELP REFERENCE SYSTEM", &box, kTitleRow, kTitleColumn, kTitleAttr, kMonoTitle);

    std::array<screen::CommandBar, 3> bars{{
        {"    N\xFF\x1F"
         "ext    ",
         &box, kBarRow, 5, kBarAttr, kScanN, true, true},
        {"  P\xFF\x1Frevious  ", &box, kBarRow, 20, kBarAttr, kScanP, true, true},
        {"    Q\xFF\x1Fuit    ", &box, kBarRow, 35, kBarAttr, kScanQ, true, false},
    }};
    // Starts with no bar pressed and the auto-repeat countdown at its delay.
    screen::CommandBarPanel panel(input_, bars);
    panel.DrawAll();

    page_ = flags_.helpTopic < kHelpPages ? flags_.helpTopic : 0;
    ShowPage(screen_, box, page_);

    for (;;) {
        const screen::InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        int action = -1;
        if (!event.IsMouse()) {
            if (event.key == pc::keys::kEsc) break;
            if (event.Scan() == kScanPgDn) action = kNext;
            if (event.Scan() == kScanPgUp) action = kPrevious;
        }
        if (action < 0) action = panel.Handle(event);
        if (action == kQuit) break;
        // A page outside the book is refused without a redraw.
        if (action == kNext && page_ + 1 < kHelpPages) {
            ++page_;
            ShowPage(screen_, box, page_);
        } else if (action == kPrevious && page_ > 0) {
            --page_;
            ShowPage(screen_, box, page_);
        }
    }

    screen_.RestoreArea(box, true);
    screen_.SetCursor(0, cursorRow, cursorColumn, nullptr);
}

}  // namespace shell
