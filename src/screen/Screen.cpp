// The screen model: detection, drawing into video memory, palette effects.
#include "screen/Screen.h"

#include <algorithm>
#include <cstring>

#include "screen/ScopedChange.h"

namespace screen {

namespace {

// Draws text, rules, boxes and shadows as cells in video memory, and derives the DAC colours from
// a saved palette plus a brightness offset. DetectVideo sets what the rest reads: colour_ picks
// the colour or monochrome attribute, mousePresent_ gates the pointer calls and adapter_ gates the
// palette. A drawing call turns its window-relative place into one cell index, row * kColumns +
// column, and Poke drops an index outside the page. RestoreVideoOnExit needs DetectVideo to have
// run first, since the start-up colours it puts back are kept there.
constexpr int kColumns = pc::kColumns;

struct DisplayCodeEntry {
    uint8_t code, adapter, display;
};
// Active display code of INT 10h AX=1A00h -> adapter type, display type.
constexpr DisplayCodeEntry kDisplayCodes[] = {
    {0x00, 5, 3}, {0x01, 5, 0}, {0x02, 3, 1}, {0x04, 2, 1}, {0x05, 2, 0},
    {0x06, 7, 1}, {0x07, 1, 0}, {0x08, 1, 1}, {0x0B, 6, 0}, {0x0C, 6, 1},
};

// These are values of SystemInfo::adapterType. Screen::Vga() compares adapter_ with a literal 1,
// so kAdapterVga cannot change alone.
constexpr uint8_t kAdapterVga = 1, kAdapterEga = 2, kAdapterCga = 3, kAdapterMcga = 6;

}  // namespace

// adapter_ starts as VGA, so a palette call made before DetectVideo already writes the DAC;
// reading the registers here gives it real colours to work from instead of zeros.
Screen::Screen(pc::Machine& machine) : machine_(machine) {
    for (int i = 0; i < 256; ++i) savedPalette_[i] = machine_.ReadDac(static_cast<uint8_t>(i));
}

// Collects everything in a local record, then sets the members and the caller's copy from it. A
// second call without RestoreVideoOnExit between them would read the replaced colours 6 and 56
// back as the start-up ones.
void Screen::DetectVideo(SystemInfo& destination, bool monochromeRequested) {
    const pc::StartupFacts& facts = machine_.Facts();
    SystemInfo info{};

    // The display combination code (INT 10h AX=1A00h) is always answered here.
    info.adapterType = 0xFF;
    info.displayType = 0xFF;
    // A code that is not in the table, such as 03h, leaves both types at FFh; 08h gives adapter 1,
    // display 1.
    for (const DisplayCodeEntry& entry : kDisplayCodes) {
        if (entry.code == facts.displayCombinationCode) {
            info.adapterType = entry.adapter;
            info.displayType = entry.display;
        }
    }
    info.detectionMethod = 1;

    // The start-up mode; anything but 2, 3 or 7 is replaced by a text mode.
    uint8_t mode = static_cast<uint8_t>(facts.videoMode & 0x7F);
    // Recorded before the replacement below: a start in mode 13h is reported as 13h although the
    // program goes on in mode 3.
    info.startupVideoMode = mode;
    const bool colourCrtc = mode != 7;  // the CRTC base is 3D4h unless in mode 7
    if (mode != 2 && mode != 3 && mode != 7) {
        mode = colourCrtc ? 3 : 7;
        machine_.SetVideoMode(mode);
    }

    if (machine_.ActivePage() != 0 && (info.adapterType == kAdapterVga || info.adapterType == kAdapterEga ||
                                       info.adapterType == kAdapterCga || info.adapterType == kAdapterMcga)) {
        machine_.SelectPage(0);
    }

    info.regenStart = machine_.RegenStart();
    info.columns = facts.columns;
    info.rows = facts.rows;
    info.videoSegment = colourCrtc ? 0xB800 : 0xB000;

    // Tests the mode now set, not the start-up one. Mode 2 counts as monochrome, and so does mode
    // 3 when monochrome was asked for.
    info.colourFlag = (mode == 3 && !monochromeRequested) ? 1 : 0;

    info.cpuType = facts.cpuType;
    info.dosMajor = facts.dosMajor;
    info.country = machine_.Country();

    // Below DOS 3 the mouse is not even reset; mousePresent stays 0, which turns HidePointer and
    // ShowPointer into no-ops.
    if (info.dosMajor >= 3) {
        const pc::MouseInfo mouse = machine_.ResetMouse();
        if (mouse.present) {
            info.mousePresent = 0xFFFF;
            info.mouseIrq = mouse.irq;
            info.mouseType = mouse.type;
            // One clear bit at the IRQ's place: IRQ 4 gives EFh. For IRQ 8 to 15 the bit falls
            // outside the low byte and the mask is FFh.
            info.mouseIrqMask = static_cast<uint8_t>(~(1u << (mouse.irq & 0x0F)));
        }
    }

    colour_ = info.colourFlag != 0;
    mousePresent_ = info.mousePresent != 0;
    adapter_ = info.adapterType;
    info_ = info;
    destination = info;

    // The registers are read again because the mode may have been changed since the constructor
    // read them.
    if (adapter_ == kAdapterVga) {
        for (int i = 0; i < 256; ++i) {
            const pc::Rgb6 v = machine_.ReadDac(static_cast<uint8_t>(i));
            savedPalette_[i] = pc::Rgb6{static_cast<uint8_t>(v.r & 0x3F), static_cast<uint8_t>(v.g & 0x3F),
                                        static_cast<uint8_t>(v.b & 0x3F)};
        }
        if (colour_) {
            // Brown (register 20) for colour 6, a true dark grey for colour 8.
            startup6_ = savedPalette_[6];
            // Both copies must be taken before the next two lines overwrite the entries;
            // RestoreVideoOnExit has no other source for them.
            startup56_ = savedPalette_[56];
            savedPalette_[6] = savedPalette_[20];
            savedPalette_[56] = pc::Rgb6{26, 26, 26};
        }
        ApplyPalette(0);
    }
}

// The condition matches the one under which DetectVideo filled startup6_ and startup56_; otherwise
// zeros would go into the palette. Writing with offset 0 also undoes any brightening, dimming or
// blanking on the display.
void Screen::RestoreVideoOnExit() {
    if (adapter_ == kAdapterVga && colour_) {
        savedPalette_[6] = startup6_;
        savedPalette_[56] = startup56_;
    }
    ApplyPalette(0);
}

// ---- Positions and attributes ----

int Screen::RowOf(const WindowRecord* window, uint8_t row) const {
    // The stored cursor row is already a screen row, so the window's top is not added to it.
    // Otherwise row 3 in a window with top 2 is screen row 5.
    if (row == kCurrent) return cursorRow_;
    return (window != nullptr ? window->top : 0) + row;
}

int Screen::ColumnOf(const WindowRecord* window, uint8_t column) const {
    if (column == kCurrent) return cursorColumn_;
    return (window != nullptr ? window->left : 0) + column;
}

// Monochrome is decided first, so kWindowAttr has a meaning only in colourAttr. Without a window
// it falls back to 07h.
uint8_t Screen::TextAttr(const WindowRecord* window, uint8_t colourAttr, uint8_t monoAttr) const {
    if (!colour_) return monoAttr;
    if (colourAttr == kWindowAttr) return window != nullptr ? window->textAttr : 0x07;
    return colourAttr;
}

// Cells outside the page are dropped: video memory ends at the last cell.
void Screen::Poke(int cell, uint8_t ch, uint8_t attr) {
    if (cell < 0 || cell >= pc::kCells) return;
    machine_.Video()[cell] = pc::Cell{ch, attr};
}

void Screen::PokeAttr(int cell, uint8_t attr) {
    if (cell < 0 || cell >= pc::kCells) return;
    machine_.Video()[cell].attr = attr;
}

// Markers take no cell: "A", FFh, 1Eh, "B" written at cell 10 puts A in 10 and B in 11 with
// attribute 1Eh, and returns 2. The new attribute holds until the next marker or the end of the
// string.
int Screen::WriteAttributed(const char* text, int cell, uint8_t attr) {
    int written = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0) {
        if (*p == 0xFF) {
            if (p[1] == 0) break;  // a marker without its attribute: nothing more to show
            if (colour_) attr = p[1];
            p += 2;
            if (*p == 0) break;
        }
        // The character after a marker is written without another marker test, so an FFh there
        // appears as a character. Characters that Poke drops are still counted.
        Poke(cell + written, *p, attr);
        ++written;
        ++p;
    }
    return written;
}

