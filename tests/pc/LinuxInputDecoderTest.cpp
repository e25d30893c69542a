// The terminal input decoder: each terminal's sequences for the keys the
// program uses, the lone-Esc timeout, the mouse, and robustness against
// arbitrary bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "pc/Keys.h"
#include "pc/linux/InputDecoder.h"

namespace {

using pc::linux_machine::DecodedEvent;
using pc::linux_machine::InputDecoder;
using Kind = DecodedEvent::Kind;
namespace keys = pc::keys;

constexpr pc::Nanos kMs = 1'000'000;

// Feeds all bytes at time 0, lets the escape timeout pass, and returns
// every event.
std::vector<DecodedEvent> Decode(const std::string& bytes, uint8_t eraseByte = 0x7F) {
    InputDecoder decoder(eraseByte);
    std::vector<DecodedEvent> events;
    DecodedEvent e;
    for (char c : bytes) {
        decoder.Add(static_cast<uint8_t>(c), 0);
        while (decoder.Next(e)) events.push_back(e);
    }
    decoder.Timeout(InputDecoder::kPasteTimeout);
    while (decoder.Next(e)) events.push_back(e);
    return events;
}

struct KeyCase {
    const char* terminal;
    const char* bytes;
    uint16_t keyWord;
    uint8_t scanCode;  // keyboard-port make code
};

// A failing row is named by its terminal and key.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.terminal; }

class DecoderKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(DecoderKeys, GiveTheBiosKeyWord) {
    const KeyCase& c = GetParam();
    const auto events = Decode(c.bytes);
    ASSERT_EQ(events.size(), 1u) << c.terminal;
    EXPECT_EQ(events[0].kind, Kind::Key) << c.terminal;
    EXPECT_EQ(events[0].key.keyWord, c.keyWord) << c.terminal << std::hex << " got " << events[0].key.keyWord;
    EXPECT_EQ(events[0].key.scanCode, c.scanCode) << c.terminal;
}

const KeyCase kKeyCases[] = {
    // Function keys in every form.
    {"xterm/VTE/kitty/tmux F1", "\x1bOP", keys::kF1, 0x3B},
    {"xterm F2", "\x1bOQ", keys::kF2, 0x3C},
    {"xterm F3", "\x1bOR", keys::kF3, 0x3D},
    {"xterm F4", "\x1bOS", keys::kF4, 0x3E},
    {"rxvt/putty F1", "\x1b[11~", keys::kF1, 0x3B},
    {"rxvt F4", "\x1b[14~", keys::kF4, 0x3E},
    {"all F5", "\x1b[15~", keys::kF5, 0x3F},
    {"all F6", "\x1b[17~", keys::kF6, 0x40},
    {"all F7", "\x1b[18~", keys::kF7, 0x41},
    {"all F8", "\x1b[19~", keys::kF8, 0x42},
    {"all F9", "\x1b[20~", keys::kF9, 0x43},
    {"all F10", "\x1b[21~", keys::kF10, 0x44},
    {"console F1", "\x1b[[A", keys::kF1, 0x3B},
    {"console F3", "\x1b[[C", keys::kF3, 0x3D},
    {"console F5", "\x1b[[E", keys::kF5, 0x3F},
    {"kitty F1 bare CSI", "\x1b[P", keys::kF1, 0x3B},
    {"xterm Shift-F1", "\x1b[1;2P", 0x5400, 0x3B},
    {"xterm Ctrl-F2", "\x1b[1;5Q", 0x5F00, 0x3C},
    {"xterm Alt-F4", "\x1b[1;3S", 0x6B00, 0x3E},
    {"xterm Shift-F3, the form of a cursor report on row 1", "\x1b[1;2R", 0x5600, 0x3D},
    {"xterm Shift-F5", "\x1b[15;2~", 0x5800, 0x3F},
    {"xterm Ctrl-F10", "\x1b[21;5~", 0x6700, 0x44},
    {"old xterm Shift-F1", "\x1bO2P", 0x5400, 0x3B},
    // Alt+digit stands for F1..F10 (VTE keeps F1 and F10).
    {"Alt-1",
     "\x1b"
     "1",
     keys::kF1, 0x3B},
    {"Alt-9",
     "\x1b"
     "9",
     keys::kF9, 0x43},
    {"Alt-0",
     "\x1b"
     "0",
     keys::kF10, 0x44},
    // Cursor keys, normal and application mode, with ignored modifiers.
    {"normal Up", "\x1b[A", keys::kUp, 0x48},
    {"normal Down", "\x1b[B", keys::kDown, 0x50},
    {"normal Right", "\x1b[C", keys::kRight, 0x4D},
    {"normal Left", "\x1b[D", keys::kLeft, 0x4B},
    {"application Up", "\x1bOA", keys::kUp, 0x48},
    {"application Left", "\x1bOD", keys::kLeft, 0x4B},
    {"Shift-Up", "\x1b[1;2A", keys::kUp, 0x48},
    {"Alt-Down", "\x1b[1;3B", keys::kDown, 0x50},
    {"Ctrl-Left", "\x1b[1;5D", 0x7300, 0x4B},
    {"Ctrl-Right", "\x1b[1;5C", 0x7400, 0x4D},
    // Editing keys in every form.
    {"Ins", "\x1b[2~", keys::kIns, 0x52},
    {"Del", "\x1b[3~", keys::kDel, 0x53},
    {"Shift-Del", "\x1b[3;2~", keys::kDel, 0x53},
    {"xterm Home", "\x1b[H", keys::kHome, 0x47},
    {"xterm End", "\x1b[F", keys::kEnd, 0x4F},
    {"xterm app Home", "\x1bOH", keys::kHome, 0x47},
    {"xterm app End", "\x1bOF", keys::kEnd, 0x4F},
    {"console/tmux Home", "\x1b[1~", keys::kHome, 0x47},
    {"console/tmux End", "\x1b[4~", keys::kEnd, 0x4F},
    {"rxvt Home", "\x1b[7~", keys::kHome, 0x47},
    {"rxvt End", "\x1b[8~", keys::kEnd, 0x4F},
    {"Ctrl-Home", "\x1b[1;5H", 0x7700, 0x47},
    {"Ctrl-End", "\x1b[1;5F", 0x7500, 0x4F},
    {"PgUp", "\x1b[5~", keys::kPgUp, 0x49},
    {"PgDn", "\x1b[6~", keys::kPgDn, 0x51},
    {"Ctrl-PgUp", "\x1b[5;5~", 0x8400, 0x49},
    {"Ctrl-PgDn", "\x1b[6;5~", 0x7600, 0x51},
    // Application keypad.
    {"keypad 0", "\x1bOp", 0x5230, 0x52},
    {"keypad 1", "\x1bOq", 0x4F31, 0x4F},
    {"keypad 2", "\x1bOr", 0x5032, 0x50},
    {"keypad 5", "\x1bOu", 0x4C35, 0x4C},
    {"keypad 9", "\x1bOy", 0x4939, 0x49},
    {"keypad Enter", "\x1bOM", keys::kEnter, 0x1C},
    {"keypad minus", "\x1bOm", 0x4A2D, 0x4A},
    {"keypad plus", "\x1bOk", 0x4E2B, 0x4E},
    {"kitty keypad 1", "\x1b[57400u", 0x4F31, 0x4F},
    // Plain keys.
    {"Enter CR", "\r", keys::kEnter, 0x1C},
    {"Enter LF", "\n", keys::kEnter, 0x1C},
    {"Tab", "\t", keys::kTab, 0x0F},
    {"Shift-Tab", "\x1b[Z", 0x0F00, 0x0F},
    {"Backspace DEL", "\x7f", keys::kBackspace, 0x0E},
    {"Ctrl-Backspace BS", "\x08", keys::kCtrlBackspace, 0x0E},
    {"kitty Ctrl-Backspace", "\x1b[127;5u", keys::kCtrlBackspace, 0x0E},
    {"kitty Backspace", "\x1b[127u", keys::kBackspace, 0x0E},
    {"xterm modifyOtherKeys Ctrl-Backspace", "\x1b[27;5;127~", keys::kCtrlBackspace, 0x0E},
    {"kitty Esc", "\x1b[27u", keys::kEsc, 0x01},
    {"kitty Enter", "\x1b[13u", keys::kEnter, 0x1C},
    {"a", "a", 0x1E61, 0x1E},
    {"A", "A", 0x1E41, 0x1E},
    {"1", "1", 0x0231, 0x02},
    {"space", " ", 0x3920, 0x39},
    {"backslash", "\\", 0x2B5C, 0x2B},
    {"tilde", "~", 0x297E, 0x29},
    // Ctrl and Alt with letters.
    {"Ctrl-A", "\x01", 0x1E01, 0x1E},
    {"Ctrl-C is a key", "\x03", 0x2E03, 0x2E},
    {"Ctrl-Z is a key", "\x1a", 0x2C1A, 0x2C},
    {"Ctrl-Q", "\x11", 0x1011, 0x10},
    {"Ctrl-backslash", "\x1c", 0x2B1C, 0x2B},
    {"Alt-a",
     "\x1b"
     "a",
     0x1E00, 0x1E},
    {"Alt-A",
     "\x1b"
     "A",
     0x1E00, 0x1E},
    {"Alt-H", "\x1bh", 0x2300, 0x23},
    {"Alt-minus", "\x1b-", 0x8200, 0x0C},
    {"kitty Ctrl-a", "\x1b[97;5u", 0x1E01, 0x1E},
    {"kitty Ctrl-z, the suspend key", "\x1b[122;5u", 0x2C1A, 0x2C},
    {"kitty Alt-q", "\x1b[113;3u", 0x1000, 0x10},
    {"kitty Shift-a", "\x1b[97;2u", 0x1E41, 0x1E},
    {"kitty key repeat", "\x1b[97;5:2u", 0x1E01, 0x1E},
    // ESC before a whole sequence is the key with Alt (iTerm2, rxvt), never Escape.
    {"iTerm2 Alt-Up", "\x1b\x1b[A", keys::kUp, 0x48},
    {"iTerm2 Alt-Down", "\x1b\x1b[B", keys::kDown, 0x50},
    {"iTerm2 Alt-Right", "\x1b\x1b[C", keys::kRight, 0x4D},
    {"iTerm2 Alt-Left", "\x1b\x1b[D", keys::kLeft, 0x4B},
    {"iTerm2 Alt-PgUp", "\x1b\x1b[5~", keys::kPgUp, 0x49},
    {"rxvt Alt-PgDn", "\x1b\x1b[6~", keys::kPgDn, 0x51},
    {"rxvt Alt-F1 (SS3)", "\x1b\x1bOP", 0x6800, 0x3B},
    {"rxvt Alt-F5", "\x1b\x1b[15~", 0x6C00, 0x3F},
    {"console Alt-F2", "\x1b\x1b[[B", 0x6900, 0x3C},
    {"Alt-Ctrl-Left", "\x1b\x1b[1;5D", 0x7300, 0x4B},
    // The keypad: + as the Linux console's SS3 l, the centre key with Num Lock off.
    {"console keypad plus", "\x1bOl", 0x4E2B, 0x4E},
    {"xterm keypad centre (application)", "\x1bOE", 0x4C00, 0x4C},
    {"xterm keypad centre", "\x1b[E", 0x4C00, 0x4C},
    {"console/PuTTY keypad centre", "\x1b[G", 0x4C00, 0x4C},
    // F11 and F12, as the enhanced keyboard gives them.
    {"F11", "\x1b[23~", 0x8500, 0x57},
    {"F12", "\x1b[24~", 0x8600, 0x58},
    {"xterm Shift-F11", "\x1b[23;2~", 0x8700, 0x57},
    {"xterm Ctrl-F12", "\x1b[24;5~", 0x8A00, 0x58},
    {"xterm Alt-F12", "\x1b[24;3~", 0x8C00, 0x58},
    // rxvt's modified keys give what xterm's modified forms give.
    {"rxvt Shift-Up", "\x1b[a", keys::kUp, 0x48},
    {"rxvt Shift-Down", "\x1b[b", keys::kDown, 0x50},
    {"rxvt Shift-Right", "\x1b[c", keys::kRight, 0x4D},
    {"rxvt Shift-Left", "\x1b[d", keys::kLeft, 0x4B},
    {"rxvt Ctrl-Up", "\x1bOa", keys::kUp, 0x48},
    {"rxvt Ctrl-Down", "\x1bOb", keys::kDown, 0x50},
    {"rxvt Ctrl-Right", "\x1bOc", 0x7400, 0x4D},
    {"rxvt Ctrl-Left", "\x1bOd", 0x7300, 0x4B},
    {"rxvt Shift-Ins", "\x1b[2$", keys::kIns, 0x52},
    {"rxvt Shift-Del", "\x1b[3$", keys::kDel, 0x53},
    {"rxvt Shift-Home", "\x1b[7$", keys::kHome, 0x47},
    {"rxvt Shift-PgUp", "\x1b[5$", keys::kPgUp, 0x49},
    {"rxvt Ctrl-Home", "\x1b[7^", 0x7700, 0x47},
    {"rxvt Ctrl-End", "\x1b[8^", 0x7500, 0x4F},
    {"rxvt Ctrl-PgUp", "\x1b[5^", 0x8400, 0x49},
    {"rxvt Ctrl-PgDn", "\x1b[6^", 0x7600, 0x51},
    {"rxvt Ctrl-F1", "\x1b[11^", 0x5E00, 0x3B},
    {"rxvt Ctrl-F10", "\x1b[21^", 0x6700, 0x44},
    {"rxvt Ctrl-Shift-Del", "\x1b[3@", keys::kDel, 0x53},
    {"rxvt Ctrl-Shift-PgDn", "\x1b[6@", 0x7600, 0x51},
    {"rxvt Ctrl-Shift-F2", "\x1b[12@", 0x5F00, 0x3C},
    {"rxvt Alt-Shift-Up", "\x1b\x1b[a", keys::kUp, 0x48},
    // Typed UTF-8 that CP437 has.
    {"e acute", "\xc3\xa9", 0x0082, 0x00},
    {"pound", "\xc2\xa3", 0x009C, 0x00},
    {"black square", "\xe2\x96\xa0", 0x00FE, 0x00},
};

INSTANTIATE_TEST_SUITE_P(LinuxInputDecoder, DecoderKeys, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             return test_names::FromLabel(info.param.terminal);
                         });

