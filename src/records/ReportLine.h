// The printed reports' lines: a line of a fixed width with texts placed at
// columns, and the two-column page numbers of their page headers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace records {

// One printed line: blanks of a given width, texts placed at columns. A NUL
// read from a damaged file prints as a blank rather than ending the line.
template <size_t Width>
class ReportLine {
public:
    ReportLine() { text_.fill(' '); }
    void At(size_t column, std::string_view text) {
        const size_t n = std::min(text.size(), Width - std::min(column, Width));
        for (size_t i = 0; i < n; ++i) text_[column + i] = text[i] == '\0' ? ' ' : text[i];
    }
    // Right-aligned so that the text ends in column last (a longer text
    // reaches further left rather than losing digits).
    void EndingAt(size_t last, std::string_view text) {
        const size_t n = std::min(text.size(), last + 1);
        At(last + 1 - n, text.substr(text.size() - n));
    }
    // The line with CR LF, NUL-terminated.
    const char* Text() {
        text_[Width] = '\r';
        text_[Width + 1] = '\n';
        text_[Width + 2] = '\0';
        return text_.data();
    }

private:
    std::array<char, Width + 3> text_{};
};

// Two characters, right-aligned, blank-padded (page numbers up to 99).
inline std::array<char, 2> TwoColumns(uint16_t value) {
    std::array<char, 2> out{' ', ' '};
    out[1] = static_cast<char>('0' + value % 10);
    if (value >= 10) out[0] = static_cast<char>('0' + (value / 10) % 10);
    return out;
}

}  // namespace records
