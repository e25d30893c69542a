// The terminal presenter: the exact bytes of a small change, the pointer
// masks, the colour modes, centring, the cursor and the character sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/Cp437.h"
#include "pc/linux/Presenter.h"

namespace {

using pc::Cell;
using pc::FrameState;
using pc::linux_machine::ColourMode;
using pc::linux_machine::Presenter;
using pc::linux_machine::PresenterOptions;

// Puts the cursor row at 25, one past the last row (24), so the exact-output tests see no cursor
// sequences until a test moves the cursor itself.
FrameState BlankFrame() {
    FrameState f;
    f.cells.fill(Cell{' ', 0x07});
    for (int i = 0; i < 256; ++i) f.dac[static_cast<size_t>(i)] = pc::DefaultDac(static_cast<uint8_t>(i));
    f.cursorRow = 25;  // off the screen, as the program keeps it
    return f;
}

// Stores the bytes of text unchanged as CP437 codes. Cells are addressed linearly, so text running
// past column 79 continues in the next row; the caller must keep the end within the 80 x 25 grid.
void Put(FrameState& f, int row, int column, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
        f.cells[static_cast<size_t>(row * pc::kColumns + column) + i] = Cell{static_cast<uint8_t>(text[i]), attr};
    }
}

// Starts from an empty string, so the result holds just the bytes of this one call. The presenter
// remembers what it drew before, so the order of calls within a test decides what each returns.
std::string Present(Presenter& p, const FrameState& f) {
    std::string out;
    p.Present(f, out);
    return out;
}

// The text of the output with CSI sequences and the wrapper removed.
std::string Visible(const std::string& out) {
    std::string text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            // Steps over ESC and '[' first, because '[' (5Bh) itself lies in the range of final
            // bytes and would end the scan at once. The scan stops on the final byte, which the
            // loop's own increment then skips: "\x1b[4;11HA" leaves "A".
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
            continue;
        }
        text.push_back(out[i]);
    }
    return text;
}

TEST(LinuxPresenter, SmallChangeIsWrittenExactly) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    FrameState f = BlankFrame();
    const std::string first = Present(p, f);
    // rfind from position 0 can match only at the start, so this is a prefix test. A first frame
    // has to clear the terminal, as nothing is known about what it shows.
    EXPECT_EQ(first.rfind("\x1b[?2026h\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_EQ(Present(p, f), "");  // nothing changed, nothing written

    Put(f, 3, 10, "ABC", 0x1F);
    // Terminal positions count from 1, so row 3, column 10 becomes 4;11. Attribute 1Fh is colour
    // 15 on colour 1, and blue's 6-bit level 42 becomes 42 * 255 / 63 = 170.
    EXPECT_EQ(Present(p, f), "\x1b[?2026h\x1b[4;11H\x1b[38;2;255;255;255;48;2;0;0;170mABC\x1b[?2026l");
    // The next cell in the same colours needs neither a move nor colours.
    Put(f, 3, 13, "D", 0x1F);
    // Writing ABC in columns 10 to 12 left the terminal's cursor at column 13, exactly where D
    // belongs.
    EXPECT_EQ(Present(p, f), "\x1b[?2026hD\x1b[?2026l");
    // Only the background changes.
    Put(f, 3, 14, "E", 0x4F);
    EXPECT_EQ(Present(p, f), "\x1b[?2026h\x1b[48;2;170;0;0mE\x1b[?2026l");
}

// A row is worked out from its first changed cell to its last: the row's
// ends are changes like any other, and the unchanged cells between two
// changes are not written.
TEST(LinuxPresenter, EveryChangedCellOfARowIsWrittenFromItsFirstToItsLast) {
    const struct {
        const char* name;
        std::vector<std::pair<int, const char*>> changes;  // column, text on row 5
        const char* visible;
    } cases[] = {
        {"the first column", {{0, "A"}}, "A"},
        {"the last column", {{79, "Z"}}, "Z"},
        {"both ends", {{0, "A"}, {79, "Z"}}, "AZ"},
        {"two figures apart", {{20, "12"}, {40, "34"}}, "1234"},
    };
    for (const auto& c : cases) {
        Presenter p(PresenterOptions{ColourMode::TrueColour, true});
        FrameState f = BlankFrame();
        Present(p, f);
        for (const auto& [column, text] : c.changes) Put(f, 5, column, text, 0x07);
        EXPECT_EQ(Visible(Present(p, f)), c.visible) << c.name;
        EXPECT_EQ(Present(p, f), "") << c.name;
    }
}

TEST(LinuxPresenter, ThirteenCharacterNumberChangeStaysSmall) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    FrameState f = BlankFrame();
    Put(f, 10, 40, "0:00:00.0000", 0x1F);
    Present(p, f);
    Put(f, 10, 40, "1,234:56:7890", 0x1F);
    const std::string out = Present(p, f);
    // All 13 cells differ, the last one having been a grey-on-black blank. The wrapper (16 bytes),
    // one move (8), one colour sequence (32) and the text (13) come to 69; rewriting the whole
    // 80-column row would break the limit.
    EXPECT_LT(out.size(), 100u) << out;
}

