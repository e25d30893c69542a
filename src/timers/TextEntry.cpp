/*
 * Walks the user through a set of text fields one at a time, then redraws them all from their
 * buffers. The editor works directly on the caller's text and length, so nothing has to be copied
 * back. Cancelling and finishing both lead to the same redraw, and the caller is not told which
 * one happened.
 */
#include "timers/TextEntry.h"

#include <algorithm>
#include <string>

#include "pc/Keys.h"
#include "screen/ScopedChange.h"

namespace timers {

void EditTextFields(screen::Input& input, screen::FieldEditor& editor, std::span<const TextField> fields,
                    const TextEntryLayout& layout, LastField last) {
    if (fields.empty()) return;
    screen::SharedFlags& flags = input.Flags();
    const auto topic = screen::ChangeFor(flags.helpTopic, screen::kHelpTopicDataEntry);
    editor.SetEscBarPosition(layout.escRow, layout.escColumn, layout.escBackground);
    editor.DrawEscBar(false, layout.background);

    // The early return on an empty span keeps this subtraction from wrapping around.
    const size_t lastIndex = fields.size() - 1;
    size_t current = 0;
    for (;;) {
        const TextField& field = fields[current];
        const screen::EditResult result =
            editor.EditField(*field.length, field.text, field.width, 0, field.row, field.column, layout.window,
                             layout.background, layout.foreground);
        if (result.cancelled) break;
        // Tested before the last-field rule, so Up goes back even where any key ends the entry; on
        // the first field it reopens that field.
        if (result.key == pc::keys::kUp) {
            if (current > 0) --current;
            continue;
        }
        if (current == lastIndex) {
            // Otherwise only Enter (0x0D) ends the entry, and other keys reopen the last field.
            if (last == LastField::AnyKeyEnds || pc::keys::CharOf(result.key) == 0x0D) break;
            continue;
        }
        ++current;
    }
    ShowEnteredFields(input.GetScreen(), fields, layout);
}

void ShowEnteredFields(screen::Screen& screen, std::span<const TextField> fields, const TextEntryLayout& layout) {
    // Background 1 with foreground 15 gives 0x1F.
    const auto attr = static_cast<uint8_t>(((layout.background & 0x0F) << 4) | (layout.foreground & 0x0F));
    for (const TextField& field : fields) {
        const int width = std::clamp(field.width, 0, screen::kMaxFieldWidth);
        // One extra cell stays blank after the text. The copy ignores the field's length, so the
        // buffer must hold the full clamped width.
        std::string text(static_cast<size_t>(width) + 1, ' ');
        // The editor shows the field's whole width of text.
        std::copy_n(field.text, static_cast<size_t>(width), text.begin());
        const auto column = static_cast<uint8_t>((layout.window != nullptr ? layout.window->left : 0) + field.column);
        const auto row = static_cast<uint8_t>((layout.window != nullptr ? layout.window->top : 0) + field.row);
        screen.PutText(text.c_str(), width + 1, nullptr, row, column, attr, 0x07);
    }
}

}  // namespace timers
