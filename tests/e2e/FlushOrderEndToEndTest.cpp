// The order of the real program's file system calls, recorded by strace
// while it runs on a pseudo-terminal: nothing the program writes to a data
// file (the calibration file, a record, a journal slot, the bytes it moves
// aside) and no new file's name is still unflushed when it next writes to
// the terminal, which is where the screen could say it is done; and only
// the foreground flushes, never the thread that stamps the keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ProgramOnPty.h"
#include "records/LapRecord.h"
#include "timebase/CalibrationFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the trace shows about flushing.
struct FlushOrder {
    std::vector<std::string> faults;         // a terminal write before a flush, or a flush off the foreground
    std::map<std::string, int> dataFlushes;  // per file name
    int directoryFlushes = 0;
    std::set<int> threads;
};

// Reads strace -f -tt output: "PID TIME call(args) = result", a call split
// by another thread's as "<unfinished ...>" and "<... call resumed>".
FlushOrder ReadTrace(const std::string& trace, const std::string& dataDir) {
    FlushOrder order;
    const std::regex line(R"(^(\d+)\s+(\S+)\s+(.*)$)");
    const std::regex call(R"(^(\w+)\((.*)\)\s+=\s+(-?\d+).*$)");
    const std::regex resumed(R"(^<\.\.\. (\w+) resumed>(.*)\)\s+=\s+(-?\d+).*$)");
    std::map<int, std::string> started;            // pid -> the unfinished call's name and arguments
    std::map<int, std::string> fds;                // descriptor -> path
    std::map<std::string, std::string> unflushed;  // data file -> when written
    std::set<std::string> unnamed;                 // directories with a new, unflushed name
    int mainThread = -1;
    std::istringstream in(trace);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        const int pid = std::stoi(m[1]);
        const std::string when = m[2];
        std::string rest = m[3];
        if (mainThread < 0) mainThread = pid;
        order.threads.insert(pid);
        const size_t unfinished = rest.find(" <unfinished ...>");
        if (unfinished != std::string::npos) {
            started[pid] = rest.substr(0, unfinished);
            continue;
        }
        std::string name, args;
        long result = 0;
        std::smatch c;
        if (std::regex_match(rest, c, resumed)) {
            name = c[1];
            const std::string& begun = started[pid];
            args = begun.substr(begun.find('(') + 1) + std::string(c[2]);
            result = std::stol(c[3]);
        } else if (std::regex_match(rest, c, call)) {
            name = c[1];
            args = c[2];
            result = std::stol(c[3]);
        } else {
            continue;
        }
        const int fd = std::atoi(args.c_str());
        const auto quoted = [&] {
            const size_t open = args.find('"'), close = args.find('"', open + 1);
            return open == std::string::npos ? std::string() : args.substr(open + 1, close - open - 1);
        };
        const auto inData = [&](const std::string& path) { return path.rfind(dataDir, 0) == 0; };
        if (name == "openat" && result >= 0) {
            const std::string path = quoted();
            fds[static_cast<int>(result)] = path;
            if (inData(path) && args.find("O_EXCL") != std::string::npos) unnamed.insert(dataDir);
        } else if ((name == "link" || name == "linkat") && result == 0) {
            // A file made under a name of its own gets its name: its
            // descriptor is that name's from now on.
            const size_t a = args.find('"'), b = args.find('"', a + 1), c = args.find('"', b + 1),
                         d = args.find('"', c + 1);
            if (d != std::string::npos) {
                const std::string from = args.substr(a + 1, b - a - 1), to = args.substr(c + 1, d - c - 1);
                for (auto& [open, path] : fds) {
                    if (path == from) path = to;
                }
            }
        } else if (name == "close") {
            fds.erase(fd);
        } else if ((name == "write" || name == "pwrite64" || name == "ftruncate") && fd == 1) {
            for (const auto& [file, written] : unflushed) {
                order.faults.push_back("the terminal was written at " + when + " before " + file + ", written at " +
                                       written + ", was flushed");
            }
            if (!unnamed.empty())
                order.faults.push_back("the terminal was written at " + when + " before a new file's name was flushed");
            unflushed.clear();
            unnamed.clear();
        } else if ((name == "write" || name == "pwrite64" || name == "ftruncate") && fds.count(fd) != 0 &&
                   inData(fds[fd]) && result >= 0) {
            unflushed.emplace(fs::path(fds[fd]).filename().string(), when);
        } else if ((name == "fdatasync" || name == "fsync") && result == 0 && fds.count(fd) != 0) {
            if (pid != mainThread) order.faults.push_back(name + " at " + when + " off the foreground thread");
            const std::string path = fds[fd];
            if (path + "/" == dataDir || path == dataDir) {
                unnamed.clear();
                ++order.directoryFlushes;
            } else if (inData(path)) {
                const std::string file = fs::path(path).filename().string();
                unflushed.erase(file);
                ++order.dataFlushes[file];
            }
        }
    }
    return order;
}

