// The screen model on the simulated machine: detection, attributed strings,
// boxes and their shadows, save areas, Command Bars, the cursor and the palette.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ScreenFixture.h"
#include "pc/BasicMachine.h"
#include "screen/FieldEditor.h"

namespace screen_test {
namespace {

using pc::Cell;
using pc::Rgb6;
using screen::MakeWindow;
using screen::Screen;
using screen::WindowRecord;

// ---- Detection ----

struct DetectionCase {
    // The first three fields are put into the machine and the request. The rest are the expected
    // results of detection.
    uint8_t displayCode;
    uint8_t mode;
    bool monochromeRequested;
    uint8_t adapter, display, colourFlag;
    uint16_t segment;
};

// Each case gets its own fixture, so the facts changed for one display code do not carry over to
// the next.
class Detection : public ScreenFixture, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(Detection, FollowsTheDisplayCodeAndTheMode) {
    const DetectionCase& c = GetParam();
    // The facts must be in place before Detect, because detection takes its results from them at
    // that moment.
    m.MutableFacts().displayCombinationCode = c.displayCode;
    m.MutableFacts().videoMode = c.mode;
    Detect(c.monochromeRequested);
    EXPECT_EQ(info.detectionMethod, 1);
    EXPECT_EQ(info.adapterType, c.adapter);
    EXPECT_EQ(info.displayType, c.display);
    EXPECT_EQ(info.colourFlag, c.colourFlag);
    // Only a flag of exactly 1 counts as colour, and the screen object must agree with the record
    // that detection filled.
    EXPECT_EQ(screen.Colour(), c.colourFlag == 1);
    EXPECT_EQ(info.videoSegment, c.segment);
    EXPECT_EQ(info.startupVideoMode, c.mode);
}

// The display code decides adapter and display, while the mode decides the segment: the mode 7
// rows expect B000h and the others B800h. The colour flag can be cleared separately. The second
// row clears it by the monochrome request, and the last by mode 2, although code 8 still gives
// adapter 1 and display 1 in both. Code 9 yields 0xFF for adapter and display, yet the segment and
// colour flag still follow mode 3.
INSTANTIATE_TEST_SUITE_P(
    DisplayCodes, Detection,
    ::testing::Values(DetectionCase{8, 3, false, 1, 1, 1, 0xB800}, DetectionCase{8, 3, true, 1, 1, 0, 0xB800},
                      DetectionCase{7, 7, false, 1, 0, 0, 0xB000}, DetectionCase{4, 3, false, 2, 1, 1, 0xB800},
                      DetectionCase{5, 7, false, 2, 0, 0, 0xB000}, DetectionCase{2, 3, false, 3, 1, 1, 0xB800},
                      DetectionCase{0, 3, false, 5, 3, 1, 0xB800}, DetectionCase{1, 7, false, 5, 0, 0, 0xB000},
                      DetectionCase{6, 3, false, 7, 1, 1, 0xB800}, DetectionCase{0x0B, 7, false, 6, 0, 0, 0xB000},
                      DetectionCase{0x0C, 3, false, 6, 1, 1, 0xB800}, DetectionCase{9, 3, false, 0xFF, 0xFF, 1, 0xB800},
                      DetectionCase{8, 2, false, 1, 1, 0, 0xB800}));

// The record keeps the mode found at the start, 12h, while the machine itself is switched to mode
// 3. The colour flag then has the value expected for mode 3.
TEST_F(ScreenFixture, DetectionReplacesAGraphicsModeWithTextMode3) {
    m.MutableFacts().videoMode = 0x12;
    Detect();
    EXPECT_EQ(info.startupVideoMode, 0x12);
    EXPECT_EQ(m.VideoMode(), 3);
    EXPECT_EQ(info.colourFlag, 1);
}

TEST_F(ScreenFixture, DetectionCopiesTheMachineFacts) {
    m.MutableFacts().rows = 25;
    m.MutableFacts().columns = 80;
    m.MutableFacts().cpuType = 3;
    m.MutableFacts().dosMajor = 5;
    m.SetCountry('.', ',', '.');
    Detect();
    EXPECT_EQ(info.rows, 25);
    EXPECT_EQ(info.columns, 80);
    EXPECT_EQ(info.cpuType, 3);
    EXPECT_EQ(info.dosMajor, 5);
    EXPECT_EQ(info.ThousandsSeparator(), '.');
    EXPECT_EQ(info.DecimalSeparator(), ',');
    EXPECT_EQ(info.TimeSeparator(), '.');
    // Detection fills the caller's record and the screen keeps its own information as well. The
    // two must hold the same country data.
    EXPECT_EQ(screen.Info().country, info.country);
}

// The mouse data and the DOS version go in, and the last four values are expected out. Presence is
// a whole word, 0xFFFF or 0, not a single bit.
struct MouseCase {
    uint8_t dosMajor;
    pc::MouseInfo mouse;
    uint16_t present;
    uint8_t irq, type, mask;
};

class MouseDetection : public ScreenFixture, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseDetection, ReportsTheDriverAndItsIrqMask) {
    const MouseCase& c = GetParam();
    m.MutableFacts().dosMajor = c.dosMajor;
    // As with the video facts, the driver must be set before Detect, which is when the screen
    // learns whether a mouse is there.
    m.SetMouse(c.mouse);
    Detect();
    EXPECT_EQ(info.mousePresent, c.present);
    EXPECT_EQ(info.mouseIrq, c.irq);
    EXPECT_EQ(info.mouseType, c.type);
    EXPECT_EQ(info.mouseIrqMask, c.mask);
    EXPECT_EQ(screen.MousePresent(), c.present != 0);
}

// The mask is 0xFF with the bit of the IRQ cleared: IRQ 4 clears 0x10 and gives 0xEF, IRQ 5 clears
// 0x20 and gives 0xDF. IRQ 0 with a driver gives 0xFE, but without a driver the mask is 0, so a
// zero IRQ alone does not tell whether a mouse is present.
INSTANTIATE_TEST_SUITE_P(Drivers, MouseDetection,
                         ::testing::Values(MouseCase{6, {true, 0, 4}, 0xFFFF, 0, 4, 0xFE},
                                           MouseCase{6, {true, 4, 2}, 0xFFFF, 4, 2, 0xEF},
                                           MouseCase{6, {true, 5, 1}, 0xFFFF, 5, 1, 0xDF},
                                           MouseCase{6, {false, 0, 0}, 0, 0, 0, 0},
                                           // Below DOS 3 the driver is not asked.
                                           MouseCase{2, {true, 4, 2}, 0, 0, 0, 0}));

// ---- Palette ----

TEST_F(ScreenFixture, DetectionOnColourVgaFixesRegisters6And56) {
    // On colour VGA, register 6 takes the default colour of register 20, and register 56 becomes a
    // dark grey. Register 7 is read as a control, to show that its neighbour is left alone. The
    // exit call must put both changed registers back.
    Detect();
    EXPECT_EQ(m.ReadDac(6), pc::DefaultDac(20));
    EXPECT_EQ(m.ReadDac(56), (Rgb6{26, 26, 26}));
    EXPECT_EQ(m.ReadDac(7), pc::DefaultDac(7));
    screen.RestoreVideoOnExit();
    EXPECT_EQ(m.ReadDac(6), pc::DefaultDac(6));
    EXPECT_EQ(m.ReadDac(56), pc::DefaultDac(56));
}

TEST_F(ScreenFixture, MonochromeRequestLeavesRegisters6And56) {
    // The simulated adapter is not changed here, so the request alone has to keep detection from
    // altering the two registers.
    Detect(true);
    EXPECT_EQ(m.ReadDac(6), pc::DefaultDac(6));
    EXPECT_EQ(m.ReadDac(56), pc::DefaultDac(56));
}

// The offset is clamped at each press and surplus presses are not remembered. After 70 presses it
// is 63, so 125 dims lead to 63 - 125 = -62, and one more reaches the lower limit.
TEST_F(ScreenFixture, BrightenStopsAt63AndDimThenNeeds126PressesToReachMinus63) {
    Detect();
    for (int i = 0; i < 70; ++i) screen.PaletteBrighten();
    EXPECT_EQ(screen.BrightnessOffset(), 63);
    // Register 7 starts with components of 42, and 42 + 63 is cut to 63, the largest value a 6-bit
    // DAC component can hold.
    EXPECT_EQ(m.ReadDac(7), (Rgb6{63, 63, 63}));
    EXPECT_EQ(m.ReadDac(1), (Rgb6{0, 0, 63}));  // zero components stay zero
    EXPECT_EQ(m.ReadDac(0), (Rgb6{0, 0, 0}));
    for (int i = 0; i < 125; ++i) screen.PaletteDim();
    EXPECT_EQ(screen.BrightnessOffset(), -62);
    // Full white has components of 63, so at an offset of -62 a trace of 1 is left. It reaches
    // black only at -63.
    EXPECT_EQ(m.ReadDac(63), (Rgb6{1, 1, 1}));
    screen.PaletteDim();
    EXPECT_EQ(screen.BrightnessOffset(), -63);
    screen.PaletteDim();
    EXPECT_EQ(screen.BrightnessOffset(), -63);
    EXPECT_EQ(m.ReadDac(63), (Rgb6{0, 0, 0}));
}

// Colours are worked out from the saved palette plus the offset, not from what the DAC holds at
// the moment. That is why a press after blanking brings back 63 - 62 = 1 for white and leaves
// darker colours black, and why a reset can restore all 256 registers after they were zeroed.
TEST_F(ScreenFixture, BlankThenBrightenStartsFromBlackAndResetRestores) {
    Detect();
    const auto saved = screen.SavedPalette();
    screen.PaletteBlank();
    EXPECT_EQ(screen.BrightnessOffset(), -63);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(m.ReadDac(static_cast<uint8_t>(i)), (Rgb6{0, 0, 0})) << i;
    screen.PaletteBrighten();
    EXPECT_EQ(screen.BrightnessOffset(), -62);
    EXPECT_EQ(m.ReadDac(63), (Rgb6{1, 1, 1}));
    EXPECT_EQ(m.ReadDac(7), (Rgb6{0, 0, 0}));  // 42 - 62 clamps to 0
    screen.PaletteReset();
    EXPECT_EQ(screen.BrightnessOffset(), 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(m.ReadDac(static_cast<uint8_t>(i)), saved[i]) << i;
}

// The offset is kept on every adapter tested, but the DAC is written only on VGA. With the EGA
// code, register 6 also keeps its default, so the correction made at detection is skipped too.
TEST_F(ScreenFixture, PaletteKeysMoveTheOffsetButOnlyVgaShowsIt) {
    m.MutableFacts().displayCombinationCode = 4;  // EGA colour
    Detect();
    screen.PaletteBrighten();
    screen.PaletteBrighten();
    EXPECT_EQ(screen.BrightnessOffset(), 2);
    EXPECT_EQ(m.ReadDac(7), pc::DefaultDac(7));
    EXPECT_EQ(m.ReadDac(6), pc::DefaultDac(6));
    screen.PaletteBlank();
    EXPECT_EQ(screen.BrightnessOffset(), -63);
    EXPECT_EQ(m.ReadDac(63), pc::DefaultDac(63));
}

// ---- Attributed strings ----

TEST(ShadowDimming, ClearsOnlyTheHighestSetBit) {
    // The cases tell clearing the top bit from a shift or a fixed mask: 0x0A (1010b) loses 8 and
    // gives 0x02, where a shift would give 0x05, and 0x05 (101b) loses 4 and gives 0x01. Zero has
    // no bit to clear and stays zero.
    const std::array<std::pair<uint8_t, uint8_t>, 9> cases{{
        {0x0F, 0x07},
        {0x07, 0x03},
        {0x03, 0x01},
        {0x01, 0x00},
        {0x0E, 0x06},
        {0x00, 0x00},
        {0x08, 0x00},
        {0x0A, 0x02},
        {0x05, 0x01},
    }};
    // The cast makes a failure print the attribute as a number, since a uint8_t would be streamed
    // as a character.
    for (const auto& [in, out] : cases) EXPECT_EQ(Screen::DimForeground(in), out) << int(in);
}

// A marker is two bytes, FFh and then an attribute, and neither takes up a cell. The third string
// has 12 bytes and fills 4 + 1 + 1 + 4 = 10 cells. Command Bar shadows depend on this displayed
// length.
TEST(DisplayedLength, MarkersDoNotCount) {
    EXPECT_EQ(Screen::DisplayedLength(screen::kEscBarLabelBlue), 29);
    EXPECT_EQ(Screen::DisplayedLength(screen::kEscBarLabelOther), 29);
    EXPECT_EQ(Screen::DisplayedLength("    O\xFF\x1Fk    "), 10);
    EXPECT_EQ(Screen::DisplayedLength(""), 0);
}

struct StringCase {
    bool colour;
    std::array<uint8_t, 3> attrs;  // of A, B, C
};

class AttributedString : public ScreenFixture, public ::testing::WithParamInterface<StringCase> {};

TEST_P(AttributedString, MarkersChangeTheColourOrAreSkippedAndTextWrapsOntoTheNextRow) {
    Detect(!GetParam().colour);
    // This cell lies just behind the last character to be written. It must survive, which proves
    // that the write ends after C.
    m.Video()[4 * 80 + 1] = Cell{'z', 0x42};
    // The literal is split because a hex escape takes in all hex digits that follow it, and B and
    // C are hex digits. Without a window the position is absolute: A and B fill columns 78 and 79,
    // and C goes on at column 0 of row 4. In colour the marker switches B and C from 0x1E to 0x74.
    // In monochrome it is skipped and all three take 0x70.
    screen.PutString(
        "A\xFF\x74"
        "BC",
        nullptr, 3, 78, 0x1E, 0x70);
    EXPECT_EQ(m.At(3, 78), (Cell{'A', GetParam().attrs[0]}));
    EXPECT_EQ(m.At(3, 79), (Cell{'B', GetParam().attrs[1]}));
    EXPECT_EQ(m.At(4, 0), (Cell{'C', GetParam().attrs[2]}));
    EXPECT_EQ(m.At(4, 1), (Cell{'z', 0x42}));
}

INSTANTIATE_TEST_SUITE_P(Modes, AttributedString,
                         ::testing::Values(StringCase{true, {0x1E, 0x74, 0x74}},
                                           StringCase{false, {0x70, 0x70, 0x70}}));

TEST_F(ScreenFixture, StringPositionsAreWindowRelativeOrTheCurrentCursor) {
    Detect();
    // The window's corner is row 5, column 10, so position 1, 2 means cell 6, 12. The frame
    // attribute 0x71 and the inner attribute 0x4F differ, to show that kWindowAttr picks the inner
    // one.
    const WindowRecord w = MakeWindow(5, 10, 15, 40, 0x71, 0x4F, screen::kSingleFrame);
    screen.PutString("x", &w, 1, 2, screen::kWindowAttr, 0x07);
    EXPECT_EQ(m.At(6, 12), (Cell{'x', 0x4F}));
    screen.SetCursor(0, 10, 20, nullptr);
    // Each axis is resolved by itself. The current row is the screen row 10 and does not get the
    // window's top added, while column 3 is relative and becomes 13. The next call mixes them the
    // other way round and lands on 7, 20.
    screen.PutString("y", &w, screen::kCurrent, 3, 0x1E, 0x07);
    EXPECT_EQ(m.At(10, 13), (Cell{'y', 0x1E}));
    screen.PutChar('q', &w, 2, screen::kCurrent, screen::kWindowAttr, 0x07);
    EXPECT_EQ(m.At(7, 20), (Cell{'q', 0x4F}));
    // Writing leaves the cursor where it was.
    EXPECT_EQ(screen.CursorRow(), 10);
    EXPECT_EQ(screen.CursorColumn(), 20);
    EXPECT_EQ(m.CursorRow(), 10);
}

TEST_F(ScreenFixture, StringRowsRestartTheBaseAttributeOnEveryRow) {
    Detect();
    // The rows lie one after another, each ended by a zero byte, and the literal's own terminator
    // ends the last. The number of rows is passed separately, because a zero byte cannot mark the
    // end of the whole list.
    static const char kRows[] =
        "a\xFF\x74"
        "b\0"
        "c\0"
        "d";
    const WindowRecord w = MakeWindow(2, 3, 10, 30, 0x71, 0x70, screen::kSingleFrame);
    screen.PutStringRows(kRows, &w, 3, 1, 1, 0x1E, 0x07);
    EXPECT_EQ(m.At(3, 4), (Cell{'a', 0x1E}));
    EXPECT_EQ(m.At(3, 5), (Cell{'b', 0x74}));
    // The marker in the first row had switched to 0x74. It must not carry over, so c starts again
    // with 0x1E.
    EXPECT_EQ(m.At(4, 4), (Cell{'c', 0x1E}));
    EXPECT_EQ(m.At(5, 4), (Cell{'d', 0x1E}));
}

TEST_F(ScreenFixture, CursorIsWindowRelativeAndFFhKeepsAnAxis) {
    Detect();
    const WindowRecord w = MakeWindow(7, 33, 17, 68, 0x71, 0x71, screen::kDoubleFrame);
    screen.SetCursor(0, 2, 5, &w);
    EXPECT_EQ(m.CursorRow(), 9);
    EXPECT_EQ(m.CursorColumn(), 38);
    // Keeping the row means keeping screen row 9. Were it taken as relative again, the window's
    // top of 7 would be added a second time.
    screen.SetCursor(0, screen::kCurrent, 1, &w);
    EXPECT_EQ(m.CursorRow(), 9);
    EXPECT_EQ(m.CursorColumn(), 34);
    // Row 25 is one below the last row of a 25-row screen, numbered 0 to 24, so the cursor is out
    // of sight while its column is kept.
    screen.SetCursor(0, screen::kCursorOffRow, screen::kCurrent, nullptr);
    EXPECT_EQ(m.CursorRow(), 25);
    EXPECT_EQ(m.CursorColumn(), 34);
}

// ---- Command Bars ----

struct BarCase {
    // The expected label attributes are listed by displayed cell, so the marker inside the label
    // has no entry.
    bool colour;
    uint8_t shadowColour, monoAttr;
    std::array<uint8_t, 6> labelAttrs;
    bool shadowDrawn;
    uint8_t shadowAttr;
};

class CommandBarDrawing : public ScreenFixture, public ::testing::WithParamInterface<BarCase> {};

// The label covers columns 24 to 29 of row 20. Its shadow is one cell to the right and half a row
// down: a lower half block (DCh) at column 30, and upper half blocks (DFh) under columns 25 to 30.
// Column 24 of the row below therefore stays untouched, as does column 31.
TEST_P(CommandBarDrawing, HalfBlockShadowSitsOnTheWindowBackground) {
    const BarCase& c = GetParam();
    Detect(!c.colour);
    for (int i = 0; i < pc::kCells; ++i) m.Video()[i] = Cell{'.', 0x17};
    const WindowRecord area = MakeWindow(19, 22, 24, 79, 0x17, 0x17, screen::kNoFrame);
    screen.PutCommandBar(
        "  O\xFF\x1F"
        "k  ",
        &area, 1, 2, 0x1E, c.shadowColour, c.monoAttr);
    EXPECT_EQ(m.Text(20, 24, 6), "  Ok  ");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.At(20, 24 + i).attr, c.labelAttrs[i]) << i;
    const Cell shadowRight = m.At(20, 30);
    if (c.shadowDrawn) {
        EXPECT_EQ(shadowRight, (Cell{0xDC, c.shadowAttr}));
        for (int i = 25; i <= 30; ++i) EXPECT_EQ(m.At(21, i), (Cell{0xDF, c.shadowAttr})) << i;
    } else {
        EXPECT_EQ(shadowRight, (Cell{'.', 0x17}));
        for (int i = 25; i <= 30; ++i) EXPECT_EQ(m.At(21, i), (Cell{'.', 0x17})) << i;
    }
    EXPECT_EQ(m.At(21, 24), (Cell{'.', 0x17}));
    EXPECT_EQ(m.At(21, 31), (Cell{'.', 0x17}));
}

// The shadow attribute joins the window's background with the shadow colour: 0x17 keeps its 0x10,
// and colours 0x00 and 0x08 give 0x10 and 0x18. In monochrome the whole label takes the one
// attribute passed for it, the marker is ignored and no shadow is drawn.
INSTANTIATE_TEST_SUITE_P(States, CommandBarDrawing,
                         ::testing::Values(BarCase{true, 0x00, 0xF0, {0x1E, 0x1E, 0x1E, 0x1F, 0x1F, 0x1F}, true, 0x10},
                                           BarCase{true, 0x08, 0x0F, {0x1E, 0x1E, 0x1E, 0x1F, 0x1F, 0x1F}, true, 0x18},
                                           BarCase{false, 0x00, 0xF0, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}, false, 0},
                                           BarCase{false, 0x08, 0x0F, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}, false, 0}));

