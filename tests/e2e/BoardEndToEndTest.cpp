// The live board end to end: the real program on a pseudo-terminal, the
// real `hx16 --serve` beside it on the same data directory, and the page in
// headless Chromium (board_browser.py). At measured instants the page's
// figures are read and compared with the terminal's screen (a small
// terminal emulator over what the program wrote) and with the outside
// clock; a killed and continued run, the server gone and back, a hostile
// name, the phone's and the large screen's widths, and the server's
// refusals over a real socket. Where no browser can start it is skipped,
// and says why.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CaseNames.h"
#include "LoopbackSocket.h"
#include "e2e/ProgramOnPty.h"
#include "records/SplitRecord.h"
#include "timebase/CalibrationFile.h"

namespace {

namespace fs = std::filesystem;
using e2e::Binary;
using e2e::Clock;
using namespace std::chrono_literals;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- The terminal's screen, from what the program wrote ----

// The 25 x 80 cells after the bytes: cursor positioning, erasing the
// screen and UTF-8 text; every other sequence is passed over.
std::vector<std::u32string> ScreenOf(const std::string& out) {
    std::vector<std::u32string> screen(25, std::u32string(80, U' '));
    int row = 0, column = 0;
    for (size_t i = 0; i < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c == 0x1B && i + 1 < out.size()) {
            const char kind = out[i + 1];
            if (kind == '[') {
                size_t j = i + 2;
                while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
                       static_cast<unsigned char>(out[j]) <= 0x3F) {
                    ++j;
                }
                while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
                       static_cast<unsigned char>(out[j]) <= 0x2F) {
                    ++j;
                }
                if (j >= out.size()) break;
                const std::string params = out.substr(i + 2, j - i - 2);
                if (out[j] == 'H' && (params.empty() || params[0] != '?')) {
                    int r = 1, col = 1;
                    std::sscanf(params.c_str(), "%d;%d", &r, &col);
                    row = std::clamp(r - 1, 0, 24);
                    column = std::clamp(col - 1, 0, 79);
                } else if (out[j] == 'J' && params == "2") {
                    for (auto& line : screen) line.assign(80, U' ');
                }
                i = j + 1;
            } else if (kind == ']') {
                const size_t bell = out.find('\a', i), st = out.find("\x1b\\", i);
                const size_t end = std::min(bell == std::string::npos ? out.size() : bell + 1,
                                            st == std::string::npos ? out.size() : st + 2);
                i = end;
            } else if (kind == '(' || kind == ')') {
                i += 3;
            } else {
                i += 2;
            }
            continue;
        }
        if (c < 0x20) {
            if (c == '\r') column = 0;
            ++i;
            continue;
        }
        char32_t code = c;
        size_t length = 1;
        if (c >= 0xF0)
            code = c & 0x07, length = 4;
        else if (c >= 0xE0)
            code = c & 0x0F, length = 3;
        else if (c >= 0xC0)
            code = c & 0x1F, length = 2;
        for (size_t k = 1; k < length && i + k < out.size(); ++k) code = (code << 6) | (out[i + k] & 0x3F);
        i += length;
        screen[static_cast<size_t>(row)][static_cast<size_t>(column)] = code;
        if (column < 79) ++column;
    }
    return screen;
}

