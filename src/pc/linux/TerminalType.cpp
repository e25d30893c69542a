// Terminal type checks from the terminfo database.
#include "pc/linux/TerminalType.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

namespace pc::linux_machine {

namespace {

// The leading zeros make these octal: 0432 is 0x011A, which stands in the file low byte first as
// 1A 01, and 01036 is 0x021E.
constexpr int kLegacyMagic = 0432;     // 16-bit numbers
constexpr int kNumber32Magic = 01036;  // 32-bit numbers
constexpr int kCursorAddress = 10;     // cup's place among the string capabilities
constexpr int kKeyBackspace = 55;      // kbs's
constexpr int kMaxColours = 13;        // colors' place among the numbers
// ReadFile tests this before each append, so a longer file is cut, not refused: 256 full buffers
// of 4096 bytes reach it and the next is dropped.
constexpr size_t kMaxEntry = 1 << 20;

// Reads a signed little-endian 16-bit value; the caller must know that at + 1 lies within bytes.
// FF FF gives -1 and FE FF gives -2, the marks for absent and cancelled. Going through uint8_t
// keeps a byte above 0x7F from spreading its sign into the other half.
int Short(std::string_view bytes, size_t at) {
    const auto lo = static_cast<uint8_t>(bytes[at]), hi = static_cast<uint8_t>(bytes[at + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

// A file that cannot be opened and an empty one both give an empty string, which ReadTerminfoEntry
// takes as a sign to try the next place.
std::string ReadFile(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() < kMaxEntry) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

}  // namespace

// Works out where each section starts from the header's counts, checks once that they all fit, and
// only then reads values. A broken standard part gives no value; a broken extended part only ends
// the parse early, keeping the facts found so far.
std::optional<TerminfoFacts> ParseTerminfo(std::string_view entry) {
    // The header is six 16-bit values, 12 bytes, and the names follow it directly.
    if (entry.size() < 12) return std::nullopt;
    const int magic = Short(entry, 0);
    if (magic != kLegacyMagic && magic != kNumber32Magic) return std::nullopt;
    const size_t numberSize = magic == kNumber32Magic ? 4 : 2;
    const int names = Short(entry, 2), booleans = Short(entry, 4), numbers = Short(entry, 6), strings = Short(entry, 8),
              table = Short(entry, 10);
    // The counts must be known non-negative before the casts to size_t, which would turn -1 into a
    // huge size.
    if (names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table < 0) return std::nullopt;
    const size_t booleansAt = 12 + static_cast<size_t>(names);
    size_t at = booleansAt + static_cast<size_t>(booleans);
    // With 5 bytes of names and 2 booleans the sum is 12 + 5 + 2 = 19, so the numbers start at 20.
    if (at % 2 != 0) ++at;  // the numbers start on an even byte
    const size_t numbersAt = at;
    const size_t offsets = numbersAt + static_cast<size_t>(numbers) * numberSize;
    const size_t tableAt = offsets + static_cast<size_t>(strings) * 2;
    // The string table is the last standard section, so when its end fits, every section before it
    // fits too.
    if (tableAt + static_cast<size_t>(table) > entry.size()) return std::nullopt;

    // The low half is masked because Short extends its sign, which would overwrite the high half.
    // Four FF bytes still come out as -1, so absent reads the same in both formats.
    const auto number = [&](size_t where) {
        return numberSize == 4 ? static_cast<int>(static_cast<uint32_t>(Short(entry, where) & 0xFFFF) |
                                                  (static_cast<uint32_t>(Short(entry, where + 2)) << 16))
                               : Short(entry, where);
    };
    // A string at an offset into a table of size bytes: -1 absent, -2
    // cancelled; an offset past the table (or an unterminated string) is a
    // broken entry, read as absent.
    const auto text = [&](size_t base, size_t size, int offset) -> std::optional<std::string_view> {
        if (offset < 0 || static_cast<size_t>(offset) >= size) return std::nullopt;
        const std::string_view rest =
            entry.substr(base + static_cast<size_t>(offset), size - static_cast<size_t>(offset));
        const size_t end = rest.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        return rest.substr(0, end);
    };

    TerminfoFacts facts;
    const auto str = [&](int index) -> std::optional<std::string_view> {
        // An entry stores no more strings than its count says, so an index past the count is an
        // absent capability, not an error.
        if (index >= strings) return std::nullopt;
        return text(tableAt, static_cast<size_t>(table), Short(entry, offsets + static_cast<size_t>(index) * 2));
    };
    // Presence is what counts: an empty string at a valid offset still has a value.
    facts.cursorAddressing = str(kCursorAddress).has_value();
    if (const auto kbs = str(kKeyBackspace)) facts.backspace = std::string(*kbs);
    // The index counts from 0, so the entry needs at least 14 numbers to hold this one.
    if (numbers > kMaxColours) {
        const int colours = number(numbersAt + kMaxColours * numberSize);
        // Absent (-1) and cancelled (-2) both end up as -1, the only negative value callers see.
        facts.colours = colours >= 0 ? colours : -1;
    }

    // ncurses' extended capabilities, after the string table on an even
    // byte: counts of booleans, numbers and strings, of string offsets (the
    // strings' values and then every name) and of table bytes.
    size_t ext = tableAt + static_cast<size_t>(table);
    if (ext % 2 != 0) ++ext;
    // The extended header is five 16-bit values; with fewer than 10 bytes left there is no
    // extended part to read.
    if (ext + 10 > entry.size()) return facts;
    const int extBooleans = Short(entry, ext), extNumbers = Short(entry, ext + 2), extStrings = Short(entry, ext + 4),
              extOffsets = Short(entry, ext + 6), extTable = Short(entry, ext + 8);
    // Each string has a value offset, and every capability of the three kinds has a name offset.
    // One boolean, no numbers and two strings need 2 + 1 + 0 + 2 = 5 offsets; another total means
    // the layout is not the expected one.
    if (extBooleans < 0 || extNumbers < 0 || extStrings < 0 || extOffsets < 0 || extTable < 0 ||
        extOffsets != extStrings + extBooleans + extNumbers + extStrings) {
        return facts;
    }
    const size_t extBooleansAt = ext + 10;
    size_t extNumbersAt = extBooleansAt + static_cast<size_t>(extBooleans);
    if (extNumbersAt % 2 != 0) ++extNumbersAt;
    const size_t extOffsetsAt = extNumbersAt + static_cast<size_t>(extNumbers) * numberSize;
    const size_t extTableAt = extOffsetsAt + static_cast<size_t>(extOffsets) * 2;
    const auto extSize = static_cast<size_t>(extTable);
    if (extTableAt + extSize > entry.size()) return facts;
    // The names follow the last string value.
    size_t namesAt = 0;
    // Finds the end of the furthest value, its terminator included. Values "abc" at 0 and "xy" at
    // 4 end at 4 and 7, so the names start at 7. The maximum is kept because the offsets need not
    // ascend, and absent values are passed over.
    for (int i = 0; i < extStrings; ++i) {
        const int offset = Short(entry, extOffsetsAt + static_cast<size_t>(i) * 2);
        if (const auto value = text(extTableAt, extSize, offset)) {
            namesAt = std::max(namesAt, static_cast<size_t>(offset) + value->size() + 1);
        }
    }
    if (namesAt > extSize) return facts;
    // Name offsets come after the extStrings value offsets and count from namesAt, not from the
    // table's start. The index runs through booleans, then numbers, then strings. An unreadable
    // name becomes empty and so matches none of the names looked for.
    const auto name = [&](int index) {
        const int offset = Short(entry, extOffsetsAt + static_cast<size_t>(extStrings + index) * 2);
        return text(extTableAt + namesAt, extSize - namesAt, offset).value_or(std::string_view());
    };
    for (int i = 0; i < extBooleans; ++i) {
        const std::string_view n = name(i);
        // The name alone is not enough: a flag byte other than 1 leaves the capability off.
        if ((n == "RGB" || n == "Tc") && entry[extBooleansAt + static_cast<size_t>(i)] == 1) facts.directColour = true;
    }
    // RGB may also be a number (bits per colour) or a string.
    for (int i = 0; i < extNumbers; ++i) {
        if (name(extBooleans + i) == "RGB" && number(extNumbersAt + static_cast<size_t>(i) * numberSize) > 0) {
            facts.directColour = true;
        }
    }
    for (int i = 0; i < extStrings; ++i) {
        if (name(extBooleans + extNumbers + i) == "RGB" &&
            text(extTableAt, extSize, Short(entry, extOffsetsAt + static_cast<size_t>(i) * 2))) {
            facts.directColour = true;
        }
    }
    return facts;
}

// Keeps three answers apart: no value for bytes that are no entry, false for an entry without cup,
// true for one with it.
std::optional<bool> TerminfoHasCursorAddressing(std::string_view entry) {
    const std::optional<TerminfoFacts> facts = ParseTerminfo(entry);
    if (!facts) return std::nullopt;
    return facts->cursorAddressing;
}

std::optional<TerminfoFacts> TerminfoFactsFor(const std::optional<std::string>& term) {
    if (!term || term->empty()) return std::nullopt;
    return ParseTerminfo(ReadTerminfoEntry(*term));
}

std::string ReadTerminfoEntry(const std::string& name) {
    // The name becomes the last part of a path, so a slash or a leading dot, which could lead out
    // of the terminfo directories, is refused.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return std::string();
    std::vector<std::string> dirs;
    const char* terminfo = std::getenv("TERMINFO");
    if (terminfo != nullptr && *terminfo != 0) dirs.emplace_back(terminfo);
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != 0) dirs.push_back(std::string(home) + "/.terminfo");
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    const char* list = std::getenv("TERMINFO_DIRS");
    // A set TERMINFO_DIRS replaces the system's directories unless it has an empty element:
    // "/a::/b" searches /a, the three system ones, then /b. A trailing colon also leaves an empty
    // element, since the loop tests for the end only after adding.
    if (list != nullptr && *list != 0) {
        // An empty element stands for the system's directories.
        std::string_view rest(list);
        for (;;) {
            const size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            if (dir.empty()) {
                dirs.insert(dirs.end(), system.begin(), system.end());
            } else {
                dirs.emplace_back(dir);
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    } else {
        dirs.insert(dirs.end(), system.begin(), system.end());
    }
    char hex[3];
    // Two digits and the terminator fill hex: "xterm" gives "78". The unsigned cast keeps a byte
    // above 0x7F from printing as more digits.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    // Both layouts of one directory are tried before the next directory, so an earlier directory
    // wins whichever layout it uses.
    for (const std::string& dir : dirs) {
        for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
            std::string bytes = ReadFile(dir + "/" + sub + "/" + name);
            if (!bytes.empty()) return bytes;
        }
    }
    return std::string();
}

TerminalTypeVerdict CheckTerminalType(const std::optional<std::string>& term) {
    if (!term.has_value() || term->empty()) return TerminalTypeVerdict::NotSet;
    // Settled by name, before any entry is looked up.
    if (*term == "dumb") return TerminalTypeVerdict::NoCursorAddressing;
    // No entry, or one this reader does not know: the screen's sequences
    // are the common ANSI ones, so the terminal gets the benefit of the doubt.
    const std::optional<bool> cup = TerminfoHasCursorAddressing(ReadTerminfoEntry(*term));
    // Only an entry that was parsed and lacks cup refuses the terminal; a missing value must not
    // be read as false.
    if (cup.has_value() && !*cup) return TerminalTypeVerdict::NoCursorAddressing;
    return TerminalTypeVerdict::Usable;
}

}  // namespace pc::linux_machine