TEST_F(ScreenFixture, EscBarShadowIs29CellsLong) {
    Detect();
    // A window at the screen's origin makes the bar's position absolute.
    const WindowRecord origin = MakeWindow(0, 0, 0, 0, 0x70, 0x70, screen::kNoFrame);
    screen.PutCommandBar(screen::kEscBarLabelBlue, &origin, 20, 35, 0x74, 0x00, 0xF0);
    // The label has 29 displayed cells, columns 35 to 63, so the shadow ends at column 64.
    // Counting marker bytes as cells would push it further right.
    EXPECT_EQ(m.At(20, 35 + 29), (Cell{0xDC, 0x70}));
    for (int c = 36; c <= 35 + 29; ++c) EXPECT_EQ(m.At(21, c), (Cell{0xDF, 0x70})) << c;
    EXPECT_NE(m.At(21, 35 + 30).ch, 0xDF);
    EXPECT_EQ(m.At(20, 37), (Cell{'E', 0x74}));
    // A marker inside the label has changed the attribute from 0x74 to 0x71 between the E at
    // column 37 and this letter.
    EXPECT_EQ(m.At(20, 40), (Cell{'a', 0x71}));
}

// ---- Boxes ----

struct SaveCase {
    int top, left, bottom, right;
    bool shadow;
    size_t cells;
};