// The program under strace on a pseudo-terminal of its own.
class TracedRun {
public:
    TracedRun(const fs::path& dir, const fs::path& trace) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        const std::string dataDir = dir.string() + "/";
        const std::vector<std::string> strace = {
            "strace",
            "-f",
            "-tt",
            "-o",
            trace.string(),
            "-e",
            "trace=openat,close,write,pwrite64,ftruncate,fdatasync,fsync,link,linkat"};
        pid_ = ::fork();
        // LeakSanitizer cannot work under a tracer (a sanitizer build would
        // end with its refusal); the rest of the sanitizers still run.
        const e2e::Environment environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        if (pid_ == 0) e2e::ExecProgramOnTerminal(master_, slave_, dataDir, environment, strace);
        terminal_.Start(master_, e2e::TerminalOutput::KittyAnswers::None);
    }
    ~TracedRun() {
        if (!ended_) ::kill(pid_, SIGKILL);
        Ended(5s);
        terminal_.Stop();
        ::close(master_);
        ::close(slave_);
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        std::this_thread::sleep_for(150ms);
    }
    bool WaitFor(const std::string& text) {
        const bool seen = terminal_.WaitForOutput(text, 10s, from_);
        from_ = terminal_.Output().size();
        return seen;
    }
    // From the main screen down to the item downs below the first, its
    // level's Enter, and the clock's synchronization skipped.
    void OpenPastTheSync(int downs) {
        ASSERT_TRUE(WaitFor("Hours"));
        for (int i = 0; i < downs; ++i) Type("\x1b[B");
        Type("\r");
        ASSERT_TRUE(WaitFor("Synchronize Real Time Clock"));
        Type("s");
    }
    bool Ended(std::chrono::milliseconds limit) {
        const auto end = e2e::Clock::now() + limit;
        while (!ended_ && e2e::Clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                status_ = status;
            }
            std::this_thread::sleep_for(5ms);
        }
        return ended_;
    }
    int Status() const { return status_; }

private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    size_t from_ = 0;
    e2e::TerminalOutput terminal_;
};

bool CanTrace() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

TEST(FlushOrderEndToEnd, NothingIsOnTheScreenBeforeItIsOnTheDiskAndOnlyTheForegroundFlushes) {
    if (e2e::Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here (scripts/setup.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("hx16-flush-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path calibrationTrace = dir.string() + ".cal.trace", lapTrace = dir.string() + ".lap.trace";
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    calibration.SetKeyboardAnswer(timebase::kKeyboardDirect);
    calibration.SetLevel(timebase::Precision::Low, {1'280'000, 78'125'000, 2'461'400});
    const auto cal = calibration.Serialize();
    // A lap file that ends in part of a record: File moves those bytes aside.
    const std::string whole(records::kLapRecordSize, 'A'), partial(100, 'B');
    std::ofstream(dir / "HX16.LAP", std::ios::binary) << whole << partial;
    {
        // The calibration file made at the first start, and a calibration's
        // journal, written at its start, then abandoned.
        TracedRun run(dir, calibrationTrace);
        ASSERT_NO_FATAL_FAILURE(run.OpenPastTheSync(1));
        ASSERT_TRUE(run.WaitFor("Calibration in Progress"));
        run.Type("s");
        run.Type("q");
        run.Type("\x1b");
        ASSERT_TRUE(run.Ended(10s));
    }
    std::ofstream(dir / "HX16.CAL", std::ios::binary).write(reinterpret_cast<const char*>(cal.data()), cal.size());
    {
        // A Lap run: its journal, a burst of laps, then File.
        TracedRun run(dir, lapTrace);
        ASSERT_NO_FATAL_FAILURE(run.OpenPastTheSync(4));
        ASSERT_TRUE(run.WaitFor("Elapsed"));
        run.Type("Relay\r");
        run.Type("s");
        run.Type("lllll");
        run.Type("s");
        run.Type("f");
        ASSERT_TRUE(run.WaitFor("Partial Record"));
        run.Type("c");
        run.Type("\x1b");
        run.Type("\x1b");
        run.Type("\x1b");
        ASSERT_TRUE(run.Ended(10s));
        EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0);
    }
    const std::string lap = ReadAll(dir / "HX16.LAP");
    ASSERT_EQ(lap.size(), 2 * records::kLapRecordSize);
    EXPECT_EQ(lap.substr(0, whole.size()), whole);
    EXPECT_EQ(records::ParseLapRecord(
                  std::span<const uint8_t, records::kLapRecordSize>(
                      reinterpret_cast<const uint8_t*>(lap.data()) + whole.size(), records::kLapRecordSize))
                  .Laps(),
              5);
    EXPECT_EQ(ReadAll(dir / "HX16.LAP.P1"), partial);

    const FlushOrder calibrating = ReadTrace(ReadAll(calibrationTrace), dir.string() + "/");
    const FlushOrder lapping = ReadTrace(ReadAll(lapTrace), dir.string() + "/");
    for (const FlushOrder* order : {&calibrating, &lapping}) {
        for (const std::string& fault : order->faults) ADD_FAILURE() << fault;
        // The interrupt thread ran beside the foreground.
        EXPECT_GE(order->threads.size(), 2u);
    }
    // What was checked: each file was flushed, the lap run's journal at the
    // start, after the burst of laps (one write for the keys that waited
    // together), at the stop and at the filing.
    for (const char* file : {"HX16.CAL", "HX16.J01"}) EXPECT_EQ(calibrating.dataFlushes.count(file), 1u) << file;
    EXPECT_GE(calibrating.directoryFlushes, 2);
    EXPECT_GE(lapping.dataFlushes.count("HX16.R01") ? lapping.dataFlushes.at("HX16.R01") : 0, 4);
    for (const char* file : {"HX16.LAP", "HX16.LAP.P1"}) EXPECT_EQ(lapping.dataFlushes.count(file), 1u) << file;
    EXPECT_GE(lapping.directoryFlushes, 2);  // the journal's name and the moved bytes' file
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::remove(calibrationTrace, ignored);
    fs::remove(lapTrace, ignored);
}

}  // namespace