std::string Utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ScreenText(const std::vector<std::u32string>& screen) {
    std::string rows;
    for (const auto& row : screen) rows += Utf8(row) + "\n";
    return rows;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// The first timer's time row (work area row 7: the Up Timer's Elapsed Time,
// the Down Timer's Time Remaining) as the board writes it:
// "h:mm:ss.ffff", empty while the row is blank.
std::string TerminalFigure(const std::vector<std::u32string>& screen, bool low, int workRow = 7) {
    const std::u32string& row = screen[static_cast<size_t>(2 + workRow)];
    const auto cells = [&](size_t column, size_t count) { return Utf8(row.substr(22 + column, count)); };
    // The Game Timer's clock (row 16): "mm:ss.hh".
    if (workRow == 16) return cells(22, 2) + ":" + cells(29, 2) + cells(31, 3);
    // The Split Timer's Event No. 1 time (row 15).
    if (workRow == 15) {
        const std::string hours = Trimmed(cells(1, 6));
        return hours.empty() ? hours : hours + ":" + cells(12, 2) + ":" + cells(19, 2) + cells(21, 3);
    }
    const std::string hours = Trimmed(cells(30, 7)), minutes = cells(42, 2);
    const std::string seconds = cells(low ? 49 : 48, 2), fraction = cells(low ? 51 : 50, low ? 3 : 5);
    if (hours.empty()) return {};
    return hours + ":" + minutes + ":" + seconds + fraction;
}

// "h:mm:ss.ff" (or a game clock's "mm:ss.ff") in seconds; negative when it
// is not one.
double FigureSeconds(const std::string& figure) {
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    if (std::sscanf(figure.c_str(), "%u:%u:%lf", &hours, &minutes, &seconds) == 3) {
        return hours * 3600.0 + minutes * 60.0 + seconds;
    }
    if (std::sscanf(figure.c_str(), "%u:%lf", &minutes, &seconds) == 2 && figure.find(':') == 2) {
        return minutes * 60.0 + seconds;
    }
    return -1;
}

// ---- The processes ----

std::string CalibrationFile() { return e2e::CalibrationFileBytes(); }

// The program on a pseudo-terminal of its own, on dir.
class Program {
public:
    explicit Program(const fs::path& dir) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) std::abort();
        const std::string dataDir = dir.string() + "/";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
            ::close(master_);
            ::close(slave);
            e2e::ExecProgram(dataDir);
        }
        ::close(slave);
        terminal_.Start(master_, e2e::TerminalOutput::KittyAnswers::None);
    }
    ~Program() {
        Kill();
        terminal_.Stop();
        ::close(master_);
    }
    void Type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Typed between two readings of the outside clock.
    std::pair<Clock::time_point, Clock::time_point> TypeTimed(const std::string& bytes) {
        const Clock::time_point before = Clock::now();
        Type(bytes);
        return {before, Clock::now()};
    }
    // Until the screen shows text (the terminal's cells, not its bytes: a
    // run of blanks already on the screen is not written again).
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        for (;;) {
            for (const std::u32string& row : Screen()) {
                if (Utf8(row).find(text) != std::string::npos) return true;
            }
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(10ms);
        }
    }
    std::vector<std::u32string> Screen() { return ScreenOf(terminal_.Output()); }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    e2e::TerminalOutput terminal_;
};

using loopback::FreePort;