TEST(SaveGeometry, WidthIsRoundedUpToEven) {
    // A shadow adds two columns and one row. The box from column 4 to 20 and row 2 to 7 is 17 by
    // 6, with its shadow 19 by 7, and the width is then rounded up to 20. The smallest box here, 2
    // by 3, becomes 4 by 4 and needs no rounding.
    const std::array<SaveCase, 6> cases{{
        {2, 4, 7, 20, true, 20 * 7},   // 19 wide, rounded to 20
        {2, 4, 7, 20, false, 18 * 6},  // 17 wide, rounded to 18
        {7, 33, 17, 68, true, 38 * 12},
        {7, 33, 17, 68, false, 36 * 11},
        {0, 0, 2, 1, true, 4 * 4},
        {0, 0, 2, 2, true, 6 * 4},
    }};
    for (const SaveCase& c : cases) {
        EXPECT_EQ(screen::SaveCells(c.top, c.left, c.bottom, c.right, c.shadow), c.cells)
            << c.top << "," << c.left << "," << c.bottom << "," << c.right << " shadow " << c.shadow;
    }
}

// Characters repeat every 90 cells and attributes every 251. These have no common factor, so a
// pair comes back only after 22,590 cells, far more than a 25 by 80 screen holds. A cell saved or
// restored at the wrong place is therefore noticed.
void FillDistinct(pc::sim::SimMachine& m) {
    for (int i = 0; i < pc::kCells; ++i) {
        m.Video()[i] = Cell{static_cast<uint8_t>(33 + i % 90), static_cast<uint8_t>(i % 251)};
    }
}

