// The data-entry field editor.
#include "screen/FieldEditor.h"

#include <algorithm>
#include <cstring>

#include "pc/Keys.h"

namespace screen {

const char kEscBarLabelBlue[] = "  Esc\xFFqape to Quit Data Entry  ";
const char kEscBarLabelOther[] =
    "  Esc\xFF\x1F"
    "ape to Quit Data Entry  ";

namespace {

constexpr int kWorkingWidth = 78;
constexpr uint8_t kInsertStateBit = 0x80;
constexpr int kEscBarLength = 29;

// The box that holds the main screen's Command Bar area.
constexpr WindowRecord kCommandBarArea = MakeWindow(19, 22, 24, 79, 0x17, 0x17, kNoFrame);

constexpr char kInsertLabel[] = "  Insert  ";
constexpr char kOverlayLabel[] = "  Overlay ";

// An extended key: no character, or E0h from a grey key (which carries a
// scan code; E0h typed on the keypad as Alt-224 has none and is a character).
bool IsExtended(uint16_t key) {
    const uint8_t ch = pc::keys::CharOf(key);
    return ch == 0 || (ch == 0xE0 && pc::keys::ScanOf(key) != 0);
}

}  // namespace

void FieldBuffer::Set(std::string_view value, int width) {
    width = std::clamp(width, 0, kMaxFieldWidth);
    std::memset(text, ' ', static_cast<size_t>(width));
    text[width] = 0;
    const size_t n = std::min(value.size(), static_cast<size_t>(width));
    std::memcpy(text, value.data(), n);
    length = static_cast<uint16_t>(n);
}

FieldEditor::FieldEditor(Input& input) : input_(input) {}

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
        screen.PutCommandBar(label, &kCommandBarArea, 20 - kCommandBarArea.top, 67 - kCommandBarArea.left, 0x74, 0x00,
                             0xF0);
    } else {
        screen.PutString(label, nullptr, 21, 65, 0x74, 0xF0);
    }
}

EditResult FieldEditor::EditField(FieldBuffer& field, int width, uint8_t page, uint8_t row, uint8_t column,
                                  const WindowRecord* window, uint8_t fieldBackground, uint8_t fieldForeground) {
    return EditField(field.length, field.text, std::min(width, kMaxFieldWidth), page, row, column, window,
                     fieldBackground, fieldForeground);
}

EditResult FieldEditor::EditField(uint16_t& length, char* text, int width, uint8_t page, uint8_t row, uint8_t column,
                                  const WindowRecord* window, uint8_t fieldBackground, uint8_t fieldForeground) {
    Screen& screen = input_.GetScreen();
    width = std::clamp(width, 0, kMaxFieldWidth);

    bool insert = (input_.Machine().ShiftState() & kInsertStateBit) != 0;
    const auto fieldRow = static_cast<uint8_t>((window != nullptr ? window->top : 0) + row);
    const auto fieldColumn = static_cast<uint8_t>((window != nullptr ? window->left : 0) + column);
    const auto attr = static_cast<uint8_t>(((fieldBackground & 0x0F) << 4) | (fieldForeground & 0x0F));

    DrawModeIndicator(insert, fieldBackground);

    char work[kWorkingWidth + 1];
    std::memset(work, ' ', kWorkingWidth);
    work[kWorkingWidth] = 0;
    std::memcpy(work, text, static_cast<size_t>(width));
    // A length beyond the width would let the cursor leave the field.
    int len = std::min<int>(length, width);
    int cursor = len;

    auto placeCursor = [&] { screen.SetCursor(page, fieldRow, static_cast<uint8_t>(fieldColumn + cursor), nullptr); };
    auto redraw = [&] {
        screen.PutText(work, width, nullptr, fieldRow, fieldColumn, attr, 0x07);
        placeCursor();
    };
    screen.PutText(work, width + 1, nullptr, fieldRow, fieldColumn, attr, 0x07);
    placeCursor();

    bool escPressed = false;
    auto onEscBar = [&](const InputEvent& e) {
        return e.row == escRow_ && e.column >= escColumn_ && e.column < escColumn_ + kEscBarLength;
    };
    auto releaseEscBar = [&] {
        if (!escPressed) return;
        DrawEscBar(false, fieldBackground);
        escPressed = false;
    };

    EditResult result{};
    for (;;) {
        const InputEvent event = input_.WaitInput(WaitMode::Wait);
        if (event.IsMouse()) {
            if (event.mouseKind == kMouseReleased) {
                releaseEscBar();
                if (onEscBar(event)) {
                    result = EditResult{pc::keys::kEsc, true};
                    break;
                }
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

        const uint16_t key = event.key;
        const uint8_t ch = event.Char();
        if (!IsExtended(key)) {
            if (ch == 0x0D) {
                result = EditResult{key, false};
                break;
            }
            if (ch == 0x1B) {
                result = EditResult{key, true};
                break;
            }
        }
        if (key == pc::keys::kCtrlBackspace) {
            if (len > 0) {
                std::memset(work, ' ', static_cast<size_t>(width));
                len = 0;
                cursor = 0;
                redraw();
            }
            continue;
        }
        if (key == pc::keys::kBackspace) {
            if (len > 0 && cursor > 0) {
                if (cursor == len) {
                    work[cursor - 1] = ' ';
                    --len;
                } else if (insert) {
                    std::memmove(work + cursor - 1, work + cursor, static_cast<size_t>(len - cursor));
                    work[len - 1] = ' ';
                    --len;
                } else {
                    work[cursor - 1] = ' ';
                }
                --cursor;
                redraw();
            }
            continue;
        }
        if (IsExtended(key)) {
            switch (event.Scan()) {
            case pc::keys::ScanOf(pc::keys::kUp):
            case pc::keys::ScanOf(pc::keys::kDown): result = EditResult{key, false}; break;
            case pc::keys::ScanOf(pc::keys::kIns):
                insert = !insert;
                DrawModeIndicator(insert, fieldBackground);
                placeCursor();
                continue;
            case pc::keys::ScanOf(pc::keys::kRight):
                if (cursor < len) ++cursor;
                placeCursor();
                continue;
            case pc::keys::ScanOf(pc::keys::kLeft):
                if (cursor > 0) --cursor;
                placeCursor();
                continue;
            case pc::keys::ScanOf(pc::keys::kHome):
                cursor = 0;
                placeCursor();
                continue;
            case pc::keys::ScanOf(pc::keys::kEnd):
                cursor = len;
                placeCursor();
                continue;
            case pc::keys::ScanOf(pc::keys::kDel):
                if (cursor < len) {
                    std::memmove(work + cursor, work + cursor + 1, static_cast<size_t>(len - cursor - 1));
                    work[len - 1] = ' ';
                    --len;
                    redraw();
                }
                continue;
            default: continue;  // other extended keys are ignored
            }
            break;  // Up or Down
        }
        if (ch < 0x20 || ch == 0xFF) {
            input_.GetServices().Beep();
            continue;
        }
        if (insert) {
            if (len == width) continue;
            std::memmove(work + cursor + 1, work + cursor, static_cast<size_t>(len - cursor));
            work[cursor] = static_cast<char>(ch);
            ++len;
            ++cursor;
        } else {
            if (cursor == width) continue;
            work[cursor] = static_cast<char>(ch);
            if (cursor == len) ++len;
            ++cursor;
        }
        redraw();
    }

    std::memcpy(text, work, static_cast<size_t>(width));
    length = static_cast<uint16_t>(len);
    screen.SetCursor(page, kCursorOffRow, kCurrent, nullptr);
    return result;
}

}  // namespace screen
