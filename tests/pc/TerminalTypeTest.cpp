// The terminal type check: reading compiled terminfo entries, and which
// TERM values the program refuses before touching the terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "ScopedEnvironment.h"
#include "pc/linux/TerminalType.h"

namespace {

using pc::linux_machine::CheckTerminalType;
using pc::linux_machine::TerminalTypeVerdict;
using pc::linux_machine::TerminfoHasCursorAddressing;

// Magic numbers in octal, which open a compiled entry: 0432 is 0x011A, the format with 16-bit
// numbers, and 01036 is 0x021E, the one whose numbers take 32 bits.
constexpr int kLegacy = 0432, kWide = 01036;

// Low byte first, as compiled terminfo stores its shorts whatever the host's byte order. Negative
// values come out in two's complement: -1 (absent) as FF FF, -2 (cancelled) as FE FF.
void PutShort(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// A compiled entry with one number (columns) and `strings` string
// capabilities, all absent but cup (index 10) at the given offset.
std::string Terminfo(int magic, const std::string& names, int booleans, int strings, int cup) {
    // Only cup has text, so it starts at offset 0 of the table. The string is 16 bytes, 17 with
    // its NUL.
    std::string table = "\x1b[%i%p1%d;%p2%dH";
    table.push_back('\0');
    std::string out;
    // The six header shorts: magic, size of the names with their NUL, then the counts of booleans,
    // numbers and string offsets, and the size of the string table. They must agree with what is
    // appended below, since a reader finds each section by adding them up.
    for (int v : {magic, static_cast<int>(names.size()) + 1, booleans, 1, strings, static_cast<int>(table.size())}) {
        PutShort(out, v);
    }
    out += names;
    out.push_back('\0');
    out.append(static_cast<size_t>(booleans), '\1');
    // Numbers start on an even byte. The header is 12 bytes, so names and booleans decide:
    // "vt-like|a terminal" gives 12 + 19 + 2 = 33 and is padded, while "wide|odd" with one boolean
    // gives 12 + 9 + 1 = 22 and is not.
    if (out.size() % 2 != 0) out.push_back('\0');
    PutShort(out, 80);
    // The high half of the 32-bit 80. String offsets stay 16 bits wide in both formats.
    if (magic == kWide) PutShort(out, 0);
    // With 10 strings the last index is 9, so cup is never written, whatever offset was passed.
    for (int i = 0; i < strings; ++i) PutShort(out, i == 10 ? cup : -1);
    return out + table;
}

TEST(TerminfoEntry, CursorAddressingIsReadFromTheStringCapabilities) {
    struct Case {
        const char* name;
        std::string entry;
        // False means the entry was read and has no usable cup; nullopt means it could not be read
        // as an entry at all.
        std::optional<bool> cup;
    };
    // The cut entry has its names, booleans and number in the first 20 bytes, so 30 bytes leave
    // five of its 20 string offsets and end before cup's.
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
    // Counts the entries read, so that a system lacking some of them still tests the rest and only
    // one with none skips. An entry present under both roots is checked twice.
    int found = 0;
    for (const Case& c : {Case{"d/dumb", false}, Case{"x/xterm", true}, Case{"x/xterm-256color", true},
                          Case{"v/vt100", true}, Case{"l/linux", true}}) {
        for (const char* root : {"/lib/terminfo/", "/usr/share/terminfo/"}) {
            std::ifstream in(std::string(root) + c.name, std::ios::binary);
            if (!in) continue;
            // The parentheses around the first iterator keep this from being parsed as a function
            // declaration.
            const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(TerminfoHasCursorAddressing(entry), c.cup) << root << c.name;
            ++found;
        }
    }
    if (found == 0) GTEST_SKIP() << "no terminfo database here";
}

TEST(TerminalType, RefusedWhenUnsetDumbOrWithoutCursorAddressing) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("hx16-terminfo-" + std::to_string(::getpid()));
    fs::create_directories(dir / "p");
    fs::create_directories(dir / "68");  // the hexadecimal directory some systems use
    // The temporary stream closes at the end of the statement, so the entry is on disk before any
    // check reads it.
    std::ofstream(dir / "p" / "printing", std::ios::binary) << Terminfo(kLegacy, "printing|hard copy", 8, 20, -1);
    // Stored only under 68, the hexadecimal code of 'h'; there is no h directory here to find it
    // in.
    std::ofstream(dir / "68" / "hexcup", std::ios::binary) << Terminfo(kLegacy, "hexcup", 2, 20, 0);
    std::ofstream(dir / "p" / "plain", std::ios::binary) << Terminfo(kLegacy, "plain", 2, 20, 0);
    test_environment::ScopedEnvironment environment;
    environment.Set("TERMINFO", dir).Set("TERMINFO_DIRS", dir);

    struct Case {
        std::optional<std::string> term;
        TerminalTypeVerdict verdict;
    };
    // An unset TERM and an empty one get the same verdict. The last name would be refused if it
    // led to the printing entry, so Usable shows that entry was not read through it.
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

namespace {

using pc::linux_machine::ParseTerminfo;
using pc::linux_machine::TerminfoFacts;

// Entries as ncurses' tic compiles them (extended capabilities included),
// in a directory of their own; empty when tic is not there.
std::filesystem::path CompileTerminfo(const std::string& source) {
    namespace fs = std::filesystem;
    // On success the caller owns this directory and has to remove it.
    const fs::path dir = fs::temp_directory_path() / ("hx16-tic-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "entries.src") << source;
    // Without -x tic would drop the names it does not know as standard, such as Tc and RGB.
    const std::string command = "tic -x -o '" + dir.string() + "' '" + (dir / "entries.src").string() + "' 2>/dev/null";
    // The shell also returns non-zero when it cannot find tic, so that case and a failed
    // compilation both end in an empty path.
    if (std::system(command.c_str()) != 0) {
        fs::remove_all(dir);
        return {};
    }
    return dir;
}

// Looks under the first letter, as h/hx-kitty. A file that cannot be opened reads as an empty
// string.
std::string ReadEntry(const std::filesystem::path& dir, const std::string& name) {
    std::ifstream in(dir / name.substr(0, 1) / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TerminfoEntry, ColoursDirectColourAndBackspaceAreRead) {
    // kitty's entry says 256 colours and Tc; xterm-direct's 2^24 colours
    // and RGB (as a flag, or as ncurses also allows, a number); vt100's
    // Backspace sends 08h.
    const std::string source =
        "hx-kitty|like xterm-kitty,\n\tam, Tc, colors#256, cup=\\E[%i%p1%d;%p2%dH, kbs=\\177, "
        "setrgbf=\\E[38:2:%p1%d:%p2%d:%p3%dm,\n"
        "hx-direct|like xterm-direct,\n\tRGB, colors#0x1000000, cup=\\E[%i%p1%d;%p2%dH, kbs=^H,\n"
        "hx-rgbbits|RGB as bits per colour,\n\tRGB#8, colors#256, cup=\\E[%i%p1%d;%p2%dH, "
        "XM=\\E[?1006;1000%?%p1%{1}%=%th%el%;,\n"
        "hx-plain|eight colours,\n\tcolors#8, cup=\\E[%i%p1%d;%p2%dH, kbs=^H,\n"
        "hx-mono|no colour, no kbs,\n\tcup=\\E[%i%p1%d;%p2%dH, Tc@,\n";
    const std::filesystem::path dir = CompileTerminfo(source);
    if (dir.empty()) GTEST_SKIP() << "no tic here";
    struct Case {
        const char* name;
        int colours;
        bool direct;
        const char* kbs;
    };
    // Direct colour does not follow from the colour count: hx-kitty and hx-rgbbits have it with
    // 256. 1 << 24 is too large for a 16-bit number, so hx-direct also exercises the wide format.
    // In hx-mono the cancelled Tc@ must count as absent, missing colours read as -1 and a missing
    // kbs as an empty string.
    for (const Case& c :
         {Case{"hx-kitty", 256, true, "\x7f"}, Case{"hx-direct", 1 << 24, true, "\x08"},
          Case{"hx-rgbbits", 256, true, ""}, Case{"hx-plain", 8, false, "\x08"}, Case{"hx-mono", -1, false, ""}}) {
        const std::optional<TerminfoFacts> facts = ParseTerminfo(ReadEntry(dir, c.name));
        ASSERT_TRUE(facts.has_value()) << c.name;
        EXPECT_TRUE(facts->cursorAddressing) << c.name;
        EXPECT_EQ(facts->colours, c.colours) << c.name;
        EXPECT_EQ(facts->directColour, c.direct) << c.name;
        EXPECT_EQ(facts->backspace, c.kbs) << c.name;
    }
    std::filesystem::remove_all(dir);
}

TEST(TerminfoEntry, SystemEntriesSayTheirColours) {
    int found = 0;
    for (const auto& [name, colours] :
         {std::pair{"x/xterm", 8}, std::pair{"x/xterm-256color", 256}, std::pair{"l/linux", 8}}) {
        for (const char* root : {"/lib/terminfo/", "/usr/share/terminfo/"}) {
            std::ifstream in(std::string(root) + name, std::ios::binary);
            if (!in) continue;
            const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::optional<TerminfoFacts> facts = ParseTerminfo(entry);
            // Facts are dereferenced below, so an unreadable entry has to end the test here.
            ASSERT_TRUE(facts.has_value()) << root << name;
            EXPECT_EQ(facts->colours, colours) << root << name;
            ++found;
        }
    }
    if (found == 0) GTEST_SKIP() << "no terminfo database here";
}

}  // namespace