TEST_F(ScreenFixture, OddSaveWidthSavesOneExtraColumn) {
    Detect();
    FillDistinct(m);
    std::vector<Cell> buffer(screen::SaveCells(2, 4, 7, 20, true));
    const WindowRecord w = MakeWindow(2, 4, 7, 20, 0x71, 0x70, screen::kSingleFrame, buffer.data());
    screen.SaveArea(w, true);
    // The buffer holds the area row by row, with the rounded width of 20 as the step from row to
    // row. Box and shadow end at column 22, so the last cell of each row is the extra column 23.
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 20; ++c) {
            EXPECT_EQ(buffer[static_cast<size_t>(r * 20 + c)], m.At(2 + r, 4 + c)) << r << "," << c;
        }
    }
}

struct RestoreCase {
    int top, left, bottom, right;
    bool shadow;
};

class SaveRestore : public ScreenFixture, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(SaveRestore, OpenWindowThenRestoreGivesBackTheScreen) {
    const RestoreCase& c = GetParam();
    Detect();
    FillDistinct(m);
    std::vector<Cell> before(m.Video(), m.Video() + pc::kCells);
    // The shadow flag must be the same for sizing, opening and restoring, since it changes both
    // the row count and the row width of the saved area.
    std::vector<Cell> buffer(screen::SaveCells(c.top, c.left, c.bottom, c.right, c.shadow));
    const WindowRecord w =
        MakeWindow(c.top, c.left, c.bottom, c.right, 0x71, 0x70, screen::kDoubleFrame, buffer.data());
    screen.OpenWindow(w, c.shadow, 0x00);
    // Opening must visibly change the screen. Otherwise the comparison after the restore would
    // hold even if nothing had been drawn or restored.
    EXPECT_NE(std::vector<Cell>(m.Video(), m.Video() + pc::kCells), before);
    screen.RestoreArea(w, c.shadow);
    EXPECT_EQ(std::vector<Cell>(m.Video(), m.Video() + pc::kCells), before);
}

