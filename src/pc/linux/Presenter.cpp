// Frames to terminal bytes: cell diffing, colour resolution through the DAC,
// the mouse pointer, the hardware cursor, centring and the too-small notice.
#include "pc/linux/Presenter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "pc/Cp437.h"

namespace pc::linux_machine {

static_assert(sizeof(Cell) == 2, "rows of cells are compared and copied as bytes");

namespace {

// Nearest ASCII for every CP437 code, used where the terminal has no UTF-8;
// the codes DecGlyph names use the DEC line-drawing set instead, and the
// blocks (BlockGlyph) are drawn in colour.
constexpr char kAscii[] =
    " oo*`***#o#oo**"    // 00-0E
    "*><|!PS-|^v><L-^v"  // 0F-1F
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"  // 80-8F
    "EaAooouuyOUc#YPf"  // 90-9F
    "aiounNao?--?"
    "?!<>"               // A0-AF
    "###|+++++++++++++"  // B0-C0
    "+++-++++++++=+++"   // C1-D0
    "++++++++++#_||\""   // D1-DF
    "aBGpSsutPOOd8pen"   // E0-EF
    "=+><()/~o..vn2# ";  // F0-FF
static_assert(sizeof kAscii == 257, "one ASCII glyph per CP437 code");

// The DEC special graphics character for a CP437 code, or 0.
char DecGlyph(uint8_t code) {
    // B3h..DAh: the single and double box-drawing characters.
    static constexpr char kBox[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
    static_assert(sizeof kBox == 0xDA - 0xB3 + 2, "one glyph per box-drawing code");
    if (code >= 0xB3 && code <= 0xDA) return kBox[code - 0xB3];
    switch (code) {
    case 0x04: return '`';  // diamond
    case 0x07:
    case 0xF9:
    case 0xFA: return '~';  // centred dot
    case 0x9C: return '}';  // pound sign
    case 0xB0:
    case 0xB1:
    case 0xB2: return 'a';  // shades
    case 0xE3: return '{';  // pi
    case 0xF1: return 'g';  // plus-minus
    case 0xF2: return 'z';  // greater or equal
    case 0xF3: return 'y';  // less or equal
    case 0xF8: return 'f';  // degree
    default: return 0;
    }
}

// The blocks and half blocks (the shadows, the square of the program's
// name): a terminal without UTF-8 has no glyph for them, so they are drawn
// as a blank cell whose background is the glyph's colour.
bool BlockGlyph(uint8_t code) { return (code >= 0xDB && code <= 0xDF) || code == 0xFE; }

uint32_t Eight(uint8_t v6) { return static_cast<uint32_t>(v6 & 0x3F) * 255u / 63u; }

int Square(int v) { return v * v; }

// Nearest colour of the xterm 256-colour cube or grey ramp (the first 16
// are left alone: users redefine them).
uint32_t Nearest256(int r, int g, int b) {
    static constexpr int kLevel[] = {0, 95, 135, 175, 215, 255};
    auto cubeIndex = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (Square(v - kLevel[i]) < Square(v - kLevel[best])) best = i;
        }
        return best;
    };
    const int ri = cubeIndex(r), gi = cubeIndex(g), bi = cubeIndex(b);
    const int cubeDistance = Square(r - kLevel[ri]) + Square(g - kLevel[gi]) + Square(b - kLevel[bi]);
    int grey = ((r + g + b) / 3 - 8 + 5) / 10;
    grey = grey < 0 ? 0 : (grey > 23 ? 23 : grey);
    const int level = 8 + 10 * grey;
    const int greyDistance = Square(r - level) + Square(g - level) + Square(b - level);
    if (greyDistance < cubeDistance) return static_cast<uint32_t>(232 + grey);
    return static_cast<uint32_t>(16 + 36 * ri + 6 * gi + bi);
}

// The 16 ANSI colours (ANSI order: red is bit 0, blue bit 2) as VGA shows
// them, which is what the program's palette means and what the Linux
// console shows, and as xterm shows them by default.
constexpr int kVgaAnsi[16][3] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};
constexpr int kXtermAnsi[16][3] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

int Distance16(uint32_t rgb, int ansi) {
    return Square(static_cast<int>(rgb >> 16) - kVgaAnsi[ansi][0]) +
           Square(static_cast<int>((rgb >> 8) & 0xFF) - kVgaAnsi[ansi][1]) +
           Square(static_cast<int>(rgb & 0xFF) - kVgaAnsi[ansi][2]);
}

