// The screen model: detection, attributed strings, boxes with drop shadows,
// saving and restoring the area under a box, Command Bars, the hardware
// cursor and the palette effects. Everything is drawn straight into the
// machine's video memory; callers own their window records, save buffers
// and strings.
//
// Strings are NUL-terminated CP437. FFh A C switches to attribute A and
// writes C; in monochrome the marker and A are skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/Machine.h"

namespace screen {

// Row or column FFh: the library's current cursor row or column.
constexpr uint8_t kCurrent = 0xFF;
// Colour attribute FFh: the window's text attribute.
constexpr uint8_t kWindowAttr = 0xFF;
// The program hides the hardware cursor on row 25.
constexpr uint8_t kCursorOffRow = 25;

struct WindowRecord {
    pc::Cell* saveBuffer = nullptr;  // null when the box is never saved
    uint8_t top = 0, left = 0, bottom = 0, right = 0;
    uint8_t frameAttr = 0x07;
    uint8_t textAttr = 0x07;
    uint8_t topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    uint8_t vertical = 0, horizontal = 0;
};

// Cells a box's save buffer needs (the even-rounded save geometry).
constexpr size_t SaveCells(int top, int left, int bottom, int right, bool withShadow) {
    int width = (right - left) + (withShadow ? 3 : 1);
    width += width & 1;
    const int height = (bottom - top) + (withShadow ? 2 : 1);
    return static_cast<size_t>(width * height);
}

// Frame character sets.
struct FrameSet {
    uint8_t topLeft, topRight, bottomRight, bottomLeft, vertical, horizontal;
};
constexpr FrameSet kSingleFrame{0xDA, 0xBF, 0xD9, 0xC0, 0xB3, 0xC4};
constexpr FrameSet kDoubleFrame{0xC9, 0xBB, 0xBC, 0xC8, 0xBA, 0xCD};
constexpr FrameSet kBlankFrame{' ', ' ', ' ', ' ', ' ', ' '};
constexpr FrameSet kNoFrame{0, 0, 0, 0, 0, 0};

constexpr WindowRecord MakeWindow(int top, int left, int bottom, int right, uint8_t frameAttr, uint8_t textAttr,
                                  FrameSet frame, pc::Cell* saveBuffer = nullptr) {
    return WindowRecord{saveBuffer,
                        static_cast<uint8_t>(top),
                        static_cast<uint8_t>(left),
                        static_cast<uint8_t>(bottom),
                        static_cast<uint8_t>(right),
                        frameAttr,
                        textAttr,
                        frame.topLeft,
                        frame.topRight,
                        frame.bottomRight,
                        frame.bottomLeft,
                        frame.vertical,
                        frame.horizontal};
}

// The 50-byte detection record.
struct SystemInfo {
    uint8_t cpuType = 0;
    uint16_t regenStart = 0;
    uint16_t videoSegment = 0;
    uint8_t rows = 0;
    uint8_t columns = 0;
    uint8_t adapterType = 0;  // 1 VGA, 2 EGA, 3 CGA, 4 Hercules, 5 MDA, 6 MCGA, 7 PGA, FFh unknown
    uint8_t displayType = 0;  // 0 monochrome, 1 colour, 3 none, FFh unknown
    uint8_t detectionMethod = 0;
    uint8_t colourFlag = 0;
    pc::CountryInfo country{};
    uint16_t mousePresent = 0;  // FFFFh when present
    uint8_t mouseIrq = 0;
    uint8_t mouseType = 0;
    uint8_t mouseIrqMask = 0;
    uint8_t startupVideoMode = 0;
    uint8_t dosMajor = 0;

    char ThousandsSeparator() const { return static_cast<char>(country[7]); }
    char DecimalSeparator() const { return static_cast<char>(country[9]); }
    char TimeSeparator() const { return static_cast<char>(country[13]); }
};

class Screen {
public:
    explicit Screen(pc::Machine& machine);

