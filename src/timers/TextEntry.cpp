/*
 * Runs the entry as one loop around an index: the editor handles a single field and returns its
 * ending key, which picks the next field or ends the entry.
 */
#include "timers/TextEntry.h"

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

    // Cannot wrap, since an empty span has already returned; with one field it is 0, so that field
    // follows the last-field rule.
    const size_t lastIndex = fields.size() - 1;
    size_t current = 0;
    for (;;) {
        const TextField& field = fields[current];
        const screen::EditResult result =
            editor.EditField(*field.length, field.text, field.width, 0, field.row, field.column, layout.window,
                             layout.background, layout.foreground);
        if (result.cancelled) break;
        if (result.key == pc::keys::kUp) {
            if (current > 0) --current;
            continue;
        }
        if (current == lastIndex) {
            // With EnterEnds, a key such as Down falls through to the continue and the same field
            // is edited again.
            if (last == LastField::AnyKeyEnds || pc::keys::CharOf(result.key) == 0x0D) break;
            continue;
        }
        ++current;
    }
}

}  // namespace timers
