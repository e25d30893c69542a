// The data-entry field's editing model: the text, its length, the cursor,
// insert or overlay mode and the width, and what each key does to them. It
// draws nothing and reads no input; FieldEditor reads the keys, hands them
// here and draws what the model reports.
#pragma once

#include <cstdint>
#include <string_view>

namespace screen {

constexpr int kMaxFieldWidth = 77;

struct EditResult {
    uint16_t key = 0;        // the BIOS key word that ended the edit (011Bh after an Esc bar click)
    bool cancelled = false;  // the ending key was Esc
};

// What a key did to the field, and so what the editor draws for it.
enum class FieldAction : uint8_t {
    Ignored,      // nothing changed and nothing is drawn
    Moved,        // a cursor key: the cursor is placed again (it may stay where it was)
    Changed,      // the text changed: the field is drawn again, then the cursor
    ModeChanged,  // Ins switched insert and overlay: the mode indicator is drawn again
    Refused,      // a character the field does not take: a beep
    Ended,        // the edit ends with the key and outcome in FieldStep::ending
};

struct FieldStep {
    FieldAction action = FieldAction::Ignored;
    EditResult ending{};  // set when action is Ended
};

class FieldModel {
public:
    // The first width characters of text (blanks past its end), of which
    // length are entered; the cursor stands after them. The width is held
    // to 0..kMaxFieldWidth and the length to the width.
    FieldModel(std::string_view text, int length, int width, bool insert);

    // Applies one BIOS key word: Enter and Esc end the edit, as do Up and
    // Down; Home, End, Left and Right move within the text; Backspace, Del
    // and Ctrl-Backspace remove; Ins switches the mode; other characters
    // from 20h up, except FFh, are typed and control characters refused.
    // Other extended keys are ignored.
    FieldStep Press(uint16_t key);

    // Puts the cursor at column position of the field, held within the text.
    void MoveCursor(int position);

    // The field's width characters, positions from the length on blank.
    std::string_view Text() const { return std::string_view(work_, static_cast<size_t>(width_)); }
    // The same followed by one blank, as the field is first drawn.
    std::string_view TextAndBlank() const { return std::string_view(work_, static_cast<size_t>(width_) + 1); }
    int Length() const { return length_; }
    int Cursor() const { return cursor_; }
    int Width() const { return width_; }
    bool Insert() const { return insert_; }

private:
    FieldStep Type(uint8_t ch);

    // One position more than the widest field, which stays blank.
    char work_[kMaxFieldWidth + 2];
    int width_ = 0;
    int length_ = 0;
    int cursor_ = 0;
    bool insert_ = false;
};

}  // namespace screen