    void DetectVideo(SystemInfo& destination, bool monochromeRequested);
    void RestoreVideoOnExit();

    void PutString(const char* text, const WindowRecord* window, uint8_t row, uint8_t column, uint8_t colourAttr,
                   uint8_t monoAttr);
    void PutStringRows(const char* first, const WindowRecord* window, int count, uint8_t row, uint8_t column,
                       uint8_t colourAttr, uint8_t monoAttr);
    void PutCommandBar(const char* label, const WindowRecord* window, uint8_t row, uint8_t column, uint8_t colourAttr,
                       uint8_t shadowColour, uint8_t monoAttr);
    void PutChar(uint8_t ch, const WindowRecord* window, uint8_t row, uint8_t column, uint8_t colourAttr,
                 uint8_t monoAttr);
    // set: three characters, e.g. "\xCC\xCD\xB9" (╠═╣).
    void DrawHorizontalRule(const char* set, const WindowRecord& window, uint8_t row, uint8_t column, uint8_t length);
    void ClearWindow(const WindowRecord& window);
    // shadowBackground: an attribute whose high nibble is the shadow's
    // background (00h black, 10h blue, 70h grey); a value below 10h is taken
    // as the colour number itself.
    void DrawFrame(const WindowRecord& window, bool withShadow, uint8_t shadowBackground);
    void SaveArea(const WindowRecord& window, bool withShadow);
    void RestoreArea(const WindowRecord& window, bool withShadow);
    void OpenWindow(const WindowRecord& window, bool withShadow, uint8_t shadowBackground);
    void SetCursor(uint8_t page, uint8_t row, uint8_t column, const WindowRecord* window);
    // Writes length bytes as plain characters (no attribute markers), at a
    // position resolved as in PutString.
    void PutText(const char* text, int length, const WindowRecord* window, uint8_t row, uint8_t column,
                 uint8_t colourAttr, uint8_t monoAttr);
    void HidePointer();
    void ShowPointer();

    void PaletteBrighten();
    void PaletteDim();
    void PaletteBlank();
    void PaletteReset();

    bool Colour() const { return colour_; }
    bool Vga() const { return adapter_ == 1; }
    const SystemInfo& Info() const { return info_; }
    // The palette the DAC shows is computed from this one and the offset.
    const std::array<pc::Rgb6, 256>& SavedPalette() const { return savedPalette_; }
    bool MousePresent() const { return mousePresent_; }
    int BrightnessOffset() const { return offset_; }
    uint8_t CursorRow() const { return cursorRow_; }
    uint8_t CursorColumn() const { return cursorColumn_; }
    pc::Machine& Machine() { return machine_; }

    // Characters a label displays (markers and their attribute bytes do not count).
    static int DisplayedLength(const char* text);
    // The drop shadow's foreground dimming: the highest set bit is cleared.
    static uint8_t DimForeground(uint8_t foreground);

private:
    void ApplyPalette();
    void ApplyPalette(int offset);
    int RowOf(const WindowRecord* window, uint8_t row) const;
    int ColumnOf(const WindowRecord* window, uint8_t column) const;
    uint8_t TextAttr(const WindowRecord* window, uint8_t colourAttr, uint8_t monoAttr) const;
    void Poke(int cell, uint8_t ch, uint8_t attr);
    void PokeAttr(int cell, uint8_t attr);
    // Writes an attributed string from cell on; returns the cells written.
    int WriteAttributed(const char* text, int cell, uint8_t attr);
    void CopyArea(const WindowRecord& window, bool withShadow, bool save);

    pc::Machine& machine_;
    bool colour_ = true;
    bool mousePresent_ = false;
    uint8_t adapter_ = 1;
    uint8_t cursorRow_ = 0, cursorColumn_ = 0;
    std::array<pc::Rgb6, 256> savedPalette_{};
    int offset_ = 0;
    pc::Rgb6 startup6_{}, startup56_{};
    SystemInfo info_{};
};

}  // namespace screen