TEST(LinuxPresenter, PointerMasksApplyToTheCellUnderIt) {
    FrameState f = BlankFrame();
    Put(f, 5, 20, "X", 0x07);
    f.pointerVisible = true;
    // Pointer coordinates run in eighths of a cell on both axes: 163 / 8 = 20 and 47 / 8 = 5,
    // remainders dropped.
    f.pointerX = 20 * 8 + 3;  // anywhere inside the cell
    f.pointerY = 5 * 8 + 7;
    // Colour look: screen mask 0000h, cursor mask E104h: a diamond in E1h.
    f.screenMask = 0x0000;
    f.cursorMask = 0xE104;
    // The cell counts as a word with the attribute in the high byte: 0758h AND 0000h, XOR E104h,
    // gives E104h, so neither the X nor its colours survive.
    EXPECT_EQ(Presenter::DisplayedCell(f, 5, 20), (Cell{0x04, 0xE1}));
    EXPECT_EQ(Presenter::DisplayedCell(f, 5, 21), (Cell{' ', 0x07}));
    // Monochrome look: the cell in inverted attribute.
    f.screenMask = 0xFFFF;
    f.cursorMask = 0xFF00;
    // Here 0758h AND FFFFh, XOR FF00h, gives F858h: the character byte is kept and every attribute
    // bit flips.
    EXPECT_EQ(Presenter::DisplayedCell(f, 5, 20), (Cell{'X', 0xF8}));
    f.pointerVisible = false;
    EXPECT_EQ(Presenter::DisplayedCell(f, 5, 20), (Cell{'X', 0x07}));

    // Drawn, and redrawn where the pointer leaves.
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    f.pointerVisible = true;
    f.screenMask = 0x0000;
    f.cursorMask = 0xE104;
    Present(p, BlankFrame());
    const std::string on = Present(p, f);
    EXPECT_NE(on.find("\x1b[6;21H\x1b[38;2;0;0;170;48;2;255;255;85m\xe2\x99\xa6"), std::string::npos) << on;
    f.pointerX = 0;
    f.pointerY = 0;
    const std::string moved = Present(p, f);
    // Row 0 is written before row 5, so the diamond at the new place comes ahead of the X restored
    // at the old one.
    EXPECT_EQ(Visible(moved), "\xe2\x99\xa6X");
    // Rows whose cells are unchanged are still redrawn for the pointer: a
    // new look where it stands, a move along its row, and hiding it.
    f.screenMask = 0xFFFF;
    f.cursorMask = 0xFF00;
    // The cell under the pointer is a blank, so just its colours differ from the diamond's
    // surroundings; one blank is the whole change.
    EXPECT_EQ(Visible(Present(p, f)), " ");
    f.pointerX = 3 * 8;
    // Column 0 gets its own look back and column 3 takes the pointer's. The two cells between are
    // passed over by a move, not rewritten.
    EXPECT_EQ(Visible(Present(p, f)), "  ");
    f.pointerVisible = false;
    const std::string hidden = Present(p, f);
    EXPECT_NE(hidden.find("\x1b[1;4H\x1b[38;2;170;170;170;48;2;0;0;0m "), std::string::npos) << hidden;
    EXPECT_EQ(Present(p, f), "");
}

