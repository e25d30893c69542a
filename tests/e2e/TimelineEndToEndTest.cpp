// What a user sees and hears, with its moments, from the real program on a
// pseudo-terminal: the terminal's side keeps a model of the screen and the
// moment each row changed, the program's tone log (HX16_TONES) the moment and
// length of each tone, all on the raw monotonic clock the program counts
// on. Each session is compared with the moments the tick model gives (the
// simulated machine's): a tone of one tick lasts one tick, the tones of a
// beep follow each other a tick apart, every clock second is shown at its
// boundary, and a screen that a zero or a key changes changes at once, not
// at a later second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TerminalScreen.h"
#include "e2e/ProgramOnPty.h"
#include "pc/sim/SimMachine.h"
#include "shell/App.h"
#include "timebase/CalibrationFile.h"
#include "timers/GameTimer.h"
#include "timers/RunJournal.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Binary;

using Nanos = int64_t;
constexpr Nanos kMs = 1'000'000;
constexpr Nanos kSecond = 1'000'000'000;
// The system timer's tick: 65,536 / 1,193,182 s.
constexpr Nanos kTick = 65'536LL * 1'000'000'000 / 1'193'182;
// How far a moment on Linux may lie from the tick model's: the wake-up and
// the terminal's delivery (measured: under 2 ms on an idle machine, under 8
// with the rest of the suite running, up to 16 with every core busy at the
// same priority). The faults this catches are a frame (48 ms) or a second
// late. A run adds what its wake-up probe found the machine late by (see
// TimedRun::Stall).
constexpr Nanos kSlack = 20 * kMs;
// The Low level's tick: what a start served by the RTC's next tick waits.
constexpr Nanos kLowTick = kSecond / 128;

Nanos ClockNanos(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<Nanos>(t.tv_sec) * kSecond + t.tv_nsec;
}
Nanos RawNow() { return ClockNanos(CLOCK_MONOTONIC_RAW); }

// What flushing a small write takes on this directory's disk, at its
// slowest in a few tries, twice over: a change that a run writes to its
// journal reaches the screen only once the journal is on the disk.
Nanos FlushAllowance(const std::filesystem::path& dir) {
    const std::string path = (dir / "flush-probe").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 50 * kMs;
    const std::string block(4096, 'x');
    Nanos slowest = 0;
    for (int i = 0; i < 8; ++i) {
        const Nanos before = RawNow();
        if (::pwrite(fd, block.data(), block.size(), 0) != static_cast<ssize_t>(block.size())) break;
        ::fdatasync(fd);
        slowest = std::max(slowest, RawNow() - before);
    }
    ::close(fd);
    ::unlink(path.c_str());
    return 2 * slowest;
}

struct Tone {
    uint32_t frequency = 0;
    Nanos start = 0, length = 0;
};

// The real program on a pseudo-terminal of 80 x 25, its output read as it
// comes and kept as a model of the screen, with the moment of each change.
class TimedRun {
public:
    // prefix: words before the program, as for a shell that passes it a switch.
    // keep: the data directory is the test's, left as the program leaves it
    // (for a next start); else one of the run's own.
    TimedRun(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
             e2e::Environment environment = {}, const std::vector<std::string>& prefix = {}, bool keep = false)
        : dir_(fs::temp_directory_path() / ("hx16-timeline-" + std::to_string(::getpid()) + "-" + name)), keep_(keep) {
        if (!keep_) fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const auto& [file, bytes] : files) std::ofstream(dir_ / file, std::ios::binary) << bytes;
        environment.emplace_back("HX16_TONES", (dir_ / "tones.log").string());
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) e2e::ExecProgramOnTerminal(master_, slave_, dir_.string() + "/", environment, prefix);
        ::close(slave_);
        reader_ = std::thread([this] { Read(); });
        probe_ = std::thread([this] { Probe(); });
    }
    ~TimedRun() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        stop_.store(true);
        reader_.join();
        probe_.join();
        ::close(master_);
        if (!keep_) fs::remove_all(dir_);
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // The raw clock just before the bytes were written.
    Nanos Type(const std::string& bytes) {
        const Nanos at = RawNow();
        EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        return at;
    }
    void TypeSlowly(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            std::this_thread::sleep_for(150ms);
            Type(key);
        }
        std::this_thread::sleep_for(150ms);
    }
    // Until a row holds text, at most limit: the moment it first did.
    std::optional<Nanos> WaitForRowText(int row, const std::string& text, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const std::optional<Nanos> at = FirstWith(row, text, 0)) return at;
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }
    bool WaitForText(const std::string& text, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                for (int r = 0; r < TerminalScreen::kRows; ++r) {
                    if (screen_.Row(r).find(text) != std::string::npos) return true;
                }
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
    }
    // The first moment at or after `from` at which the row held text.
    std::optional<Nanos> FirstWith(int row, const std::string& text, Nanos from) {
        std::lock_guard lock(mutex_);
        for (const Change& c : changes_) {
            if (c.row == row && c.at >= from && c.text.find(text) != std::string::npos) return c.at;
        }
        return std::nullopt;
    }
    // The first moment at or after `from` at which the colours of a row's
    // cells differed from what they were at `from` (a bar made active or
    // inactive).
    std::optional<Nanos> ColoursChanged(int row, Nanos from) {
        std::lock_guard lock(mutex_);
        std::optional<std::string> before;
        for (const Change& c : changes_) {
            if (c.row != row) continue;
            if (c.at < from || !before) {
                before = c.colours;
                continue;
            }
            if (c.colours != *before) return c.at;
        }
        return std::nullopt;
    }
    // Every text the row held, with its moment.
    std::vector<std::pair<Nanos, std::string>> RowHistory(int row) {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<Nanos, std::string>> history;
        for (const Change& c : changes_) {
            if (c.row == row) history.emplace_back(c.at, c.text);
        }
        return history;
    }
    std::vector<Tone> Tones() const {
        std::vector<Tone> tones;
        std::ifstream log(dir_ / "tones.log");
        Tone t;
        long long start = 0, length = 0;
        while (log >> t.frequency >> start >> length) {
            t.start = start;
            t.length = length;
            tones.push_back(t);
        }
        return tones;
    }
    std::string Screen() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (int r = 0; r < TerminalScreen::kRows; ++r) all += screen_.Row(r) + "\n";
        return all;
    }
    const fs::path& Dir() const { return dir_; }
    // How late the test's own wake-ups came at worst while [from, to] went
    // by: a machine that kept this process from running kept the program
    // waiting too, and a moment shown then is late by as much.
    Nanos Stall(Nanos from, Nanos to) {
        std::lock_guard lock(mutex_);
        Nanos worst = 0;
        for (const auto& [at, late] : wakeups_) {
            if (at >= from && at - late <= to) worst = std::max(worst, late);
        }
        return worst;
    }
    // kSlack and the machine's stall over [from, to].
    Nanos Slack(Nanos from, Nanos to) { return kSlack + Stall(from, to); }