TEST(LinuxInputDecoder, LoneEscWaitsForTheTimeout) {
    InputDecoder d;
    DecodedEvent e;
    d.Add(0x1B, 100 * kMs);
    EXPECT_FALSE(d.Next(e));
    EXPECT_EQ(d.PendingSince(), 100 * kMs);
    EXPECT_EQ(d.Deadline(), 100 * kMs + InputDecoder::kDefaultEscapeTimeout);
    d.Timeout(100 * kMs + InputDecoder::kDefaultEscapeTimeout - 1);
    EXPECT_FALSE(d.Next(e));
    d.Timeout(100 * kMs + InputDecoder::kDefaultEscapeTimeout);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.key.keyWord, keys::kEsc);
    EXPECT_EQ(e.key.scanCode, 0x01);
    EXPECT_EQ(e.at, 100 * kMs);  // stamped when the Esc was read
    EXPECT_EQ(d.Deadline(), INT64_MAX);
    EXPECT_EQ(d.PendingSince(), INT64_MAX);
}

TEST(LinuxInputDecoder, EscFollowedQuicklyIsASequenceAndSlowlyTwoKeys) {
    InputDecoder d;
    DecodedEvent e;
    d.Add(0x1B, 0);
    d.Add('[', 2 * kMs);
    d.Add('A', 3 * kMs);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.key.keyWord, keys::kUp);
    EXPECT_FALSE(d.Next(e));

    d.Add(0x1B, 10 * kMs);
    d.Timeout(10 * kMs + InputDecoder::kDefaultEscapeTimeout);
    d.Add('a', 40 * kMs);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.key.keyWord, keys::kEsc);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.key.keyWord, 0x1E61);
    EXPECT_EQ(e.at, 40 * kMs);
}

