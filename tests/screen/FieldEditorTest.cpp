// The data-entry field editor on the simulated machine: the editing keys as a
// table of cases, the drawing of the field and the mode indicator, and the
// Esc bar with the mouse.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "ScreenFixture.h"
#include "pc/Keys.h"
#include "screen/FieldEditor.h"

namespace screen_test {
namespace {

using pc::sim::Ms;
using screen::EditResult;
using screen::FieldBuffer;
using screen::FieldEditor;
namespace keys = pc::keys;

// Queues keys and mouse actions on the simulated machine, runs the field editor over them and
// checks the text, the ending key, the cursor and the cells on the screen. The script has to be
// complete before the edit starts, because EditField returns only when a key or the Esc bar ends
// it; callbacks put between the keys look at the screen while the edit is still running. The
// Editor fixture holds the editor and the shared way to run one edit, and the suites for editing
// keys, drawing and the mode indicator add their tables to it. The tests call Detect before they
// touch the screen. Ch makes the key word of a character, scan code in the high byte and character
// in the low one.
uint16_t Ch(char c) {
    const auto ch = static_cast<uint8_t>(c);
    return static_cast<uint16_t>((pc::sim::ScanCodeForChar(ch) << 8) | ch);
}

// With no window passed to EditField these are screen positions, and the cursor figures of the
// cases count from this column.
constexpr int kFieldRow = 10, kFieldColumn = 40;

// Keeps what one edit leaves behind, the cursor and whether the script came to its end, so that a
// test can check them after Edit returns.
class Editor : public ScreenFixture {
protected:
    // Runs one edit; the cursor is captured just before the last key.
    EditResult Edit(FieldBuffer& field, int width, const std::vector<uint16_t>& script, uint8_t background = 1,
                    uint8_t foreground = 0x0E) {
        // Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty
        // script.
        for (size_t i = 0; i + 1 < script.size(); ++i) Press(script[i]);
        // Has to be queued ahead of the ending key: once the edit ends, the cursor is moved to the
        // row where it is off, and its column says nothing more.
        m.Call([this] { cursorBeforeEnd = m.CursorColumn() - kFieldColumn; });
        if (!script.empty()) Press(script.back());
        EditResult result{};
        // If the script does not come to its end, finished is false and result may still be the
        // empty value it was given above.
        finished = m.RunUntilScriptEnd([&] {
            result = editor.EditField(field, width, 0, kFieldRow, kFieldColumn, nullptr, background, foreground);
        });
        return result;
    }

    // The keypad Enter (E00Dh) sends the make code 1Ch like the main Enter key.
    void Press(uint16_t keyWord) {
        // Only words with E0h in the high byte go this way. The grey cursor keys, such as 48E0h,
        // have E0h in the low byte and a scan code of their own above it.
        if (keys::ScanOf(keyWord) == 0xE0) {
            m.Key(keyWord, 0x1C);
        } else {
            m.Key(keyWord);
        }
    }

