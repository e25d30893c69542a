// The live board's cost to a timing: the Up Timer's Medium stamps measured
// on the real Linux machine (key pairs written into a pseudo-terminal at
// known CLOCK_MONOTONIC_RAW instants, stamped by the time base's keyboard
// hooks, as bench_stamp_fidelity does) while `hx16 --serve` runs beside it
// on the same data directory, first with no viewer and then with 100
// viewers holding the board's event stream open, side by side in one run,
// in alternate blocks (six of each by default) so that other work on the
// machine falls on both sides alike.
// The journal the server shows is rewritten at every pair (as a run's
// journal is at every key), so each pair also sends the board to every
// viewer. The server's CPU time is read from /proc in each phase; its CPU
// per viewer is the difference over the viewers.
//
// Checks that it measures what it names: the server listens and shows the
// journal's timing as running, all 100 viewers stay connected through the
// whole phase and each receives the board at least once a second, and the
// stamps are Medium's (4,096 ticks a second). Exit status 1 otherwise.
//
// Usage: bench_board_viewers [seconds a side (60)] [viewers (100)] [blocks a side (6)] [hx16 (beside this program)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DrainedPty.h"
#include "LoopbackSocket.h"
#include "pc/linux/LinuxMachine.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/EventTimerKeys.h"
#include "timers/RunJournal.h"
#include "timers/TimerShared.h"

namespace {

namespace fs = std::filesystem;
using pc::Nanos;
using timebase::PostedKey;
using timebase::Precision;
using timebase::TimeBase;
using core::TimeValue;

constexpr TimeValue kLowIncrement = 78'125'000;
constexpr TimeValue kMediumIncrement = 2'441'406;  // 1/4,096 s, truncated
constexpr int64_t kTickPs = 1'000'000'000'000 / 4'096;

Nanos Raw() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The key written at target (slept to 2 ms before, spun after); the instant
// read just before the write.
Nanos KeyAt(int master, Nanos target) {
    if (const Nanos early = target - 2'000'000 - Raw(); early > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(early));
    }
    Nanos now = Raw();
    while (now < target) now = Raw();
    if (::write(master, "1", 1) != 1) std::exit(1);
    return now;
}

