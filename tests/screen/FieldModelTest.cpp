// The field editor's model without a screen: every key the editor takes, as a
// table of the field before, the key, and the field and outcome after.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "CaseNames.h"
#include "pc/Keys.h"
#include "screen/FieldModel.h"

namespace screen_test {
namespace {

using screen::EditResult;
using screen::FieldAction;
using screen::FieldModel;
using screen::FieldStep;
namespace keys = pc::keys;

// Values for the model's insert flag, which is the last constructor argument and the third column
// of the key table.
constexpr bool kInsert = true, kOverlay = false;

// A field written as its text up to its length with '|' at the cursor.
struct Written {
    // The text without the bar. Its size is the field's length, so a trailing space counts: "A |"
    // has length 2.
    std::string text;
    // Counted from 0, and equal to the text's size when the bar stands last.
    int cursor;
};

// Splits the notation at the bar: "A|BC" gives the text "ABC" and cursor 1. The field must contain
// a bar. Without one, find returns npos, npos + 1 wraps to 0, and the whole field would be
// appended a second time.
Written Read(std::string_view field) {
    const size_t bar = field.find('|');
    std::string text(field.substr(0, bar));
    // With the bar last, bar + 1 equals the field's size, which substr accepts and answers with an
    // empty view.
    text += field.substr(bar + 1);
    return Written{text, static_cast<int>(bar)};
}

struct KeyCase {
    const char* name;
    // The number of places in the field. The texts before and after must fit in it, as the
    // expected text is resized to this width.
    int width;
    bool insert;
    const char* before;
    // Scan code in the high byte, character in the low byte: 0x2E63 is scan code 2Eh with 'c'
    // (63h).
    uint16_t key;
    FieldAction action;
    const char* after;
    EditResult ending{};  // what an Ended step reports; nothing for the others
};

class FieldKeys : public ::testing::TestWithParam<KeyCase> {};

// Each case builds a fresh model, presses one key and compares everything the model shows, so a
// key that should do nothing is also caught when it moves the cursor or changes the length.
TEST_P(FieldKeys, ChangeTheFieldAndSayWhatTheyDid) {
    const KeyCase& c = GetParam();
    const Written before = Read(c.before);
    // The model starts with its cursor at the end of the text, so the case's cursor has to be set
    // in a separate step.
    FieldModel model(before.text, static_cast<int>(before.text.size()), c.width, c.insert);
    model.MoveCursor(before.cursor);
    // Stops here if the starting position was not reached; otherwise a setup error would look like
    // a wrong answer to the key.
    ASSERT_EQ(model.Cursor(), before.cursor);

    const FieldStep step = model.Press(c.key);

    const Written after = Read(c.after);
    std::string shown = after.text;
    // Text() covers the full width, blanks included, so "A|CD" at width 10 is expected as "ACD"
    // and seven spaces. This comparison can't tell a typed space from the filling: for
    // SpaceIsTyped only the length and the cursor show the difference.
    shown.resize(static_cast<size_t>(c.width), ' ');
    EXPECT_EQ(step.action, c.action);
    // Compared for every action, so a step that did not end the edit must carry the same empty
    // result as the case's default.
    EXPECT_EQ(step.ending.key, c.ending.key);
    EXPECT_EQ(step.ending.cancelled, c.ending.cancelled);
    EXPECT_EQ(std::string(model.Text()), shown);
    EXPECT_EQ(model.Length(), static_cast<int>(after.text.size()));
    EXPECT_EQ(model.Cursor(), after.cursor);
    // Only Ins switches the mode.
    EXPECT_EQ(model.Insert(), c.action == FieldAction::ModeChanged ? !c.insert : c.insert);
}

constexpr FieldAction kIgnored = FieldAction::Ignored, kMoved = FieldAction::Moved, kChanged = FieldAction::Changed,
                      kModeChanged = FieldAction::ModeChanged, kRefused = FieldAction::Refused,
                      kEnded = FieldAction::Ended;

// Grey keys: E0h in the character byte, the key's own scan code above it.
constexpr uint16_t kGreyUp = 0x48E0, kGreyDown = 0x50E0, kGreyLeft = 0x4BE0, kGreyRight = 0x4DE0, kGreyHome = 0x47E0,
                   kGreyEnd = 0x4FE0, kGreyIns = 0x52E0, kGreyDel = 0x53E0;

// Near-equal codes that must be told apart are paired here. 0x000D and 0x1A1B end the edit
// although their scan codes are not those of the Enter and Esc keys, while 0x2308 carries
// Backspace's character 08h and is refused. E0h marks a grey key only under a scan code: 0x48E0 is
// Up, 0x00E0 is a typed character. Overlay Backspace inside the text turns "AB|CD" into "A| CD"
// and keeps length 4; insert mode gives "A|CD" with length 3. Ignored and Refused both leave the
// field alone and differ only in the reported action.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldKeys,
    ::testing::Values(
        // Ending keys leave the text and the cursor as they are.
        KeyCase{"EnterEnds", 10, kInsert, "A|B", keys::kEnter, kEnded, "A|B", {keys::kEnter, false}},
        KeyCase{"KeypadEnterEnds", 10, kOverlay, "AB|", keys::kKeypadEnter, kEnded, "AB|", {keys::kKeypadEnter, false}},
        KeyCase{"AltKeypad13EndsLikeEnter", 10, kInsert, "AB|", 0x000D, kEnded, "AB|", {0x000D, false}},
        KeyCase{"EscEndsCancelled", 10, kInsert, "A|B", keys::kEsc, kEnded, "A|B", {keys::kEsc, true}},
        KeyCase{"CtrlBracketEndsCancelled", 10, kOverlay, "AB|", 0x1A1B, kEnded, "AB|", {0x1A1B, true}},
        KeyCase{"UpEnds", 10, kInsert, "A|B", keys::kUp, kEnded, "A|B", {keys::kUp, false}},
        KeyCase{"DownEnds", 10, kOverlay, "|AB", keys::kDown, kEnded, "|AB", {keys::kDown, false}},
        KeyCase{"GreyUpEnds", 10, kInsert, "AB|", kGreyUp, kEnded, "AB|", {kGreyUp, false}},
        KeyCase{"GreyDownEnds", 10, kInsert, "AB|", kGreyDown, kEnded, "AB|", {kGreyDown, false}},
        KeyCase{"EnterEndsAnEmptyField", 0, kInsert, "|", keys::kEnter, kEnded, "|", {keys::kEnter, false}},

        // The cursor keys move within the text, never into the blanks after it.
        KeyCase{"HomeGoesToTheStart", 10, kInsert, "ABC|", keys::kHome, kMoved, "|ABC"},
        KeyCase{"EndGoesToTheEndOfTheText", 10, kOverlay, "|ABC", keys::kEnd, kMoved, "ABC|"},
        KeyCase{"LeftMovesOne", 10, kInsert, "AB|C", keys::kLeft, kMoved, "A|BC"},
        KeyCase{"LeftStaysAtTheStart", 10, kInsert, "|ABC", keys::kLeft, kMoved, "|ABC"},
        KeyCase{"RightMovesOne", 10, kOverlay, "A|BC", keys::kRight, kMoved, "AB|C"},
        KeyCase{"RightStaysAtTheEndOfTheText", 10, kOverlay, "ABC|", keys::kRight, kMoved, "ABC|"},
        KeyCase{"GreyHomeGoesToTheStart", 10, kInsert, "AB|", kGreyHome, kMoved, "|AB"},
        KeyCase{"GreyEndGoesToTheEnd", 10, kInsert, "|AB", kGreyEnd, kMoved, "AB|"},
        KeyCase{"GreyLeftMovesOne", 10, kInsert, "AB|", kGreyLeft, kMoved, "A|B"},
        KeyCase{"GreyRightMovesOne", 10, kInsert, "|AB", kGreyRight, kMoved, "A|B"},

        // Backspace, Del and Ctrl-Backspace.
        KeyCase{"InsertBackspaceAtTheEndShortens", 10, kInsert, "ABC|", keys::kBackspace, kChanged, "AB|"},
        KeyCase{"OverlayBackspaceAtTheEndShortens", 10, kOverlay, "ABC|", keys::kBackspace, kChanged, "AB|"},
        KeyCase{"InsertBackspaceClosesTheGap", 10, kInsert, "AB|CD", keys::kBackspace, kChanged, "A|CD"},
        KeyCase{"OverlayBackspaceBlanksTheCharacterBefore", 10, kOverlay, "AB|CD", keys::kBackspace, kChanged, "A| CD"},
        KeyCase{"BackspaceAtTheStartDoesNothing", 10, kInsert, "|AB", keys::kBackspace, kIgnored, "|AB"},
        KeyCase{"BackspaceOnAnEmptyFieldDoesNothing", 10, kOverlay, "|", keys::kBackspace, kIgnored, "|"},
        KeyCase{"BackspaceOfAFullFieldFreesTheLastPlace", 3, kInsert, "A|BC", keys::kBackspace, kChanged, "|BC"},
        KeyCase{"DelRemovesTheCharacterAtTheCursor", 10, kInsert, "A|BCD", keys::kDel, kChanged, "A|CD"},
        KeyCase{"DelRemovesInOverlayToo", 10, kOverlay, "A|BCD", keys::kDel, kChanged, "A|CD"},
        KeyCase{"DelRemovesTheLastCharacter", 10, kInsert, "AB|C", keys::kDel, kChanged, "AB|"},
        KeyCase{"DelAtTheEndDoesNothing", 10, kInsert, "ABC|", keys::kDel, kIgnored, "ABC|"},
        KeyCase{"GreyDelRemoves", 10, kOverlay, "|AB", kGreyDel, kChanged, "|B"},
        KeyCase{"CtrlBackspaceClearsTheField", 10, kOverlay, "A|BC", keys::kCtrlBackspace, kChanged, "|"},
        KeyCase{"CtrlBackspaceOnAnEmptyFieldDoesNothing", 10, kInsert, "|", keys::kCtrlBackspace, kIgnored, "|"},

        // Ins switches the mode and leaves the text.
        KeyCase{"InsSwitchesInsertToOverlay", 10, kInsert, "A|B", keys::kIns, kModeChanged, "A|B"},
        KeyCase{"InsSwitchesOverlayToInsert", 10, kOverlay, "A|B", keys::kIns, kModeChanged, "A|B"},
        KeyCase{"GreyInsSwitchesTheMode", 10, kInsert, "AB|", kGreyIns, kModeChanged, "AB|"},

        // Typing in each mode, and at the width.
        KeyCase{"InsertTypesAtTheEnd", 10, kInsert, "AB|", 0x2E63, kChanged, "ABc|"},
        KeyCase{"InsertShiftsTheRestRight", 10, kInsert, "A|C", 0x3042, kChanged, "AB|C"},
        KeyCase{"InsertFillsTheLastPlace", 3, kInsert, "AB|", 0x2E63, kChanged, "ABc|"},
        KeyCase{"InsertIntoAFullFieldDoesNothingWithoutABeep", 3, kInsert, "A|BC", 0x2D78, kIgnored, "A|BC"},
        KeyCase{"OverlayReplacesAtTheCursor", 10, kOverlay, "A|XC", 0x3042, kChanged, "AB|C"},
        KeyCase{"OverlayAppendsAtTheEnd", 10, kOverlay, "AB|", 0x2E63, kChanged, "ABc|"},
        KeyCase{"OverlayReplacesTheLastOfAFullField", 3, kOverlay, "AB|C", 0x2D78, kChanged, "ABx|"},
        KeyCase{"OverlayAtTheWidthDoesNothing", 3, kOverlay, "ABC|", 0x2D78, kIgnored, "ABC|"},
        KeyCase{"NoWidthTakesNothing", 0, kInsert, "|", 0x2D78, kIgnored, "|"},
        KeyCase{"SpaceIsTyped", 10, kInsert, "A|", 0x3920, kChanged, "A |"},
        KeyCase{"AltKeypad224IsACharacter", 10, kInsert, "|", 0x00E0, kChanged, "\xE0|"},
        KeyCase{"AltKeypad225IsACharacter", 10, kOverlay, "|", 0x00E1, kChanged, "\xE1|"},
        KeyCase{"AltKeypad127IsACharacter", 10, kInsert, "A|", 0x007F, kChanged, "A\x7F|"},

        // Control characters and FFh are refused with a beep, even on a full field.
        KeyCase{"TabBeeps", 10, kInsert, "A|", keys::kTab, kRefused, "A|"},
        KeyCase{"CtrlABeeps", 10, kInsert, "A|", 0x1E01, kRefused, "A|"},
        KeyCase{"CtrlHIsNotBackspace", 10, kOverlay, "AB|", 0x2308, kRefused, "AB|"},
        KeyCase{"CtrlEnterBeeps", 10, kInsert, "A|", 0x1C0A, kRefused, "A|"},
        KeyCase{"AltKeypad255Beeps", 10, kInsert, "A|", 0x00FF, kRefused, "A|"},
        KeyCase{"ControlCharacterOnAFullFieldBeeps", 3, kInsert, "ABC|", keys::kTab, kRefused, "ABC|"},

        // Other extended keys do nothing.
        KeyCase{"PgUpDoesNothing", 10, kInsert, "A|B", keys::kPgUp, kIgnored, "A|B"},
        KeyCase{"ShiftTabDoesNothing", 10, kInsert, "A|B", 0x0F00, kIgnored, "A|B"},
        KeyCase{"AltHDoesNothing", 10, kOverlay, "A|B", 0x2300, kIgnored, "A|B"},
        KeyCase{"CtrlLeftDoesNothing", 10, kInsert, "A|B", 0x7300, kIgnored, "A|B"},
        KeyCase{"F1DoesNothing", 10, kInsert, "A|B", keys::kF1, kIgnored, "A|B"}),
    test_names::ByName{});

TEST(FieldModel, HoldsTheWidthAndTheLengthWithinTheField) {
    // A caller's length beyond its width would put the cursor outside the field.
    const FieldModel longLength("ABCDEFGH", 12, 5, kInsert);
    // The text has eight characters, the length given is 12 and the width 5: the width limits
    // both, and the cursor follows the limited length rather than the 12.
    EXPECT_EQ(longLength.Text(), "ABCDE");
    EXPECT_EQ(longLength.Length(), 5);
    EXPECT_EQ(longLength.Cursor(), 5);

    // Ninety has to exceed kMaxFieldWidth for this half to test the limit; if the constant grows
    // past it, these numbers must grow too.
    const std::string wide(90, 'x');
    const FieldModel tooWide(wide, 90, 90, kOverlay);
    EXPECT_EQ(tooWide.Width(), screen::kMaxFieldWidth);
    EXPECT_EQ(tooWide.Length(), screen::kMaxFieldWidth);
    // The extra blank is added even at the greatest width, so the result is one character longer
    // than kMaxFieldWidth.
    EXPECT_EQ(tooWide.TextAndBlank(), std::string(screen::kMaxFieldWidth, 'x') + " ");
}

// Length 2 in width 4 gives four characters from Text() and five from TextAndBlank(). The cursor
// starts at the length, not at the width. In a full field that position is one past the last
// place, which is where the extra blank stands.
TEST(FieldModel, BlankFillsAShortTextAndDrawsOneBlankMore) {
    const FieldModel model("AB", 2, 4, kInsert);
    EXPECT_EQ(model.Text(), "AB  ");
    EXPECT_EQ(model.TextAndBlank(), "AB   ");
    EXPECT_EQ(model.Cursor(), 2);
    EXPECT_TRUE(model.Insert());
}

}  // namespace
}  // namespace screen_test
