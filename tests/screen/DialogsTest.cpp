// The shared dialogs: the Yes/No question box's answers by key and by mouse,
// and the one-bar message box, which puts back what lay under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseNames.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "screen/ScreenFixture.h"

namespace screen_test {
namespace {

using pc::sim::Ms;
using screen::YesNoAnswer;
namespace keys = pc::keys;

// The work area spans columns 22 to 79, which is why the checks after the answer expect 58 blanks
// from column 22.
constexpr screen::WindowRecord kWork = screen::MakeWindow(2, 22, 24, 79, 0x17, 0x1F, screen::kNoFrame);
constexpr screen::WindowRecord kDialog =
    screen::MakeWindow(screen::kDialogTop, screen::kDialogLeft, screen::kDialogBottom, screen::kDialogRight,
                       screen::kDialogAttr, screen::kDialogAttr, screen::kSingleFrame);
// Screen positions of the three bars on the box's row 7.
constexpr int kBarRow = screen::kDialogTop + 7;
// The bars start 11 columns apart, and their labels are 9 columns wide.
constexpr int kNoColumn = screen::kDialogLeft + 3, kYesColumn = screen::kDialogLeft + 14,
              kQuitColumn = screen::kDialogLeft + 25;

struct AnswerCase {
    const char* name;
    std::vector<uint16_t> keys;  // typed in turn; empty: a click at clickColumn
    int clickColumn;
    YesNoAnswer expected;
};

// Runs one question per case; keys and clicks share the test body because both must lead to an
// answer and a cleared work area.
class YesNoBox : public ScreenFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(YesNoBox, AnswersAndClearsTheWorkArea) {
    const AnswerCase& c = GetParam();
    Detect();
    YesNoAnswer answer = YesNoAnswer::No;
    std::string bars;
    // The script is queued before the dialog runs and plays while AskYesNo waits. The bars must be
    // read here, ahead of the answer, because the answer clears them.
    m.Wait(Ms(10)).Call([&] { bars = m.RowText(kBarRow); });
    for (uint16_t key : c.keys) m.Wait(Ms(10)).Key(key);
    // Two columns into the label, so the click lands well within the bar.
    if (c.keys.empty()) m.Wait(Ms(10)).Click(kBarRow, c.clickColumn + 2);
    ASSERT_TRUE(m.RunUntilScriptEnd([&] {
        // The caller opens the box and writes the question; AskYesNo is then given the open box
        // and the work area it has to clear.
        screen.ClearWindow(kWork);
        screen.OpenWindow(kDialog, false, 0x00);
        screen.PutString("Use Race Timer?", &kDialog, 3, 11, screen::kDialogTitleAttr, screen::kDialogMono);
        answer = screen::AskYesNo(input, kDialog, kWork);
    }));
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(bars.substr(kNoColumn, 9), "   No    ");
    EXPECT_EQ(bars.substr(kYesColumn, 9), "  Yes    ");
    EXPECT_EQ(bars.substr(kQuitColumn, 9), "  Quit   ");
    // The question and the bars are gone with the work area.
    EXPECT_EQ(m.RowText(screen::kDialogTop + 3).substr(22), std::string(58, ' '));
    EXPECT_EQ(m.RowText(kBarRow).substr(22), std::string(58, ' '));
}

// A key word has the scan code in its high byte and the character in its low byte: 316Eh is scan
// code 31h with 'n'. The Quit bar answers differently by input: the letter gives Quit, a click
// gives Escape. In OtherKeysIgnored 'a' and Enter leave the question open until 'y' arrives.
INSTANTIATE_TEST_SUITE_P(
    Answers, YesNoBox,
    ::testing::Values(AnswerCase{"N", {0x316E}, 0, YesNoAnswer::No}, AnswerCase{"Y", {0x1559}, 0, YesNoAnswer::Yes},
                      AnswerCase{"Escape", {keys::kEsc}, 0, YesNoAnswer::Escape},
                      AnswerCase{"LetterQuit", {0x1071}, 0, YesNoAnswer::Quit},
                      AnswerCase{"OtherKeysIgnored", {0x1E61, keys::kEnter, 0x1559}, 0, YesNoAnswer::Yes},
                      AnswerCase{"ClickNo", {}, kNoColumn, YesNoAnswer::No},
                      AnswerCase{"ClickYes", {}, kYesColumn, YesNoAnswer::Yes},
                      AnswerCase{"ClickQuitIsEscape", {}, kQuitColumn, YesNoAnswer::Escape}),
    test_names::ByName{});

class MessageBox : public ScreenFixture {};

TEST_F(MessageBox, PutsBackWhatLayUnderIt) {
    Detect();
    const screen::WindowRecord box = screen::MakeWindow(7, 33, 17, 68, 0x71, 0x71, screen::kSingleFrame);
    // Row 2 and column 3 count from the box's corner at 7, 33, so the text appears at screen row
    // 9, column 36.
    const screen::BoxLine lines[] = {{"Stop must be later than Start", 2, 3}};
    screen::CommandBar ok;
    ok.label = "  O\xFF\x1Fk  ";
    ok.row = 7;
    ok.column = 14;
    ok.hotScan = pc::scan::kScanO;
    std::string under, shown;
    // Row 9 is read while the box is still up; Enter then closes it, although the bar's own hot
    // key is the letter O.
    m.Wait(Ms(10)).Call([&] { shown = m.RowText(9); }).Wait(Ms(10)).Key(keys::kEnter);
    ASSERT_TRUE(m.RunUntilScriptEnd([&] {
        // An x in column 40 of each screen row gives the box, which spans columns 33 to 68,
        // something to cover on rows 7 to 17.
        for (int row = 0; row < 25; ++row) screen.PutString("x", nullptr, static_cast<uint8_t>(row), 40, 0x1F, 0x0F);
        // Taken after the marks are drawn and before the box opens. The comparison at the end
        // covers characters, not attributes.
        under = m.Text(0, 0, 80 * 25);
        screen::ShowMessageBox(input, box, lines, ok);
    }));
    EXPECT_EQ(shown.substr(36, 29), "Stop must be later than Start");
    EXPECT_EQ(m.Text(0, 0, 80 * 25), under);
}

}  // namespace
}  // namespace screen_test