    // Takes the input of the base fixture, which is constructed before this member.
    FieldEditor editor{input};
    // No case expects -1, so a capture that never ran shows up as a failure.
    int cursorBeforeEnd = -1;
    bool finished = false;
};

// One edit and its outcome: the text, width and insert mode it starts with, the keys, and then
// what must hold afterwards.
struct EditCase {
    const char* name;
    const char* start;
    int width;
    bool insert;
    // The last one must end the edit, since the cursor is taken just before it.
    std::vector<uint16_t> keys;
    const char* text;  // without the trailing blanks
    // Counts the characters entered without the padding, but a blank left inside the text counts:
    // "AB DE" has length 5.
    uint16_t length;
    // Offset within the field, 0 at its first character. It can equal the width when the cursor
    // stands after a full field.
    int cursor;
    // The key word exactly as EditField returns it, so grey Up stays 48E0h and is not turned into
    // the keypad's Up.
    uint16_t endKey;
    bool cancelled;
    int beeps;
};

class EditingKeys : public Editor, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditingKeys, GiveTheTextLengthCursorAndEndingKey) {
    const EditCase& c = GetParam();
    Detect();
    // 80h is the Insert bit of the keyboard's shift state. It must be set before the edit, which
    // takes its mode from there at entry.
    m.SetShiftState(c.insert ? 0x80 : 0x00);
    FieldBuffer field;
    field.Set(c.start, c.width);
    const EditResult result = Edit(field, c.width, c.keys);
    // Stops here if the edit did not end, since the result and the screen would then mean nothing.
    ASSERT_TRUE(finished);
    std::string expected(c.text);
    // Padded to the whole width, so characters left behind by a deletion fail the comparison:
    // "ABDE" in a field of 10 must be followed by six blanks.
    expected.resize(static_cast<size_t>(c.width), ' ');
    EXPECT_EQ(std::string(field.text, static_cast<size_t>(c.width)), expected);
    EXPECT_EQ(field.length, c.length);
    EXPECT_EQ(cursorBeforeEnd, c.cursor);
    EXPECT_EQ(result.key, c.endKey);
    EXPECT_EQ(result.cancelled, c.cancelled);
    EXPECT_EQ(services.beeps, c.beeps);
    // The field on the screen shows the final text.
    EXPECT_EQ(m.RowText(kFieldRow).substr(kFieldColumn, static_cast<size_t>(c.width)), expected);
    // The edit leaves the cursor parked on the row where it cannot be seen, whichever key ended
    // it.
    EXPECT_EQ(m.CursorRow(), screen::kCursorOffRow);
}

const uint16_t kEnter = keys::kEnter, kEsc = keys::kEsc, kLeft = keys::kLeft, kRight = keys::kRight,
               kHome = keys::kHome, kEnd = keys::kEnd, kBs = keys::kBackspace, kCtrlBs = keys::kCtrlBackspace,
               kDel = keys::kDel, kIns = keys::kIns, kUp = keys::kUp, kDown = keys::kDown;

// In the full overlay field, Left goes from 10 to 9, x replaces J and brings the cursor back to
// 10, and y finds no room and is dropped without a beep. Two Lefts in ABCDE put the cursor at 3:
// Backspace then blanks C in overlay mode and keeps length 5, but closes the gap in insert mode
// and leaves 4. Character 255 and control characters beep and type nothing; 2308h is among them,
// since its character 8 comes without the scan code of the Backspace key.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditingKeys,
    ::testing::Values(
        EditCase{"FullFieldInsertTypesNothing",
                 "ABCDEFGHIJ",
                 10,
                 true,
                 {Ch('x'), kEnter},
                 "ABCDEFGHIJ",
                 10,
                 10,
                 kEnter,
                 false,
                 0},
        EditCase{"FullFieldOverlayReplacesTheLast",
                 "ABCDEFGHIJ",
                 10,
                 false,
                 {kLeft, Ch('x'), Ch('y'), kEnter},
                 "ABCDEFGHIx",
                 10,
                 10,
                 kEnter,
                 false,
                 0},
        EditCase{"InsertStopsAtTheWidth",
                 "",
                 3,
                 true,
                 {Ch('a'), Ch('b'), Ch('c'), Ch('d'), kEnter},
                 "abc",
                 3,
                 3,
                 kEnter,
                 false,
                 0},
        EditCase{"OverlayAppendsAtTheEnd", "AB", 5, false, {Ch('c'), kEnter}, "ABc", 3, 3, kEnter, false, 0},
        EditCase{"OverlayBackspaceBlanksTheCharacterBefore",
                 "ABCDE",
                 10,
                 false,
                 {kLeft, kLeft, kBs, kEnter},
                 "AB DE",
                 5,
                 2,
                 kEnter,
                 false,
                 0},
        EditCase{"InsertBackspaceClosesTheGap",
                 "ABCDE",
                 10,
                 true,
                 {kLeft, kLeft, kBs, kEnter},
                 "ABDE",
                 4,
                 2,
                 kEnter,
                 false,
                 0},
        EditCase{"OverlayBackspaceAtTheEndShortens", "ABCDE", 10, false, {kBs, kEnter}, "ABCD", 4, 4, kEnter, false, 0},
        EditCase{
            "InsertBackspaceAtTheEndShortens", "ABCDE", 10, true, {kBs, kBs, kEnter}, "ABC", 3, 3, kEnter, false, 0},
        EditCase{
            "BackspaceAtTheStartDoesNothing", "ABC", 10, true, {kHome, kBs, kEnter}, "ABC", 3, 0, kEnter, false, 0},
        EditCase{"EscReturnsTheEditedText", "AB", 10, true, {Ch('C'), kEsc}, "ABC", 3, 3, kEsc, true, 0},
        EditCase{"CtrlBackspaceOnAnEmptyFieldDoesNothing", "", 10, true, {kCtrlBs, kEnter}, "", 0, 0, kEnter, false, 0},
        EditCase{"CtrlBackspaceClearsTheField", "ABC", 10, false, {kLeft, kCtrlBs, kEnter}, "", 0, 0, kEnter, false, 0},
        EditCase{"AltKeypadCodesAreCharactersBut255Beeps",
                 "",
                 10,
                 true,
                 {0x00E1, 0x00E0, 0x00FF, kEnter},
                 "\xE1\xE0",
                 2,
                 2,
                 kEnter,
                 false,
                 1},
        EditCase{
            "ControlCharactersBeep", "A", 10, true, {keys::kTab, 0x1E01, 0x2308, kEnter}, "A", 1, 1, kEnter, false, 3},
        EditCase{"DelRemovesTheCharacterAtTheCursor",
                 "ABCDE",
                 10,
                 true,
                 {kHome, kRight, kDel, kEnter},
                 "ACDE",
                 4,
                 1,
                 kEnter,
                 false,
                 0},
        EditCase{"DelAtTheEndDoesNothing", "ABC", 10, false, {kDel, kEnter}, "ABC", 3, 3, kEnter, false, 0},
        EditCase{"InsertInTheMiddleShiftsRight",
                 "ABDE",
                 10,
                 true,
                 {kHome, kRight, kRight, Ch('C'), kEnter},
                 "ABCDE",
                 5,
                 3,
                 kEnter,
                 false,
                 0},
        EditCase{"OverlayInTheMiddleReplaces",
                 "ABDE",
                 10,
                 false,
                 {kHome, kRight, kRight, Ch('C'), kEnter},
                 "ABCE",
                 4,
                 3,
                 kEnter,
                 false,
                 0},
        EditCase{"InsTogglesTheMode",
                 "ABDE",
                 10,
                 false,
                 {kHome, kRight, kRight, kIns, Ch('C'), kEnter},
                 "ABCDE",
                 5,
                 3,
                 kEnter,
                 false,
                 0},
        EditCase{"CursorStaysWithinTheText",
                 "AB",
                 10,
                 true,
                 {kRight, kRight, kHome, kLeft, kLeft, kEnd, kEnter},
                 "AB",
                 2,
                 2,
                 kEnter,
                 false,
                 0},
        EditCase{"UpEndsTheEdit", "AB", 10, true, {Ch('x'), kUp}, "ABx", 3, 3, kUp, false, 0},
        EditCase{"DownEndsTheEdit", "AB", 10, true, {kDown}, "AB", 2, 2, kDown, false, 0},
        EditCase{"GreyUpEndsTheEdit", "AB", 10, true, {0x48E0}, "AB", 2, 2, 0x48E0, false, 0},
        EditCase{"GreyLeftMoves", "ABC", 10, false, {0x4BE0, Ch('x'), kEnter}, "ABx", 3, 3, kEnter, false, 0},
        EditCase{"KeypadEnterEnds", "AB", 10, true, {keys::kKeypadEnter}, "AB", 2, 2, keys::kKeypadEnter, false, 0},
        EditCase{"OtherExtendedKeysAreIgnored",
                 "AB",
                 10,
                 true,
                 {keys::kPgUp, 0x0F00, 0x2300, kEnter},
                 "AB",
                 2,
                 2,
                 kEnter,
                 false,
                 0}),
    test_names::ByName{});

