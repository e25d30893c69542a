// The screen a terminal would show, rebuilt from the program's output, for
// the tests and benchmarks on a pseudo-terminal that check what the program
// shows. It takes what the presenter writes: cursor positioning (CSI
// row;col H), erase of the screen (CSI 2 J), CR, LF and UTF-8 text, a
// character a cell, each kept with the colours (SGR parameters) it was
// written in; every other sequence (cursor shape and visibility,
// synchronized output, character sets) changes no cell.
// Autowrap is off, as the presenter sets it: text past the last column is
// dropped.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class TerminalScreen {
public:
    static constexpr int kRows = 25, kColumns = 80;

    TerminalScreen() { Clear(); }

    // Output as it is read, in pieces of any size (a sequence may be split).
    void Feed(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        for (const char c : bytes) Take(static_cast<uint8_t>(c));
    }

    // The text (UTF-8) of length cells of a row from a column, 0 at the top left.
    std::string Text(int row, int column, int length) const {
        std::lock_guard lock(mutex_);
        std::string text;
        for (int c = column; c < column + length && c < kColumns; ++c) {
            text += cells_[static_cast<size_t>(row)][static_cast<size_t>(c)];
        }
        return text;
    }
    // One row's text.
    std::string Row(int row) const { return Text(row, 0, kColumns); }
    // The colours of length cells of a row from a column: each cell's SGR
    // parameters as written ("" for the defaults), a '|' after each.
    std::string Colours(int row, int column, int length) const {
        std::lock_guard lock(mutex_);
        std::string colours;
        for (int c = column; c < column + length && c < kColumns; ++c) {
            colours += colours_[static_cast<size_t>(row)][static_cast<size_t>(c)] + "|";
        }
        return colours;
    }
    // The whole screen, rows separated by newlines.
    std::string Text() const {
        std::string text;
        for (int row = 0; row < kRows; ++row) text += Row(row) + "\n";
        return text;
    }

private:
    enum class Mode : uint8_t { Text, Escape, Csi, Charset };

    void Clear() {
        for (auto& row : cells_) row.fill(" ");
        for (auto& row : colours_) row.fill("");
    }

    void Take(uint8_t byte) {
        switch (mode_) {
        case Mode::Escape:
            if (byte == '[') {
                mode_ = Mode::Csi;
                parameters_.clear();
            } else {
                mode_ = byte == '(' || byte == ')' ? Mode::Charset : Mode::Text;
            }
            return;
        case Mode::Charset: mode_ = Mode::Text; return;
        case Mode::Csi:
            if (byte >= 0x40 && byte <= 0x7E) {
                Sequence(static_cast<char>(byte));
                mode_ = Mode::Text;
            } else {
                parameters_.push_back(static_cast<char>(byte));
            }
            return;
        case Mode::Text: break;
        }
        if (byte == 0x1B) {
            mode_ = Mode::Escape;
            glyph_.clear();
            return;
        }
        if (byte == '\r') column_ = 0;
        if (byte == '\n') ++row_;
        if (byte < 0x20) return;
        // A UTF-8 character: its lead byte, then its continuation bytes.
        if ((byte & 0xC0) == 0x80) {
            if (glyph_.empty()) return;
            glyph_.push_back(static_cast<char>(byte));
        } else {
            glyph_.assign(1, static_cast<char>(byte));
            need_ = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        }
        if (glyph_.size() < need_) return;
        if (row_ >= 0 && row_ < kRows && column_ >= 0 && column_ < kColumns) {
            cells_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = glyph_;
            colours_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = colour_;
        }
        ++column_;
        glyph_.clear();
    }

    void Sequence(char final) {
        if (final == 'H') {
            int numbers[2] = {1, 1};
            size_t at = 0;
            int value = 0;
            bool any = false;
            for (const char c : parameters_) {
                if (c == ';') {
                    if (at < 2) numbers[at] = any ? value : 1;
                    ++at;
                    value = 0;
                    any = false;
                } else if (c >= '0' && c <= '9') {
                    value = value * 10 + (c - '0');
                    any = true;
                }
            }
            if (at < 2) numbers[at] = any ? value : 1;
            row_ = numbers[0] - 1;
            column_ = numbers[1] - 1;
        } else if (final == 'J' && parameters_ == "2") {
            Clear();
        } else if (final == 'm') {
            colour_ = parameters_ == "0" ? std::string() : parameters_;
        }
    }

    mutable std::mutex mutex_;
    std::array<std::array<std::string, kColumns>, kRows> cells_;
    std::array<std::array<std::string, kColumns>, kRows> colours_;
    std::string colour_;
    Mode mode_ = Mode::Text;
    std::string parameters_;
    std::string glyph_;
    size_t need_ = 1;
    int row_ = 0, column_ = 0;
};