INSTANTIATE_TEST_SUITE_P(Boxes, SaveRestore,
                         ::testing::Values(RestoreCase{7, 33, 17, 68, true}, RestoreCase{2, 4, 7, 20, true},
                                           RestoreCase{2, 4, 7, 20, false},
                                           // The extra columns wrap onto the next row.
                                           RestoreCase{10, 60, 15, 79, true},
                                           // The shadow row is the last screen row.
                                           RestoreCase{18, 50, 23, 77, true}));

TEST_F(ScreenFixture, DropShadowDimsTheCellsRightAndBelowAndKeepsTheirCharacters) {
    Detect();
    FillDistinct(m);
    std::vector<Cell> before(m.Video(), m.Video() + pc::kCells);
    const WindowRecord w = MakeWindow(3, 10, 8, 30, 0x71, 0x70, screen::kSingleFrame);
    screen.DrawFrame(w, true, 0x10);
    // Expected cells come from the copy taken before drawing, because the shadow depends on what
    // was there.
    auto cell = [&](int r, int c) { return before[static_cast<size_t>(r * 80 + c)]; };
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            // Frame cells are left out, since they get new characters. The cells inside are still
            // checked and must be unchanged: DrawFrame alone does not clear the window.
            const bool onFrame = r >= 3 && r <= 8 && c >= 10 && c <= 30 && (r == 3 || r == 8 || c == 10 || c == 30);
            if (onFrame) continue;
            // The shadow begins one row below the top and two columns right of the left edge. It
            // covers columns 31 and 32 in rows 4 to 9, and row 9 from column 12 on.
            const bool inShadow = ((c == 31 || c == 32) && r >= 4 && r <= 9) || (r == 9 && c >= 12 && c <= 30);
            const Cell was = cell(r, c);
            // The cell's own background is dropped for the one passed in, and its foreground is
            // dimmed. An attribute of 0x2F would become 0x10 | 0x07 = 0x17.
            const Cell expected =
                inShadow ? Cell{was.ch, static_cast<uint8_t>(0x10 | Screen::DimForeground(was.attr & 0x0F))} : was;
            EXPECT_EQ(m.At(r, c), expected) << r << "," << c;
        }
    }
}

