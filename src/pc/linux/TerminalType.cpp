// Terminal type checks from the terminfo database.
#include "pc/linux/TerminalType.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pc::linux_machine {

namespace {

constexpr int kLegacyMagic = 0432;   // 16-bit numbers
constexpr int kNumber32Magic = 01036;  // 32-bit numbers
constexpr int kCursorAddress = 10;   // cup's place among the string capabilities
constexpr size_t kMaxEntry = 1 << 20;

int Short(std::string_view bytes, size_t at) {
    const auto lo = static_cast<uint8_t>(bytes[at]), hi = static_cast<uint8_t>(bytes[at + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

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

std::optional<bool> TerminfoHasCursorAddressing(std::string_view entry) {
    if (entry.size() < 12) return std::nullopt;
    const int magic = Short(entry, 0);
    if (magic != kLegacyMagic && magic != kNumber32Magic) return std::nullopt;
    const int names = Short(entry, 2), booleans = Short(entry, 4), numbers = Short(entry, 6),
              strings = Short(entry, 8), table = Short(entry, 10);
    if (names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table < 0) return std::nullopt;
    size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(booleans);
    if (at % 2 != 0) ++at;  // the numbers start on an even byte
    at += static_cast<size_t>(numbers) * (magic == kNumber32Magic ? 4 : 2);
    const size_t offsets = at;
    if (offsets + static_cast<size_t>(strings) * 2 + static_cast<size_t>(table) > entry.size()) return std::nullopt;
    if (strings <= kCursorAddress) return false;
    // -1 absent, -2 cancelled; an offset past the table is a broken entry.
    const int offset = Short(entry, offsets + kCursorAddress * 2);
    return offset >= 0 && offset < table;
}

std::string ReadTerminfoEntry(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return std::string();
    std::vector<std::string> dirs;
    const char* terminfo = std::getenv("TERMINFO");
    if (terminfo != nullptr && *terminfo != 0) dirs.emplace_back(terminfo);
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != 0) dirs.push_back(std::string(home) + "/.terminfo");
    const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    const char* list = std::getenv("TERMINFO_DIRS");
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
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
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
    if (*term == "dumb") return TerminalTypeVerdict::NoCursorAddressing;
    // No entry, or one this reader does not know: the screen's sequences
    // are the common ANSI ones, so the terminal gets the benefit of the doubt.
    const std::optional<bool> cup = TerminfoHasCursorAddressing(ReadTerminfoEntry(*term));
    if (cup.has_value() && !*cup) return TerminalTypeVerdict::NoCursorAddressing;
    return TerminalTypeVerdict::Usable;
}

}  // namespace pc::linux_machine