bool Posted(TimeBase& tb, PostedKey& key) {
    for (const Nanos end = Raw() + 1'000'000'000; Raw() < end;) {
        key = tb.TakeKey();
        if (key.key != timebase::kMailNone) return key.key == timebase::kMail1;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
}

// The server's user and system time so far, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

using loopback::Connect;

std::string Get(uint16_t port, const char* path) {
    const int s = Connect(port);
    if (s < 0) return {};
    const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: bench\r\n\r\n";
    (void)::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(s);
    return answer;
}

// Viewers holding /events open; one thread reads them all and counts the
// boards each one got and the longest gap between two.
class Viewers {
public:
    bool Open(uint16_t port, int count) {
        for (int i = 0; i < count; ++i) {
            const int s = Connect(port);
            if (s < 0) return false;
            const std::string request = "GET /events HTTP/1.1\r\nHost: bench\r\nAccept: text/event-stream\r\n\r\n";
            (void)::send(s, request.data(), request.size(), MSG_NOSIGNAL);
            viewers_.push_back({s});
        }
        reader_ = std::thread([this] { Read(); });
        return true;
    }
    // Counting from now on.
    void Mark() {
        const Nanos now = Raw();
        for (Viewer& v : viewers_) v.boards = 0, v.last = now, v.longestGap = 0;
        marked_.store(true);
    }
    void Close() {
        done_.store(true);
        if (reader_.joinable()) reader_.join();
        for (Viewer& v : viewers_) ::close(v.socket);
    }
    // Viewers still open, the fewest boards one got, the longest gap.
    int Alive() const {
        return static_cast<int>(
            std::count_if(viewers_.begin(), viewers_.end(), [](const Viewer& v) { return v.open; }));
    }
    uint64_t FewestBoards() const {
        uint64_t fewest = UINT64_MAX;
        for (const Viewer& v : viewers_) fewest = std::min(fewest, v.boards);
        return fewest;
    }
    Nanos LongestGap() const {
        Nanos longest = 0;
        for (const Viewer& v : viewers_) longest = std::max(longest, std::max(v.longestGap, Raw() - v.last));
        return longest;
    }

private:
    struct Viewer {
        int socket = -1;
        bool open = true;
        std::string tail;
        uint64_t boards = 0;
        Nanos last = 0, longestGap = 0;
    };
    void Read() {
        std::vector<pollfd> polled(viewers_.size());
        char buffer[65536];
        while (!done_.load()) {
            for (size_t i = 0; i < viewers_.size(); ++i) polled[i] = {viewers_[i].socket, POLLIN, 0};
            if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
            for (size_t i = 0; i < viewers_.size(); ++i) {
                if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                Viewer& v = viewers_[i];
                const ssize_t n = ::recv(v.socket, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) {
                    v.open = false;
                    continue;
                }
                std::string seen = v.tail + std::string(buffer, static_cast<size_t>(n));
                for (size_t at = seen.find("data: {"); at != std::string::npos; at = seen.find("data: {", at + 1)) {
                    if (!marked_.load()) continue;
                    const Nanos now = Raw();
                    v.longestGap = std::max(v.longestGap, now - v.last);
                    v.last = now;
                    ++v.boards;
                }
                v.tail = seen.substr(seen.size() > 6 ? seen.size() - 6 : 0);
            }
        }
    }
    std::vector<Viewer> viewers_;
    std::thread reader_;
    std::atomic<bool> done_{false}, marked_{false};
};

// The journal of the running Up Timer at Medium, its start at this pair's
// start key, written as a run writes it (a whole slot, the other one left).
void WriteJournal(const fs::path& path, const TimeBase& tb, const std::string& bootId, const PostedKey& start,
                  uint32_t sequence) {
    timers::RunJournalRecord r;
    r.kind = timers::RunKind::Up;
    r.level = Precision::Medium;
    r.bootId = bootId;
    r.startRaw = tb.StartRawMoment();
    r.start = timers::ClockStartOf(tb);
    r.increment = kMediumIncrement;
    r.startMoment = start.moment;
    r.fractionDigits = 4;
    r.texts["EVENT1"] = "Bench <viewers>";
    r.texts["EVENT2"] = "";
    r.figures["KEYS"] = 0;
    timers::AppendJournalKey(r, start);
    const std::string slot = timers::EncodeRunJournalSlot(*timers::FormatRunJournal(r), sequence);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) {
        std::ofstream(path, std::ios::binary) << std::string(timers::kRunJournalBytes, '\0');
        file.open(path, std::ios::in | std::ios::out | std::ios::binary);
    }
    file.seekp(static_cast<std::streamoff>((sequence % timers::kRunJournalSlots) * timers::kRunJournalSlotBytes));
    file.write(slot.data(), static_cast<std::streamsize>(slot.size()));
}

struct Phase {
    std::vector<int64_t> errorPs;
    double serverCpu = 0;
    bool ok = true;
};

