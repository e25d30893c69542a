// The main screen's top bar title.
#include "screen/MainLayout.h"

#include <string>

namespace screen {

void DrawTopBarTitle(Screen& screen) {
    const std::string blanks(kTopBarWidth, ' ');
    screen.PutString(blanks.c_str(), nullptr, kTopBarRow, kTopBarColumn, 0x17, 0x07);
    screen.PutString(kTitle, nullptr, kTopBarRow, kTitleColumn, 0x1F, 0x0F);
}

}  // namespace screen