// A key's bytes split across reads, as over a network link: the wait for
// the rest is the decoder's escape timeout, 100 ms unless set otherwise.
TEST(LinuxInputDecoder, ASplitSequenceWaitsForItsRestUpToTheEscapeTimeout) {
    struct Case {
        const char* name;
        pc::Nanos timeout;  // 0: the default
        const char* first;  // read at 0
        pc::Nanos gap;      // until the rest is read
        const char* rest;
        std::vector<uint16_t> keys;
    };
    const Case cases[] = {
        {"arrow 30 ms apart", 0, "\x1b", 30 * kMs, "[B", {keys::kDown}},
        {"arrow split after the bracket", 0, "\x1b[", 60 * kMs, "B", {keys::kDown}},
        {"F5 split in its digits", 0, "\x1b[1", 99 * kMs, "5~", {keys::kF5}},
        {"Alt-a 90 ms apart", 0, "\x1b", 90 * kMs, "a", {0x1E00}},
        {"past the default the Esc is a key", 0, "\x1b", 100 * kMs, "a", {keys::kEsc, 0x1E61}},
        {"a shorter setting", 10 * kMs, "\x1b", 30 * kMs, "[B", {keys::kEsc, 0x1A5B, 0x3042}},
        {"a longer setting", 400 * kMs, "\x1b", 300 * kMs, "[B", {keys::kDown}},
    };
    for (const Case& c : cases) {
        InputDecoder d(0x7F, c.timeout != 0 ? c.timeout : InputDecoder::kDefaultEscapeTimeout);
        std::vector<uint16_t> got;
        DecodedEvent e;
        const auto drain = [&] {
            while (d.Next(e)) {
                if (e.kind == Kind::Key) got.push_back(e.key.keyWord);
            }
        };
        for (const char* p = c.first; *p != 0; ++p) d.Add(static_cast<uint8_t>(*p), 0);
        // The machine runs Timeout whenever it wakes, and at least at the deadline.
        for (pc::Nanos t = 0; t < c.gap; t += kMs) d.Timeout(t);
        d.Timeout(c.gap);
        drain();
        for (const char* p = c.rest; *p != 0; ++p) d.Add(static_cast<uint8_t>(*p), c.gap);
        d.Timeout(c.gap + InputDecoder::kPasteTimeout);
        drain();
        EXPECT_EQ(got, c.keys) << c.name;
    }
}