TEST_F(ScreenFixture, MonochromeBoxHasNoShadowAndPlainAttributes) {
    Detect(true);
    FillDistinct(m);
    std::vector<Cell> before(m.Video(), m.Video() + pc::kCells);
    const WindowRecord w = MakeWindow(3, 10, 8, 30, 0x71, 0x70, screen::kSingleFrame);
    screen.ClearWindow(w);
    screen.DrawFrame(w, true, 0x00);
    // The string gives the left end, the filler and the right end. Starting at column 0 with
    // length 21, the rule covers the frame on both sides and joins it at columns 10 and 30.
    screen.DrawHorizontalRule("\xC3\xC4\xB4", w, 2, 0, 21);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            const bool inBox = r >= 3 && r <= 8 && c >= 10 && c <= 30;
            if (inBox) {
                // Clearing, frame and rule must all use 0x07 here, although the window record asks
                // for 0x71 and 0x70.
                EXPECT_EQ(m.At(r, c).attr, 0x07) << r << "," << c;
            } else {
                EXPECT_EQ(m.At(r, c), before[static_cast<size_t>(r * 80 + c)]) << r << "," << c;
            }
        }
    }
    EXPECT_EQ(m.Text(5, 10, 3), "├──");
    EXPECT_EQ(m.Text(5, 28, 3), "──┤");
}