// `hx16 --serve` with no terminal, its standard error kept.
class Server {
public:
    Server(const fs::path& dir, const std::string& where) : log_(dir.string() + ".serve.log") {
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that dies takes its server with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int none = ::open("/dev/null", O_RDWR);
            const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(none, 0);
            ::dup2(none, 1);
            ::dup2(log, 2);
            ::setsid();
            ::setenv("HX16_DIR", (dir.string() + "/").c_str(), 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::unsetenv("LC_ALL");
            ::execl(Binary(), Binary(), "--serve", where.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Server() { Stop(); }
    // The exit status once it ended by itself (within limit), else nothing.
    std::optional<int> ExitWithin(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }
    int Stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

// The page as Chromium shows it, read through board_browser.py.
struct PageEvent {
    std::string id, label, state, figure, name;
};
struct Page {
    std::string link, none;
    std::vector<std::string> timings;  // "ID|KIND|NOTE|INFO"
    std::vector<PageEvent> events;
    std::vector<std::string> laps;  // "MARK|TEXT", newest first
    int scrollWidth = 0, viewportWidth = 0, images = -1, fontPx = 0;
    const PageEvent* Event(const std::string& label) const {
        for (const PageEvent& e : events) {
            if (e.label == label) return &e;
        }
        return nullptr;
    }
};

class Browser {
public:
    Browser() {
        // Beside this file (HX16_SOURCE_DIR names the sources where it was moved).
        const char* source = std::getenv("HX16_SOURCE_DIR");
        const fs::path script =
            (source != nullptr ? fs::path(source) / "tests" / "e2e" : fs::path(__FILE__).parent_path()) /
            "board_browser.py";
        // A browser that is gone answers nothing; it does not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
            ::execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = ::fdopen(fromChild[0], "r");
        const std::string first = Line();
        if (first != "ready") skip_ = first.empty() ? "board_browser.py did not start" : first;
    }
    ~Browser() {
        if (in_ >= 0) {
            if (skip_.empty()) Command("quit");
            ::close(in_);
        }
        if (out_ != nullptr) std::fclose(out_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    const std::string& SkipReason() const { return skip_; }
    std::vector<std::string> Command(const std::string& line) {
        const std::string sent = line + "\n";
        if (::write(in_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return {};
        std::vector<std::string> lines;
        for (std::string answer = Line(); answer != "end" && !answer.empty(); answer = Line()) lines.push_back(answer);
        return lines;
    }
    Page Read() {
        Page page;
        for (const std::string& line : Command("read")) {
            const size_t blank = line.find(' ');
            const std::string word = line.substr(0, blank),
                              rest = blank == std::string::npos ? "" : line.substr(blank + 1);
            if (word == "link") page.link = rest;
            if (word == "none") page.none = rest;
            if (word == "timing") page.timings.push_back(rest);
            if (word == "width") std::sscanf(rest.c_str(), "%d %d", &page.scrollWidth, &page.viewportWidth);
            if (word == "images") page.images = std::stoi(rest);
            if (word == "fontpx") page.fontPx = std::stoi(rest);
            if (word == "lap") page.laps.push_back(rest);
            if (word == "event") {
                std::vector<std::string> fields;
                std::stringstream split(rest);
                for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
                fields.resize(5);
                page.events.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
            }
        }
        return page;
    }
    // Reads until ready(page) holds, at most limit; the last page read.
    template <class Ready>
    Page ReadUntil(Ready ready, std::chrono::milliseconds limit, bool* held = nullptr) {
        const auto end = Clock::now() + limit;
        Page page = Read();
        while (!ready(page) && Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            page = Read();
        }
        if (held != nullptr) *held = ready(page);
        return page;
    }

private:
    std::string Line() {
        char buffer[8192];
        if (out_ == nullptr || std::fgets(buffer, sizeof buffer, out_) == nullptr) return {};
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    pid_t pid_ = -1;
    int in_ = -1;
    FILE* out_ = nullptr;
    std::string skip_;
};

// ---- The runs ----

// A timer the board is checked on: which one, its level, its first
// figure's label, and that figure's set time (a count-down's) or none.
enum class Timer : uint8_t { Up, Down, Lap, Game, Split };
struct TimerCase {
    const char* name;
    Timer timer;
    bool low;
    const char* label;        // the page's label of the first timer
    double setSeconds;        // 0: counts up
    int row = 7;              // the work area row of its time on the terminal
    const char* start = "1";  // the key that starts (and stops) it
};
void PrintTo(const TimerCase& c, std::ostream* out) { *out << c.name; }

// The timer at the level, the synchronization skipped, its name (the Up
// Timer's) or its times (the Down Timer's: 1:00 and 2:00) entered.
void OpenTheTimer(Program& program, const TimerCase& c, const std::string& name) {
    ASSERT_TRUE(program.WaitFor("Hours"));
    static constexpr int kDowns[] = {2, 3, 4, 5, 5};
    const int downs = kDowns[static_cast<int>(c.timer)];
    for (int i = 0; i < downs; ++i) {
        program.Type("\x1b[B");
        std::this_thread::sleep_for(100ms);
    }
    static constexpr const char* kTitles[] = {"UP TIMER", "DOWN TIMER", "LAP TIMER", "GAME TIMER", "SPLIT TIMER"};
    ASSERT_TRUE(program.WaitFor(kTitles[static_cast<int>(c.timer)], 5s));
    // Medium, or the Split Timer beside the Game Timer.
    if (!c.low || c.timer == Timer::Split) {
        program.Type("\x1b[C");
        std::this_thread::sleep_for(100ms);
    }
    program.Type("\r");
    ASSERT_TRUE(program.WaitFor("Synchronize Real Time Clock", 5s));
    program.Type("s");
    if (c.timer == Timer::Up) {
        if (!c.low) {
            ASSERT_TRUE(program.WaitFor("Use Race Timer?", 5s));
            program.Type("n");
        }
        ASSERT_TRUE(program.WaitFor("Elapsed", 5s));
        program.Type(name + "\r\x1b");
    } else if (c.timer == Timer::Lap) {
        ASSERT_TRUE(program.WaitFor("Elapsed", 5s));
        program.Type(name + "\r");
    } else if (c.timer == Timer::Split) {
        ASSERT_TRUE(program.WaitFor("Switches", 5s));
        program.Type(name + "\x1b");  // the Source
    } else if (c.timer == Timer::Game) {
        ASSERT_TRUE(program.WaitFor("Two Minute Warning", 5s));
        program.Type("n");
        std::this_thread::sleep_for(500ms);
        program.Type(name + "\r");  // the game text
        ASSERT_TRUE(program.WaitFor("Select Starting Quarter", 5s));
        program.Type("\r");  // the 1st quarter
    } else {
        if (c.low) {
            ASSERT_TRUE(program.WaitFor("as a Game Timer?", 5s));
            program.Type("n");
        }
        ASSERT_TRUE(program.WaitFor("Time Remaining:", 5s));
        std::this_thread::sleep_for(200ms);
        // The first text as it is (the name typed), then 1:00 and 2:00.
        program.Type(name + "\x1b");
        // The entry takes keys once it is up.
        ASSERT_TRUE(program.WaitFor("Enter Count Down Times", 5s));
        std::this_thread::sleep_for(200ms);
        for (const char* key : {"\x1b[C", "\x1b[A", "\x1b[C", "\x1b[C", "\x1b[C", "\x1b[A", "\x1b[A", "\r"}) {
            program.Type(key);
            std::this_thread::sleep_for(150ms);
        }
    }
    // The clock start comes at the next RTC second after the set-up.
    std::this_thread::sleep_for(1500ms);
}

// Until Event Timer 1's stop date is on the terminal (work area row 5).
bool WaitForStopStamp(Program& program) {
    const auto end = Clock::now() + 1s;
    while (Clock::now() < end) {
        if (Trimmed(Utf8(program.Screen()[7].substr(22 + 16, 11))).size() == 11) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

constexpr double kFrame = 0.050;  // one display frame, by the outside clock

class BoardEndToEnd : public testing::TestWithParam<TimerCase> {
protected:
    void SetUp() override {
        if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
        dir_ = fs::temp_directory_path() / ("hx16-board-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "HX16.CAL", std::ios::binary) << CalibrationFile();
        port_ = FreePort();
        where_ = "127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        fs::remove(dir_.string() + ".serve.log");
    }
    // The first timer read on the page, then the terminal: each within its
    // bounds of the outside clock since the start key, and the two within a
    // frame (and the reading's own time) of each other.
    void ExpectFiguresFollow(Browser& browser, Program& program, std::pair<Clock::time_point, Clock::time_point> start,
                             const char* when) {
        const TimerCase& c = GetParam();
        const bool low = c.low;
        const double tick = low ? 1.0 / 128 : 1.0 / 4096;
        // A count-down's row is rounded to its last digit (up, or down on
        // the game clock).
        const double rounding = c.setSeconds > 0 ? (low ? 0.01 : 0.0001) : 0;
        const Clock::time_point before = Clock::now();
        const Page page = browser.Read();
        const Clock::time_point after = Clock::now();
        const std::vector<std::u32string> screen = program.Screen();
        const std::string terminal = TerminalFigure(screen, low, c.row);
        const Clock::time_point shown = Clock::now();
        const PageEvent* event = page.Event(c.label);
        ASSERT_NE(event, nullptr) << when;
        const double shownPage = FigureSeconds(event->figure), shownTerminal = FigureSeconds(terminal);
        // As time elapsed since the start key.
        const auto elapsed = [&](double shown) { return c.setSeconds > 0 ? c.setSeconds - shown : shown; };
        const double onPage = elapsed(shownPage), onTerminal = elapsed(shownTerminal);
        ASSERT_GE(shownPage, 0) << when << ": " << event->figure;
        ASSERT_GE(shownTerminal, 0) << when << ": " << terminal << "\n" << ScreenText(screen);
        EXPECT_GE(onPage, Seconds(before - start.second) - tick - kFrame - rounding) << when;
        EXPECT_LE(onPage, Seconds(after - start.first) + tick + kFrame + rounding) << when;
        EXPECT_NEAR(onPage, onTerminal, kFrame + tick + rounding + Seconds(shown - before))
            << when << ": page " << event->figure << ", terminal " << terminal;
    }

    fs::path dir_;
    uint16_t port_ = 0;
    std::string where_;
};

// A run from its start to its Escape, with a name that is markup; the
// page at a phone's width, at 1920 x 1080 and as the scoreboard. The Up
// Timer's run also stops, and the page then has the terminal's figure.
TEST_P(BoardEndToEnd, TheFiguresAreTheTerminalsAndTheClocks) {
    const TimerCase& c = GetParam();
    const std::string label = c.label;
    Server server(dir_, where_);
    Browser browser;
    if (!browser.SkipReason().empty()) GTEST_SKIP() << browser.SkipReason();
    Program program(dir_);
    browser.Command("open http://" + where_ + "/ 1280 900");
    bool held = false;
    Page page = browser.ReadUntil([](const Page& p) { return p.link == "Live"; }, 5s, &held);
    ASSERT_TRUE(held) << server.Log();
    EXPECT_EQ(page.none, "No timing is running");

    const std::string name = "<img src=x onerror=alert(1)>\"&'";
    ASSERT_NO_FATAL_FAILURE(OpenTheTimer(program, c, name));
    const auto start = program.TypeTimed(c.start);
    // Followed within a second.
    page = browser.ReadUntil(
        [&](const Page& p) {
            const PageEvent* e = p.Event(label);
            return e != nullptr && e->state == "running";
        },
        1s, &held);
    ASSERT_TRUE(held) << ScreenText(program.Screen()) << (page.timings.empty() ? "no timing" : page.timings[0]);
    EXPECT_LE(Seconds(Clock::now() - start.second), 1.0);
    // The Split Timer's name is its record's Source, as much as its field holds.
    if (c.timer == Timer::Split) {
        ASSERT_EQ(page.timings.size(), 1u);
        EXPECT_EQ(page.timings[0].substr(page.timings[0].rfind('|') + 1),
                  Trimmed(name.substr(0, records::kSplitInfoWidth)));
    } else {
        EXPECT_EQ(page.Event(label)->name, name);
    }
    EXPECT_EQ(page.images, 0);
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(330ms);
        ExpectFiguresFollow(browser, program, start, ("read " + std::to_string(i)).c_str());
        // Three laps, the second the shortest and the third the longest.
        if (c.timer == Timer::Lap && i < 3) {
            // Laps of about 0.55, 0.35 and 0.75 s.
            constexpr std::chrono::milliseconds kMore[3] = {200ms, 0ms, 400ms};
            std::this_thread::sleep_for(kMore[i]);
            program.Type("l");
        }
    }

    std::string final;
    if (c.timer == Timer::Up) {
        EXPECT_EQ(page.Event("Event Timer 2")->state, "waiting");
        EXPECT_EQ(page.Event("Event Timer 2")->figure, "");
        // The stop: within a second the page has the terminal's figure.
        const auto stop = program.TypeTimed("1");
        page = browser.ReadUntil(
            [](const Page& p) {
                const PageEvent* e = p.Event("Event Timer 1");
                return e != nullptr && e->state == "stopped";
            },
            1s, &held);
        ASSERT_TRUE(held);
        ASSERT_TRUE(WaitForStopStamp(program));
        final = TerminalFigure(program.Screen(), c.low);
        EXPECT_EQ(page.Event("Event Timer 1")->figure, final);
        EXPECT_LE(FigureSeconds(final), Seconds(stop.second - start.first) + 0.02);
        EXPECT_GE(FigureSeconds(final), Seconds(stop.first - start.second) - 0.02);
    } else if (c.timer == Timer::Lap) {
        page = browser.Read();
        ASSERT_EQ(page.laps.size(), 3u);
        EXPECT_EQ(page.laps[0].rfind("worst|", 0), 0u) << page.laps[0];  // the newest first
        EXPECT_EQ(page.laps[1].rfind("best|", 0), 0u) << page.laps[1];
        const auto stop = program.TypeTimed("s");
        page = browser.ReadUntil(
            [](const Page& p) {
                const PageEvent* e = p.Event("Elapsed Time");
                return e != nullptr && e->state == "stopped";
            },
            1s, &held);
        ASSERT_TRUE(held);
        std::this_thread::sleep_for(300ms);
        final = TerminalFigure(program.Screen(), c.low, c.row);
        EXPECT_EQ(page.Event("Elapsed Time")->figure, final);
        (void)stop;
    } else if (c.timer == Timer::Split) {
        // To Event No. 2, a count, the halt: within a second the page has
        // the terminal's Event No. 1 time and the count.
        program.Type("s");
        page = browser.ReadUntil(
            [](const Page& p) {
                const PageEvent* e = p.Event("Event No. 2");
                return e != nullptr && e->state == "running";
            },
            1s, &held);
        ASSERT_TRUE(held);
        std::this_thread::sleep_for(200ms);
        program.Type("h");
        page = browser.ReadUntil(
            [](const Page& p) {
                const PageEvent* e = p.Event("Event No. 1");
                return e != nullptr && e->state == "stopped";
            },
            1s, &held);
        ASSERT_TRUE(held);
        std::this_thread::sleep_for(300ms);
        final = TerminalFigure(program.Screen(), c.low, c.row);
        EXPECT_EQ(browser.Read().Event("Event No. 1")->figure, final);
    } else if (c.timer == Timer::Game) {
        // A timeout: within a second the page's clock stands at the terminal's.
        program.Type("t");
        page = browser.ReadUntil(
            [](const Page& p) {
                const PageEvent* e = p.Event("1st Quarter");
                return e != nullptr && e->state == "timeout";
            },
            1s, &held);
        ASSERT_TRUE(held);
        std::this_thread::sleep_for(300ms);
        final = TerminalFigure(program.Screen(), c.low, c.row);
        EXPECT_EQ(browser.Read().Event("1st Quarter")->figure, final);
    } else {
        // Down Timer 2 waits with its time set.
        EXPECT_EQ(page.Event("Down Timer 2")->state, "waiting");
    }

    // A phone, then a large screen and its scoreboard: nothing wider than the viewport.
    for (const char* viewport : {"390 844", "1920 1080"}) {
        browser.Command("open http://" + where_ + "/ " + viewport);
        page = browser.ReadUntil([&](const Page& p) { return p.Event(label) != nullptr; }, 3s, &held);
        ASSERT_TRUE(held) << viewport;
        EXPECT_LE(page.scrollWidth, page.viewportWidth) << viewport;
        if (!final.empty()) {
            EXPECT_EQ(page.Event(label)->figure, final) << viewport;
        }
    }
    browser.Command("hash scoreboard=HX16.R01");
    page = browser.ReadUntil([](const Page& p) { return p.fontPx > 150; }, 2s, &held);
    EXPECT_TRUE(held) << page.fontPx;
    EXPECT_EQ(page.timings.size(), 1u);
    EXPECT_LE(page.scrollWidth, page.viewportWidth);

    // Escape drops the run: within a second no timing is running.
    program.Type("\x1b");
    page = browser.ReadUntil([](const Page& p) { return !p.none.empty(); }, 1500ms, &held);
    EXPECT_TRUE(held);
    EXPECT_TRUE(browser.Command("problems").empty());
    EXPECT_EQ(server.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Timers, BoardEndToEnd,
                         testing::Values(TimerCase{"UpLow", Timer::Up, true, "Event Timer 1", 0},
                                         TimerCase{"UpMedium", Timer::Up, false, "Event Timer 1", 0},
                                         TimerCase{"DownLow", Timer::Down, true, "Down Timer 1", 60},
                                         TimerCase{"DownMedium", Timer::Down, false, "Down Timer 1", 60},
                                         TimerCase{"LapLow", Timer::Lap, true, "Elapsed Time", 0, 5, "s"},
                                         TimerCase{"LapMedium", Timer::Lap, false, "Elapsed Time", 0, 5, "s"},
                                         TimerCase{"Game", Timer::Game, true, "1st Quarter", 900, 16, "s"},
                                         TimerCase{"Split", Timer::Split, true, "Event No. 1", 0, 15, "s"}),
                         test_names::ByName{});

class BoardContinuedEndToEnd : public BoardEndToEnd {};

// Killed, the run goes on the board; continued, the board follows it; the
// server gone and back, the page reconnects by itself and shows the stop
// that came meanwhile.
TEST_P(BoardContinuedEndToEnd, AKilledAndContinuedRunAndTheServersReturnAreFollowed) {
    const TimerCase& c = GetParam();
    auto server = std::make_unique<Server>(dir_, where_);
    Browser browser;
    if (!browser.SkipReason().empty()) GTEST_SKIP() << browser.SkipReason();
    auto program = std::make_unique<Program>(dir_);
    browser.Command("open http://" + where_ + "/ 1280 900");
    bool held = false;
    ASSERT_NO_FATAL_FAILURE(OpenTheTimer(*program, c, "Trial"));
    const auto start = program->TypeTimed("1");
    browser.ReadUntil([](const Page& p) { return p.Event("Event Timer 1") != nullptr; }, 2s, &held);
    ASSERT_TRUE(held);

    program->Kill();
    Page page = browser.ReadUntil(
        [](const Page& p) { return !p.timings.empty() && p.timings[0].find("has ended") != std::string::npos; }, 1500ms,
        &held);
    EXPECT_TRUE(held) << (page.timings.empty() ? "" : page.timings[0]);
    // It still counts from its start key, by the outside clock.
    const Clock::time_point before = Clock::now();
    page = browser.Read();
    const double tick = c.low ? 1.0 / 128 : 1.0 / 4096;
    ASSERT_NE(page.Event("Event Timer 1"), nullptr);
    EXPECT_GE(FigureSeconds(page.Event("Event Timer 1")->figure), Seconds(before - start.second) - tick - kFrame);

    program = std::make_unique<Program>(dir_);
    ASSERT_TRUE(program->WaitFor("is still counting.", 10s));
    program->Type("c");
    page = browser.ReadUntil(
        [](const Page& p) { return !p.timings.empty() && p.timings[0].find("has ended") == std::string::npos; }, 1500ms,
        &held);
    EXPECT_TRUE(held);
    std::this_thread::sleep_for(500ms);
    ExpectFiguresFollow(browser, *program, start, "continued");

    // The server goes; the page says so and keeps trying.
    EXPECT_EQ(server->Stop(), 0);
    page = browser.ReadUntil([](const Page& p) { return p.link != "Live"; }, 3s, &held);
    EXPECT_TRUE(held) << page.link;
    program->Type("1");
    ASSERT_TRUE(WaitForStopStamp(*program));
    const std::string final = TerminalFigure(program->Screen(), c.low);
    server = std::make_unique<Server>(dir_, where_);
    page = browser.ReadUntil(
        [](const Page& p) {
            const PageEvent* e = p.Event("Event Timer 1");
            return p.link == "Live" && e != nullptr && e->state == "stopped";
        },
        5s, &held);
    EXPECT_TRUE(held) << page.link;
    ASSERT_NE(page.Event("Event Timer 1"), nullptr);
    EXPECT_EQ(page.Event("Event Timer 1")->figure, final);
    program->Type("\x1b");
}

INSTANTIATE_TEST_SUITE_P(Timers, BoardContinuedEndToEnd,
                         testing::Values(TimerCase{"UpLow", Timer::Up, true, "Event Timer 1", 0},
                                         TimerCase{"UpMedium", Timer::Up, false, "Event Timer 1", 0}),
                         test_names::ByName{});

// ---- Over a real socket ----

// The status line of the answer to raw request bytes.
std::string StatusLine(uint16_t port, const std::string& request) {
    const int s = loopback::Connect(port);
    if (s < 0) return "no connection";
    [[maybe_unused]] const ssize_t sent = ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    const timeval wait{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (ssize_t n; answer.find("\r\n") == std::string::npos && (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(s);
    return answer.substr(0, answer.find("\r\n"));
}

TEST(BoardServer, RefusesWhatItDoesNotServeAndSaysWhyItCannotStart) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const fs::path dir = fs::temp_directory_path() / ("hx16-board-refusals-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "HX16.CAL", std::ios::binary) << "calibration";
    const uint16_t port = FreePort();
    const std::string where = "127.0.0.1:" + std::to_string(port);
    Server server(dir, where);
    for (int i = 0; i < 100 && StatusLine(port, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n") == "no connection"; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    struct Case {
        const char* request;
        const char* status;
    };
    const std::string longHeader =
        "GET / HTTP/1.1\r\nHost: localhost\r\nX-Long: " + std::string(64 * 1024, 'a') + "\r\n\r\n";
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 200 OK"},
        {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE /laps HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET /../HX16.CAL HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /HX16.CAL HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {longHeader.c_str(), "HTTP/1.1 431 Request Header Fields Too Large"},
        // A name that is not this computer's, as a rebound one would be.
        {"GET /board.json HTTP/1.1\r\nHost: board.example:8080\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLine(port, c.request), c.status) << std::string(c.request).substr(0, 40);

    // A second server on the same port, and one on a directory that is not
    // there: one line each on standard error, exit status 2.
    Server second(dir, where);
    EXPECT_EQ(second.ExitWithin(5s), 2);
    const fs::path missing = dir.string() + "-missing";
    Server none(missing, "127.0.0.1:" + std::to_string(FreePort()));
    EXPECT_EQ(none.ExitWithin(5s), 2);
    const std::string refused = none.Log();
    EXPECT_NE(refused.find("hx16: --serve: the data directory"), std::string::npos) << refused;
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1);
    EXPECT_EQ(server.Stop(), 0);
    // The data directory is as it was: the board wrote nothing.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"HX16.CAL"});
    const std::string log = second.Log();
    fs::remove_all(dir);
    fs::remove(dir.string() + ".serve.log");
    fs::remove(missing.string() + ".serve.log");
    EXPECT_NE(log.find("Address already in use"), std::string::npos) << log;
}

}  // namespace