// Nearest of the 16 standard colours, as an ANSI colour number.
uint32_t Nearest16(int r, int g, int b) {
    const auto rgb = static_cast<uint32_t>((r << 16) | (g << 8) | b);
    int best = 0;
    for (int i = 1; i < 16; ++i) {
        if (Distance16(rgb, i) < Distance16(rgb, best)) best = i;
    }
    return static_cast<uint32_t>(best);
}

// WCAG's relative luminance and contrast ratio (1 to 21).
double Luminance(int r, int g, int b) {
    const auto linear = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }
double Contrast(uint32_t a, uint32_t b) {
    return Contrast(
        Luminance(static_cast<int>(a >> 16), static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF)),
        Luminance(static_cast<int>(b >> 16), static_cast<int>((b >> 8) & 0xFF), static_cast<int>(b & 0xFF)));
}

// The contrast of every pair of the 16 colours, in the VGA's colours and
// in xterm's; the lower of the two.
struct ContrastTable {
    double ratio[16][16];
    ContrastTable() {
        for (int f = 0; f < 16; ++f) {
            for (int b = 0; b < 16; ++b) {
                const auto vga = [](int i) { return Luminance(kVgaAnsi[i][0], kVgaAnsi[i][1], kVgaAnsi[i][2]); };
                const auto xterm = [](int i) {
                    return Luminance(kXtermAnsi[i][0], kXtermAnsi[i][1], kXtermAnsi[i][2]);
                };
                ratio[f][b] = std::min(Contrast(vga(f), vga(b)), Contrast(xterm(f), xterm(b)));
            }
        }
    }
};

// Text at this contrast or more reads well (WCAG's minimum for large text);
// a pair drawn with less keeps at least what the program's colours have.
constexpr double kReadableContrast = 3.0;

// Monochrome styles, kept in Shown::fg.
constexpr uint32_t kNormal = 0, kBold = 1, kReverse = 2;

void AppendNumber(std::string& out, uint32_t value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

Presenter::Presenter(PresenterOptions options) : options_(options) { body_.reserve(64 * 1024); }

ColourMode Presenter::ColourModeFor(const char* colorterm, const char* term,
                                    const std::optional<TerminfoFacts>& terminfo) {
    const auto has = [](const char* s, const char* part) { return s != nullptr && std::strstr(s, part) != nullptr; };
    if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourMode::TrueColour;
    }
    if (terminfo && (terminfo->directColour || terminfo->colours >= (1 << 24))) return ColourMode::TrueColour;
    if (terminfo && terminfo->colours >= 256) return ColourMode::Palette256;
    if (has(term, "256color") || has(term, "direct")) return ColourMode::Palette256;
    return ColourMode::Basic16;
}

std::pair<uint8_t, uint8_t> Presenter::Readable16(uint32_t fg, uint32_t bg) {
    static const ContrastTable table;
    const double wanted = std::min(kReadableContrast, Contrast(fg, bg)) * 0.999;
    int bestFg = static_cast<int>(
        Nearest16(static_cast<int>(fg >> 16), static_cast<int>((fg >> 8) & 0xFF), static_cast<int>(fg & 0xFF)));
    int bestBg = static_cast<int>(
        Nearest16(static_cast<int>(bg >> 16), static_cast<int>((bg >> 8) & 0xFF), static_cast<int>(bg & 0xFF)));
    if (table.ratio[bestFg][bestBg] >= wanted) return {static_cast<uint8_t>(bestFg), static_cast<uint8_t>(bestBg)};
    // The nearest pair that reads as well. A change of background counts
    // four times a change of text colour: backgrounds shape the screen's
    // areas, and a box keeps its colour around a title drawn in another.
    int bestCost = INT32_MAX, bestBgCost = INT32_MAX;
    for (int b = 0; b < 16; ++b) {
        const int bgCost = 4 * Distance16(bg, b);
        for (int f = 0; f < 16; ++f) {
            if (table.ratio[f][b] < wanted) continue;
            const int cost = bgCost + Distance16(fg, f);
            if (cost < bestCost || (cost == bestCost && bgCost < bestBgCost)) {
                bestCost = cost;
                bestBgCost = bgCost;
                bestFg = f;
                bestBg = b;
            }
        }
    }
    return {static_cast<uint8_t>(bestFg), static_cast<uint8_t>(bestBg)};
}

void Presenter::Resize(int rows, int columns) {
    if (rows == terminalRows_ && columns == terminalColumns_) return;
    terminalRows_ = rows;
    terminalColumns_ = columns;
    rowOffset_ = CentreOffset(rows, kRows);
    columnOffset_ = CentreOffset(columns, kColumns);
    Invalidate();
}