private:
    struct Change {
        Nanos at;
        int row;
        std::string text;
        std::string colours;  // every cell's, '|' after each
    };
    // A wake-up every 2 ms on the monotonic clock, each one's lateness kept
    // with its moment (a late one resets the pace rather than catching up).
    void Probe() {
        constexpr Nanos kPeriod = 2 * kMs;
        Nanos due = ClockNanos(CLOCK_MONOTONIC) + kPeriod;
        while (!stop_.load()) {
            const timespec at{static_cast<time_t>(due / kSecond), static_cast<long>(due % kSecond)};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const Nanos now = ClockNanos(CLOCK_MONOTONIC), late = now - due;
            if (late > kMs) {
                std::lock_guard lock(mutex_);
                wakeups_.emplace_back(RawNow(), late);
            }
            due = std::max(due + kPeriod, now + kPeriod / 2);
        }
    }
    void Read() {
        char buffer[8192];
        std::array<std::string, TerminalScreen::kRows> lastText, lastColours;
        while (!stop_.load()) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            const Nanos at = RawNow();
            if (n <= 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            std::lock_guard lock(mutex_);
            screen_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
            for (int r = 0; r < TerminalScreen::kRows; ++r) {
                std::string text = screen_.Row(r), colours = screen_.Colours(r, 0, TerminalScreen::kColumns);
                if (text == lastText[static_cast<size_t>(r)] && colours == lastColours[static_cast<size_t>(r)])
                    continue;
                lastText[static_cast<size_t>(r)] = text;
                lastColours[static_cast<size_t>(r)] = colours;
                changes_.push_back(Change{at, r, std::move(text), std::move(colours)});
            }
        }
    }

    fs::path dir_;
    bool keep_ = false;
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    std::thread reader_, probe_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    TerminalScreen screen_;
    std::vector<Change> changes_;
    std::vector<std::pair<Nanos, Nanos>> wakeups_;  // raw moment, lateness
};

std::string Calibration() { return e2e::CalibrationFileBytes(); }

double Ms(Nanos n) { return static_cast<double>(n) / 1e6; }

// The beep as the tick model plays it: three tones of one tick, 1,175,
// 1,397 and 1,175 Hz, each starting two ticks after the one before (a tick
// on, a tick off), the first at the first tick after `from`.
// wait: what the cause may wait by design before the beep starts (a stop
// the RTC's next tick serves); slack: the run's (TimedRun::Slack).
void ExpectTheBeep(const std::vector<Tone>& tones, Nanos from, const std::string& what, Nanos wait = 0,
                   Nanos slack = kSlack) {
    ASSERT_EQ(tones.size(), 3u) << what;
    const uint32_t frequencies[3] = {1'175, 1'397, 1'175};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tones[i].frequency, frequencies[i]) << what << " tone " << i;
        EXPECT_NEAR(Ms(tones[i].length), Ms(kTick), Ms(slack)) << what << " tone " << i;
        if (i > 0) {
            EXPECT_NEAR(Ms(tones[i].start - tones[i - 1].start), Ms(2 * kTick), Ms(slack)) << what << " tone " << i;
        }
    }
    EXPECT_GE(tones[0].start, from) << what;
    EXPECT_LE(tones[0].start - from, kTick + wait + slack)
        << what << ": the first tone " << Ms(tones[0].start - from) << " ms after its cause";
}

