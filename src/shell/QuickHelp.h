// The Quick Help Reference System: a pager over the 43-page help book.
#pragma once

#include <cstdint>

#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace shell {

class QuickHelp {
public:
    QuickHelp(screen::Screen& screen, screen::Input& input, screen::SharedFlags& flags);
    // Opens the pager at the current topic (flags.helpTopic) and returns when
    // the user leaves it. Does nothing when it is open already.
    void Open();
    uint16_t Page() const { return page_; }

private:
    screen::Screen& screen_;
    screen::Input& input_;
    screen::SharedFlags& flags_;
    uint16_t page_ = 0;
};

// The help book: 43 pages of 14 attributed lines each.
constexpr int kHelpPages = 43;
constexpr int kHelpLinesPerPage = 14;
const char* HelpLine(int page, int line);

}  // namespace shell