TEST(LinuxInputDecoder, KittyFlagsReportAndDisambiguatedEscape) {
    // The answer to CSI ? u, then Escape as the protocol sends it: a whole
    // key at once, with no wait.
    InputDecoder d;
    DecodedEvent e;
    for (char c : std::string("\x1b[?0u\x1b[27u")) d.Add(static_cast<uint8_t>(c), 5 * kMs);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.kind, Kind::KeyboardFlags);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.kind, Kind::Key);
    EXPECT_EQ(e.key.keyWord, keys::kEsc);
    EXPECT_EQ(d.Deadline(), INT64_MAX);
    // Other private reports are not it.
    const auto events = Decode("\x1b[?62;22c\x1b[?1u");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::Ignored);
    EXPECT_EQ(events[1].kind, Kind::KeyboardFlags);
}

TEST(LinuxInputDecoder, FocusLostLetsGoOfTheButtons) {
    // Press, focus lost (the release never comes), then motion: no button
    // is held any more.
    const auto events = Decode("\x1b[<0;5;5M\x1b[O\x1b[<35;6;5M\x1b[<32;7;5M");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].buttons, 1);
    EXPECT_EQ(events[1].kind, Kind::FocusLost);
    EXPECT_EQ(events[2].kind, Kind::Mouse);
    EXPECT_EQ(events[2].buttons, 0);
    EXPECT_TRUE(events[2].hover);
    // A drag report with the left button: only that is held again.
    EXPECT_EQ(events[3].buttons, 1);
    EXPECT_FALSE(events[3].hover);
}

