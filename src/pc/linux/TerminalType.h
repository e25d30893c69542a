// Whether the terminal type named by TERM can show a full screen, from its
// terminfo entry. Read before the terminal is touched, so that a dumb
// terminal gets a refusal rather than a screen of escape sequences.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pc::linux_machine {

enum class TerminalTypeVerdict {
    Usable,              // cursor addressing, or no entry to say otherwise
    NotSet,              // TERM unset or empty
    NoCursorAddressing,  // "dumb", or an entry without cup
};

// A compiled terminfo entry (either the legacy or the 32-bit number
// format): whether it has the cursor addressing string (cup). No value
// when the bytes are no such entry.
std::optional<bool> TerminfoHasCursorAddressing(std::string_view entry);

// Where terminfo keeps the entry for name: the directories of TERMINFO,
// ~/.terminfo, TERMINFO_DIRS and the system's, in ncurses' order, each
// tried as DIR/c/NAME and DIR/hex/NAME. Empty when none is readable.
std::string ReadTerminfoEntry(const std::string& name);

TerminalTypeVerdict CheckTerminalType(const std::optional<std::string>& term);

}  // namespace pc::linux_machine