// ---- The hourly chime ----

// The zone that puts the local clock `lead` seconds before an hour's end
// now: a POSIX TZ whose offset has seconds.
std::string ZoneBeforeTheHour(int lead, Nanos& hourAtRaw) {
    const Nanos real = ClockNanos(CLOCK_REALTIME), raw = RawNow();
    const int64_t utcSecond = real / kSecond;
    const int64_t shift = ((3600 - lead) - utcSecond % 3600 + 7200) % 3600;  // local = UTC + shift
    // The local hour ends where UTC's second utcSecond + lead ends.
    hourAtRaw = raw + ((utcSecond + lead) * kSecond - real);
    char zone[32];
    std::snprintf(zone, sizeof zone, "HXT-%02lld:%02lld:%02lld", static_cast<long long>(shift / 3600),
                  static_cast<long long>(shift / 60 % 60), static_cast<long long>(shift % 60));
    return zone;
}


// The clock line's hh:mm:ss, or empty.
std::string ClockIn(const std::string& row) {
    static const std::regex clock("([0-9]{2}:[0-9]{2}:[0-9]{2})");
    std::smatch m;
    return std::regex_search(row, m, clock) ? m[1].str() : std::string();
}

// The same session on the simulated machine: the program started 5 s
// before an hour on the Time screen; each clock second's first moment on
// the clock line and each tone, relative to the hour.
struct HourTimeline {
    std::vector<Nanos> seconds;  // of :59:59, :00:00 .. :00:03
    std::vector<Tone> tones;
};
HourTimeline SimulatedHour() {
    pc::sim::SimMachine m;
    m.FileSystem().PutFile("C:\\HX16\\hx16", "program");
    m.SetRtc(2027, 1, 4, 22, 59, 55);
    const Nanos hourAt = 5 * kSecond;
    HourTimeline timeline;
    const char* seconds[] = {"22:59:59", "23:00:00", "23:00:01", "23:00:02", "23:00:03"};
    timeline.seconds.assign(5, -1);
    // A look at the clock line every millisecond around each boundary.
    m.Wait(hourAt - kSecond - 5 * kMs);
    for (Nanos t = hourAt - kSecond - 5 * kMs; t < hourAt + 3 * kSecond + 50 * kMs; t += kMs) {
        m.Wait(kMs).Call([&m, &timeline, &seconds, hourAt] {
            const std::string clock = ClockIn(m.RowUtf8(1));
            for (int i = 0; i < 5; ++i) {
                if (timeline.seconds[static_cast<size_t>(i)] < 0 && clock == seconds[i]) {
                    timeline.seconds[static_cast<size_t>(i)] = m.Now() - hourAt - (i - 1) * kSecond;
                }
            }
        });
    }
    shell::App program(m);
    m.RunUntilScriptEnd([&] { program.Run(std::vector<std::string>{}); });
    for (const pc::sim::ToneRecord& tone : m.Tones()) {
        timeline.tones.push_back(Tone{tone.frequencyHz, tone.start - hourAt, tone.length});
    }
    return timeline;
}

