// The Quick Help pager and its book: opening at the topic, paging across
// topics and within the book's bounds, held bars, the screen put back, and
// the layout rules of all 43 pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseNames.h"
#include "shell/FunctionKeysFixture.h"

namespace shell_test {
namespace {

using pc::keys::kEsc;
using pc::keys::kF1;
using pc::keys::kPgDn;
using pc::keys::kPgUp;

// ---- The book ----

struct Topic {
    // Zero-based page of the book on which the topic begins; the number shown on screen counts
    // from 1 within the topic.
    int start;
    const char* heading;
    int pages;
};

// Ordered by start, each topic beginning where the one before it ends: 40 plus the 3 Calendar
// pages gives 43. PositionOf relies on this order, so a page added to the book moves the start of
// each later topic. The blank after \xFE also matters: a digit directly behind it would be read as
// part of the hex escape.
constexpr Topic kTopics[] = {
    {0, "Horologix \xFE 16", 6},
    {6, "Data Entry and Editing:", 3},
    {9, "Critical Error Reporting System (CRES):", 2},
    {11, "Extended Error Reporting System (EERS):", 1},
    {12, "Printer Error Reporting System (PERS):", 1},
    {13, "Calibration Instructions:", 1},
    {14, "Synchronize Real Time Clock:", 3},
    {17, "IBM PS/2 Computers:", 2},
    {19, "Up Timer Instructions:", 4},
    {23, "Down Timer Instructions:", 3},
    {26, "Lap Timer Instructions:", 3},
    {29, "Game Timer Instructions:", 3},
    {32, "Split Timer Instructions:", 3},
    {35, "Dates:", 5},
    {40, "Calendar:", 3},
};

// The topic a page belongs to and its number within it.
struct Position {
    // Points into kTopics, which has static storage, so a Position may be copied and kept freely.
    const Topic* topic;
    int number;
};
// Finds the topic by its start alone. For page 18 the last start not above it is 17, so the number
// is 18 - 17 + 1 = 2. The page is not checked against the end of the book: 43 would come out as
// the fourth page of Calendar.
Position PositionOf(int page) {
    const Topic* found = &kTopics[0];
    for (const Topic& topic : kTopics) {
        // No early exit is needed: with ascending starts the last match overwrites the earlier
        // ones and is the nearest topic at or below the page.
        if (topic.start <= page) found = &topic;
    }
    return {found, page - found->start + 1};
}

// Builds the text the pager is expected to show, independently of the book's own strings. Page 18
// gives "(2 of 2)" and page 0 gives "(1 of 6)".
std::string PositionText(int page) {
    const Position p = PositionOf(page);
    std::string text = "(";
    text.append(std::to_string(p.number)).append(" of ").append(std::to_string(p.topic->pages)).append(")");
    return text;
}

TEST(HelpBook, TopicsCoverTheBookWithoutGaps) {
    int next = 0;
    for (const Topic& topic : kTopics) {
        // At this point next is the end of the topic before, so a gap and an overlap both show up
        // as a mismatch, with the heading naming the entry.
        EXPECT_EQ(topic.start, next) << topic.heading;
        next = topic.start + topic.pages;
    }
    // Ties the table to the program's page count. Without it a book that grew at the end would
    // still pass the loop above.
    EXPECT_EQ(next, shell::kHelpPages);
}

// Every line: present, at most 49 displayed characters, markers only for the
// heading (FFh 't') and body (FFh 'q') colours, each heading closed.
TEST(HelpBook, EveryPageKeepsTheLayout) {
    for (int page = 0; page < shell::kHelpPages; ++page) {
        for (int line = 0; line < shell::kHelpLinesPerPage; ++line) {
            SCOPED_TRACE("page " + std::to_string(page) + " line " + std::to_string(line));
            const char* text = shell::HelpLine(page, line);
            // Fatal, because the loop below reads through the pointer.
            ASSERT_NE(text, nullptr);
            EXPECT_LE(screen::Screen::DisplayedLength(text), 49) << text;
            bool heading = false;
            for (const char* p = text; *p != '\0'; ++p) {
                // The cast is needed where char is signed: there the byte FFh is -1 and would
                // never equal 0xFF.
                if (static_cast<uint8_t>(*p) != 0xFF) {
                    EXPECT_GE(static_cast<uint8_t>(*p), 0x01) << text;
                    continue;
                }
                ++p;
                // Has to be fatal. If a line ended right after FFh, p would now stand on the
                // terminator, and the loop's next step would run past the end of the string.
                ASSERT_TRUE(*p == 't' || *p == 'q') << text;
                // A 't' is accepted only outside a heading and a 'q' only inside one, so two equal
                // markers in a row fail, as does a line that begins with 'q'.
                EXPECT_EQ(*p == 't', !heading) << "markers must alternate: " << text;
                heading = *p == 't';
            }
            EXPECT_FALSE(heading) << "heading not closed: " << text;
        }
    }
}

TEST(HelpBook, LastLineIsThePositionInTheHeadingColour) {
    for (int page = 0; page < shell::kHelpPages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        std::string line = shell::HelpLine(page, shell::kHelpLinesPerPage - 1);
        // Leading blanks are skipped, so the column of the position is left open; an entirely
        // blank line stops the test here, before substr.
        const size_t first = line.find_first_not_of(' ');
        ASSERT_NE(first, std::string::npos);
        std::string expected = "\xFFt";
        expected.append(PositionText(page)).append("\xFFq");
        // Compares the whole remainder, so nothing may follow the closing marker, not even
        // trailing blanks.
        EXPECT_EQ(line.substr(first), expected);
    }
}

TEST(HelpBook, EachTopicStartsWithItsHeading) {
    for (const Topic& topic : kTopics) {
        const std::string first = shell::HelpLine(topic.start, 0);
        std::string expected = "\xFFt";
        expected.append(topic.heading);
        // rfind with position 0 is a prefix test. The expected text leaves out the closing marker,
        // so the heading line may go on after the words in the table.
        EXPECT_EQ(first.rfind(expected, 0), 0u) << first;
    }
    // Page 22 is the last of the Up Timer topic (19 to 22) and has a heading of its own. It starts
    // no topic, which is why kTopics has no entry for it.
    const std::string high = shell::HelpLine(22, 0);
    EXPECT_EQ(high, "\xFFtHigh Precision Timer:\xFFq");
}

// The function key list is quoted by other parts of the program's documents.
TEST(HelpBook, FunctionKeyPageQuotesTheKeyLines) {
    // Lines are joined with a newline, and each quoted text ends with one, so a quote must reach
    // the end of its line. That also lets the F10 sentence be checked in two parts, the second
    // with its leading blank.
    std::string page;
    for (int line = 0; line < shell::kHelpLinesPerPage; ++line) page += std::string(shell::HelpLine(3, line)) + "\n";
    for (const char* quoted : {"F1 Key: Displays the current Help Screen.\n", "F2 Key: Brighten the VGA Screen.\n",
                               "F3 Key: Dim the VGA Screen.\n", "F4 Key: Resets the VGA Screen colors.\n",
                               "F5 Key: Blanks the VGA Screen.\n", "F6 Key: Saves screen image to a disk file.\n",
                               "F7 Key: Prints screen image file.\n", "F8 Key: Print HX16.LAP or HX16.SWH File.\n",
                               "F9 Key: Ask IBM Question.\n", "F10 Key: Toggles between a default cursor and\n",
                               " a full sized laptop cursor.\n"}) {
        EXPECT_NE(page.find(quoted), std::string::npos) << quoted;
    }
}

// The contract is an empty string and not a null pointer, for one page before the book, one page
// after it and one line below the last.
TEST(HelpBook, OutsideTheBookIsEmpty) {
    EXPECT_STREQ(shell::HelpLine(-1, 0), "");
    EXPECT_STREQ(shell::HelpLine(shell::kHelpPages, 0), "");
    EXPECT_STREQ(shell::HelpLine(0, shell::kHelpLinesPerPage), "");
}

// ---- The pager ----

using QuickHelpTest = FunctionKeysFixture;

TEST_F(QuickHelpTest, F1OpensTheWelcomeAndSixNextReachDataEntry) {
    std::vector<std::string> seen;
    // Script steps are queued here and played during RunScreen. The lambdas capture locals by
    // reference, so those must be declared before RunScreen and outlive it, and their values are
    // checked after it.
    m.Key(kF1).Wait(Ms(100)).Call([&] { seen.push_back(FirstLine() + " " + PositionLine()); });
    m.Type("NNNNNN", Ms(100)).Wait(Ms(100)).Call([&] { seen.push_back(FirstLine() + " " + PositionLine()); });
    m.Key(kEsc).Wait(Ms(100));
    RunScreen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind("Horologix \xFE 16", 0), 0u) << seen[0];
    // The first line may hold more between heading and position, so the two ends are compared
    // separately; "(1 of 6)" is 8 characters long.
    EXPECT_EQ(seen[0].substr(seen[0].size() - 8), "(1 of 6)");
    EXPECT_EQ(seen[1], "Data Entry and Editing: (1 of 3)");
    // Read after Esc has closed the pager: the page number stays at the last page shown.
    EXPECT_EQ(help.Page(), 6);
}

TEST_F(QuickHelpTest, DrawsTheBoxTitleBarsAndColours) {
    // Topic 13 has a heading on its first line and body text on the second, so one page gives both
    // colours.
    flags.helpTopic = 13;
    std::string title, bars, headingAttr, bodyAttr;
    m.Key(kF1).Wait(Ms(100)).Call([&] {
        title = Cells(kHelpTitleRow, 36, 27);
        bars = Cells(kHelpBarRow, kNextColumn, 42);
        // Attrs yields two hex digits for each cell, hence the column times 2 and a length of 2
        // for a single cell.
        headingAttr = m.Attrs(kHelpFirstLineRow).substr(kHelpTextColumn * 2, 2);
        bodyAttr = m.Attrs(kHelpFirstLineRow + 1).substr(kHelpTextColumn * 2, 2);
    });
    m.Key(kEsc);
    RunScreen();
    EXPECT_EQ(title, "QUICK HELP REFERENCE SYSTEM");
    // Three bars of 12 cells, the first two followed by a shadow cell and two blanks: 12 + 3 + 12
    // + 3 + 12 = 42, the width read above.
    EXPECT_EQ(bars,
              "    Next    \xDC  "
              "  Previous  \xDC  "
              "    Quit    ");
    // In a text attribute the high digit is the background and the low one the foreground: 74h is
    // red on light grey, 71h blue on light grey.
    EXPECT_EQ(headingAttr, "74");
    EXPECT_EQ(bodyAttr, "71");
}

struct PagingCase {
    const char* name;
    // A page number of the book, not an index into kTopics: 42 opens the last page although the
    // table is much shorter.
    uint16_t topic;
    // BIOS key words, scan code in the high byte and character in the low one: 0x316E is 'n',
    // 0x314E 'N', 0x1970 'p', 0x1950 'P' and 0x1E61 'a'.
    std::vector<uint16_t> keys;
    int page;
};

class QuickHelpPaging : public FunctionKeysFixture, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(QuickHelpPaging, EndsOnThePage) {
    flags.helpTopic = GetParam().topic;
    m.Key(kF1).Wait(Ms(100));
    for (uint16_t key : GetParam().keys) m.Key(key).Wait(Ms(100));
    // Starts at a value no page has, so a script step that never ran cannot pass for page 0.
    int page = -1;
    std::string position;
    m.Call([&] {
        page = help.Page();
        position = PositionLine();
    });
    m.Key(kEsc);
    RunScreen();
    EXPECT_EQ(page, GetParam().page);
    EXPECT_EQ(position, PositionText(GetParam().page));
}

// The first two cases hold the ends of the book, where the page stays put. PgDn, PgDn, PgUp from
// 35 goes 36, 37, 36. A topic of 99 lies outside the book and opens page 0.
INSTANTIATE_TEST_SUITE_P(Pages, QuickHelpPaging,
                         ::testing::Values(PagingCase{"PreviousOnTheFirstPage", 0, {0x1970}, 0},
                                           PagingCase{"NextOnTheLastPage", 42, {0x316E}, 42},
                                           PagingCase{"NextOverATopicEnd", 13, {0x314E}, 14},
                                           PagingCase{"PreviousIntoTheTopicBefore", 19, {0x1950}, 18},
                                           PagingCase{"PgDnAndPgUp", 35, {kPgDn, kPgDn, kPgUp}, 36},
                                           PagingCase{
                                               "OtherKeysIgnored", 26, {0x1E61, pc::keys::kDown, pc::keys::kEnter}, 26},
                                           PagingCase{"TopicOutsideTheBook", 99, {}, 0}),
                         test_names::ByName{});

TEST_F(QuickHelpTest, RefusedPageIsNotRedrawn) {
    flags.helpTopic = 42;
    pc::Cell marked{};
    // Writes straight into video memory, behind the pager's back. A redraw of the page would wipe
    // the '#', so finding it after the refused Next shows that nothing was drawn.
    m.Key(kF1).Wait(Ms(100)).Call([&] { m.Video()[kHelpFirstLineRow * pc::kColumns + 60].ch = '#'; });
    m.Type("N").Wait(Ms(100)).Call([&] { marked = m.At(kHelpFirstLineRow, 60); });
    m.Key(kEsc);
    RunScreen();
    EXPECT_EQ(marked.ch, '#');
}

TEST_F(QuickHelpTest, EveryPageOnScreenShowsItsPosition) {
    std::vector<std::string> positions;
    m.Key(kF1).Wait(Ms(60));
    for (int page = 0; page < shell::kHelpPages; ++page) {
        // The position is read before the key, so the first entry belongs to page 0. The PgDn
        // after the last entry is refused on page 42 and does no harm.
        m.Call([&] { positions.push_back(PositionLine()); }).Key(kPgDn).Wait(Ms(60));
    }
    m.Key(kEsc);
    RunScreen();
    ASSERT_EQ(positions.size(), static_cast<size_t>(shell::kHelpPages));
    for (int page = 0; page < shell::kHelpPages; ++page) EXPECT_EQ(positions[page], PositionText(page)) << page;
}

TEST_F(QuickHelpTest, HeldNextRepeatsAndTheReleaseAddsNothing) {
    input.SetAutoRepeat(4, 2);
    int held = -1, released = -1;
    m.Key(kF1).Wait(Ms(100));
    m.MousePress(kHelpBarRow, kNextColumn + 3).Wait(Ms(1500)).Call([&] { held = help.Page(); });
    m.MouseRelease(kHelpBarRow, kNextColumn + 3).Wait(Ms(300)).Call([&] { released = help.Page(); });
    m.Key(kEsc);
    RunScreen();
    // A lower bound, not an exact count, keeps the test independent of how many repeats fit into
    // the 1500 ms; a single press alone would give page 1.
    EXPECT_GE(held, 3);
    // Covers two things: the release is not taken as another click, and the repeat stops with it.
    EXPECT_EQ(released, held);
}

TEST_F(QuickHelpTest, ClickOnNextPagesOnceAndHeldQuitWaitsForTheRelease) {
    input.SetAutoRepeat(4, 2);
    int afterClick = -1;
    bool openWhileHeld = false;
    m.Key(kF1).Wait(Ms(100)).Click(kHelpBarRow, kNextColumn).Wait(Ms(100)).Call([&] { afterClick = help.Page(); });
    // Held as long as Next in the test above, with the same repeat setting, yet Quit must neither
    // repeat nor close before the button comes up.
    m.MousePress(kHelpBarRow, kQuitColumn).Wait(Ms(1500)).Call([&] { openWhileHeld = flags.quickHelpOpen; });
    m.MouseRelease(kHelpBarRow, kQuitColumn).Wait(Ms(100));
    // Starts as true so that the final check fails if the step that reads the flag never runs. No
    // Esc is queued, since the release is what closes the pager.
    bool openAfter = true;
    m.Call([&] { openAfter = flags.quickHelpOpen; });
    RunScreen();
    EXPECT_EQ(afterClick, 1);
    EXPECT_TRUE(openWhileHeld);
    EXPECT_FALSE(openAfter);
}

TEST_F(QuickHelpTest, ClickOnPreviousPagesBack) {
    flags.helpTopic = 9;
    int page = -1;
    // Offset 11 is the last cell of the 12-cell bar, so this covers its right edge; the Next click
    // above covers a left edge. Page 9 begins a topic, so the step back also crosses into the one
    // before.
    m.Key(kF1).Wait(Ms(100)).Click(kHelpBarRow, kPreviousColumn + 11).Wait(Ms(100)).Call([&] { page = help.Page(); });
    m.Key(kEsc);
    RunScreen();
    EXPECT_EQ(page, 8);
}

TEST_F(QuickHelpTest, LeavingPutsBackTheScreenCursorAndPermissions) {
    // Something under the box, its shadow included.
    for (int i = 0; i < pc::kCells; ++i) {
        // Character and attribute repeat with periods of 26 and 251, so a pair returns only after
        // 26 * 251 = 6526 cells. Cells put back in the wrong place therefore differ from what was
        // there.
        m.Video()[i] = pc::Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 251)};
    }
    screen.SetCursor(0, 10, 20, nullptr);
    // Both permissions start opposite to what the pager sets, so the change while it is open and
    // the restoring afterwards can each be seen.
    flags.f7Permission = true;
    flags.f6Permission = false;
    const std::string before = m.Dump();
    bool f6While = false, f7While = true, openWhile = false;
    uint8_t cursorRowWhile = 0;
    m.Key(kF1).Wait(Ms(100)).Call([&] {
        f6While = flags.f6Permission;
        f7While = flags.f7Permission;
        openWhile = flags.quickHelpOpen;
        cursorRowWhile = m.CursorRow();
    });
    m.Type("q").Wait(Ms(100));
    RunScreen();
    EXPECT_TRUE(f6While);
    EXPECT_FALSE(f7While);
    EXPECT_TRUE(openWhile);
    // Rows count from 0, so 25 lies just below the 25-line screen and hides the cursor.
    EXPECT_GE(cursorRowWhile, 25);
    EXPECT_EQ(m.Dump(), before);
    EXPECT_EQ(m.CursorRow(), 10);
    EXPECT_EQ(m.CursorColumn(), 20);
    EXPECT_FALSE(flags.f6Permission);
    EXPECT_TRUE(flags.f7Permission);
    EXPECT_FALSE(flags.quickHelpOpen);
}