// Key pairs at Medium for seconds: intervals from 10 ms to 1 s, log-spaced
// in turn, each at its own phase of the tick grid.
Phase RunPairs(TimeBase& tb, timebase::CountingPhase& counting, timers::EventTimerKeys& keys, int master,
               double seconds, const fs::path& journal, const std::string& bootId, uint32_t& sequence,
               bool& runningHook) {
    Phase phase;
    const Nanos end = Raw() + static_cast<Nanos>(seconds * 1e9);
    const Nanos tickNs = 1'000'000'000 / 4'096;
    Nanos next = Raw() + 20'000'000;
    for (int i = 0; Raw() < end; ++i) {
        const double f = static_cast<double>(i % 24) / 23.0;
        Nanos interval = static_cast<Nanos>(10'000'000 * std::pow(100.0, f));
        interval += static_cast<Nanos>((static_cast<uint64_t>(i) * 7'919 + 13) % 1'000) * tickNs / 1'000 - tickNs / 2;
        const Nanos startPhase = static_cast<Nanos>((static_cast<uint64_t>(i) * 4'409 + 101) % 1'000) * tickNs / 1'000;
        const Nanos startAt = KeyAt(master, next + startPhase);
        PostedKey start{}, stop{};
        if (!Posted(tb, start)) {
            phase.ok = false;
            break;
        }
        if (!runningHook) {
            counting.SetKeyAction(&keys.Hook(timers::EventKeyStage::UpRunning));
            runningHook = true;
        }
        WriteJournal(journal, tb, bootId, start, ++sequence);
        const Nanos stopAt = KeyAt(master, startAt + interval);
        if (!Posted(tb, stop)) {
            phase.ok = false;
            break;
        }
        const auto ticks = static_cast<int64_t>((stop.moment - start.moment) / kMediumIncrement);
        phase.errorPs.push_back(ticks * kTickPs - (stopAt - startAt) * 1'000);
        next = Raw() + 3'000'000 + static_cast<Nanos>((i * 1'777) % 5'000) * 1'000;
    }
    return phase;
}

void Row(const char* name, std::vector<int64_t> errors) {
    for (int64_t& e : errors) e = e < 0 ? -e : e;
    std::sort(errors.begin(), errors.end());
    if (errors.empty()) return;
    const auto at = [&](double q) {
        return static_cast<double>(
                   errors[std::min(errors.size() - 1, static_cast<size_t>(q * static_cast<double>(errors.size())))]) /
               1e6;
    };
    std::printf("  %-18s %5zu pairs  |error| median %7.1f us  p99 %7.1f us  max %7.1f us  -> %s\n", name, errors.size(),
                at(0.5), at(0.99), static_cast<double>(errors.back()) / 1e6,
                at(0.99) * 1e6 <= static_cast<double>(kTickPs + 100'000'000) ? "within 1 tick + 100 us"
                                                                             : "OVER 1 tick + 100 us");
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    const int viewerCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int blocks = argc > 3 ? std::max(1, std::atoi(argv[3])) : 6;
    const std::string binary =
        argc > 4 ? argv[4] : (fs::read_symlink("/proc/self/exe").parent_path() / "hx16").string();
    std::signal(SIGPIPE, SIG_IGN);

    const fs::path dir = fs::temp_directory_path() / ("hx16-board-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path journal = dir / "HX16.RUN";

    DrainedPty pty;
    if (!pty.Open()) return 1;
    pc::linux_machine::LinuxMachine machine(pty.MachineOptions());
    machine.Start();
    const std::string bootId = machine.BootId();
    TimeBase tb(machine, kLowIncrement, kMediumIncrement);
    tb.SetTickIncrements(kLowIncrement, kMediumIncrement);
    tb.ResetTimerState();
    timers::EventTimerState state;
    timers::EventTimerKeys keys(tb, state);
    timebase::CountingPhase counting(tb, {Precision::Medium});
    counting.SetTickAction(keys.Tick());
    counting.SynchroniseStart();
    counting.SetKeyAction(&keys.Hook(timers::EventKeyStage::Start));
    bool runningHook = false;
    uint32_t sequence = 0;
    const bool medium = tb.FractionDigits() == 4;

    // The server beside the timing, on the same directory.
    const uint16_t port = static_cast<uint16_t>(20'000 + ::getpid() % 20'000);
    const pid_t server = ::fork();
    if (server == 0) {
        // A benchmark that dies takes its server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("HX16_DIR", (dir.string() + "/").c_str(), 1);
        // Its one line saying where it listens is not part of the figures.
        if (FILE* none = std::freopen("/dev/null", "w", stderr); none == nullptr) ::_exit(127);
        const std::string where = "127.0.0.1:" + std::to_string(port);
        ::execl(binary.c_str(), binary.c_str(), "--serve", where.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool ok = medium;
    for (int i = 0; i < 200 && Get(port, "/board.json").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::printf(
        "Up Timer at Medium (4,096 ticks a second, tick %.1f us), %g s a side in %d blocks each, "
        "hx16 --serve on port %u\n",
        static_cast<double>(kTickPs) / 1e6, seconds, blocks, static_cast<unsigned>(port));
    // The two sides in turn, a block of each at a time, so that whatever
    // else the machine does falls on both alike.
    const double block = seconds / blocks;
    Phase without, with;
    bool shown = false, opened = true;
    int alive = viewerCount;
    uint64_t fewest = UINT64_MAX;
    double gap = 0;
    const auto add = [](Phase& into, const Phase& part, double cpu) {
        into.errorPs.insert(into.errorPs.end(), part.errorPs.begin(), part.errorPs.end());
        into.ok = into.ok && part.ok;
        into.serverCpu += cpu;
    };
    for (int b = 0; b < blocks; ++b) {
        double cpu0 = CpuSeconds(server);
        const Phase quiet = RunPairs(tb, counting, keys, pty.Master(), block, journal, bootId, sequence, runningHook);
        add(without, quiet, CpuSeconds(server) - cpu0);
        shown = shown || Get(port, "/board.json").find("\"state\":\"running\"") != std::string::npos;

        Viewers viewers;
        opened = viewers.Open(port, viewerCount) && opened;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        viewers.Mark();
        cpu0 = CpuSeconds(server);
        const Phase watched = RunPairs(tb, counting, keys, pty.Master(), block, journal, bootId, sequence, runningHook);
        add(with, watched, CpuSeconds(server) - cpu0);
        alive = std::min(alive, viewers.Alive());
        fewest = std::min(fewest, viewers.FewestBoards());
        gap = std::max(gap, static_cast<double>(viewers.LongestGap()) / 1e9);
        viewers.Close();
    }
    counting.End();
    machine.Stop();
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    fs::remove_all(dir);

    std::printf("Medium stamp error of key pairs (stamped interval - true interval):\n");
    Row("no viewer", without.errorPs);
    Row(("" + std::to_string(viewerCount) + " viewers").c_str(), with.errorPs);
    std::printf(
        "server CPU: %.3f s in %g s with no viewer (%.2f%% of a core), %.3f s with %d (%.2f%%); "
        "per viewer %.4f%% of a core\n",
        without.serverCpu, seconds, 100 * without.serverCpu / seconds, with.serverCpu, viewerCount,
        100 * with.serverCpu / seconds, 100 * (with.serverCpu - without.serverCpu) / seconds / viewerCount);
    std::printf(
        "viewers open at each block's end at least %d of %d, fewest boards one got in a block %llu "
        "(%.0f s), longest gap %.2f s\n",
        alive, viewerCount, static_cast<unsigned long long>(fewest), block, gap);

    // The state it names.
    const auto need = [&](bool held, const char* what) {
        if (!held) std::printf("NOT MEASURED: %s\n", what);
        ok = ok && held;
    };
    need(medium, "the stamps were not Medium's");
    need(without.ok && with.ok && !without.errorPs.empty() && !with.errorPs.empty(), "a key was not stamped");
    need(shown, "the server did not show the journal's timing as running");
    need(opened && alive == viewerCount, "not every viewer stayed connected");
    need(fewest >= static_cast<uint64_t>(block * 0.9), "a viewer got the board less than once a second");
    need(gap <= 1.5, "a viewer waited more than 1.5 s for the board");
    need(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the server did not end cleanly");
    return ok ? 0 : 1;
}
