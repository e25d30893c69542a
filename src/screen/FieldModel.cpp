// The data-entry field's editing model.
#include "screen/FieldModel.h"

#include <algorithm>
#include <cstring>

#include "pc/Keys.h"

namespace screen {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;

// An extended key: no character, or E0h from a grey key (which carries a
// scan code; E0h typed on the keypad as Alt-224 has none and is a character).
bool IsExtended(uint16_t key) {
    const uint8_t ch = pc::keys::CharOf(key);
    return ch == 0 || (ch == 0xE0 && pc::keys::ScanOf(key) != 0);
}

constexpr FieldStep Step(FieldAction action) { return FieldStep{action, EditResult{}}; }

}  // namespace

FieldModel::FieldModel(std::string_view text, int length, int width, bool insert)
    : width_(std::clamp(width, 0, kMaxFieldWidth)), insert_(insert) {
    // The fill also covers the spare positions past the width, so TextAndBlank can read width_ + 1
    // characters and end on a blank even at the widest field.
    std::memset(work_, ' ', sizeof work_);
    // The copy runs to the width, not to length, so positions after the length are blank only if
    // the caller's text has blanks there.
    std::memcpy(work_, text.data(), std::min(text.size(), static_cast<size_t>(width_)));
    // A length beyond the width would let the cursor leave the field.
    length_ = std::clamp(length, 0, width_);
    cursor_ = length_;
}

// Clamping to length_ keeps the cursor off the blank tail: with 5 characters entered, position 12
// becomes 5.
void FieldModel::MoveCursor(int position) { cursor_ = std::clamp(position, 0, length_); }

FieldStep FieldModel::Press(uint16_t key) {
    const uint8_t ch = pc::keys::CharOf(key);
    if (!IsExtended(key)) {
        if (ch == kCarriageReturn) return FieldStep{FieldAction::Ended, EditResult{key, false}};
        if (ch == kEscape) return FieldStep{FieldAction::Ended, EditResult{key, true}};
    }
    // Both Backspace keys are matched as whole key words before Type is reached, so neither can be
    // entered as text.
    if (key == pc::keys::kCtrlBackspace) {
        if (length_ == 0) return Step(FieldAction::Ignored);
        std::memset(work_, ' ', static_cast<size_t>(width_));
        length_ = 0;
        cursor_ = 0;
        return Step(FieldAction::Changed);
    }
    if (key == pc::keys::kBackspace) {
        if (length_ == 0 || cursor_ == 0) return Step(FieldAction::Ignored);
        // At the end of the text, or in insert mode, the text gets shorter; in overlay mode a
        // character inside it is only blanked. From ABCD with the cursor at 2, insert mode leaves
        // ACD and overlay leaves A, a blank, CD with the length still 4. The cursor ends at 1
        // either way.
        if (cursor_ == length_) {
            work_[cursor_ - 1] = ' ';
            --length_;
        } else if (insert_) {
            std::memmove(work_ + cursor_ - 1, work_ + cursor_, static_cast<size_t>(length_ - cursor_));
            work_[length_ - 1] = ' ';
            --length_;
        } else {
            work_[cursor_ - 1] = ' ';
        }
        --cursor_;
        return Step(FieldAction::Changed);
    }
    if (IsExtended(key)) {
        // Matching by scan code alone lets a grey key (character E0h) and its keypad twin
        // (character 0) share a case.
        switch (pc::keys::ScanOf(key)) {
        case pc::keys::ScanOf(pc::keys::kUp):
        case pc::keys::ScanOf(pc::keys::kDown): return FieldStep{FieldAction::Ended, EditResult{key, false}};
        case pc::keys::ScanOf(pc::keys::kIns): insert_ = !insert_; return Step(FieldAction::ModeChanged);
        case pc::keys::ScanOf(pc::keys::kRight):
            if (cursor_ < length_) ++cursor_;
            return Step(FieldAction::Moved);
        case pc::keys::ScanOf(pc::keys::kLeft):
            if (cursor_ > 0) --cursor_;
            return Step(FieldAction::Moved);
        case pc::keys::ScanOf(pc::keys::kHome): cursor_ = 0; return Step(FieldAction::Moved);
        case pc::keys::ScanOf(pc::keys::kEnd): cursor_ = length_; return Step(FieldAction::Moved);
        case pc::keys::ScanOf(pc::keys::kDel):
            if (cursor_ >= length_) return Step(FieldAction::Ignored);
            // Del closes the gap in both modes and leaves the cursor in place. On the last
            // character the count is 0 and only the blanking below acts.
            std::memmove(work_ + cursor_, work_ + cursor_ + 1, static_cast<size_t>(length_ - cursor_ - 1));
            work_[length_ - 1] = ' ';
            --length_;
            return Step(FieldAction::Changed);
        default: return Step(FieldAction::Ignored);
        }
    }
    return Type(ch);
}

FieldStep FieldModel::Type(uint8_t ch) {
    if (ch < 0x20 || ch == 0xFF) return Step(FieldAction::Refused);
    if (insert_) {
        // A full field takes nothing more, without a beep.
        if (length_ == width_) return Step(FieldAction::Ignored);
        // length_ is below width_ here, so the shifted tail stays inside the field: width 5,
        // length 4, cursor 1 moves three characters to positions 2 to 4.
        std::memmove(work_ + cursor_ + 1, work_ + cursor_, static_cast<size_t>(length_ - cursor_));
        work_[cursor_] = static_cast<char>(ch);
        ++length_;
    } else {
        if (cursor_ == width_) return Step(FieldAction::Ignored);
        work_[cursor_] = static_cast<char>(ch);
        // Overlay lengthens the text only when typing at its end; the cursor never passes length_,
        // so no gap can form.
        if (cursor_ == length_) ++length_;
    }
    ++cursor_;
    return Step(FieldAction::Changed);
}

}  // namespace screen
