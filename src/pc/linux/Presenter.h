// The 80 x 25 text screen in a terminal. Pure: it turns frames into bytes
// (no system calls), keeping the last frame so that only changed cells are
// written. Colours come from the VGA DAC, so palette changes show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "pc/BasicMachine.h"
#include "pc/linux/TerminalType.h"

namespace pc::linux_machine {

enum class ColourMode : uint8_t {
    Monochrome,  // no colour: bold and reverse video only (NO_COLOR, colourless terminals)
    Basic16,     // the 16 ANSI colours
    Palette256,  // the 6 x 6 x 6 cube and grey ramp of 256-colour terminals
    TrueColour,  // 24-bit RGB
};

struct PresenterOptions {
    ColourMode colour = ColourMode::TrueColour;
    // false: the terminal does not take UTF-8. Lines and shades use the DEC
    // line-drawing set, blocks and half blocks (shadows, the square) are
    // blank cells in the glyph's colour, other glyphs their nearest ASCII.
    bool utf8 = true;
};

class Presenter {
public:
    explicit Presenter(PresenterOptions options = {});

    // The terminal's size in cells. A change redraws everything.
    void Resize(int rows, int columns);
    // Forget what the terminal shows: the next frame is drawn whole.
    void Invalidate();
    // Whether the terminal takes UTF-8 (found out once the terminal is
    // entered); a change redraws everything.
    void SetUtf8(bool utf8);
    bool Utf8() const { return options_.utf8; }
    // Appends to out what brings the terminal from the last frame to this
    // one, wrapped in synchronized output; appends nothing when nothing
    // changed.
    void Present(const FrameState& frame, std::string& out);

    // Where the grid's top-left cell lies in the terminal (0-based).
    int RowOffset() const { return rowOffset_; }
    int ColumnOffset() const { return columnOffset_; }
    bool TooSmall() const { return terminalRows_ < kRows || terminalColumns_ < kColumns; }
    // Offset that centres a grid of gridSize cells in terminalSize cells.
    static int CentreOffset(int terminalSize, int gridSize) {
        return terminalSize > gridSize ? (terminalSize - gridSize) / 2 : 0;
    }

    // The cell frame shows at a grid position, the mouse pointer applied:
    // (attribute:character AND screen mask) XOR cursor mask.
    static Cell DisplayedCell(const FrameState& frame, int row, int column);
    // The colour mode for the environment's COLORTERM and TERM and what
    // TERM's terminfo entry says (colors, and RGB or Tc for 24-bit colour).
    static ColourMode ColourModeFor(const char* colorterm, const char* term,
                                    const std::optional<TerminfoFacts>& terminfo = std::nullopt);
    // The 16-colour pair (ANSI colour numbers) for text in colours fg on bg
    // (0xRRGGBB): the nearest pair whose contrast, in the VGA's colours and
    // in xterm's, is at least WCAG's 3:1, or as much as fg on bg has.
    static std::pair<uint8_t, uint8_t> Readable16(uint32_t fg, uint32_t bg);
    // The line shown while the terminal is smaller than the grid (CP437,
    // drawn in the terminal's character set).
    static constexpr const char* kTooSmallNotice = "Horologix \xFE 16 needs a terminal of 80 x 25 or more";

private:
    // What one terminal cell shows: the glyph and its resolved colours.
    struct Shown {
        uint8_t ch = 0;
        uint32_t fg = 0, bg = 0;
        bool operator==(const Shown&) const = default;
    };

    // Works out the 16 colours from the DAC; true when they changed.
    bool ResolvePalette(const FrameState& frame);
    Shown Resolve(Cell cell);
    void MoveTo(int row, int column);  // grid coordinates
    void SetColours(uint32_t fg, uint32_t bg);
    void PutGlyph(uint8_t ch);
    void PlaceCursor(const FrameState& frame, bool moved);
    void ShowNotice();

    PresenterOptions options_;
    int terminalRows_ = kRows, terminalColumns_ = kColumns;
    int rowOffset_ = 0, columnOffset_ = 0;

    std::array<Shown, kCells> shown_{};
    // The cells, DAC colours and pointer shown_ was worked out from: a row
    // whose cells, colours and pointer are unchanged shows the same.
    std::array<Cell, kCells> lastCells_{};
    std::array<Rgb6, 16> lastDac_{};
    bool paletteKnown_ = false;
    int lastPointerCell_ = -1;  // grid cell under the pointer, -1 none
    uint16_t lastScreenMask_ = 0, lastCursorMask_ = 0;
    bool valid_ = false;  // shown_ is what the terminal shows
    bool noticeShown_ = false;
    bool coloursKnown_ = false;
    uint32_t fg_ = 0, bg_ = 0;                // the terminal's current colours
    bool decGraphics_ = false;                // G0 is the DEC line-drawing set
    int cursorRow_ = -1, cursorColumn_ = -1;  // terminal position, -1 unknown
    int cursorVisible_ = -1;                  // -1 unknown, 0 hidden, 1 shown
    int cursorStyle_ = -1;                    // DECSCUSR value in force, -1 unknown

    std::array<uint32_t, 16> fgColour_{}, bgColour_{};
    // 16 colours: each attribute's readable pair, worked out when first
    // drawn after a palette change.
    std::array<uint32_t, 16> rgb_{};
    std::array<uint16_t, 256> pair_{};
    std::array<bool, 256> pairKnown_{};
    std::string body_;
};

}  // namespace pc::linux_machine