void Presenter::SetUtf8(bool utf8) {
    if (options_.utf8 == utf8) return;
    options_.utf8 = utf8;
    Invalidate();
}

void Presenter::Invalidate() {
    valid_ = false;
    noticeShown_ = false;
    coloursKnown_ = false;
    cursorRow_ = cursorColumn_ = -1;
    cursorVisible_ = -1;
    cursorStyle_ = -1;
}

Cell Presenter::DisplayedCell(const FrameState& frame, int row, int column) {
    const Cell cell = frame.cells[static_cast<size_t>(row * kColumns + column)];
    if (!frame.pointerVisible || frame.pointerY / 8 != row || frame.pointerX / 8 != column) return cell;
    const auto word = static_cast<uint16_t>((cell.attr << 8) | cell.ch);
    const auto masked = static_cast<uint16_t>((word & frame.screenMask) ^ frame.cursorMask);
    return Cell{static_cast<uint8_t>(masked & 0xFF), static_cast<uint8_t>(masked >> 8)};
}

bool Presenter::ResolvePalette(const FrameState& frame) {
    std::array<Rgb6, 16> dacs{};
    for (size_t n = 0; n < 16; ++n) dacs[n] = frame.dac[kAttributeToDac[n]];
    if (paletteKnown_ && dacs == lastDac_) return false;
    paletteKnown_ = true;
    lastDac_ = dacs;
    for (int n = 0; n < 16; ++n) {
        const Rgb6 dac = dacs[static_cast<size_t>(n)];
        const auto r = static_cast<int>(Eight(dac.r)), g = static_cast<int>(Eight(dac.g)),
                   b = static_cast<int>(Eight(dac.b));
        uint32_t colour = 0;
        switch (options_.colour) {
        case ColourMode::TrueColour: colour = static_cast<uint32_t>((r << 16) | (g << 8) | b); break;
        case ColourMode::Palette256: colour = Nearest256(r, g, b); break;
        case ColourMode::Basic16: colour = Nearest16(r, g, b); break;
        case ColourMode::Monochrome: colour = static_cast<uint32_t>((2 * r + 5 * g + b) / 8); break;
        }
        fgColour_[static_cast<size_t>(n)] = colour;
        bgColour_[static_cast<size_t>(n)] = colour;
        const auto rgb = static_cast<uint32_t>((r << 16) | (g << 8) | b);
        if (rgb_[static_cast<size_t>(n)] != rgb) {
            rgb_[static_cast<size_t>(n)] = rgb;
            pairKnown_.fill(false);
        }
    }
    return true;
}

Presenter::Shown Presenter::Resolve(Cell cell) {
    // Backgrounds are always the full 16 colours: bit 7 never blinks.
    const uint32_t fg = fgColour_[cell.attr & 0x0Fu];
    const uint32_t bg = bgColour_[cell.attr >> 4];
    const bool block = !options_.utf8 && BlockGlyph(cell.ch);
    if (options_.colour == ColourMode::Basic16) {
        // Every cell of an attribute, blanks too, gets the same pair, so that
        // a bar or a field keeps one background.
        if (!pairKnown_[cell.attr]) {
            const auto [f, b] = Readable16(rgb_[cell.attr & 0x0Fu], rgb_[cell.attr >> 4]);
            pair_[cell.attr] = static_cast<uint16_t>(f | (b << 8));
            pairKnown_[cell.attr] = true;
        }
        const auto pairFg = static_cast<uint32_t>(pair_[cell.attr] & 0xFF);
        // A block keeps its own colour: it holds no text to be read.
        if (block) return Shown{' ', pairFg, fg};
        return Shown{cell.ch, pairFg, static_cast<uint32_t>(pair_[cell.attr] >> 8)};
    }
    if (options_.colour != ColourMode::Monochrome) return block ? Shown{' ', fg, fg} : Shown{cell.ch, fg, bg};
    if (fg == bg) return Shown{' ', kNormal, 0};  // invisible, as on a monochrome screen
    // A block is light where its colour is the lighter one.
    if (block) return Shown{' ', fg > bg ? kReverse : kNormal, 0};
    if (bg > fg) return Shown{cell.ch, kReverse, 0};
    return Shown{cell.ch, fg >= 0xC0 ? kBold : kNormal, 0};
}

void Presenter::MoveTo(int row, int column) {
    const int r = row + rowOffset_, c = column + columnOffset_;
    if (r == cursorRow_ && c == cursorColumn_) return;
    body_ += "\x1b[";
    AppendNumber(body_, static_cast<uint32_t>(r + 1));
    body_ += ';';
    AppendNumber(body_, static_cast<uint32_t>(c + 1));
    body_ += 'H';
    cursorRow_ = r;
    cursorColumn_ = c;
}