TEST_F(Editor, FunctionKeysAreServedWhileEditing) {
    Detect();
    FieldBuffer field;
    field.Set("", 10);
    // The function keys stand on both sides of a character, to show that they neither end the edit
    // nor leave anything in the text.
    Edit(field, 10, {keys::kF1, Ch('x'), keys::kF2, kEnter});
    EXPECT_EQ(field.Text(), "x");
    // Each one is handed on once, in the order pressed.
    EXPECT_EQ(services.functionKeys, (std::vector<uint16_t>{keys::kF1, keys::kF2}));
}

TEST_F(Editor, TheInsertStateIsReadAtEntryAndLeftToTheKeyboard) {
    Detect();
    // Insert mode is on at entry, so the one Ins in the script turns it to overlay.
    m.SetShiftState(0x80);
    FieldBuffer field;
    field.Set("AC", 10);
    // Ins switches the editor to overlay; the keyboard keeps its own toggle.
    Edit(field, 10, {kLeft, kIns, Ch('B'), kEnter});
    // Left puts the cursor on C and B replaces it. In insert mode the text would have become
    // "ABC".
    EXPECT_EQ(field.Text(), "AB");
    // The press flipped the keyboard's bit once, from 80h to 0. If the editor flipped it too, the
    // bit would be back at 80h.
    EXPECT_EQ(m.ShiftState() & 0x80, 0);
}