struct ColourCase {
    ColourMode mode;
    const char* sgr;  // for yellow on blue (1Eh)
};

TEST(LinuxPresenter, ColourModes) {
    // The 256-colour numbers come from the 6 x 6 x 6 cube, 16 + 36r + 6g + b with levels 0, 95,
    // 135, 175, 215, 255. Yellow (255, 255, 85) is nearest to (5, 5, 1), which is 227; blue (0, 0,
    // 170) is nearest to (0, 0, 3), which is 19.
    const ColourCase cases[] = {
        {ColourMode::TrueColour, "\x1b[38;2;255;255;85;48;2;0;0;170m"},
        {ColourMode::Palette256, "\x1b[38;5;227;48;5;19m"},
        {ColourMode::Basic16, "\x1b[93;44m"},
        {ColourMode::Monochrome, "\x1b[0;1m"},
    };
    for (const ColourCase& c : cases) {
        Presenter p(PresenterOptions{c.mode, true});
        FrameState f = BlankFrame();
        f.cells.fill(Cell{'#', 0x1E});
        const std::string out = Present(p, f);
        EXPECT_NE(out.find(c.sgr), std::string::npos) << static_cast<int>(c.mode) << ": " << out.substr(0, 60);
    }
    EXPECT_EQ(Presenter::ColourModeFor("truecolor", "xterm-256color"), ColourMode::TrueColour);
    EXPECT_EQ(Presenter::ColourModeFor("24bit", "xterm"), ColourMode::TrueColour);
    EXPECT_EQ(Presenter::ColourModeFor(nullptr, "tmux-256color"), ColourMode::Palette256);
    EXPECT_EQ(Presenter::ColourModeFor(nullptr, "linux"), ColourMode::Basic16);
    EXPECT_EQ(Presenter::ColourModeFor(nullptr, nullptr), ColourMode::Basic16);
}

// The depth from the terminal type's entry as well as from the names.
TEST(LinuxPresenter, ColourDepthFromTerminfo) {
    using pc::linux_machine::TerminfoFacts;
    const auto facts = [](int colours, bool direct) {
        TerminfoFacts f;
        f.cursorAddressing = true;
        f.colours = colours;
        f.directColour = direct;
        return std::optional<TerminfoFacts>(f);
    };
    struct Case {
        const char* name;
        const char* colorterm;
        const char* term;
        std::optional<TerminfoFacts> terminfo;
        ColourMode mode;
    };
    // Together the rows fix the precedence: a true-colour COLORTERM wins over a small entry, a
    // direct-colour flag wins over the count of 256, and the name's suffix is enough when there is
    // no entry.
    const Case cases[] = {
        {"xterm-kitty: 256 colours and Tc", nullptr, "xterm-kitty", facts(256, true), ColourMode::TrueColour},
        {"xterm-direct: 2^24 colours", nullptr, "xterm-direct", facts(1 << 24, false), ColourMode::TrueColour},
        {"256 colours", nullptr, "rxvt-unicode-256color", facts(256, false), ColourMode::Palette256},
        {"a 256-colour entry under another name", nullptr, "foot", facts(256, false), ColourMode::Palette256},
        {"88 colours are not 256", nullptr, "rxvt-88color", facts(88, false), ColourMode::Basic16},
        {"eight colours", nullptr, "xterm", facts(8, false), ColourMode::Basic16},
        {"COLORTERM still counts", "truecolor", "xterm", facts(8, false), ColourMode::TrueColour},
        {"no entry: the name", nullptr, "screen-256color", std::nullopt, ColourMode::Palette256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Presenter::ColourModeFor(c.colorterm, c.term, c.terminfo), c.mode) << c.name;
    }
}