// Steps through the string exactly as WriteAttributed does; the two must change together, or
// computed lengths no longer fit what is drawn.
int Screen::DisplayedLength(const char* text) {
    int n = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0) {
        if (*p == 0xFF) {
            if (p[1] == 0) break;
            p += 2;
            if (*p == 0) break;
        }
        ++n;
        ++p;
    }
    return n;
}

// Examples: 0Eh becomes 06h, 07h becomes 03h, 01h becomes 0, and 0 stays 0.
uint8_t Screen::DimForeground(uint8_t foreground) {
    foreground &= 0x0F;
    for (int bit = 3; bit >= 0; --bit) {
        const auto mask = static_cast<uint8_t>(1u << bit);
        if ((foreground & mask) != 0) return static_cast<uint8_t>(foreground & ~mask);
    }
    return 0;
}

// ---- Text ----

void Screen::PutString(const char* text, const WindowRecord* window, uint8_t row, uint8_t column, uint8_t colourAttr,
                       uint8_t monoAttr) {
    // The guard needs a name to live until the method returns; as an unnamed temporary it would
    // show the pointer again before the text is written.
    auto pointer = HidePointerFor(*this);
    const int cell = RowOf(window, row) * kColumns + ColumnOf(window, column);
    WriteAttributed(text, cell, TextAttr(window, colourAttr, monoAttr));
}