// The colours handed to EditField and the attribute the field must then have on that kind of
// display.
struct DrawCase {
    bool monochrome;
    uint8_t background, foreground;
    uint8_t fieldAttr;
};

class FieldDrawing : public Editor, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(FieldDrawing, WidthCharactersAndOneBlankInTheFieldAttribute) {
    const DrawCase& c = GetParam();
    Detect(c.monochrome);
    // Fills the screen with dots in an attribute that no case expects for the field, so the first
    // cell the editor leaves alone can be told from those it draws.
    for (int i = 0; i < pc::kCells; ++i) m.Video()[i] = pc::Cell{'.', 0x17};
    FieldBuffer field;
    field.Set("Name", 8);
    std::string text;
    std::string attrs;
    int cursorRow = -1, cursorColumn = -1;
    // Queued ahead of the keys, so it sees the field as first drawn, before anything is typed.
    m.Call([&] {
        text = m.Text(kFieldRow, kFieldColumn, 10);
        attrs = AttrText(kFieldRow, kFieldColumn, 10);
        cursorRow = m.CursorRow();
        cursorColumn = m.CursorColumn();
    });
    m.Key(Ch('s'));
    m.Key(kEnter);
    // Two hex digits for a cell, nine times over: the eight of the field's width and the one blank
    // after it.
    const auto fieldTwice = [&](uint8_t a) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", a);
        std::string out;
        for (int i = 0; i < 9; ++i) out += hex;
        return out;
    };
    ASSERT_TRUE(m.RunUntilScriptEnd(
        [&] { editor.EditField(field, 8, 0, kFieldRow, kFieldColumn, nullptr, c.background, c.foreground); }));
    // Four letters and five blanks make the nine cells drawn, and the tenth is still the dot.
    EXPECT_EQ(text, "Name     .");
    EXPECT_EQ(attrs, fieldTwice(c.fieldAttr) + "17");
    EXPECT_EQ(cursorRow, kFieldRow);
    // The edit begins with the cursor after the existing text, 4 cells in for "Name", which is why
    // the s typed next is added at the end.
    EXPECT_EQ(cursorColumn, kFieldColumn + 4);
    EXPECT_EQ(field.Text(), "Names");
}