// Each second around the hour is shown at its boundary, and the chime
// plays its three tones one after another right after the hour: on the Time
// screen (where the program starts), whose seconds gauge follows the clock
// too, on the About screen, and on Life, whose Current Time and lived
// seconds follow the same clock.
TEST(Timeline, TheHourlyChimeTakesItsTicksAndNoSecondIsSkipped) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    enum class Where { Time, About, Life };
    for (const Where where : {Where::Time, Where::About, Where::Life}) {
        const std::string what = where == Where::Time ? "Time screen" : where == Where::About ? "About screen" : "Life";
        const bool timeScreen = where == Where::Time;
        // Life's clock: its Current Time row.
        const int clockRow = where == Where::Life ? 11 : 1;
        Nanos hourAt = 0;
        const std::string zone = ZoneBeforeTheHour(where == Where::Life ? 8 : 5, hourAt);
        TimedRun run("chime-" + what.substr(0, 4), {{"HX16.CAL", Calibration()}}, {{"TZ", zone}});
        ASSERT_TRUE(run.WaitForText("Hours")) << run.Screen();
        if (where == Where::About) {
            // Down the menu to About, past the screens that open on the way.
            run.TypeSlowly(std::vector<std::string>(7, "\x1b[B"));
            ASSERT_TRUE(run.WaitForText("A Computer Chronograph", 2s)) << run.Screen();
        } else if (where == Where::Life) {
            // Dates, Life, a name and today's midnight as the birth.
            run.TypeSlowly(std::vector<std::string>(6, "\x1b[B"));
            ASSERT_TRUE(run.WaitForText("Julian Period", 2s)) << run.Screen();
            run.TypeSlowly({"l", "Bob\r", "\r"});
            ASSERT_TRUE(run.WaitForText("You have lived for", 2s)) << run.Screen();
        }
        ASSERT_LT(RawNow(), hourAt - kSecond) << "the start took too long to see the hour's last second";
        while (RawNow() < hourAt + 3 * kSecond + 300 * kMs) std::this_thread::sleep_for(50ms);

        // Every second from the last of the hour to the third of the next.
        const char* seconds[] = {":59:59", ":00:00", ":00:01", ":00:02", ":00:03"};
        const std::vector<Tone> chime = run.Tones();
        ASSERT_EQ(chime.size(), 3u) << what;
        const Nanos slack = run.Slack(hourAt - 2 * kSecond, RawNow());
        for (int i = 0; i < 5; ++i) {
            Nanos boundary = hourAt + (i - 1) * kSecond;
            // Life redraws its figures when the clock update that played
            // the chime returns, so its first second of the hour comes when
            // the chime has ended, as on the simulated machine.
            if (where == Where::Life && i == 1) boundary = chime.back().start + chime.back().length;
            std::optional<Nanos> shown;
            for (const auto& [at, text] : run.RowHistory(clockRow)) {
                if (at >= boundary - kSecond / 2 && ClockIn(text).find(seconds[i]) != std::string::npos) {
                    shown = at;
                    break;
                }
            }
            ASSERT_TRUE(shown.has_value()) << what << ": " << seconds[i] << " never shown\n" << run.Screen();
            EXPECT_GE(*shown, boundary - 2 * kMs) << what << " " << seconds[i];
            EXPECT_LE(*shown - boundary, slack)
                << what << " " << seconds[i] << ": " << Ms(*shown - boundary) << " ms late";
            if (where == Where::About) continue;
            // The seconds gauge (rows 18 to 22), or Life's lived seconds
            // (row 18), moves at the same boundary.
            std::optional<Nanos> moved;
            for (int row = 18; row <= (timeScreen ? 22 : 18) && !moved; ++row) {
                for (const auto& [at, text] : run.RowHistory(row)) {
                    if (at >= boundary - 2 * kMs && at <= boundary + slack) {
                        moved = at;
                        break;
                    }
                }
            }
            EXPECT_TRUE(moved.has_value()) << what << ": its seconds did not move at " << seconds[i];
        }
        ExpectTheBeep(run.Tones(), hourAt, what, 0, slack);

        // Beside the simulated machine's session: the same seconds at the
        // same offsets, the same tones, each as long and as far apart; the
        // system timer's phase may put the first a tick apart.
        const HourTimeline simulated = SimulatedHour();
        const std::vector<Tone> tones = run.Tones();
        ASSERT_EQ(simulated.tones.size(), tones.size()) << what;
        for (size_t i = 0; i < tones.size(); ++i) {
            EXPECT_EQ(tones[i].frequency, simulated.tones[i].frequency) << what << " tone " << i;
            EXPECT_NEAR(Ms(tones[i].length), Ms(simulated.tones[i].length), Ms(slack)) << what << " tone " << i;
            EXPECT_NEAR(Ms(tones[i].start - hourAt), Ms(simulated.tones[i].start), Ms(kTick + slack))
                << what << " tone " << i;
            if (i == 0) continue;
            EXPECT_NEAR(Ms(tones[i].start - tones[i - 1].start),
                        Ms(simulated.tones[i].start - simulated.tones[i - 1].start), Ms(slack))
                << what << " tone " << i;
        }
        for (size_t i = 0; i < simulated.seconds.size(); ++i) {
            ASSERT_GE(simulated.seconds[i], 0) << "the simulated clock line never showed second " << i;
            EXPECT_LE(simulated.seconds[i], 2 * kMs) << "the simulated second " << i;
        }
    }
}

// ---- The Down Timer's end ----

// The Down Timer's lower bar row: Info, Do Again and Escape.
constexpr int kDownInfoRow = 22;

struct DownCase {
    const char* name;
    bool medium;
    bool both;  // both timers, the second ending a second after the first
};

class DownEnd : public ::testing::TestWithParam<DownCase> {};

