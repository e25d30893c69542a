// The data-entry field editor: one fixed-width line with a cursor, insert and
// overlay modes, the editing keys, a mode indicator and an "Escape to Quit
// Data Entry" Command Bar that the mouse can click. It edits a copy of the
// caller's buffer and always writes the result back. What the keys do to the
// text is FieldModel's (FieldModel.h); this part waits for the keys and the
// mouse, and draws the field, the cursor, the mode indicator and the Esc bar.
//
// Callers set the help topic to Data Entry (kHelpTopicDataEntry) before
// editing, draw the Esc bar themselves and loop over their fields: Enter
// accepts, Up and Down move between fields, Esc leaves the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/FieldModel.h"
#include "screen/Input.h"
#include "screen/Screen.h"

namespace screen {

constexpr uint16_t kHelpTopicDataEntry = 6;

// A caller's field: the number of characters entered, then the text, whose
// positions at and after length hold blanks.
struct FieldBuffer {
    uint16_t length = 0;
    char text[kMaxFieldWidth + 1] = {};

    // Blank-fills width characters and puts value at the start.
    void Set(std::string_view value, int width);
    std::string_view Text() const { return std::string_view(text, length); }
};

// The Esc bar's labels, 29 displayed characters each: on a blue field
// background and on any other.
extern const char kEscBarLabelBlue[];
extern const char kEscBarLabelOther[];

class FieldEditor {
public:
    explicit FieldEditor(Input& input);

    // The Esc bar: screen row, first screen column (it spans 29 columns) and
    // the background its shadow sits on (an attribute's high nibble, 10h blue).
    void SetEscBarPosition(uint8_t row, uint8_t column, uint8_t shadowBackground);
    uint8_t EscBarRow() const { return escRow_; }
    uint8_t EscBarColumn() const { return escColumn_; }
    uint8_t EscBarBackground() const { return escBackground_; }

    // Row and column are relative to the window (absolute without one). The
    // field is drawn in (background x 16) + foreground, 07h in monochrome.
    EditResult EditField(FieldBuffer& field, int width, uint8_t page, uint8_t row, uint8_t column,
                         const WindowRecord* window, uint8_t fieldBackground, uint8_t fieldForeground);
    // The same over a caller's own length word and text of width bytes.
    EditResult EditField(uint16_t& length, char* text, int width, uint8_t page, uint8_t row, uint8_t column,
                         const WindowRecord* window, uint8_t fieldBackground, uint8_t fieldForeground);

    // Draws the Esc bar at its position, released or pressed, for a field on
    // the given background (the label depends on it).
    void DrawEscBar(bool pressed, uint8_t fieldBackground);

private:
    void DrawModeIndicator(bool insert, uint8_t fieldBackground);

    Input& input_;
    uint8_t escRow_ = 22, escColumn_ = 36, escBackground_ = 0x10;
};

}  // namespace screen
