// The timers' text entries: event names and other texts typed into fields
// on the timer screen, with the Esc bar below and the Data Entry help topic
// while they are edited; and the Info bar's entry over a cleared area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/Machine.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timers/TimerShared.h"

namespace timers {

// One field: the caller's length word and text, its width and its position
// in the entry's window.
struct TextField {
    uint16_t* length;
    char* text;
    int width;
    uint8_t row, column;
};
inline TextField FieldOf(screen::FieldBuffer& buffer, int width, uint8_t row, uint8_t column) {
    return TextField{&buffer.length, buffer.text, width, row, column};
}

// Where the fields are drawn and in which colours, and where the Esc bar
// goes (screen row and column, and the background its shadow sits on).
struct TextEntryLayout {
    const screen::WindowRecord* window;
    uint8_t background, foreground;
    uint8_t escRow, escColumn, escBackground;
};

// Texts in the work area, yellow on its blue, with the Esc bar at row 3,
// column 14 of the Command Bar area.
constexpr TextEntryLayout kWorkAreaEntry{&kWorkArea, 0x1, 0xE, 22, 36, 0x10};

// How the last field ends the entry: only Enter (any other ending key stays
// in it), or any ending key but Up.
enum class LastField : uint8_t { EnterEnds, AnyKeyEnds };

// Edits the fields in turn from the first: Esc ends the entry; Up goes back
// a field (the first stays); any other ending key in an earlier field goes
// to the next; the last field ends as `last` says. The help topic is Data
// Entry meanwhile and is put back after.
void EditTextFields(screen::Input& input, screen::FieldEditor& editor, std::span<const TextField> fields,
                    const TextEntryLayout& layout, LastField last = LastField::EnterEnds);

// Each field as the editor leaves it: its text, blank to its width and one
// cell beyond (where the cursor stood at its end), in the layout's colours.
// The entry ends with every field drawn so, visited or not; a continued run
// draws its texts the same way, so its screen is the one of a run never
// interrupted.
void ShowEnteredFields(screen::Screen& screen, std::span<const TextField> fields, const TextEntryLayout& layout);

// The Command Bar area as a window that saves its cells into save
// (kCommandBarAreaCells of them).
constexpr screen::WindowRecord CommandBarAreaSaved(pc::Cell* save) {
    return screen::MakeWindow(kCommandBarArea.top, kCommandBarArea.left, kCommandBarArea.bottom, kCommandBarArea.right,
                              kCommandBarArea.frameAttr, kCommandBarArea.textAttr, screen::kNoFrame, save);
}

// Saves area, clears it, runs edit and puts the area back as it was.
template <class Edit>
void EditOverClearedArea(screen::Screen& screen, const screen::WindowRecord& area, Edit&& edit) {
    screen.SaveArea(area, false);
    screen.ClearWindow(area);
    edit();
    screen.RestoreArea(area, false);
}

}  // namespace timers