// Info and Do Again become active when the last timer reaches zero and its
// beep has played (six ticks), and the beeps' tones keep their ticks, with
// one timer and with two.
TEST_P(DownEnd, TheFinishedScreenComesAfterTheBeepsTicks) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const DownCase c = GetParam();
    TimedRun run(std::string("down-") + c.name, {{"HX16.CAL", Calibration()}});
    ASSERT_TRUE(run.WaitForText("Hours")) << run.Screen();
    run.TypeSlowly({"\x1b[B", "\x1b[B", "\x1b[B"});
    if (c.medium) run.TypeSlowly({"\x1b[C"});
    run.TypeSlowly({"\r"});
    ASSERT_TRUE(run.WaitForText("Synchronize Real Time Clock")) << run.Screen();
    run.TypeSlowly({"s"});
    if (!c.medium) {
        ASSERT_TRUE(run.WaitForText("as a Game Timer?")) << run.Screen();
        run.TypeSlowly({"n"});
    }
    run.TypeSlowly({"A\r", "B\r"});
    ASSERT_TRUE(run.WaitForText("Enter Count Down Times")) << run.Screen();
    // Timer 1: 2 s (its seconds are the third field); timer 2: 3 s (the
    // sixth), or none.
    run.TypeSlowly({"\x1b[C", "\x1b[C", "\x1b[A", "\x1b[A"});
    if (c.both) run.TypeSlowly({"\x1b[C", "\x1b[C", "\x1b[C", "\x1b[A", "\x1b[A", "\x1b[A"});
    run.TypeSlowly({"\r"});
    ASSERT_TRUE(run.WaitForText("1 Start")) << run.Screen();
    std::this_thread::sleep_for(500ms);
    const Nanos started = run.Type(c.both ? "b" : "1");
    std::this_thread::sleep_for(c.both ? 4500ms : 3500ms);

    const Nanos lastZero = started + (c.both ? 3 : 2) * kSecond;
    const std::vector<Tone> tones = run.Tones();
    ASSERT_EQ(tones.size(), c.both ? 6u : 3u) << run.Screen();
    // A zero is written to the run's journal before the beep's first step.
    const Nanos flush = FlushAllowance(run.Dir()), slack = run.Slack(started, RawNow());
    if (c.both) {
        ExpectTheBeep({tones.begin(), tones.begin() + 3}, started + 2 * kSecond - kSlack,
                      std::string(c.name) + " first", flush, slack);
    }
    ExpectTheBeep({tones.end() - 3, tones.end()}, lastZero - kSlack, c.name, flush, slack);
    const std::optional<Nanos> finished = run.ColoursChanged(kDownInfoRow, started + kSecond);
    ASSERT_TRUE(finished.has_value()) << c.name << ": Info never became active\n" << run.Screen();
    // The beep's six ticks after the zero's tick, and the delivery.
    EXPECT_GE(*finished, tones.back().start + tones.back().length - 2 * kMs) << c.name;
    EXPECT_LE(*finished - lastZero, 7 * kTick + slack)
        << c.name << ": Info " << Ms(*finished - lastZero) << " ms after the zero";
}

