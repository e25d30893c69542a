// Whether the terminal takes UTF-8 in a locale that says it does not: the
// Linux machine on a pseudo-terminal in the POSIX locale, the test playing
// a terminal that decodes UTF-8, one that takes every byte as a character
// of its own, and one that never answers the probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "DrainedPty.h"
#include "pc/linux/LinuxMachine.h"

namespace {

using pc::linux_machine::ColourMode;
using pc::linux_machine::LinuxMachine;
using pc::linux_machine::LinuxMachineOptions;
using pc::linux_machine::LinuxTerminal;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Decoding : uint8_t { Utf8, EightBit, NeverAnswers };

// A terminal on the master side of a pseudo-terminal that keeps all it is
// sent and answers CSI 6n with where its cursor is: the row of the last
// cursor move, and the column after the characters written since, counted
// as the terminal decodes them (escape sequences take no cell).
class FakeTerminal {
public:
    // before, after: sent with the answer (keys typed meanwhile).
    explicit FakeTerminal(Decoding decoding, std::string before = {}, std::string after = {})
        : decoding_(decoding), before_(std::move(before)), after_(std::move(after)) {}
    std::string Output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    void Type(const std::string& bytes) { ASSERT_TRUE(pty_.Type(bytes)); }
    bool WaitForOutput(const std::string& text) {
        const auto end = Clock::now() + 5s;
        while (Clock::now() < end) {
            if (Output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    LinuxMachineOptions MachineOptions() const {
        LinuxMachineOptions options = pty_.MachineOptions();
        options.colour = ColourMode::TrueColour;
        return options;
    }

private:
    void Observe(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        for (char byte : bytes) Take(static_cast<unsigned char>(byte));
        output_.append(bytes);
    }
    void Take(unsigned char byte) {
        if (escape_) {
            sequence_.push_back(static_cast<char>(byte));
            if (sequence_[0] == '[') {
                if (sequence_.size() > 1 && byte >= 0x40 && byte <= 0x7E) Finish();
            } else if (sequence_[0] == '(' || sequence_[0] == ')') {
                if (sequence_.size() == 2) Finish();  // a character set
            } else {
                Finish();  // ESC and one byte
            }
            return;
        }
        if (byte == 0x1B) {
            escape_ = true;
            sequence_.clear();
            return;
        }
        if (byte < 0x20) return;
        // A UTF-8 terminal gives a cell to each character, not to its
        // continuation bytes.
        if (decoding_ == Decoding::Utf8 && (byte & 0xC0) == 0x80) return;
        ++column_;
    }
    void Finish() {
        escape_ = false;
        if (sequence_ == "[6n") {
            if (decoding_ == Decoding::NeverAnswers) return;
            pty_.Type(before_ + "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "R" + after_);
            return;
        }
        if (sequence_.size() > 1 && sequence_.back() == 'H') {
            const size_t semicolon = sequence_.find(';');
            row_ = std::max(1, std::atoi(sequence_.c_str() + 1));
            column_ = semicolon == std::string::npos ? 1 : std::max(1, std::atoi(sequence_.c_str() + semicolon + 1));
        }
        sequence_.clear();
    }

    Decoding decoding_;
    std::string before_, after_;
    std::mutex mutex_;
    std::string output_;
    bool escape_ = false;
    std::string sequence_;
    int row_ = 1, column_ = 1;
    DrainedPty pty_{[this](std::string_view bytes) { Observe(bytes); }};  // last: its reader uses the rest
};

// The program's locale for one test: set in the environment, which the
// machine reads as it is made, and put back afterwards.
class LocaleFor {
public:
    explicit LocaleFor(const char* locale) {
        for (const char* name : {"LC_ALL", "LANG", "LC_CTYPE"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LC_ALL", locale, 1);
    }
    ~LocaleFor() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        std::setlocale(LC_ALL, "C");
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The frame after the probe: a square and a line, and whether it came in
// UTF-8 or in the DEC set and colour.
std::string FirstFrame(LinuxMachine& m, FakeTerminal& terminal) {
    m.Video()[0] = pc::Cell{0xFE, 0x07};  // ■
    m.Video()[1] = pc::Cell{0xC4, 0x07};  // ─
    m.IdleForDisplay();
    EXPECT_TRUE(terminal.WaitForOutput("\x1b[?2026l"));
    const std::string out = terminal.Output();
    const size_t frame = out.find("\x1b[?2026h");
    return frame == std::string::npos ? std::string() : out.substr(frame);
}

constexpr const char* kSquareInUtf8 = "\xE2\x96\xA0\xE2\x94\x80";
// The square as a blank in its colour, then the line from the DEC set.
constexpr const char* kSquareInColour = "\x1b[1;1H\x1b[38;2;170;170;170;48;2;170;170;170m \x1b[48;2;0;0;0m\x1b(0q";

TEST(TerminalProbe, ThePosixLocaleAsksTheTerminalWhichCharactersItDraws) {
    struct Case {
        const char* name;
        Decoding decoding;
        bool utf8;
    };
    const Case cases[] = {
        {"a terminal that decodes UTF-8", Decoding::Utf8, true},
        {"a terminal of 8-bit characters", Decoding::EightBit, false},
        {"a terminal that never answers", Decoding::NeverAnswers, false},
    };
    for (const Case& c : cases) {
        LocaleFor locale("C");
        FakeTerminal terminal(c.decoding);
        LinuxMachine m(terminal.MachineOptions());
        const auto before = Clock::now();
        m.Start();
        const auto took = Clock::now() - before;
        const std::string frame = FirstFrame(m, terminal);
        if (c.utf8) {
            EXPECT_NE(frame.find(kSquareInUtf8), std::string::npos) << c.name << ": " << frame.substr(0, 200);
            EXPECT_EQ(frame.find("\x1b(0"), std::string::npos) << c.name;
        } else {
            EXPECT_NE(frame.find(kSquareInColour), std::string::npos) << c.name << ": " << frame.substr(0, 200);
            EXPECT_EQ(frame.find('#'), std::string::npos) << c.name;
            for (char ch : frame) EXPECT_GE(static_cast<signed char>(ch), 0) << c.name << ": no byte of UTF-8";
        }
        // Bounded: an answer ends the wait, silence ends it at the limit.
        const auto limit = std::chrono::nanoseconds(LinuxTerminal::kProbeWaitNanos);
        if (c.decoding == Decoding::NeverAnswers) {
            EXPECT_GE(took, limit) << c.name;
            EXPECT_LT(took, limit + 1500ms) << c.name;
        } else {
            EXPECT_LT(took, limit) << c.name;
        }
        // Invisible: the concealed character is erased before the first frame.
        const std::string out = terminal.Output();
        const size_t asked = out.find(LinuxTerminal::kUtf8Probe);
        const size_t erased = out.find(LinuxTerminal::kUtf8ProbeErase);
        ASSERT_NE(asked, std::string::npos) << c.name;
        EXPECT_NE(out.find("\x1b[8m", asked), std::string::npos) << c.name;
        EXPECT_LT(asked, erased) << c.name;
        EXPECT_LT(erased, out.find("\x1b[?2026h")) << c.name;
        m.Stop();
    }
}

// A UTF-8 locale is taken at its word: nothing is asked.
TEST(TerminalProbe, AUtf8LocaleAsksNothing) {
    LocaleFor locale("C.UTF-8");
    FakeTerminal terminal(Decoding::NeverAnswers);
    LinuxMachine m(terminal.MachineOptions());
    const auto before = Clock::now();
    m.Start();
    EXPECT_LT(Clock::now() - before, std::chrono::nanoseconds(LinuxTerminal::kProbeWaitNanos));
    EXPECT_NE(FirstFrame(m, terminal).find(kSquareInUtf8), std::string::npos);
    EXPECT_EQ(terminal.Output().find("\x1b[6n"), std::string::npos);
}

// Keys typed while the answer is awaited come through in order, and an
// answer that comes after the wait is no key (xterm's Shift-F3 has the
// same form on the first row).
TEST(TerminalProbe, KeysAroundTheAnswerArriveAndALateAnswerIsNoKey) {
    const auto readKeys = [](LinuxMachine& m, size_t count) {
        std::string keys;
        const auto end = Clock::now() + 3s;
        while (keys.size() < count && Clock::now() < end) {
            if (m.KeyWaiting()) {
                keys.push_back(static_cast<char>(m.ReadKey() & 0xFF));
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return keys;
    };
    {
        LocaleFor locale("C");
        FakeTerminal terminal(Decoding::Utf8, "q", "w\x1b[?0u");
        LinuxMachine m(terminal.MachineOptions());
        m.Start();
        EXPECT_EQ(readKeys(m, 2), "qw");
        EXPECT_NE(FirstFrame(m, terminal).find(kSquareInUtf8), std::string::npos);
        // The kitty keyboard answer read with them still turned its mode on.
        EXPECT_TRUE(terminal.WaitForOutput(std::string(LinuxTerminal::kKittyPush)));
    }
    {
        LocaleFor locale("C");
        FakeTerminal terminal(Decoding::NeverAnswers);
        LinuxMachine m(terminal.MachineOptions());
        m.Start();
        terminal.Type(
            "\x1b[2;2R"
            "a"
            "\x1b[2;4R"
            "b");
        EXPECT_EQ(readKeys(m, 2), "ab");
        EXPECT_FALSE(m.KeyWaiting());
    }
}

}  // namespace