// Relative luminance from 0 (black) to 1 (white): each sRGB channel is made linear before
// weighting, since the stored values are not proportional to light.
double TestLuminance(const int rgb[3]) {
    double sum = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i] / 255.0;
        sum += weight[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}
// Gives 1 for equal colours up to 21 for black and white, whichever is passed first, because the
// lighter one is always put on top.
double TestContrast(const int a[3], const int b[3]) {
    const double la = TestLuminance(a), lb = TestLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// SGR 30-37/90-97 and 40-47/100-107 to a colour number, -1 for others.
int AnsiOf(const std::string& sgr, bool background) {
    const int n = std::stoi(sgr);
    const int base = background ? 40 : 30;
    if (n >= base && n < base + 8) return n - base;
    if (n >= base + 60 && n < base + 68) return n - base - 60 + 8;
    return -1;
}

// In 16 colours, every attribute whose colours read well on the PC reads
// well in xterm's colours too (white on brown, the Time menu item, became
// white on yellow; yellow on light grey, the gauge titles, nearly
// vanished); pairs that already read well keep their nearest colours.
TEST(LinuxPresenter, SixteenColoursKeepTextReadable) {
    static constexpr int kXterm[16][3] = {
        {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
        {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
        {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    const FrameState frame = BlankFrame();
    const auto dacRgb = [&](int colour, int rgb[3]) {
        const pc::Rgb6 v = frame.dac[pc::kAttributeToDac[static_cast<size_t>(colour)]];
        rgb[0] = v.r * 255 / 63;
        rgb[1] = v.g * 255 / 63;
        rgb[2] = v.b * 255 / 63;
    };
    for (int attr = 0; attr < 256; ++attr) {
        Presenter p(PresenterOptions{ColourMode::Basic16, true});
        FrameState f = frame;
        Put(f, 0, 0, "A", static_cast<uint8_t>(attr));
        const std::string out = Present(p, f);
        const size_t at = out.find("\x1b[1;1H\x1b[");
        ASSERT_NE(at, std::string::npos);
        const std::string sgr = out.substr(at + 8, out.find('m', at) - at - 8);
        const size_t semicolon = sgr.find(';');
        ASSERT_NE(semicolon, std::string::npos) << sgr;
        const int fg = AnsiOf(sgr.substr(0, semicolon), false), bg = AnsiOf(sgr.substr(semicolon + 1), true);
        ASSERT_TRUE(fg >= 0 && bg >= 0) << sgr;
        int wantFg[3], wantBg[3];
        dacRgb(attr & 0x0F, wantFg);
        dacRgb(attr >> 4, wantBg);
        const double wanted = std::min(3.0, TestContrast(wantFg, wantBg));
        EXPECT_GE(TestContrast(kXterm[fg], kXterm[bg]), wanted * 0.999) << std::hex << attr << ": " << sgr;
    }
    struct Case {
        const char* name;
        uint8_t ch, attr;
        const char* sgr;
    };
    const Case cases[] = {
        {"white on blue stays", 'A', 0x1F, "\x1b[97;44m"},
        {"yellow on blue stays", 'A', 0x1E, "\x1b[93;44m"},
        {"black on light grey stays", 'A', 0x70, "\x1b[30;47m"},
        {"white on brown is not white on yellow", 'A', 0x6F, "\x1b[97;41m"},
        {"yellow on light grey becomes dark grey", 'A', 0x7E, "\x1b[90;47m"},
        {"a blank as the text beside it", ' ', 0x6F, "\x1b[97;41m"},
    };
    for (const Case& c : cases) {
        Presenter p(PresenterOptions{ColourMode::Basic16, true});
        FrameState f = frame;
        f.cells[0] = Cell{c.ch, c.attr};
        const std::string out = Present(p, f);
        EXPECT_NE(out.find(std::string("\x1b[1;1H") + c.sgr), std::string::npos) << c.name << ": " << out.substr(0, 40);
    }
}

TEST(LinuxPresenter, MonochromeShowsReverseAndHidesInvisibleText) {
    Presenter p(PresenterOptions{ColourMode::Monochrome, true});
    FrameState f = BlankFrame();
    Put(f, 0, 1, "H", 0x07);
    Present(p, f);
    Put(f, 0, 0, "R", 0x70);
    Put(f, 0, 1, "H", 0x00);  // black on black: a blank
    Put(f, 0, 2, "N", 0x0F);
    // Each sequence starts with 0, since reverse and bold would otherwise carry over to the next
    // cell. The H already on the screen must be overwritten by a real blank to disappear.
    EXPECT_EQ(Present(p, f), "\x1b[?2026h\x1b[1;1H\x1b[0;7mR\x1b[0m \x1b[0;1mN\x1b[?2026l");
}

TEST(LinuxPresenter, PaletteChangesRedrawTheCellsThatUseTheRegister) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    FrameState f = BlankFrame();
    Put(f, 1, 0, "blue", 0x17);
    Present(p, f);
    // Colour 1, the background of 17h, is shown through this register. No cell changes, so the
    // presenter has to compare resulting colours as well as cells.
    f.dac[1] = pc::Rgb6{0, 0, 63};  // brighter blue
    const std::string out = Present(p, f);
    EXPECT_EQ(Visible(out), "blue");
    EXPECT_NE(out.find("48;2;0;0;255"), std::string::npos);
    // A register no attribute shows changes nothing on the screen.
    f.dac[100] = pc::Rgb6{63, 0, 0};
    EXPECT_EQ(Present(p, f), "");
}

TEST(LinuxPresenter, BackgroundsAreBrightNeverBlinking) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    FrameState f = BlankFrame();
    // With blinking on, PC hardware reads the top attribute bit as blink, leaving background 7.
    // F0h must nevertheless give background 15, full white, and no blink code.
    f.blinking = true;
    f.cells.fill(Cell{'x', 0xF0});
    const std::string out = Present(p, f);
    EXPECT_NE(out.find("48;2;255;255;255"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[5m"), std::string::npos);
    EXPECT_EQ(out.find(";5m"), std::string::npos);
}

TEST(LinuxPresenter, CentredInALargerTerminal) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    p.Resize(35, 100);
    // Half of the spare space goes before the grid: (35 - 25) / 2 = 5 rows and (100 - 80) / 2 = 10
    // columns.
    EXPECT_EQ(p.RowOffset(), 5);
    EXPECT_EQ(p.ColumnOffset(), 10);
    FrameState f = BlankFrame();
    Put(f, 0, 0, "T", 0x07);
    const std::string out = Present(p, f);
    EXPECT_NE(out.find("\x1b[6;11H"), std::string::npos);
    EXPECT_NE(out.find("\x1b[30;11H"), std::string::npos);  // the last grid row
    EXPECT_EQ(out.find("\x1b[31;"), std::string::npos);
    p.Resize(26, 81);
    // One spare row or column halves to 0, so the odd one is left below or to the right.
    EXPECT_EQ(p.RowOffset(), 0);
    EXPECT_EQ(p.ColumnOffset(), 0);
}

TEST(LinuxPresenter, TooSmallShowsTheNoticeOnceThenRedrawsWhole) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    FrameState f = BlankFrame();
    Put(f, 0, 0, "T", 0x07);
    Present(p, f);
    p.Resize(24, 80);
    EXPECT_TRUE(p.TooSmall());
    const std::string notice = Present(p, f);
    EXPECT_NE(notice.find("Horologix \u25A0 16 needs a terminal of 80 x 25 or more"), std::string::npos) << notice;
    EXPECT_EQ(Present(p, f), "");
    // Wrapped at blanks over the rows there are, measured in cells (the
    // square is one cell); a terminal too short for it shows what fits.
    struct WrapCase {
        int rows, columns;
        std::string visible;
    };
    for (const WrapCase& c :
         {WrapCase{20, 30, "Horologix \u25A0 16 needs a\x1b[2;1Hterminal of 80 x 25 or more\x1b[?2026l"},
          WrapCase{
              20, 10,
              "Horologix\x1b[2;1H\u25A0 16 needs\x1b[3;1Ha terminal\x1b[4;1Hof 80 x 25\x1b[5;1Hor more\x1b[?2026l"},
          WrapCase{20, 6, "Horolo\x1b[2;1Hgix \u25A0\x1b[3;1H16\x1b[4;1Hneeds"},
          WrapCase{2, 30, "Horologix \u25A0 16 needs a\x1b[2;1Hterminal of 80 x 25 or more\x1b[?2026l"},
          WrapCase{1, 30, "Horologix \u25A0 16 needs a\x1b[?2026l"}}) {
        p.Resize(c.rows, c.columns);
        const std::string shown = Present(p, f);
        EXPECT_NE(shown.find(c.visible), std::string::npos) << c.rows << " x " << c.columns << ": " << shown;
    }
    // Without UTF-8 the notice is still one line of the terminal's own characters.
    Presenter ascii(PresenterOptions{ColourMode::TrueColour, false});
    ascii.Resize(24, 80);
    const std::string plain = Present(ascii, f);
    EXPECT_NE(plain.find("Horologix \x1b[7m \x1b[27m 16 needs a terminal of 80 x 25 or more\x1b[?2026l"),
              std::string::npos)
        << plain;
    EXPECT_EQ(plain.find("\xE2"), std::string::npos);
    p.Resize(25, 80);
    const std::string again = Present(p, f);
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(Visible(again).find('T'), std::string::npos);
}

TEST(LinuxPresenter, CursorPositionAndTwoDistinctShapes) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    FrameState f = BlankFrame();
    Present(p, f);
    f.cursorRow = 3;
    f.cursorColumn = 4;
    f.cursorStart = 4;  // the default shape
    f.cursorEnd = 7;
    EXPECT_EQ(Present(p, f), "\x1b[?2026h\x1b[3 q\x1b[4;5H\x1b[?25h\x1b[?2026l");
    f.cursorStart = 0;  // the laptop shape
    EXPECT_EQ(Present(p, f), "\x1b[?2026h\x1b[1 q\x1b[?2026l");
    // After writing a cell the cursor goes back where it belongs.
    Put(f, 0, 0, "Z", 0x07);
    // Z needs no colour sequence because 07h is still current from the first frame.
    EXPECT_EQ(Present(p, f), "\x1b[?2026h\x1b[1;1HZ\x1b[4;5H\x1b[?2026l");
    f.cursorRow = 25;
    EXPECT_EQ(Present(p, f), "\x1b[?2026h\x1b[?25l\x1b[?2026l");
}

TEST(LinuxPresenter, AllCp437CodesAsUtf8) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, true});
    FrameState f = BlankFrame();
    std::string expected;
    for (int i = 0; i < 256; ++i) {
        f.cells[static_cast<size_t>(i)] = Cell{static_cast<uint8_t>(i), 0x07};
        pc::AppendUtf8(expected, pc::Cp437ToUnicode(static_cast<uint8_t>(i)));
    }
    // The 256 cells fill rows 0 to 2 and 16 columns of row 3. Any moves between rows are stripped,
    // so the glyphs read as one unbroken run in code order.
    const std::string text = Visible(Present(p, f));
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    // Code 01h sits in the second cell, so its offset equals the encoded length of the first; code
    // 00h must therefore take as many bytes as a blank.
    EXPECT_EQ(text.find("\xe2\x98\xba"), pc::Cp437ToUtf8(" ").size());  // 01h as the smiling face
}