// Hex pairs written with blanks between them, for readable goldens.
std::string Hex(std::string_view spaced) {
    std::string out;
    for (char ch : spaced) {
        if (ch != ' ') out.push_back(ch);
    }
    return out;
}

// A framed, shadowed box with a title and a Command Bar, cell by cell.
TEST_F(ScreenFixture, FramedShadowedBoxWithCommandBar) {
    Detect();
    // A uniform backdrop lets the expected picture show which cells the box and its shadow
    // touched.
    for (int i = 0; i < pc::kCells; ++i) m.Video()[i] = Cell{0xB0, 0x1E};
    std::vector<Cell> buffer(screen::SaveCells(2, 4, 8, 20, true));
    const WindowRecord box = MakeWindow(2, 4, 8, 20, 0x71, 0x70, screen::kSingleFrame, buffer.data());
    screen.OpenWindow(box, true, 0x00);
    screen.PutString(
        "Say \xFF\x74"
        "hi",
        &box, 1, 2, screen::kWindowAttr, 0x07);
    screen.DrawHorizontalRule("\xC3\xC4\xB4", box, 2, 0, 17);
    screen.PutCommandBar(
        "  O\xFF\x1F"
        "k  ",
        &box, 4, 3, 0x1E, 0x00, 0xF0);

    // The 21 columns compared are 3 to 23: one untouched column, the box at 4 to 20, two shadow
    // columns and another untouched one. The bar's half blocks are new characters, while the box's
    // shadow keeps the backdrop's.
    const std::array<std::string, 8> text{
        "░┌───────────────┐░░░",  // row 2
        "░│ Say hi        │░░░",  // row 3
        "░├───────────────┤░░░",  // row 4
        "░│               │░░░",  // row 5
        "░│    Ok  ▄      │░░░",  // row 6
        "░│   ▀▀▀▀▀▀      │░░░",  // row 7
        "░└───────────────┘░░░",  // row 8
        "░░░░░░░░░░░░░░░░░░░░░",  // row 9
    };
    // The box's shadow turns 0x1E into 0x06: background 0 from the colour passed, and foreground
    // 0x0E without its top bit. The bar's shadow cells read 0x70, black on the window's own
    // background.
    const std::array<std::string, 8> attrs{
        Hex("1E 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 1E 1E 1E"),
        Hex("1E 71 70 70 70 70 70 74 74 70 70 70 70 70 70 70 70 71 06 06 1E"),
        Hex("1E 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 06 06 1E"),
        Hex("1E 71 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 71 06 06 1E"),
        Hex("1E 71 70 70 1E 1E 1E 1F 1F 1F 70 70 70 70 70 70 70 71 06 06 1E"),
        Hex("1E 71 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 71 06 06 1E"),
        Hex("1E 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 71 06 06 1E"),
        Hex("1E 1E 1E 06 06 06 06 06 06 06 06 06 06 06 06 06 06 06 06 06 1E"),
    };
    for (int i = 0; i < 8; ++i) {
        const int row = 2 + i;
        EXPECT_EQ(m.Text(row, 3, 21), text[static_cast<size_t>(i)]) << "row " << row;
        EXPECT_EQ(AttrText(row, 3, 21), attrs[static_cast<size_t>(i)]) << "row " << row;
    }
}

