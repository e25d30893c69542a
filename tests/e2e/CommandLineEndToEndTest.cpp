// The real program as a script sees it: what it writes on standard output
// and on standard error, and its exit status, for options, settings and
// every refusal to start. Standard output is a pseudo-terminal where the
// case needs a terminal, so a refusal written to the screen would show.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the program named by HX16_TEST_BINARY as a child process and compares its exit status,
// standard output and standard error with exact expectations. The fixture makes a private
// directory and skips the test when there is no binary, so RunProgram can rely on Binary() giving
// a path. RunProgram forks, wires the descriptors and environment, execs, then collects output
// with Drain until the child exits or a deadline passes, and returns an Outcome. The tests differ
// in arguments, environment and terminal size, and also look at the disk to see that nothing was
// created.
const char* Binary() {
    const char* binary = std::getenv("HX16_TEST_BINARY");
    return binary != nullptr && fs::exists(binary) ? binary : nullptr;
}

// A program that a signal ended, or that was still running at the deadline, keeps status -1, which
// no expected status equals, so a hang shows up as a status mismatch. Output collected up to then
// is still kept in out and err.
struct Outcome {
    int status = -1;  // the exit status; -1: did not exit by itself
    std::string out;
    std::string err;
};

// Everything readable on fd now, without waiting for more.
void Drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Ends on 0, the end of the stream, and on -1, which a non-blocking descriptor also gives
        // when it is merely empty. The caller must therefore have set O_NONBLOCK, or this read
        // would wait for the child and defeat the deadline.
        if (n <= 0) return;
        into.append(buffer, static_cast<size_t>(n));
    }
}