INSTANTIATE_TEST_SUITE_P(Timers, DownEnd,
                         ::testing::Values(DownCase{"LowOne", false, false}, DownCase{"LowBoth", false, true},
                                           DownCase{"MediumOne", true, false}, DownCase{"MediumBoth", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The game clock, the refused character, the page pause, calibration ----

// From the main screen to a timer item's set-up at Low, the synchronization
// skipped.
void OpenAtLow(TimedRun& run, int downs) {
    ASSERT_TRUE(run.WaitForText("Hours")) << run.Screen();
    run.TypeSlowly(std::vector<std::string>(static_cast<size_t>(downs), "\x1b[B"));
    run.TypeSlowly({"\r"});
    ASSERT_TRUE(run.WaitForText("Synchronize Real Time Clock")) << run.Screen();
    run.TypeSlowly({"s"});
}

// The Down Timer's game clock of 3 s, stopped by a timeout for half a second:
// its zero comes 3.5 s after the start, with the beep's ticks, and Info only
// after them.
TEST(Timeline, TheGameClocksZeroAfterATimeoutBeepsAtItsTicks) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    TimedRun run("game-clock", {{"HX16.CAL", Calibration()}});
    ASSERT_NO_FATAL_FAILURE(OpenAtLow(run, 3));
    ASSERT_TRUE(run.WaitForText("as a Game Timer?")) << run.Screen();
    run.TypeSlowly({"y", "Final\r"});
    ASSERT_TRUE(run.WaitForText("Enter Count Down Times")) << run.Screen();
    run.TypeSlowly({"\x1b[C", "\x1b[C", "\x1b[A", "\x1b[A", "\x1b[A", "\r"});
    std::this_thread::sleep_for(700ms);
    const Nanos started = run.Type("s");
    std::this_thread::sleep_for(1000ms);
    const Nanos timeout = run.Type("t");
    std::this_thread::sleep_for(500ms);
    const Nanos restart = run.Type("r");
    std::this_thread::sleep_for(3500ms);
    const Nanos zero = started + 3 * kSecond + (restart - timeout);
    const std::vector<Tone> tones = run.Tones();
    const Nanos slack = run.Slack(started, RawNow());
    ASSERT_NO_FATAL_FAILURE(ExpectTheBeep(tones, zero - kSlack, "game clock", FlushAllowance(run.Dir()), slack));
    const std::optional<Nanos> finished = run.ColoursChanged(kDownInfoRow, restart + 500 * kMs);
    ASSERT_TRUE(finished.has_value()) << "Info never became active\n" << run.Screen();
    EXPECT_GE(*finished, tones.back().start + tones.back().length - 2 * kMs);
    EXPECT_LE(*finished - zero, 7 * kTick + slack) << "Info " << Ms(*finished - zero) << " ms after the zero";
}

// A character a text field refuses beeps at once, its tones a tick each,
// and the field takes the next key as soon as the beep is over.
TEST(Timeline, ARefusedCharactersBeepKeepsItsTicks) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    TimedRun run("refused", {{"HX16.CAL", Calibration()}});
    ASSERT_NO_FATAL_FAILURE(OpenAtLow(run, 2));
    ASSERT_TRUE(run.WaitForText("Escape to Quit Data Entry")) << run.Screen();
    std::this_thread::sleep_for(500ms);
    const Nanos refused = run.Type("\x01");  // Ctrl-A
    std::this_thread::sleep_for(600ms);
    const Nanos typed = run.Type("Q");
    ASSERT_TRUE(run.WaitForText("Event: Q", 2s)) << run.Screen();
    const Nanos slack = run.Slack(refused, RawNow());
    ASSERT_NO_FATAL_FAILURE(ExpectTheBeep(run.Tones(), refused, "refused character", 0, slack));
    const std::optional<Nanos> shown = run.FirstWith(4, "Event: Q", typed);
    ASSERT_TRUE(shown.has_value());
    EXPECT_LE(*shown - typed, slack) << "the key after the beep took " << Ms(*shown - typed) << " ms";
}

// With /P the F7 printing of two screen images pauses after the page: the
// box is up with its beep at once, and C continues.
TEST(Timeline, ThePagePauseBoxBeepsAtItsTicks) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const fs::path printed = fs::temp_directory_path() / ("hx16-timeline-print-" + std::to_string(::getpid()));
    TimedRun run("pause", {{"HX16.CAL", Calibration()}}, {{"HX16_PRINTER", "file:" + printed.string()}},
                 {"/bin/sh", "-c", "exec \"$0\" /P"});
    ASSERT_TRUE(run.WaitForText("Hours")) << run.Screen();
    run.TypeSlowly(std::vector<std::string>(7, "\x1b[B"));
    ASSERT_TRUE(run.WaitForText("A Computer Chronograph", 2s)) << run.Screen();
    for (int i = 0; i < 2; ++i) {
        run.Type("\x1b[17~");  // F6: the screen into HX16.PRN
        std::this_thread::sleep_for(700ms);
    }
    ASSERT_TRUE(fs::exists(run.Dir() / "HX16.PRN")) << run.Screen();
    const Nanos f7 = run.Type("\x1b[18~");
    ASSERT_TRUE(run.WaitForText("Printing Paused.", 3s)) << run.Screen();
    std::this_thread::sleep_for(600ms);
    std::optional<Nanos> boxAt;
    for (int row = 0; row < TerminalScreen::kRows && !boxAt; ++row) boxAt = run.FirstWith(row, "Printing Paused.", f7);
    ASSERT_TRUE(boxAt.has_value());
    ASSERT_NO_FATAL_FAILURE(ExpectTheBeep(run.Tones(), *boxAt - kSlack, "page pause", 0, run.Slack(f7, RawNow())));
    run.Type("c");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(run.WaitForText("Printing Paused.", 100ms)) << run.Screen();
    fs::remove(printed);
}

// A Low calibration: its progress screen shows the second just begun as its
// start at once after the synchronization is skipped, and S brings the stop
// entry at once.
TEST(Timeline, ACalibrationsStartAndStopShowAtTheirKeys) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    TimedRun run("calibration", {{"HX16.CAL", Calibration()}}, {{"TZ", "UTC"}});
    ASSERT_TRUE(run.WaitForText("Hours")) << run.Screen();
    run.TypeSlowly({"\x1b[B", "\r"});
    ASSERT_TRUE(run.WaitForText("Synchronize Real Time Clock")) << run.Screen();
    std::this_thread::sleep_for(300ms);
    const Nanos real = ClockNanos(CLOCK_REALTIME);
    const Nanos skipped = run.Type("s");
    ASSERT_TRUE(run.WaitForText("Calibration in Progress", 2s)) << run.Screen();
    std::optional<Nanos> progress;
    for (int row = 0; row < TerminalScreen::kRows && !progress; ++row) {
        progress = run.FirstWith(row, "Calibration in Progress", skipped);
    }
    ASSERT_TRUE(progress.has_value());
    // The calibration's journal is on the disk before the progress shows.
    EXPECT_LE(*progress - skipped, kLowTick + FlushAllowance(run.Dir()) + run.Slack(skipped, *progress))
        << "the progress screen " << Ms(*progress - skipped) << " ms after the key";
    // The start is the UTC second the key was typed in (or the next, for a
    // key on its boundary).
    char second[16];
    const time_t at = static_cast<time_t>(real / kSecond);
    tm utc{};
    ::gmtime_r(&at, &utc);
    std::strftime(second, sizeof second, "%H:%M:%S", &utc);
    const bool onBoundary = real % kSecond > kSecond - 20 * kMs;
    EXPECT_TRUE(onBoundary || run.Screen().find(second) != std::string::npos) << second << "\n" << run.Screen();
    std::this_thread::sleep_for(1500ms);
    const Nanos stopped = run.Type("s");
    ASSERT_TRUE(run.WaitForText("Stop Date and Time", 2s)) << run.Screen();
    std::optional<Nanos> entry;
    for (int row = 0; row < TerminalScreen::kRows && !entry; ++row)
        entry = run.FirstWith(row, "Stop Date and Time", stopped);
    ASSERT_TRUE(entry.has_value());
    EXPECT_LE(*entry - stopped, run.Slack(stopped, *entry))
        << "the stop entry " << Ms(*entry - stopped) << " ms after S";
}