// Two ESC read together wait for the byte after them: the start of a
// sequence makes the pair one key, anything else or nothing makes the
// first an Escape of its own.
TEST(LinuxInputDecoder, EscEscIsTwoEscapesUnlessASequenceFollows) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<uint16_t> keys;
    };
    const Case cases[] = {
        {"two Escapes", "\x1b\x1b", {keys::kEsc, keys::kEsc}},
        {"three Escapes", "\x1b\x1b\x1b", {keys::kEsc, keys::kEsc, keys::kEsc}},
        {"Escape, then Alt-a",
         "\x1b\x1b"
         "a",
         {keys::kEsc, 0x1E00}},
        {"Escape, then Alt-Up", "\x1b\x1b\x1b[A", {keys::kEsc, keys::kUp}},
        {"Escape, then Enter", "\x1b\x1b\r", {keys::kEsc}},  // Alt-Enter has no key word
        {"Escape, then Alt-Shift-O", "\x1b\x1bO", {keys::kEsc, 0x1800}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> got;
        for (const DecodedEvent& e : Decode(c.bytes)) {
            if (e.kind == Kind::Key) got.push_back(e.key.keyWord);
        }
        EXPECT_EQ(got, c.keys) << c.name;
    }
    // Each Escape is stamped when its own byte was read; the pair waits for
    // the escape timeout after the second, and the ticks after the first
    // wait for it.
    InputDecoder d;
    DecodedEvent e;
    d.Add(0x1B, 10 * kMs);
    d.Add(0x1B, 30 * kMs);
    EXPECT_EQ(d.PendingSince(), 10 * kMs);
    EXPECT_EQ(d.Deadline(), 30 * kMs + InputDecoder::kDefaultEscapeTimeout);
    EXPECT_FALSE(d.Next(e));
    d.Timeout(30 * kMs + InputDecoder::kDefaultEscapeTimeout);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.at, 10 * kMs);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.key.keyWord, keys::kEsc);
    EXPECT_EQ(e.at, 30 * kMs);
    // Alt-Up from iTerm2 is stamped at its first byte.
    d.Add(0x1B, 200 * kMs);
    d.Add(0x1B, 200 * kMs);
    d.Add('[', 201 * kMs);
    d.Add('A', 201 * kMs);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.key.keyWord, keys::kUp);
    EXPECT_EQ(e.at, 200 * kMs);
    EXPECT_FALSE(d.Next(e));
}