void Screen::PutStringRows(const char* first, const WindowRecord* window, int count, uint8_t row, uint8_t column,
                           uint8_t colourAttr, uint8_t monoAttr) {
    auto pointer = HidePointerFor(*this);
    const int top = RowOf(window, row);
    const int left = ColumnOf(window, column);
    const uint8_t attr = TextAttr(window, colourAttr, monoAttr);
    const char* text = first;
    for (int i = 0; i < count; ++i) {
        WriteAttributed(text, (top + i) * kColumns + left, attr);
        // The strings lie back to back, each with its own NUL: from "AB" the step is 3 bytes.
        // count must not exceed the strings present, as nothing marks the end of the list.
        text += std::strlen(text) + 1;
    }
}

void Screen::PutText(const char* text, int length, const WindowRecord* window, uint8_t row, uint8_t column,
                     uint8_t colourAttr, uint8_t monoAttr) {
    auto pointer = HidePointerFor(*this);
    const int cell = RowOf(window, row) * kColumns + ColumnOf(window, column);
    const uint8_t attr = TextAttr(window, colourAttr, monoAttr);
    // The length alone ends the text, so zero and FFh bytes are written too. Text running past the
    // last column goes on in the next row.
    for (int i = 0; i < length; ++i) Poke(cell + i, static_cast<uint8_t>(text[i]), attr);
}

void Screen::PutCommandBar(const char* label, const WindowRecord* window, uint8_t row, uint8_t column,
                           uint8_t colourAttr, uint8_t shadowColour, uint8_t monoAttr) {
    auto pointer = HidePointerFor(*this);
    const int cell = RowOf(window, row) * kColumns + ColumnOf(window, column);
    const int n = WriteAttributed(label, cell, TextAttr(window, colourAttr, monoAttr));
    if (!colour_) return;
    const uint8_t background = window != nullptr ? static_cast<uint8_t>(window->textAttr & 0xF0) : 0;
    const auto shadow = static_cast<uint8_t>(background | (shadowColour & 0x0F));
    // The shadow lies one cell right and one row down. For a four-character label at cell c, the
    // half block goes to c + 4 and the lower row covers c + 1 to c + 4 of the next row, so the bar
    // needs that room free.
    Poke(cell + n, 0xDC, shadow);                                          // ▄
    for (int i = 1; i <= n; ++i) Poke(cell + kColumns + i, 0xDF, shadow);  // ▀
}