// ---- The real sound path ----

// A PulseAudio server of the test's own with a null sink, as a desktop's
// would be found (PULSE_SERVER), and a recording of that sink's monitor.
class PulseServer {
public:
    PulseServer() : dir_(fs::temp_directory_path() / ("hx16-pulse-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
        socket_ = (dir_ / "run" / "native").string();
        server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=true", "-L",
                         "module-null-sink sink_name=hx16test rate=48000", "-L",
                         "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"},
                        dir_ / "server.log");
        for (int i = 0; i < 200 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(10ms);
    }
    ~PulseServer() {
        Stop(recorder_);
        Stop(server_);
        fs::remove_all(dir_);
    }
    bool Running() const { return fs::exists(socket_); }
    std::string Address() const { return "unix:" + socket_; }
    void Record() {
        recorder_ = Spawn(
            {"parec", "--server=" + Address(), "-d", "hx16test.monitor", "--raw", "--format=s16le", "--rate=48000",
             "--channels=1", "--latency-msec=5", "--file-format=raw", (dir_ / "monitor.raw").string()},
            dir_ / "parec.log");
        std::this_thread::sleep_for(500ms);
    }
    // The bursts of sound in the recording: start and length in ms, from
    // the loudness of each millisecond.
    std::vector<std::pair<int, int>> Bursts() {
        Stop(recorder_);
        std::ifstream in(dir_ / "monitor.raw", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::pair<int, int>> bursts;
        constexpr size_t kPerMs = 48;
        bool on = false;
        int start = 0;
        for (size_t ms = 0; (ms + 1) * kPerMs * 2 <= bytes.size(); ++ms) {
            int loudest = 0;
            for (size_t i = 0; i < kPerMs; ++i) {
                int16_t sample = 0;
                std::memcpy(&sample, &bytes[(ms * kPerMs + i) * 2], 2);
                loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
            }
            if (!on && loudest > 1'000) {
                on = true;
                start = static_cast<int>(ms);
            } else if (on && loudest <= 1'000) {
                on = false;
                bursts.emplace_back(start, static_cast<int>(ms) - start);
            }
        }
        return bursts;
    }

private:
    static pid_t Spawn(const std::vector<std::string>& words, const fs::path& log) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_RUNTIME_DIR", (log.parent_path() / "run").c_str(), 1);
            ::setenv("HOME", log.parent_path().c_str(), 1);
            std::FILE* out = std::freopen(log.c_str(), "w", stderr);
            (void)out;
            std::vector<char*> argv;
            for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }
    static void Stop(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    fs::path dir_;
    std::string socket_;
    pid_t server_ = -1, recorder_ = -1;
};

// The beep as a sound server plays it: three bursts of one tick each, two
// ticks from start to start, recorded from the server's own output, the
// program finding the server as on a desktop. The server's buffering may
// move a burst's edges by a few milliseconds, never by a tick.
TEST(Timeline, TheBeepSoundsThroughASoundServerAtItsTicks) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    if (std::system("command -v pulseaudio >/dev/null && command -v parec >/dev/null") != 0) {
        GTEST_SKIP() << "PulseAudio (pulseaudio, pulseaudio-utils) is not installed";
    }
    PulseServer pulse;
    ASSERT_TRUE(pulse.Running()) << "the test's sound server did not start";
    pulse.Record();
    TimedRun run("pulse", {{"HX16.CAL", Calibration()}}, {{"PULSE_SERVER", pulse.Address()}});
    ASSERT_NO_FATAL_FAILURE(OpenAtLow(run, 2));
    ASSERT_TRUE(run.WaitForText("Escape to Quit Data Entry")) << run.Screen();
    std::this_thread::sleep_for(500ms);
    for (int beep = 0; beep < 2; ++beep) {
        run.Type("\x01");  // a refused character: the beep
        std::this_thread::sleep_for(1s);
    }
    ASSERT_EQ(run.Tones().size(), 6u);
    const std::vector<std::pair<int, int>> bursts = pulse.Bursts();
    ASSERT_EQ(bursts.size(), 6u) << "bursts of sound recorded";
    const double tick = Ms(kTick);
    for (size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_NEAR(bursts[i].second, tick, 15.0) << "burst " << i << " lasted " << bursts[i].second << " ms";
        if (i % 3 != 0) {
            EXPECT_NEAR(bursts[i].first - bursts[i - 1].first, 2 * tick, 15.0) << "burst " << i;
        }
    }
    // The two beeps a second apart, as their keys were.
    EXPECT_NEAR(bursts[3].first - bursts[0].first, 1'000.0, 100.0);
}

// ---- The Game Timer ----

struct GameCase {
    const char* name;
    bool warning;          // the second quarter, with the warning
    uint64_t leftSeconds;  // the time the journal's quarter is given
};

class GameChange : public ::testing::TestWithParam<GameCase> {};

// A game killed while its quarter runs, its journal then given a few
// seconds left (a quarter lasts 15 minutes), continued at the next start:
// the quarter's zero, or the two-minute warning, shows at its tick and its
// beep keeps its ticks, by the outside clock.
TEST_P(GameChange, ShowsAtItsTickWithTheBeepsTicks) {
    if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const GameCase c = GetParam();
    const std::string name = std::string("game-") + c.name;
    {
        TimedRun first(name, {{"HX16.CAL", Calibration()}}, {}, {}, true);
        ASSERT_NO_FATAL_FAILURE(OpenAtLow(first, 5));
        ASSERT_TRUE(first.WaitForText("Two Minute Warning")) << first.Screen();
        first.TypeSlowly({c.warning ? "y" : "n", "Final\r"});
        ASSERT_TRUE(first.WaitForText("Select Starting Quarter")) << first.Screen();
        if (c.warning) first.TypeSlowly({"\x1b[C"});  // the 2nd quarter
        first.TypeSlowly({"\r", "s"});
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(fs::exists(first.Dir() / "HX16.R01")) << first.Screen();
        first.Kill();
    }
    const fs::path journalPath =
        fs::temp_directory_path() / ("hx16-timeline-" + std::to_string(::getpid()) + "-" + name) / "HX16.R01";
    std::string bytes;
    {
        std::ifstream in(journalPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    timers::DecodedRunJournal journal = timers::DecodeRunJournal(bytes);
    ASSERT_EQ(journal.state, timers::RunJournalState::Found);
    timers::RunJournalRecord& r = journal.record;
    ASSERT_EQ(r.Figure("KEYS"), 1u);  // the quarter's start
    const core::TimeValue increment = r.increment, startMoment = r.Figure("M0");
    const core::TimeValue left = c.leftSeconds * timers::kUnitsPerSecond;
    r.figures["L0"] = left;
    // The new state in the next slot, as the program writes it.
    const uint32_t sequence = journal.sequence + 1;
    const std::string slot = timers::EncodeRunJournalSlot(*timers::FormatRunJournal(r), sequence);
    bytes.replace((sequence % timers::kRunJournalSlots) * timers::kRunJournalSlotBytes, slot.size(), slot);
    std::ofstream(journalPath, std::ios::binary) << bytes;
    // The change's tick: the first to find two minutes or less left, or the
    // one that borrows.
    const core::TimeValue ticks =
        c.warning ? (left - timers::kTwoMinutes + increment - 1) / increment : left / increment + 1;
    const Nanos changeAt = r.startRaw + static_cast<Nanos>((startMoment / increment + ticks) * kSecond / 128);

    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{journalPath.parent_path()};
    TimedRun next(name, {}, {}, {}, true);
    ASSERT_TRUE(next.WaitForText("is still counting.", 5s)) << next.Screen();
    next.Type("c");
    ASSERT_LT(RawNow(), changeAt - 300 * kMs) << "the next start took too long";
    while (RawNow() < changeAt + 1'500 * kMs) std::this_thread::sleep_for(50ms);
    // The change is written to the run's journal before the screen shows it.
    const Nanos flush = FlushAllowance(next.Dir()), slack = next.Slack(changeAt - kSecond, RawNow());
    if (c.warning) {
        std::optional<Nanos> shown;
        for (int row = 0; row < TerminalScreen::kRows && !shown; ++row)
            shown = next.FirstWith(row, "Two Min. Warning", changeAt - kSecond);
        ASSERT_TRUE(shown.has_value()) << next.Screen();
        EXPECT_GE(*shown, changeAt - 2 * kMs);
        // The clock stops for the warning at the RTC's next tick.
        EXPECT_LE(*shown - changeAt, kLowTick + flush + slack)
            << "the warning " << Ms(*shown - changeAt) << " ms after its tick, the machine stalled "
            << Ms(slack - kSlack) << " ms";
    } else {
        std::optional<Nanos> changed;
        for (int row = 0; row < TerminalScreen::kRows; ++row) {
            for (const auto& [at, text] : next.RowHistory(row)) {
                if (at >= changeAt - 2 * kMs && at <= changeAt + flush + slack && (!changed || at < *changed)) {
                    changed = at;
                }
            }
        }
        EXPECT_TRUE(changed.has_value()) << "nothing on the screen changed at the quarter's zero\n" << next.Screen();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheBeep(next.Tones(), changeAt - 2 * kMs, name, kLowTick + flush, slack));
}

INSTANTIATE_TEST_SUITE_P(Changes, GameChange,
                         ::testing::Values(GameCase{"QuarterEnd", false, 8}, GameCase{"TwoMinuteWarning", true, 128}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