// ---- The pointer around drawing ----

// Counts touches of video memory made while the pointer is shown.
class PointerWatchMachine : public pc::sim::SimMachine {
public:
    // It is the request for the pointer to video memory that is counted, not each cell written
    // through it, so a drawing operation has to hide the mouse pointer before it calls this.
    pc::Cell* Video() override {
        if (armed && hidden == 0) ++unguardedTouches;
        return pc::sim::SimMachine::Video();
    }
    void HidePointer() override {
        ++hidden;
        pc::sim::SimMachine::HidePointer();
    }
    void ShowPointer() override {
        --hidden;
        pc::sim::SimMachine::ShowPointer();
    }
    bool armed = false;
    // This works as a nesting depth: hiding adds one and showing takes one away, so 0 means that
    // the pointer is visible.
    int hidden = 0;
    int unguardedTouches = 0;
};

TEST(PointerAroundDrawing, EveryDrawingOperationHidesThePointerFirst) {
    PointerWatchMachine m;
    Screen screen(m);
    screen::SystemInfo info;
    screen.DetectVideo(info, false);
    // The screen leaves the pointer alone when it found no mouse, so the checks below have a
    // meaning only if one was detected.
    ASSERT_TRUE(screen.MousePresent());
    std::vector<Cell> buffer(screen::SaveCells(7, 33, 17, 68, true));
    const WindowRecord w = MakeWindow(7, 33, 17, 68, 0x71, 0x71, screen::kDoubleFrame, buffer.data());
    // Counting starts only now, so that accesses during detection and setup are not held against
    // the drawing operations.
    m.armed = true;
    screen.OpenWindow(w, true, 0);
    screen.PutString("text", &w, 1, 1, 0x71, 0x07);
    static const char kRows[] = "a\0b";
    screen.PutStringRows(kRows, &w, 2, 2, 1, 0x71, 0x07);
    screen.PutCommandBar(
        "  O\xFF\x1F"
        "k  ",
        &w, 8, 3, 0x1E, 0, 0xF0);
    screen.PutChar('x', &w, 3, 3, 0x71, 0x07);
    screen.PutText("abc", 3, &w, 4, 3, 0x71, 0x07);
    screen.DrawHorizontalRule("\xCC\xCD\xB9", w, 6, 0, 36);
    screen.RestoreArea(w, true);
    m.armed = false;
    EXPECT_EQ(m.unguardedTouches, 0);
    // Each hide must have been matched by a show. An operation that left the pointer hidden would
    // also shield the later ones from being counted.
    EXPECT_EQ(m.hidden, 0);
}

TEST(PointerAroundDrawing, WithoutAMouseThePointerIsLeftAlone) {
    PointerWatchMachine m;
    // The mouse has to be removed before DetectVideo, because the drawing operations go by what
    // detection found.
    m.SetMouse(pc::MouseInfo{false, 0, 0});
    Screen screen(m);
    screen::SystemInfo info;
    screen.DetectVideo(info, false);
    screen.PutString("text", nullptr, 1, 1, 0x71, 0x07);
    EXPECT_EQ(m.hidden, 0);
}

}  // namespace
}  // namespace screen_test