// Which byte is Backspace: terminfo's kbs and the tty's erase character.
// Where they agree the other byte is Ctrl-Backspace; where they disagree
// both are Backspace, so that Backspace never clears a whole field.
TEST(LinuxInputDecoder, BackspaceBytesFromKbsAndTheEraseCharacter) {
    struct Case {
        const char* name;
        const char* kbs;
        uint8_t erase;
        uint16_t for08, for7F;
    };
    const Case cases[] = {
        {"no entry, erase DEL", "", 0x7F, keys::kCtrlBackspace, keys::kBackspace},
        {"no entry, erase BS", "", 0x08, keys::kBackspace, keys::kCtrlBackspace},
        {"xterm: kbs DEL, erase DEL", "\x7f", 0x7F, keys::kCtrlBackspace, keys::kBackspace},
        {"vt220: kbs BS, erase BS", "\x08", 0x08, keys::kBackspace, keys::kCtrlBackspace},
        {"vt100, Tera Term, cygwin: kbs BS, erase DEL", "\x08", 0x7F, keys::kBackspace, keys::kBackspace},
        {"kbs DEL, erase BS", "\x7f", 0x08, keys::kBackspace, keys::kBackspace},
        {"kbs not one of the two", "\x1b[3~", 0x7F, keys::kCtrlBackspace, keys::kBackspace},
    };
    for (const Case& c : cases) {
        InputDecoder d(pc::linux_machine::BackspaceBytes::From(c.kbs, c.erase));
        DecodedEvent e;
        d.Add(0x08, 0);
        ASSERT_TRUE(d.Next(e)) << c.name;
        EXPECT_EQ(e.key.keyWord, c.for08) << c.name;
        d.Add(0x7F, 0);
        ASSERT_TRUE(d.Next(e)) << c.name;
        EXPECT_EQ(e.key.keyWord, c.for7F) << c.name;
    }
}

