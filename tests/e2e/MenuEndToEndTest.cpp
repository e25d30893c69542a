// The real program in a real terminal: tmux runs hx16, keys go in through
// send-keys, the screen comes back through capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Output of a shell command.
std::string Capture(const std::string& command) {
    std::string out;
    // Only what the command prints to standard output is collected, and its exit status is
    // dropped. If the pipe cannot be opened the result is empty, the same as for a command that
    // prints nothing.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Makes text one shell word. A single quote cannot appear inside single quotes, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// A tmux server of its own, reached by a socket name holding the process id, so the user's
// sessions are not touched. The constructor starts nothing; the test's new-session command does.
// The destructor kills the server and whatever still runs in it.
class TmuxSession {
public:
    TmuxSession() : socket_("hx16-e2e-" + std::to_string(::getpid())) {}
    ~TmuxSession() { Tmux("kill-server"); }

    std::string Tmux(const std::string& arguments) {
        // The UTF-8 locale and -u keep the frame characters and arrows intact for the text
        // searches. Error messages are discarded, so a failed tmux command usually shows up as an
        // empty string.
        return Capture("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + arguments + " 2>/dev/null");
    }
    std::string Screen() { return Tmux("capture-pane -p"); }
    void Keys(const std::string& keys) { Tmux("send-keys " + keys); }
    // Polls the screen until it satisfies done or the time is up.
    bool WaitFor(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (done(Screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // One last look, for a screen that changed during the final sleep.
        return done(Screen());
    }
    bool WaitForText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return WaitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, limit);
    }

    const std::string socket_;
};

TEST(EndToEnd, MenuKeysThenEscapeLeaveTheTerminalAsItWas) {
    const char* binary = std::getenv("HX16_TEST_BINARY");
    if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";

    const fs::path dir = fs::temp_directory_path() / ("hx16-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "tmux.conf") << "set -sg escape-time 10\n";

    TmuxSession tmux;
    // The echo shows the program's exit status on the screen. The sleep then keeps the pane alive;
    // without it the session would end with the program and there would be no screen left to read.
    const std::string program = "HX16_DIR=" + Quote(dir.string() + "/") + " LANG=C.UTF-8 " + Quote(binary) +
                                "; echo \"EXIT=$?\"; exec sleep 60";
    // The command is quoted a second time here: the shell that starts tmux strips this layer, and
    // the shell inside the pane strips the inner one. The configuration is given on this call
    // because tmux reads it when the server starts.
    tmux.Tmux("-f " + Quote((dir / "tmux.conf").string()) + " new-session -d -x 80 -y 25 " + Quote(program));

    // The first full frame: the main screen with the clock and the gauges.
    ASSERT_TRUE(tmux.WaitForText("┌─ Seconds")) << tmux.Screen();
    const std::string main = tmux.Screen();
    EXPECT_NE(main.find("VELDRAMOX (TM)"), std::string::npos) << main;
    EXPECT_NE(main.find("Computer Chronograph"), std::string::npos) << main;
    EXPECT_NE(main.find("►    Time    ◄"), std::string::npos) << main;
    // tmux reports 1 while the pane shows the alternate screen, and ends its answer with a
    // newline.
    EXPECT_EQ(tmux.Tmux("display-message -p '#{alternate_on}'"), "1\n");

    tmux.Keys("Down");
    ASSERT_TRUE(tmux.WaitForText("► Calibrate  ◄")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("     Time     "), std::string::npos);
    tmux.Keys("Up");
    ASSERT_TRUE(tmux.WaitForText("►    Time    ◄")) << tmux.Screen();
    // The Time screen reads keys once its gauges are up.
    ASSERT_TRUE(tmux.WaitForText("┌─ Hours")) << tmux.Screen();
    tmux.Keys("Escape");

    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Screen();
    const std::string after = tmux.Screen();
    EXPECT_EQ(after.find("VELDRAMOX"), std::string::npos) << after;
    EXPECT_EQ(tmux.Tmux("display-message -p '#{alternate_on}'"), "0\n");
    // The calibration file was created on this first start.
    EXPECT_EQ(fs::file_size(dir / "HX16.CAL"), 64u);
    fs::remove_all(dir);
}

TEST(EndToEnd, HelpAndVersionLeaveTheTerminalAlone) {
    const char* binary = std::getenv("HX16_TEST_BINARY");
    if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const std::string help = Capture(Quote(binary) + " --help </dev/null");
    EXPECT_NE(help.find("Usage: hx16"), std::string::npos) << help;
    EXPECT_EQ(help.find("\x1b"), std::string::npos);
    const std::string version = Capture(Quote(binary) + " --version </dev/null");
    // Searching backwards from position 0 can match only at the very start, so 0 means the output
    // begins with this text.
    EXPECT_EQ(version.rfind("hx16 ", 0), 0u) << version;
}

}  // namespace
