// What the terminfo entry of the terminal type named by TERM says: whether
// it can show a full screen (read before the terminal is touched, so that a
// dumb terminal gets a refusal rather than a screen of escape sequences),
// its colours, and the byte its Backspace key sends.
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

// The capabilities the program reads from a compiled entry.
struct TerminfoFacts {
    bool cursorAddressing = false;  // cup
    int colours = -1;               // colors; -1 when absent
    bool directColour = false;      // the extended RGB or Tc: 24-bit colour
    std::string backspace;          // kbs; empty when absent
};

// A compiled terminfo entry (either the legacy or the 32-bit number
// format, with or without ncurses' extended capabilities). No value when
// the bytes are no such entry.
std::optional<TerminfoFacts> ParseTerminfo(std::string_view entry);
// Whether it has the cursor addressing string (cup).
std::optional<bool> TerminfoHasCursorAddressing(std::string_view entry);
// The entry for TERM, none when TERM is unset or has no readable entry.
std::optional<TerminfoFacts> TerminfoFactsFor(const std::optional<std::string>& term);

// Where terminfo keeps the entry for name: the directories of TERMINFO,
// ~/.terminfo, TERMINFO_DIRS and the system's, in ncurses' order, each
// tried as DIR/c/NAME and DIR/hex/NAME. Empty when none is readable.
std::string ReadTerminfoEntry(const std::string& name);

TerminalTypeVerdict CheckTerminalType(const std::optional<std::string>& term);

}  // namespace pc::linux_machine