// On a colour display the background goes into the high digit and the foreground into the low one:
// 1 and 0Eh give 1Eh, 7 and 0 give 70h. The monochrome display gets 07h although it is passed the
// same colours as the first case.
INSTANTIATE_TEST_SUITE_P(Attributes, FieldDrawing,
                         ::testing::Values(DrawCase{false, 1, 0x0E, 0x1E}, DrawCase{false, 7, 0x00, 0x70},
                                           DrawCase{true, 1, 0x0E, 0x07}));

TEST_F(Editor, FieldPositionIsRelativeToTheWindow) {
    Detect();
    const screen::WindowRecord box = screen::MakeWindow(7, 33, 17, 68, 0x71, 0x71, screen::kDoubleFrame);
    FieldBuffer field;
    field.Set("ab", 5);
    m.Key(kEnter);
    // Row 3 and column 5 count from the window's top left corner at 7, 33, so the field lands at 7
    // + 3 = 10 and 33 + 5 = 38.
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { editor.EditField(field, 5, 0, 3, 5, &box, 7, 0); }));
    EXPECT_EQ(m.Text(10, 38, 2), "ab");
    // From the colours 7 and 0 passed to EditField, not the 71h of the window around it.
    EXPECT_EQ(m.At(10, 38).attr, 0x70);
}

// Row and column are those of the first of the indicator's ten cells. The field's background and
// the kind of display decide where it stands and whether it has a shadow.
struct IndicatorCase {
    bool monochrome;
    uint8_t background;
    int row, column;
    bool shadow;
    uint8_t attr;
};

class ModeIndicator : public Editor, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(ModeIndicator, ShowsInsertOrOverlayInTheCommandBarArea) {
    const IndicatorCase& c = GetParam();
    Detect(c.monochrome);
    m.SetShiftState(0x80);
    std::string atEntry;
    // Runs before the Ins queued next, so it reads the mode the edit began with.
    m.Call([&] { atEntry = m.Text(c.row, c.column, 10); });
    m.Key(kIns);
    FieldBuffer field;
    field.Set("", 10);
    // Only Enter is passed, because the capture and Ins are already in the queue ahead of it.
    Edit(field, 10, {kEnter}, c.background, 0x0F);
    EXPECT_EQ(atEntry, "  Insert  ");
    // Read after the edit has returned: the indicator stays on the screen with the last mode
    // shown.
    EXPECT_EQ(m.Text(c.row, c.column, 10), "  Overlay ");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(m.At(c.row, c.column + i).attr, c.attr) << i;
    if (c.shadow) {
        // The shadow is a lower half block to the right of the ten cells and upper half blocks on
        // the row below, moved one column to the right.
        EXPECT_EQ(m.At(c.row, c.column + 10), (pc::Cell{0xDC, 0x10}));
        for (int i = 1; i <= 10; ++i) EXPECT_EQ(m.At(c.row + 1, c.column + i), (pc::Cell{0xDF, 0x10})) << i;
    } else {
        // Looks where the shadow's first cells would be and requires that neither half block was
        // drawn there.
        EXPECT_NE(m.At(c.row, c.column + 10).ch, 0xDC);
        EXPECT_NE(m.At(c.row + 1, c.column + 1).ch, 0xDF);
    }
}

// Colour with background 1 is the only placement with a shadow. Background 7 moves the indicator
// to 21, 65, and the monochrome display keeps 20, 67 but shows it in F0h.
INSTANTIATE_TEST_SUITE_P(Placements, ModeIndicator,
                         ::testing::Values(IndicatorCase{false, 1, 20, 67, true, 0x74},
                                           IndicatorCase{false, 7, 21, 65, false, 0x74},
                                           IndicatorCase{true, 1, 20, 67, false, 0xF0}));

// ---- The Esc bar ----