TEST(LinuxInputDecoder, CtrlPIsPrintScreenNotAKey) {
    for (const char* bytes : {"\x10", "\x1b[112;5u", "\x1b[57361u"}) {
        const auto events = Decode(bytes);
        ASSERT_EQ(events.size(), 1u) << bytes;
        EXPECT_EQ(events[0].kind, Kind::PrintScreen);
    }
}

TEST(LinuxInputDecoder, SgrMousePressDragRelease) {
    // Left press at column 10, row 5 (1-based 11;6), drag, release; then
    // plain motion and a right click.
    const auto events = Decode("\x1b[<0;11;6M\x1b[<32;12;6M\x1b[<0;12;6m\x1b[<35;1;1M\x1b[<2;3;4M\x1b[<2;3;4m");
    ASSERT_EQ(events.size(), 6u);
    struct Expect {
        uint16_t column, row, buttons;
    };
    const Expect expected[] = {{10, 5, 1}, {11, 5, 1}, {11, 5, 0}, {0, 0, 0}, {2, 3, 2}, {2, 3, 0}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(events[i].kind, Kind::Mouse) << i;
        EXPECT_EQ(events[i].hover, i == 3) << i;  // only plain motion is hover
        EXPECT_EQ(events[i].column, expected[i].column) << i;
        EXPECT_EQ(events[i].row, expected[i].row) << i;
        EXPECT_EQ(events[i].buttons, expected[i].buttons) << i;
    }
}

TEST(LinuxInputDecoder, WheelAndX10Mouse) {
    auto events = Decode("\x1b[<64;5;5M");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Ignored);
    // X10: button byte 32 + 0, then column and row + 33.
    // Then a release and plain motion (32 + 32 + 3).
    events = Decode(std::string("\x1b[M") + char(32) + char(33 + 7) + char(33 + 3) + "\x1b[M" + char(35) +
                    char(33 + 7) + char(33 + 3) + "\x1b[M" + char(67) + char(33 + 8) + char(33 + 3));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::Mouse);
    EXPECT_EQ(events[0].column, 7);
    EXPECT_EQ(events[0].row, 3);
    EXPECT_EQ(events[0].buttons, 1);
    EXPECT_EQ(events[1].buttons, 0);
    EXPECT_FALSE(events[1].hover);
    EXPECT_TRUE(events[2].hover);
}

TEST(LinuxInputDecoder, PasteIsDroppedWhole) {
    const auto events = Decode(
        "\x1b[200~1\r\x1b[A\x1b"
        "B\x1b[201~x");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::Ignored);
    EXPECT_EQ(events[1].key.keyWord, 0x2D78);
}

