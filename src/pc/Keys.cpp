/*
 * Finds a typed character by its place in the US keyboard's rows, so a key's plain and shifted
 * characters give the same scan code.
 */
#include "pc/Keys.h"

namespace pc {

uint8_t ScanCodeForChar(uint8_t ch) {
    static constexpr char kRows[][14] = {
        "1234567890-=",
        "qwertyuiop[]",
        "asdfghjkl;'`",
        "zxcvbnm,./",
    };
    // Each row must line up with kRows, whose terminator ends the search.
    static constexpr char kShifted[][14] = {
        "!@#$%^&*()_+",
        "QWERTYUIOP{}",
        "ASDFGHJKL:\"~",
        "ZXCVBNM<>?",
    };
    // Codes rise by one along a row: 'E', index 2 in row 1, gives 0x10 + 2 = 0x12.
    static constexpr uint8_t kFirstScan[] = {0x02, 0x10, 0x1E, 0x2C};
    if (ch == ' ') return 0x39;
    if (ch == '\r') return 0x1C;
    if (ch == 0x1B) return 0x01;
    if (ch == '\t') return 0x0F;
    if (ch == 0x08) return 0x0E;
    if (ch == '\\' || ch == '|') return 0x2B;
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; kRows[r][i] != 0; ++i) {
            if (kRows[r][i] == static_cast<char>(ch) || kShifted[r][i] == static_cast<char>(ch)) {
                return static_cast<uint8_t>(kFirstScan[r] + i);
            }
        }
    }
    return 0;
}

}  // namespace pc