// Runs the program with these arguments and environment changes (no value:
// unset). rows 0: standard input and output are /dev/null and a pipe; else
// both are a pseudo-terminal of rows x 80. Standard error is a pipe.
Outcome RunProgram(const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& environment,
                   unsigned short rows = 0) {
    int errPipe[2], outPipe[2] = {-1, -1}, master = -1, slave = -1;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) std::abort();
    if (rows == 0) {
        if (::pipe2(outPipe, O_CLOEXEC) != 0) std::abort();
    } else {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = 80;
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (rows == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(outPipe[1], 1);
        } else {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
        }
        ::dup2(errPipe[1], 2);
        // A UTF-8 locale whatever the user's categories say, and no zone.
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::setenv("TERM", "xterm-256color", 1);
        ::unsetenv("HX16_ESCDELAY");
        ::unsetenv("HX16_PRINTER");
        ::unsetenv("HX16_STOPLINE");
        for (const auto& [name, value] : environment) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::vector<char*> argv{const_cast<char*>(Binary())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(Binary(), argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    if (rows == 0) ::close(outPipe[1]);
    if (slave >= 0) ::close(slave);
    const int outFd = rows == 0 ? outPipe[0] : master;
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    Outcome outcome;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < end) {
        Drain(outFd, outcome.out);
        Drain(errPipe[0], outcome.err);
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    Drain(outFd, outcome.out);
    Drain(errPipe[0], outcome.err);
    ::close(outFd);
    ::close(errPipe[0]);
    return outcome;
}

class CommandLineEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
        dir_ = fs::temp_directory_path() / ("hx16-cli-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same pid may have left, so data starts out
        // empty, as the tests check afterwards. The plain file lies beside data, not in it, for
        // the same reason.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        std::ofstream(dir_ / "plain-file") << "x";
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when dir_ is still empty and there is nothing
        // to remove.
        if (!dir_.empty()) {
            // Gives back the write permission one test takes away; without it, remove_all could
            // not delete anything left inside data.
            fs::permissions(dir_ / "data", fs::perms::owner_all);
            fs::remove_all(dir_);
        }
    }
    std::string Data() const { return (dir_ / "data").string(); }
    fs::path dir_;
};

const char* const kUnknownTail = "Try 'hx16 --help'.\n";

// Options, settings and refusals: the status, standard error exactly (or
// a part of it), and nothing on standard output.
TEST_F(CommandLineEndToEnd, RefusalsGoToStandardErrorWithTheirExitStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::optional<std::string>>> environment;
        unsigned short rows;  // 0: no terminal
        int status;
        std::string err;  // standard error, exactly
    };
    const std::string missing = (dir_ / "missing" / "x").string();
    const std::string file = (dir_ / "plain-file").string();
    const std::string escRange = ": not a whole number of milliseconds from 0 to 10000\n";
    const std::vector<Case> cases = {
        {"--bogus", {"--bogus"}, {}, 25, 2, std::string("hx16: unknown option '--bogus'\n") + kUnknownTail},
        {"--verbose after /B",
         {"/B", "--verbose"},
         {},
         25,
         2,
         std::string("hx16: unknown option '--verbose'\n") + kUnknownTail},
        {"-v", {"-v"}, {}, 25, 2, std::string("hx16: unknown option '-v'\n") + kUnknownTail},
        {"--help=x", {"--help=x"}, {}, 25, 2, std::string("hx16: unknown option '--help=x'\n") + kUnknownTail},
        {"HX16_ESCDELAY=abc", {}, {{"HX16_ESCDELAY", "abc"}}, 25, 2, "hx16: HX16_ESCDELAY: abc" + escRange},
        {"HX16_ESCDELAY=-5", {}, {{"HX16_ESCDELAY", "-5"}}, 25, 2, "hx16: HX16_ESCDELAY: -5" + escRange},
        {"HX16_ESCDELAY=20000", {}, {{"HX16_ESCDELAY", "20000"}}, 25, 2, "hx16: HX16_ESCDELAY: 20000" + escRange},
        {"HX16_DIR missing",
         {},
         {{"HX16_DIR", missing}},
         25,
         2,
         "hx16: HX16_DIR: " + missing + ": No such file or directory\n"},
        {"HX16_DIR a file", {}, {{"HX16_DIR", file}}, 25, 2, "hx16: HX16_DIR: " + file + ": Not a directory\n"},
        {"HX16_PRINTER bad",
         {},
         {{"HX16_PRINTER", "lpt9"}},
         25,
         1,
         "hx16: Horologix ■ 16 cannot use HX16_PRINTER=lpt9 (it takes file:PATH, device:PATH or cups:QUEUE).\n"},
        {"HX16_STOPLINE missing device",
         {},
         {{"HX16_STOPLINE", "/dev/hx16-no-such-line"}},
         25,
         1,
         "hx16: HX16_STOPLINE: cannot use /dev/hx16-no-such-line as the stop line: No such file or directory\n"},
        {"TERM=dumb",
         {},
         {{"TERM", "dumb"}},
         25,
         1,
         "hx16: Horologix ■ 16 requires a terminal with cursor addressing (TERM=dumb has none).\n"},
        {"TERM unset",
         {},
         {{"TERM", std::nullopt}},
         25,
         1,
         "hx16: Horologix ■ 16 requires a terminal with cursor addressing (TERM is not set).\n"},
        {"terminal too small", {}, {}, 24, 1, "hx16: Horologix ■ 16 needs to be in 25 rows by 80 columns Mode.\n"},
        {"not a terminal", {}, {}, 0, 1, "hx16: Horologix ■ 16 requires a monitor.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::optional<std::string>>> environment{{"HX16_DIR", Data()}};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const Outcome outcome = RunProgram(c.arguments, environment, c.rows);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, "");  // not one byte on the screen or the output
        EXPECT_TRUE(fs::is_empty(dir_ / "data"));
    }
}

// Every word of the command line is read before anything happens: an
// unknown option, switch or word is refused whatever comes with it; the
// DOS switches are taken in either case and without blanks, and /? is the
// usage. Without a terminal, a command line that is accepted reaches the
// start-up checks, which refuse for want of a monitor.
TEST_F(CommandLineEndToEnd, EveryWordOfTheCommandLineIsKnownOrRefused) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // the start of standard output
        std::string err;  // standard error, exactly
    };
    const std::string monitor = "hx16: Horologix ■ 16 requires a monitor.\n";
    const auto refused = [](const std::string& what) { return "hx16: " + what + "\n" + kUnknownTail; };
    const std::string usage = "Usage: hx16 [/B] [/P]\n";
    const std::vector<Case> cases = {
        {{"--bogus", "--help"}, 2, "", refused("unknown option '--bogus'")},
        {{"--help", "--bogus"}, 2, "", refused("unknown option '--bogus'")},
        {{"--version", "-x"}, 2, "", refused("unknown option '-x'")},
        {{"--version", "extra"}, 2, "", refused("unexpected argument 'extra'")},
        {{"--help", "extra"}, 2, "", refused("unexpected argument 'extra'")},
        {{"extra"}, 2, "", refused("unexpected argument 'extra'")},
        {{"/B", "b"}, 2, "", refused("unexpected argument 'b'")},
        {{""}, 2, "", refused("unexpected argument ''")},
        {{"/Z"}, 2, "", refused("unknown switch '/Z'")},
        {{"/b/z"}, 2, "", refused("unknown switch '/b/z'")},
        {{"/bx"}, 2, "", refused("unknown switch '/bx'")},
        {{"/"}, 2, "", refused("unknown switch '/'")},
        {{"/?", "/Z"}, 2, "", refused("unknown switch '/Z'")},
        {{"--export", "HX16.LAP", "--bogus", "--help"}, 2, "", refused("unknown option '--bogus'")},
        {{"/?"}, 0, usage, ""},
        {{"/b/?"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--version", "--help"}, 0, usage, ""},
        {{"--version"}, 0, "hx16 ", ""},
        {{"/b/P"}, 1, "", monitor},
        {{"/B", "/p"}, 1, "", monitor},
        {{}, 1, "", monitor},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.arguments) name += "[" + a + "]";
        SCOPED_TRACE(name);
        const Outcome outcome = RunProgram(c.arguments, {{"HX16_DIR", Data()}});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out.substr(0, c.out.size()), c.out);
        if (c.out.empty()) {
            EXPECT_EQ(outcome.out, "");
        }
        EXPECT_TRUE(fs::is_empty(dir_ / "data"));
    }
}

