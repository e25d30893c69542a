// The data-entry field editor: the keys and the mouse in, the field drawn out.
#include "screen/FieldEditor.h"

#include <algorithm>
#include <cstring>

#include "pc/Keys.h"

namespace screen {

// The two labels differ in the byte after \xFF; DrawEscBar picks one by the field's background.
// The second is split in two literals because the a after \x1F would otherwise be read as a hex
// digit.
const char kEscBarLabelBlue[] = "  Esc\xFFqape to Quit Data Entry  ";
const char kEscBarLabelOther[] =
    "  Esc\xFF\x1F"
    "ape to Quit Data Entry  ";

namespace {

constexpr uint8_t kInsertStateBit = 0x80;
// The label's characters without \xFF and the byte after it: 5 before them and 24 after. The mouse
// test in EditField relies on it, so a changed label needs a new length.
constexpr int kEscBarLength = 29;

// The box that holds the main screen's Command Bar area.
constexpr WindowRecord kCommandBarArea = MakeWindow(19, 22, 24, 79, 0x17, 0x17, kNoFrame);

// Both labels are 10 characters long, so each fully covers the other when the mode changes.
constexpr char kInsertLabel[] = "  Insert  ";
constexpr char kOverlayLabel[] = "  Overlay ";

}  // namespace

void FieldBuffer::Set(std::string_view value, int width) {
    // The terminator goes to text[width], so the width must be limited before anything is written.
    // Value must not point into text, which is blanked first. CHICAGO in a width of 5 is kept as
    // CHICA with length 5; in a width of 10 it has length 7 and three blanks.
    width = std::clamp(width, 0, kMaxFieldWidth);
    std::memset(text, ' ', static_cast<size_t>(width));
    text[width] = 0;
    const size_t n = std::min(value.size(), static_cast<size_t>(width));
    std::memcpy(text, value.data(), n);
    length = static_cast<uint16_t>(n);
}

FieldEditor::FieldEditor(Input& input) : input_(input) {}

// Only stores the place; nothing is drawn until DrawEscBar. EditField compares the same row and
// column with the mouse, so they are screen positions.
void FieldEditor::SetEscBarPosition(uint8_t row, uint8_t column, uint8_t shadowBackground) {
    escRow_ = row;
    escColumn_ = column;
    escBackground_ = shadowBackground;
}

void FieldEditor::DrawEscBar(bool pressed, uint8_t fieldBackground) {
    // A record at the screen origin whose background is the shadow's.
    const WindowRecord origin = MakeWindow(0, 0, 0, 0, escBackground_, escBackground_, kNoFrame);
    const bool blue = fieldBackground == 1;
    input_.GetScreen().PutCommandBar(blue ? kEscBarLabelBlue : kEscBarLabelOther, &origin, escRow_, escColumn_,
                                     blue ? 0x74 : 0x1E, pressed ? 0x08 : 0x00, pressed ? 0x0F : 0xF0);
}

void FieldEditor::DrawModeIndicator(bool insert, uint8_t fieldBackground) {
    Screen& screen = input_.GetScreen();
    const char* label = insert ? kInsertLabel : kOverlayLabel;
    if (fieldBackground == 1) {
        // The position is given relative to the area: 20 - 19 = 1 and 67 - 22 = 45, which is row
        // 20, column 67 of the screen.
        screen.PutCommandBar(label, &kCommandBarArea, 20 - kCommandBarArea.top, 67 - kCommandBarArea.left, 0x74, 0x00,
                             0xF0);
    } else {
        screen.PutString(label, nullptr, 21, 65, 0x74, 0xF0);
    }
}

EditResult FieldEditor::EditField(FieldBuffer& field, int width, uint8_t page, uint8_t row, uint8_t column,
                                  const WindowRecord* window, uint8_t fieldBackground, uint8_t fieldForeground) {
    // The buffer's length and text are passed on directly, so the result of the edit lands in the
    // buffer itself.
    return EditField(field.length, field.text, std::min(width, kMaxFieldWidth), page, row, column, window,
                     fieldBackground, fieldForeground);
}

EditResult FieldEditor::EditField(uint16_t& length, char* text, int width, uint8_t page, uint8_t row, uint8_t column,
                                  const WindowRecord* window, uint8_t fieldBackground, uint8_t fieldForeground) {
    Screen& screen = input_.GetScreen();
    width = std::clamp(width, 0, kMaxFieldWidth);
    // Exactly width characters are read, blanks included and without looking for a terminator, so
    // text must hold that many. The insert mode starts from the keyboard's state; after that the
    // model keeps it.
    FieldModel model(std::string_view(text, static_cast<size_t>(width)), length, width,
                     (input_.Machine().ShiftState() & kInsertStateBit) != 0);

    // A window with top 7 and left 33 turns row 2, column 3 into screen row 9, column 36.
    const auto fieldRow = static_cast<uint8_t>((window != nullptr ? window->top : 0) + row);
    const auto fieldColumn = static_cast<uint8_t>((window != nullptr ? window->left : 0) + column);
    // Background in the high four bits, foreground in the low four: 1 and 15 give 0x1F.
    const auto attr = static_cast<uint8_t>(((fieldBackground & 0x0F) << 4) | (fieldForeground & 0x0F));

    DrawModeIndicator(model.Insert(), fieldBackground);

    auto placeCursor = [&] {
        screen.SetCursor(page, fieldRow, static_cast<uint8_t>(fieldColumn + model.Cursor()), nullptr);
    };
    auto drawText = [&](std::string_view shown) {
        screen.PutText(shown.data(), static_cast<int>(shown.size()), nullptr, fieldRow, fieldColumn, attr, 0x07);
        placeCursor();
    };
    // The first drawing blanks the column after the field as well.
    drawText(model.TextAndBlank());

    // Remembers how the bar is drawn now, so that repeated mouse events redraw it only when its
    // look changes.
    bool escPressed = false;
    auto onEscBar = [&](const InputEvent& e) {
        return e.row == escRow_ && e.column >= escColumn_ && e.column < escColumn_ + kEscBarLength;
    };
    auto releaseEscBar = [&] {
        if (!escPressed) return;
        DrawEscBar(false, fieldBackground);
        escPressed = false;
    };

    // The text goes back to the caller however the edit ends.
    auto finish = [&](EditResult result) {
        // Writes width characters and no terminator; whatever follows them in the caller's text is
        // untouched.
        std::memcpy(text, model.Text().data(), static_cast<size_t>(width));
        length = static_cast<uint16_t>(model.Length());
        screen.SetCursor(page, kCursorOffRow, kCurrent, nullptr);
        return result;
    };

    for (;;) {
        const InputEvent event = input_.WaitInput(WaitMode::Wait);
        if (event.IsMouse()) {
            if (event.mouseKind == kMouseReleased) {
                // The release decides, not the press: letting go on the bar ends the edit as Esc,
                // while sliding off it first only lifts the bar and the edit goes on.
                releaseEscBar();
                if (onEscBar(event)) return finish(EditResult{pc::keys::kEsc, true});
            } else if (event.mouseKind == kMouseDown) {
                if (onEscBar(event)) {
                    if (!escPressed) {
                        DrawEscBar(true, fieldBackground);
                        escPressed = true;
                    }
                } else {
                    releaseEscBar();
                }
            }
            continue;
        }

        // Keys, Esc among them, are judged by the model; this loop only carries out the step it
        // reports.
        const FieldStep step = model.Press(event.key);
        switch (step.action) {
        case FieldAction::Ignored: break;
        case FieldAction::Moved: placeCursor(); break;
        // Text() is enough here, since the column after the field was blanked by the first
        // drawing.
        case FieldAction::Changed: drawText(model.Text()); break;
        case FieldAction::ModeChanged:
            DrawModeIndicator(model.Insert(), fieldBackground);
            // The indicator lies outside the field, so the cursor is set in the field again after
            // it is drawn.
            placeCursor();
            break;
        case FieldAction::Refused: input_.GetServices().Beep(); break;
        case FieldAction::Ended: return finish(step.ending);
        }
    }
}

}  // namespace screen