void Presenter::SetColours(uint32_t fg, uint32_t bg) {
    if (coloursKnown_ && fg == fg_ && bg == bg_) return;
    const bool fgChanged = !coloursKnown_ || fg != fg_;
    const bool bgChanged = !coloursKnown_ || bg != bg_;
    coloursKnown_ = true;
    fg_ = fg;
    bg_ = bg;
    body_ += "\x1b[";
    switch (options_.colour) {
    case ColourMode::Monochrome: body_ += fg == kBold ? "0;1" : (fg == kReverse ? "0;7" : "0"); break;
    case ColourMode::TrueColour:
        if (fgChanged) {
            body_ += "38;2;";
            AppendNumber(body_, fg >> 16);
            body_ += ';';
            AppendNumber(body_, (fg >> 8) & 0xFF);
            body_ += ';';
            AppendNumber(body_, fg & 0xFF);
        }
        if (bgChanged) {
            if (fgChanged) body_ += ';';
            body_ += "48;2;";
            AppendNumber(body_, bg >> 16);
            body_ += ';';
            AppendNumber(body_, (bg >> 8) & 0xFF);
            body_ += ';';
            AppendNumber(body_, bg & 0xFF);
        }
        break;
    case ColourMode::Palette256:
        if (fgChanged) {
            body_ += "38;5;";
            AppendNumber(body_, fg);
        }
        if (bgChanged) {
            if (fgChanged) body_ += ';';
            body_ += "48;5;";
            AppendNumber(body_, bg);
        }
        break;
    case ColourMode::Basic16:
        if (fgChanged) AppendNumber(body_, fg < 8 ? 30 + fg : 90 + fg - 8);
        if (bgChanged) {
            if (fgChanged) body_ += ';';
            AppendNumber(body_, bg < 8 ? 40 + bg : 100 + bg - 8);
        }
        break;
    }
    body_ += 'm';
}

void Presenter::PutGlyph(uint8_t ch) {
    if (options_.utf8) {
        AppendUtf8(body_, Cp437ToUnicode(ch));
    } else {
        const char dec = DecGlyph(ch);
        if ((dec != 0) != decGraphics_) {
            decGraphics_ = dec != 0;
            body_ += decGraphics_ ? "\x1b(0" : "\x1b(B";
        }
        body_.push_back(dec != 0 ? dec : kAscii[ch]);
    }
    // Autowrap is off, so the last column keeps the cursor; its position
    // is then not worth relying on.
    ++cursorColumn_;
    if (cursorColumn_ >= terminalColumns_) cursorRow_ = cursorColumn_ = -1;
}

void Presenter::PlaceCursor(const FrameState& frame, bool moved) {
    // Bit 5 of the start line turns the PC cursor off, as does a row
    // below the screen.
    const bool visible = frame.cursorRow < kRows && frame.cursorColumn < kColumns && (frame.cursorStart & 0x20) == 0;
    if (!visible) {
        if (cursorVisible_ != 0) {
            body_ += "\x1b[?25l";
            cursorVisible_ = 0;
        }
        return;
    }
    // A cursor from the top line is a block (the laptop shape); any other
    // (the default, lines 4 to 7) shows as an underline. Both blink.
    const int style = (frame.cursorStart & 0x1F) <= 1 ? 1 : 3;
    if (style != cursorStyle_) {
        body_ += "\x1b[";
        AppendNumber(body_, static_cast<uint32_t>(style));
        body_ += " q";
        cursorStyle_ = style;
    }
    if (moved || cursorVisible_ != 1 || cursorRow_ != frame.cursorRow + rowOffset_ ||
        cursorColumn_ != frame.cursorColumn + columnOffset_) {
        MoveTo(frame.cursorRow, frame.cursorColumn);
    }
    if (cursorVisible_ != 1) {
        body_ += "\x1b[?25h";
        cursorVisible_ = 1;
    }
}