// Lines, a glyph with an ASCII stand-in, the square and a shadow's half
// blocks in each colour mode, with and without UTF-8: without it the lines
// come from the DEC set and the square and the shadow are blank cells in
// their own colour, never punctuation.
TEST(LinuxPresenter, GlyphsPerColourModeWithAndWithoutUtf8) {
    struct Case {
        const char* name;
        ColourMode mode;
        bool utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"true colour, UTF-8", ColourMode::TrueColour, true,
         "\x1b[?2026h"
         "\x1b[1;1H\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xC3\xA9\xE2\x96\xA0\xE2\x95\x90"
         "\x1b[2;1H\x1b[38;2;255;255;255;48;2;0;0;170mA\x1b[38;2;0;0;0m\xE2\x96\x84"
         "\x1b[3;2H\xE2\x96\x80"
         "\x1b[4;1H\x1b[38;2;85;85;85;48;2;170;170;170m\xE2\x96\x88\x1b[?2026l"},
        {"true colour", ColourMode::TrueColour, false,
         "\x1b[?2026h"
         "\x1b[1;1H\x1b(0lqk\x1b(Be\x1b[48;2;170;170;170m \x1b[48;2;0;0;0m\x1b(0q"
         "\x1b[2;1H\x1b[38;2;255;255;255;48;2;0;0;170m\x1b(BA\x1b[38;2;0;0;0;48;2;0;0;0m "
         "\x1b[3;2H "
         "\x1b[4;1H\x1b[38;2;85;85;85;48;2;85;85;85m \x1b[?2026l"},
        {"256 colours", ColourMode::Palette256, false,
         "\x1b[?2026h"
         "\x1b[1;1H\x1b(0lqk\x1b(Be\x1b[48;5;248m \x1b[48;5;16m\x1b(0q"
         "\x1b[2;1H\x1b[38;5;231;48;5;19m\x1b(BA\x1b[38;5;16;48;5;16m "
         "\x1b[3;2H "
         "\x1b[4;1H\x1b[38;5;240;48;5;240m \x1b[?2026l"},
        {"16 colours", ColourMode::Basic16, false,
         "\x1b[?2026h"
         "\x1b[1;1H\x1b(0lqk\x1b(Be\x1b[47m \x1b[40m\x1b(0q"
         "\x1b[2;1H\x1b[97;44m\x1b(BA\x1b[30;40m "
         "\x1b[3;2H "
         "\x1b[4;1H\x1b[90;100m \x1b[?2026l"},
        {"monochrome, UTF-8", ColourMode::Monochrome, true,
         "\x1b[?2026h"
         "\x1b[1;1H\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xC3\xA9\xE2\x96\xA0\xE2\x95\x90"
         "\x1b[2;1H\x1b[0;1mA\x1b[0;7m\xE2\x96\x84"
         "\x1b[3;2H\xE2\x96\x80"
         "\x1b[4;1H\xE2\x96\x88\x1b[?2026l"},
        {"monochrome", ColourMode::Monochrome, false,
         "\x1b[?2026h"
         "\x1b[1;1H\x1b(0lqk\x1b(Be\x1b[0;7m \x1b[0m\x1b(0q"
         "\x1b[2;1H\x1b[0;1m\x1b(BA\x1b[?2026l"},
    };
    for (const Case& c : cases) {
        Presenter p(PresenterOptions{c.mode, c.utf8});
        FrameState f = BlankFrame();
        Present(p, f);
        Put(f, 0, 0, "\xDA\xC4\xBF\x82\xFE\xCD", 0x07);  // ┌─┐ é ■ ═
        Put(f, 1, 0, "A", 0x1F);                         // a Command Bar on blue, its shadow
        Put(f, 1, 1, "\xDC", 0x10);
        Put(f, 2, 1, "\xDF", 0x10);
        Put(f, 3, 0, "\xDB", 0x78);  // the title block's, on light grey
        EXPECT_EQ(Present(p, f), c.bytes) << c.name;
    }
}

// The terminal's answer to the start-up probe comes after construction: a
// change of character set redraws the whole screen in the new one.
TEST(LinuxPresenter, ACharacterSetFoundLaterRedrawsEverything) {
    Presenter p(PresenterOptions{ColourMode::TrueColour, false});
    FrameState f = BlankFrame();
    Put(f, 0, 0, "\xFE", 0x07);
    EXPECT_NE(Present(p, f).find("\x1b[1;1H\x1b[38;2;170;170;170;48;2;170;170;170m "), std::string::npos);
    p.SetUtf8(false);
    EXPECT_EQ(Present(p, f), "");
    p.SetUtf8(true);
    const std::string out = Present(p, f);
    EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_EQ(Visible(out).substr(0, 3), "\xE2\x96\xA0");
}

}  // namespace