void Screen::PutChar(uint8_t ch, const WindowRecord* window, uint8_t row, uint8_t column, uint8_t colourAttr,
                     uint8_t monoAttr) {
    auto pointer = HidePointerFor(*this);
    Poke(RowOf(window, row) * kColumns + ColumnOf(window, column), ch, TextAttr(window, colourAttr, monoAttr));
}

void Screen::DrawHorizontalRule(const char* set, const WindowRecord& window, uint8_t row, uint8_t column,
                                uint8_t length) {
    if (length == 0) return;
    auto pointer = HidePointerFor(*this);
    const auto* chars = reinterpret_cast<const uint8_t*>(set);
    const uint8_t attr = colour_ ? window.frameAttr : 0x07;
    const int cell = RowOf(&window, row) * kColumns + ColumnOf(&window, column);
    Poke(cell, chars[0], attr);
    // The ends are written separately: length 58 gives one left, 56 middle and one right
    // character, length 2 just the two ends, and length 1 the left one alone.
    for (int i = 1; i + 1 < length; ++i) Poke(cell + i, chars[1], attr);
    if (length >= 2) Poke(cell + length - 1, chars[2], attr);
}

// ---- Boxes ----

void Screen::ClearWindow(const WindowRecord& window) {
    auto pointer = HidePointerFor(*this);
    const uint8_t attr = colour_ ? window.textAttr : 0x07;
    // Only the interior is cleared, so an existing frame stays. A box less than three rows high or
    // three columns wide has no interior and nothing is written.
    for (int r = window.top + 1; r <= window.bottom - 1; ++r) {
        for (int c = window.left + 1; c <= window.right - 1; ++c) Poke(r * kColumns + c, ' ', attr);
    }
}

void Screen::DrawFrame(const WindowRecord& window, bool withShadow, uint8_t shadowBackground) {
    auto pointer = HidePointerFor(*this);
    const uint8_t attr = colour_ ? window.frameAttr : 0x07;
    const int top = window.top, left = window.left, bottom = window.bottom, right = window.right;
    for (int c = left + 1; c < right; ++c) {
        Poke(top * kColumns + c, window.horizontal, attr);
        Poke(bottom * kColumns + c, window.horizontal, attr);
    }
    for (int r = top + 1; r < bottom; ++r) {
        Poke(r * kColumns + left, window.vertical, attr);
        Poke(r * kColumns + right, window.vertical, attr);
    }
    Poke(top * kColumns + left, window.topLeft, attr);
    Poke(top * kColumns + right, window.topRight, attr);
    Poke(bottom * kColumns + right, window.bottomRight, attr);
    Poke(bottom * kColumns + left, window.bottomLeft, attr);

    if (!withShadow || !colour_) return;
    const auto background =
        static_cast<uint8_t>(shadowBackground < 0x10 ? shadowBackground << 4 : shadowBackground & 0xF0);
    pc::Cell* video = machine_.Video();
    auto shade = [&](int cell) {
        // Needed besides the check in PokeAttr, because the old attribute is read from video
        // memory before PokeAttr is called.
        if (cell < 0 || cell >= pc::kCells) return;
        // The character stays and only its colours change: attribute 1Eh under a black shadow
        // becomes 06h.
        PokeAttr(cell, static_cast<uint8_t>(background | DimForeground(video[cell].attr & 0x0F)));
    };
    for (int r = top + 1; r <= bottom + 1; ++r) {
        shade(r * kColumns + right + 1);
        shade(r * kColumns + right + 2);
    }
    // Stops at the right edge because the loop above has already shaded the two corner cells of
    // this row; shading them twice would dim them twice, 0Fh to 07h to 03h.
    for (int c = left + 2; c <= right; ++c) shade((bottom + 1) * kColumns + c);
}