void Presenter::ShowNotice() {
    body_ += "\x1b[0m\x1b[?25l\x1b[2J\x1b[H";
    if (!options_.utf8 && decGraphics_) body_ += "\x1b(B";
    decGraphics_ = false;
    // Wrapped at blanks over the rows there are (a word wider than the
    // terminal is cut), so that a narrow terminal shows the whole notice.
    const size_t room = terminalColumns_ > 0 ? static_cast<size_t>(terminalColumns_) : 0;
    const int rows = terminalRows_ > 0 ? terminalRows_ : 0;
    const std::string_view notice = kTooSmallNotice;
    size_t at = 0;
    for (int row = 0; row < rows && room > 0 && at < notice.size(); ++row) {
        size_t length = std::min(room, notice.size() - at);
        if (at + length < notice.size()) {
            const size_t blank = notice.substr(at, length + 1).rfind(' ');
            if (blank != std::string_view::npos && blank > 0) length = blank;
        }
        if (row > 0) body_ += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (size_t i = 0; i < length; ++i) {
            const auto ch = static_cast<uint8_t>(notice[at + i]);
            if (!options_.utf8 && BlockGlyph(ch)) {
                body_ += "\x1b[7m";
                PutGlyph(' ');
                body_ += "\x1b[27m";
            } else {
                PutGlyph(ch);
            }
        }
        at += length;
        while (at < notice.size() && notice[at] == ' ') ++at;
    }
    if (decGraphics_) body_ += "\x1b(B";
    decGraphics_ = false;
    coloursKnown_ = false;
    cursorVisible_ = 0;
    cursorRow_ = cursorColumn_ = -1;
    noticeShown_ = true;
    valid_ = false;
}

void Presenter::Present(const FrameState& frame, std::string& out) {
    body_.clear();
    if (TooSmall()) {
        if (!noticeShown_) ShowNotice();
    } else {
        noticeShown_ = false;
        const bool paletteChanged = ResolvePalette(frame);
        const bool full = !valid_;
        if (full) {
            // The margins around a centred grid keep the terminal's own colours.
            body_ += "\x1b[0m\x1b[2J";
            if (!options_.utf8) body_ += "\x1b(B";
            decGraphics_ = false;
            coloursKnown_ = options_.colour == ColourMode::Monochrome;
            fg_ = kNormal;
            bg_ = 0;
        }
        // Only rows whose cells changed are worked out again, unless the
        // colours changed; the pointer's old and new rows are redone when it
        // moved or its masks changed.
        const bool pointerShown = frame.pointerVisible && frame.pointerY / 8 < kRows && frame.pointerX / 8 < kColumns;
        const int pointerCell = pointerShown ? frame.pointerY / 8 * kColumns + frame.pointerX / 8 : -1;
        const bool pointerChanged =
            pointerCell != lastPointerCell_ ||
            (pointerCell >= 0 && (frame.screenMask != lastScreenMask_ || frame.cursorMask != lastCursorMask_));
        const int pointerRow = pointerCell >= 0 ? pointerCell / kColumns : -1;
        const int lastPointerRow = lastPointerCell_ >= 0 ? lastPointerCell_ / kColumns : -1;
        const bool every = full || paletteChanged;
        bool wrote = false;
        for (int row = 0; row < kRows; ++row) {
            const size_t first = static_cast<size_t>(row * kColumns);
            const bool whole = every || (pointerChanged && (row == pointerRow || row == lastPointerRow));
            if (!whole && std::memcmp(&frame.cells[first], &lastCells_[first], kColumns * sizeof(Cell)) == 0) {
                continue;
            }
            // A row changed only in its cells is worked out from its first
            // changed cell to its last: the cells around them show as they
            // did (a running figure changes a few cells of a row).
            int from = 0, to = kColumns;
            if (!whole) {
                while (frame.cells[first + static_cast<size_t>(from)] ==
                       lastCells_[first + static_cast<size_t>(from)]) {
                    ++from;
                }
                while (frame.cells[first + static_cast<size_t>(to - 1)] ==
                       lastCells_[first + static_cast<size_t>(to - 1)]) {
                    --to;
                }
            }
            std::memcpy(&lastCells_[first + static_cast<size_t>(from)], &frame.cells[first + static_cast<size_t>(from)],
                        static_cast<size_t>(to - from) * sizeof(Cell));
            for (int column = from; column < to; ++column) {
                const Shown s = Resolve(DisplayedCell(frame, row, column));
                Shown& last = shown_[static_cast<size_t>(row * kColumns + column)];
                if (!full && s == last) continue;
                MoveTo(row, column);
                SetColours(s.fg, s.bg);
                PutGlyph(s.ch);
                last = s;
                wrote = true;
            }
        }
        valid_ = true;
        lastPointerCell_ = pointerCell;
        lastScreenMask_ = frame.screenMask;
        lastCursorMask_ = frame.cursorMask;
        if (decGraphics_) {
            body_ += "\x1b(B";
            decGraphics_ = false;
        }
        PlaceCursor(frame, wrote);
    }
    if (body_.empty()) return;
    out += "\x1b[?2026h";
    out += body_;
    out += "\x1b[?2026l";
}

}  // namespace pc::linux_machine