TEST_F(QuickHelpTest, F1InsideThePagerDoesNothing) {
    const std::string before = m.Dump();
    // If the second F1 opened another pager, the single Esc would leave one of them open.
    m.Key(kF1).Wait(Ms(100)).Key(kF1).Wait(Ms(100)).Key(kEsc).Wait(Ms(100));
    bool open = true;
    m.Call([&] { open = flags.quickHelpOpen; });
    RunScreen();
    EXPECT_FALSE(open);  // one Esc closed the one pager
    EXPECT_EQ(m.Dump(), before);
}

TEST_F(QuickHelpTest, F1InsideAnErrorScreenDoesNothing) {
    flags.errorScreenOpen = true;
    const std::string before = m.Dump();
    bool open = true;
    m.Key(kF1).Wait(Ms(100)).Call([&] { open = flags.quickHelpOpen; });
    RunScreen();
    EXPECT_FALSE(open);
    // Beyond the flag and the screen, the refused key must not have reached the host either.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(m.Dump(), before);
}

TEST_F(QuickHelpTest, ErrorScreenHelpBarOpensItsTopic) {
    int page = -1;
    std::string first;
    m.Type("h").Wait(Ms(100)).Call([&] {
        page = help.Page();
        first = FirstLine();
    });
    // The first Esc leaves the help, the second the error screen below it, which lets ReportError
    // return.
    m.Key(kEsc).Wait(Ms(100)).Key(kEsc);
    m.RunUntilScriptEnd([&] { dos.ReportError(0x3F00, 251, 1, 7, 2); });
    EXPECT_EQ(page, 11);
    EXPECT_EQ(first, "Extended Error Reporting System (EERS):");
    // The topic chosen for the error screen is not left behind, so a later F1 opens at the welcome
    // again.
    EXPECT_EQ(flags.helpTopic, 0);
}

TEST_F(QuickHelpTest, MonochromeShowsNoColours) {
    screen.DetectVideo(info, true);
    std::string attrs;
    // Eight hex digits are four cells of the welcome heading, which in colour would carry the
    // heading attribute; 07h is the plain light grey on black.
    m.Key(kF1).Wait(Ms(100)).Call([&] { attrs = m.Attrs(kHelpFirstLineRow).substr(kHelpTextColumn * 2, 8); });
    m.Key(kEsc);
    RunScreen();
    EXPECT_EQ(attrs, "07070707");
}

}  // namespace
}  // namespace shell_test