TEST_F(Editor, AClickOnTheEscBarEndsTheEditLikeEsc) {
    Detect();
    // The last argument is the attribute the bar's shadow has while the bar is up, as the
    // snapshots of row 23 show.
    editor.SetEscBarPosition(22, 36, 0x10);
    editor.DrawEscBar(false, 1);
    FieldBuffer field;
    field.Set("", 10);
    std::vector<uint8_t> shadows;
    // Samples one cell of the shadow, a row below the bar and a column in from its start. It reads
    // 10h while the bar is up and 18h while it is pressed.
    auto snap = [&] { shadows.push_back(m.At(23, 37).attr); };
    m.Type("hi").Call(snap);
    // The waits give the running edit time to notice the mouse and redraw the bar before the cell
    // is read.
    m.MousePress(22, 40).Wait(Ms(100)).Call(snap);
    m.MouseMove(10, 10).Wait(Ms(100)).Call(snap);
    // The bar's last column is the first + 28.
    m.MouseMove(22, 64).Wait(Ms(100)).Call(snap);
    // Let go over the bar, on its last column, and this is what ends the edit. The earlier move
    // away only let the bar up again while the button stayed down.
    m.MouseRelease(22, 64);
    EditResult result{};
    ASSERT_TRUE(m.RunUntilScriptEnd(
        [&] { result = editor.EditField(field, 10, 0, kFieldRow, kFieldColumn, nullptr, 1, 0x0E); }));
    EXPECT_EQ(result.key, keys::kEsc);
    EXPECT_TRUE(result.cancelled);
    // Leaving by the bar keeps what was typed, just as the Esc key does.
    EXPECT_EQ(field.Text(), "hi");
    // Up before the press, pressed, up with the pointer away, and pressed again on its return.
    EXPECT_EQ(shadows, (std::vector<uint8_t>{0x10, 0x18, 0x10, 0x18}));
    // The release also draws the bar up again before the edit returns.
    EXPECT_EQ(m.At(23, 37).attr, 0x10);
    EXPECT_EQ(m.CursorRow(), screen::kCursorOffRow);
}

TEST_F(Editor, AReleaseBesideTheEscBarDoesNotEndTheEdit) {
    Detect();
    editor.SetEscBarPosition(20, 35, 0x70);
    FieldBuffer field;
    field.Set("", 10);
    // The bar covers columns 35 to 63 of row 20. The clicks fall just right of it, just left of it
    // and on the row below, and the z shows that the edit is still taking keys.
    m.Click(20, 64).Click(20, 34).Click(21, 40).Type("z");
    const EditResult result = Edit(field, 10, {kEnter}, 7, 0);
    EXPECT_EQ(result.key, kEnter);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(field.Text(), "z");
}

TEST_F(Editor, PressedEscBarLabelDependsOnTheFieldBackground) {
    Detect();
    editor.SetEscBarPosition(20, 35, 0x70);
    // Draws the bar pressed without a mouse or an edit; the second argument is the field's
    // background, which selects the label's colours.
    editor.DrawEscBar(true, 7);
    EXPECT_EQ(m.Text(20, 35, 29), "  Escape to Quit Data Entry  ");
    // Column 37 is the E of Escape, after two blanks, and column 40 the a: the two have different
    // attributes within the one label.
    EXPECT_EQ(m.At(20, 37).attr, 0x1E);
    EXPECT_EQ(m.At(20, 40).attr, 0x1F);
    // The shadow under a pressed bar is the 70h set above with the intensity bit 08h added, as 10h
    // becomes 18h for the other position.
    EXPECT_EQ(m.At(21, 36), (pc::Cell{0xDF, 0x78}));
    editor.DrawEscBar(true, 1);
    // The same two cells as before, now drawn for a field on background 1: the label changes from
    // 1Eh and 1Fh to 74h and 71h.
    EXPECT_EQ(m.At(20, 37).attr, 0x74);
    EXPECT_EQ(m.At(20, 40).attr, 0x71);
}

}  // namespace
}  // namespace screen_test
