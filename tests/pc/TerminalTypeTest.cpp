// The terminal type check: reading compiled terminfo entries, and which
// TERM values the program refuses before touching the terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "pc/linux/TerminalType.h"

namespace {

using pc::linux_machine::CheckTerminalType;
using pc::linux_machine::TerminalTypeVerdict;
using pc::linux_machine::TerminfoHasCursorAddressing;

constexpr int kLegacy = 0432, kWide = 01036;

void PutShort(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// A compiled entry with one number (columns) and `strings` string
// capabilities, all absent but cup (index 10) at the given offset.
std::string Terminfo(int magic, const std::string& names, int booleans, int strings, int cup) {
    std::string table = "\x1b[%i%p1%d;%p2%dH";
    table.push_back('\0');
    std::string out;
    for (int v : {magic, static_cast<int>(names.size()) + 1, booleans, 1, strings, static_cast<int>(table.size())}) {
        PutShort(out, v);
    }
    out += names;
    out.push_back('\0');
    out.append(static_cast<size_t>(booleans), '\1');
    if (out.size() % 2 != 0) out.push_back('\0');
    PutShort(out, 80);
    if (magic == kWide) PutShort(out, 0);
    for (int i = 0; i < strings; ++i) PutShort(out, i == 10 ? cup : -1);
    return out + table;
}

TEST(TerminfoEntry, CursorAddressingIsReadFromTheStringCapabilities) {
    struct Case {
        const char* name;
        std::string entry;
        std::optional<bool> cup;
    };
    const Case cases[] = {
        {"legacy with cup", Terminfo(kLegacy, "vt-like|a terminal", 2, 20, 0), true},
        {"32-bit numbers, odd names and booleans", Terminfo(kWide, "wide|odd", 1, 20, 0), true},
        {"cup absent", Terminfo(kLegacy, "nocup|no addressing", 2, 20, -1), false},
        {"cup cancelled", Terminfo(kLegacy, "cancelled", 2, 20, -2), false},
        {"too few strings to have cup", Terminfo(kLegacy, "short", 2, 10, 0), false},
        {"cup past the table", Terminfo(kLegacy, "broken", 2, 20, 400), false},
        {"not an entry", std::string("#!/bin/sh\necho hello\n"), std::nullopt},
        {"cut short", Terminfo(kLegacy, "cut", 2, 20, 0).substr(0, 30), std::nullopt},
        {"empty", std::string(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminfoHasCursorAddressing(c.entry), c.cup) << c.name;
}

TEST(TerminfoEntry, EntriesWrittenByTicAreRead) {
    // The system's own entries, as ncurses' tic wrote them, where installed.
    struct Case {
        const char* name;
        bool cup;
    };
    int found = 0;
    for (const Case& c : {Case{"d/dumb", false}, Case{"x/xterm", true}, Case{"x/xterm-256color", true},
                          Case{"v/vt100", true}, Case{"l/linux", true}}) {
        for (const char* root : {"/lib/terminfo/", "/usr/share/terminfo/"}) {
            std::ifstream in(std::string(root) + c.name, std::ios::binary);
            if (!in) continue;
            const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(TerminfoHasCursorAddressing(entry), c.cup) << root << c.name;
            ++found;
        }
    }
    if (found == 0) GTEST_SKIP() << "no terminfo database here";
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) old_ = old;
        if (value != nullptr) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(TerminalType, RefusedWhenUnsetDumbOrWithoutCursorAddressing) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("hx16-terminfo-" + std::to_string(::getpid()));
    fs::create_directories(dir / "p");
    fs::create_directories(dir / "68");  // the hexadecimal directory some systems use
    std::ofstream(dir / "p" / "printing", std::ios::binary) << Terminfo(kLegacy, "printing|hard copy", 8, 20, -1);
    std::ofstream(dir / "68" / "hexcup", std::ios::binary) << Terminfo(kLegacy, "hexcup", 2, 20, 0);
    std::ofstream(dir / "p" / "plain", std::ios::binary) << Terminfo(kLegacy, "plain", 2, 20, 0);
    const ScopedEnv terminfo("TERMINFO", dir.c_str());
    const ScopedEnv dirs("TERMINFO_DIRS", dir.c_str());

    struct Case {
        std::optional<std::string> term;
        TerminalTypeVerdict verdict;
    };
    const Case cases[] = {
        {std::nullopt, TerminalTypeVerdict::NotSet},
        {std::string(), TerminalTypeVerdict::NotSet},
        {std::string("dumb"), TerminalTypeVerdict::NoCursorAddressing},
        {std::string("printing"), TerminalTypeVerdict::NoCursorAddressing},
        {std::string("plain"), TerminalTypeVerdict::Usable},
        {std::string("hexcup"), TerminalTypeVerdict::Usable},
        // No entry anywhere: the common sequences are tried.
        {std::string("no-such-terminal-here"), TerminalTypeVerdict::Usable},
        {std::string("../p/printing"), TerminalTypeVerdict::Usable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckTerminalType(c.term), c.verdict) << (c.term ? *c.term : "(unset)");
    }
    fs::remove_all(dir);
}

}  // namespace