// The buffer layout depends on withShadow, so saving and restoring must pass the same value and
// window. The size must agree with SaveCells, by which callers size the buffer.
void Screen::CopyArea(const WindowRecord& window, bool withShadow, bool save) {
    if (window.saveBuffer == nullptr) return;
    int width = (window.right - window.left) + (withShadow ? 3 : 1);
    // An odd width is rounded up: columns 10 to 20 are 11 cells and are saved as 12.
    width += width & 1;
    const int height = (window.bottom - window.top) + (withShadow ? 2 : 1);
    pc::Cell* video = machine_.Video();
    pc::Cell* buffer = window.saveBuffer;
    for (int r = 0; r < height; ++r) {
        const int start = (window.top + r) * kColumns + window.left;
        for (int c = 0; c < width; ++c) {
            const int cell = start + c;
            pc::Cell& slot = buffer[r * width + c];
            // A cell off the page is skipped but keeps its slot, so the later slots still match
            // their cells.
            if (cell < 0 || cell >= pc::kCells) continue;
            if (save) {
                slot = video[cell];
            } else {
                video[cell] = slot;
            }
        }
    }
}

void Screen::SaveArea(const WindowRecord& window, bool withShadow) {
    auto pointer = HidePointerFor(*this);
    CopyArea(window, withShadow, true);
}

void Screen::RestoreArea(const WindowRecord& window, bool withShadow) {
    auto pointer = HidePointerFor(*this);
    CopyArea(window, withShadow, false);
}

// The order matters: the area is saved before anything is drawn, and the shadow then dims what
// surrounds the box. RestoreArea with the same window and withShadow takes both away, provided the
// window has a save buffer.
void Screen::OpenWindow(const WindowRecord& window, bool withShadow, uint8_t shadowBackground) {
    SaveArea(window, withShadow);
    ClearWindow(window);
    DrawFrame(window, withShadow, shadowBackground);
}

// ---- Cursor and pointer ----

void Screen::SetCursor(uint8_t /*page*/, uint8_t row, uint8_t column, const WindowRecord* window) {
    // The position is stored in screen coordinates, and kCurrent leaves that coordinate as it was.
    // Writing text does not advance it; a caller that draws at kCurrent moves the cursor itself.
    if (row != kCurrent) cursorRow_ = static_cast<uint8_t>((window != nullptr ? window->top : 0) + row);
    if (column != kCurrent) cursorColumn_ = static_cast<uint8_t>((window != nullptr ? window->left : 0) + column);
    machine_.SetCursorPosition(cursorRow_, cursorColumn_);
}

void Screen::HidePointer() {
    if (mousePresent_) machine_.HidePointer();
}

void Screen::ShowPointer() {
    if (mousePresent_) machine_.ShowPointer();
}

// ---- Palette ----

void Screen::ApplyPalette() { ApplyPalette(offset_); }

// Starts from savedPalette_ and not from the DAC, so clamping loses nothing: 60 at offset 5 shows
// as 63 and is 60 again at offset 0.
void Screen::ApplyPalette(int offset) {
    if (adapter_ != kAdapterVga) return;
    auto adjust = [offset](uint8_t v) -> uint8_t {
        // Zero stays zero at every offset, so black does not turn grey when the palette is
        // brightened.
        if (v == 0) return 0;
        return static_cast<uint8_t>(std::clamp(static_cast<int>(v) + offset, 0, 63));
    };
    for (int i = 0; i < 256; ++i) {
        const pc::Rgb6& v = savedPalette_[i];
        machine_.WriteDac(static_cast<uint8_t>(i), pc::Rgb6{adjust(v.r), adjust(v.g), adjust(v.b)});
    }
}

void Screen::PaletteBrighten() {
    // At 63 any component that is not zero is already at its maximum, so a further step would
    // change nothing.
    if (offset_ >= 63) return;
    ++offset_;
    ApplyPalette();
}

void Screen::PaletteDim() {
    if (offset_ <= -63) return;
    --offset_;
    ApplyPalette();
}

// Components are at most 63, so this offset brings them all to 0. The earlier offset is not kept:
// PaletteBrighten climbs from -63, and PaletteReset goes straight to 0.
void Screen::PaletteBlank() {
    offset_ = -63;
    ApplyPalette();
}

void Screen::PaletteReset() {
    offset_ = 0;
    ApplyPalette();
}

}  // namespace screen