TEST(LinuxInputDecoder, UnknownAndMalformedSequencesAreSkippedCleanly) {
    struct Case {
        const char* bytes;
        uint16_t nextKey;  // the key after the junk must come through intact
    };
    const Case cases[] = {
        {"\x1b[99~a", 0x1E61},    // unknown tilde code
        {"\x1b[?1;2ca", 0x1E61},  // device attributes report
        {"\x1b]11;rgb:0/0/0\x07"
         "a",
         0x1E61},                              // OSC colour report, BEL terminated
        {"\x1b]11;rgb:0/0/0\x1b\\a", 0x1E61},  // ST terminated
        {"\x1b[1;2\r", 0x1C0D},                // cut short by a control byte: the CR is a key
        {"\x1b[[Za", 0x1E61},                  // not a console function key
        {"\x1bOZa", 0x1E61},                   // unknown SS3
        {"\x1b[<0;1Ma", 0x1E61},               // mouse report with too few fields
        {"\xff"
         "a",
         0x1E61},           // not UTF-8
        {"\xc3(", 0x0A28},  // broken UTF-8: the '(' survives
        {"\xe2\x82\xac"
         "a",
         0x1E61},  // euro sign: no CP437 code
        {"\xc0\xaf"
         "a",
         0x1E61},                    // overlong
        {"\x1b[Ia", 0x1E61},         // focus gained
        {"\x1b[?1;2;3$ya", 0x1E61},  // a mode report is not the keyboard protocol's
        {"\x1b[2;2Ra", 0x1E61},      // the start-up probe's late cursor report: no F3
        {"\x1b[2;4Ra", 0x1E61},      // the same from a terminal without UTF-8
    };
    for (const Case& c : cases) {
        const auto events = Decode(c.bytes);
        ASSERT_FALSE(events.empty()) << c.bytes;
        EXPECT_EQ(events.back().kind, Kind::Key) << c.bytes;
        EXPECT_EQ(events.back().key.keyWord, c.nextKey) << c.bytes;
        for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].kind, Kind::Ignored) << c.bytes;
    }
}

TEST(LinuxInputDecoder, OverlongSequenceIsSkipped) {
    std::string bytes = "\x1b[";
    bytes.append(500, '1');
    bytes += "~a";
    const auto events = Decode(bytes);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::Ignored);
    EXPECT_EQ(events[1].key.keyWord, 0x1E61);
}

TEST(LinuxInputDecoder, AbandonedPasteEndsAfterSilence) {
    InputDecoder d;
    DecodedEvent e;
    for (char c : std::string("\x1b[200~abc")) d.Add(static_cast<uint8_t>(c), 0);
    EXPECT_EQ(d.PendingSince(), INT64_MAX);  // a paste holds no ticks back
    d.Timeout(InputDecoder::kPasteTimeout);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.kind, Kind::Ignored);
    d.Add('a', InputDecoder::kPasteTimeout + 1);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.key.keyWord, 0x1E61);
}

TEST(LinuxInputDecoder, RandomBytesNeverBreakTheDecoder) {
    std::mt19937 random(12345);
    InputDecoder d;
    DecodedEvent e;
    pc::Nanos now = 0;
    // Bytes weighted towards the ones that start and shape sequences.
    const std::string interesting = "\x1b[O<;:~0123456789MmuPABCDHF\x07\\]_\x80\xc3\xe2\x7f\x08\r";
    for (int i = 0; i < 1'000'000; ++i) {
        const uint32_t r = random();
        const uint8_t byte = (r & 1) != 0 ? static_cast<uint8_t>(interesting[(r >> 1) % interesting.size()])
                                          : static_cast<uint8_t>(r >> 8);
        now += (r >> 20) % 3 == 0 ? 30 * kMs : 1000;
        d.Timeout(now);
        d.Add(byte, now);
        while (d.Next(e)) {
            ASSERT_LE(e.at, now);
            if (e.kind == Kind::Key) {
                ASSERT_NE(e.key.keyWord, 0);
            }
        }
        ASSERT_TRUE(d.Deadline() == INT64_MAX || d.Deadline() > now - InputDecoder::kPasteTimeout);
    }
    // Whatever came before, it recovers.
    d.Timeout(now + InputDecoder::kPasteTimeout);
    while (d.Next(e)) {
    }
    d.Add('z', now + InputDecoder::kPasteTimeout + 1);
    ASSERT_TRUE(d.Next(e));
    EXPECT_EQ(e.key.keyWord, 0x2C7A);
}

}  // namespace