TEST_F(CommandLineEndToEnd, AnUnwritableDataDirectoryIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write in any directory";
    fs::permissions(dir_ / "data", fs::perms::owner_read | fs::perms::owner_exec);
    // The directory is passed with a trailing slash, yet the message expected below names it
    // without one.
    const Outcome outcome = RunProgram({}, {{"HX16_DIR", Data() + "/"}}, 25);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "hx16: HX16_DIR: " + Data() + ": Permission denied\n");
    EXPECT_EQ(outcome.out, "");
}

// -h is --help; both list the exit codes on standard output, and say when
// HX16_DIR names a directory the program will refuse.
TEST_F(CommandLineEndToEnd, HelpListsTheExitCodesAndAnUnusableDataDirectory) {
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        // Runs with no terminal, which a normal start refuses with status 1, so help must be
        // answered before that check.
        const Outcome outcome = RunProgram({option}, {{"HX16_DIR", Data()}});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        // rfind from position 0 can match only at the start, so this asks that the output begin
        // with the usage line.
        EXPECT_EQ(outcome.out.rfind("Usage: hx16", 0), 0u) << outcome.out;
        for (const char* text : {"-h, --help", "Exit status:", "  1    it refused to start", "  2    a usage error"}) {
            EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
        }
        EXPECT_EQ(outcome.out.find("will not start"), std::string::npos);
    }
    const std::string missing = (dir_ / "missing").string();
    // An unusable directory does not make help fail: the status stays 0 and the reason goes to
    // standard output. The directory is shown with a slash added, the reason without.
    const Outcome outcome = RunProgram({"--help"}, {{"HX16_DIR", missing}});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("  " + missing + "/  (from HX16_DIR)\n  The program will not start with it: " + missing +
                               ": No such file or directory.\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
