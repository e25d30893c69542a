// What a running Up Timer costs on Linux: the program runs on the slave side
// of an 80 x 25 pseudo-terminal with a calibration file written for the
// occasion; the bench types its way to a run with Event Timer 1 counting
// (the elapsed time redrawn on every tick batch), then measures over a
// window the process's CPU time (utime + stime of /proc/<pid>/stat, and the
// threads' run time from schedstat) and the bytes it writes to the terminal.
// The same window is measured first on the idle Up Timer menu, for
// comparison. Targets: under 2% of one core while counting at Medium.
// Each step is checked on the screen rebuilt from the program's output (the
// menu, the level marked, the Race Timer question answered No, Event Timer 1
// counting in the level's form), and the elapsed time shown must move with
// the outside clock over the window; otherwise the run fails (exit 1).
//
// Usage:
//   bench_uptimer_cost [seconds] [low|medium]   measure (default 10 s, medium)
//   bench_uptimer_cost --app [switches]          run the program on this
//                                                terminal (HX16_DIR names the
//                                                data directory)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <cmath>
#include <regex>

#include "TerminalScreen.h"

#include "pc/linux/LinuxMachine.h"
#include "shell/App.h"

namespace {

using namespace std::chrono_literals;

int RunApp(int argc, char** argv) {
    pc::linux_machine::LinuxMachine machine;
    shell::App app(machine);
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i) arguments.emplace_back(argv[i]);
    if (!app.CheckStartup(arguments)) {
        std::fputs(app.DosOutput().c_str(), stdout);
        return 0;
    }
    machine.Start();
    const int code = app.RunProgram();
    machine.Stop();
    return code;
}

void PutLe(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Low 128.0000 ticks a second (.0078125000 s a tick), Medium 4,096.0000
// (.0002441406), the direct keyboard path.
bool WriteCalibration(const std::string& dir) {
    std::vector<uint8_t> record(64, 0);
    PutLe(record, 0, 1'280'000, 8);
    PutLe(record, 8, 78'125'000, 8);
    PutLe(record, 16, 2'449'903, 4);
    PutLe(record, 20, 40'960'000, 8);
    PutLe(record, 28, 2'441'406, 8);
    PutLe(record, 36, 2'449'903, 4);
    std::ofstream out(dir + "/HX16.CAL", std::ios::binary);
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    return static_cast<bool>(out);
}

struct CpuSample {
    double seconds = 0;                                     // utime + stime, in clock ticks' resolution
    uint64_t runNanos = 0;                                  // sum over the threads' schedstat
    std::vector<std::pair<std::string, uint64_t>> threads;  // name (tid), run time
};

CpuSample SampleCpu(pid_t pid) {
    CpuSample sample;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> f;
        std::string field;
        while (fields >> field) f.push_back(field);
        if (f.size() > 12) {
            const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
            sample.seconds = (std::stod(f[11]) + std::stod(f[12])) / tick;
        }
    }
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(taskDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream sched(taskDir + "/" + entry->d_name + "/schedstat");
            std::ifstream comm(taskDir + "/" + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            uint64_t run = 0;
            if (sched >> run) {
                sample.runNanos += run;
                sample.threads.emplace_back(name + " (" + entry->d_name + ")", run);
            }
        }
        closedir(dir);
    }
    return sample;
}

struct Window {
    double wall = 0;
    double cpuPercent = 0;    // from utime + stime
    double schedPercent = 0;  // from the threads' run time
    double bytesPerSecond = 0;
    std::string perThread;  // each thread's share
};

Window Measure(pid_t pid, const std::atomic<uint64_t>& bytes, double seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    const CpuSample c0 = SampleCpu(pid);
    const uint64_t b0 = bytes.load();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto t1 = std::chrono::steady_clock::now();
    const CpuSample c1 = SampleCpu(pid);
    const uint64_t b1 = bytes.load();
    Window w;
    w.wall = std::chrono::duration<double>(t1 - t0).count();
    w.cpuPercent = 100.0 * (c1.seconds - c0.seconds) / w.wall;
    w.schedPercent = 100.0 * static_cast<double>(c1.runNanos - c0.runNanos) / 1e9 / w.wall;
    w.bytesPerSecond = static_cast<double>(b1 - b0) / w.wall;
    for (const auto& [name, run] : c1.threads) {
        uint64_t before = 0;
        for (const auto& [name0, run0] : c0.threads) {
            if (name0 == name) before = run0;
        }
        char part[128];
        std::snprintf(part, sizeof part, "  %s %.2f%%", name.c_str(),
                      100.0 * static_cast<double>(run - before) / 1e9 / w.wall);
        w.perThread += part;
    }
    return w;
}

void Send(int master, const char* text) {
    const size_t length = std::strlen(text);
    if (write(master, text, length) != static_cast<ssize_t>(length)) std::perror("write");
}

// A state the bench did not reach, or a figure the outside clock does not
// bear out: the run fails.
struct NotReached {
    std::string what;
};

// Waits until the screen shows what the predicate looks for.
template <class Predicate>
void WaitFor(const TerminalScreen& screen, Predicate shows, const std::string& what,
             std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!shows(screen.Text())) {
        if (std::chrono::steady_clock::now() > deadline) throw NotReached{what + " did not show:\n" + screen.Text()};
        std::this_thread::sleep_for(20ms);
    }
}

auto Showing(const std::string& text) {
    return [text](const std::string& screen) { return screen.find(text) != std::string::npos; };
}

// The first "Elapsed Time:" figure on the screen: hours, minutes, seconds
// and fraction, in seconds, with its count of fraction digits (0 when the
// row holds no figure).
struct Figure {
    double seconds = 0;
    size_t fractionDigits = 0;
};

Figure ElapsedFigure(const std::string& screen) {
    static const std::regex figure(R"(Elapsed Time:\s+([\d,]+)\s+(\d\d)\s+(\d\d)\.(\d+))");
    std::smatch m;
    if (!std::regex_search(screen, m, figure)) return {};
    std::string hours = m[1].str();
    hours.erase(std::remove(hours.begin(), hours.end(), ','), hours.end());
    const std::string fraction = m[4].str();
    return Figure{
        std::stod(hours) * 3600 + std::stod(m[2].str()) * 60 + std::stod(m[3].str()) + std::stod("0." + fraction),
        fraction.size()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--app") == 0) return RunApp(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const bool medium = !(argc > 2 && std::strcmp(argv[2], "low") == 0);

    char dirTemplate[] = "/tmp/hx16-uptimer-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr || !WriteCalibration(dir)) {
        std::perror("data directory");
        return 1;
    }
    // The program checks its own file, which it looks for beside its data.
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        if (slave > 2) close(slave);
        setenv("HX16_DIR", dir, 1);
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        execl("/proc/self/exe", argv[0], "--app", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);

    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> done{false};
    TerminalScreen screen;
    std::thread drain([&] {
        char buffer[65536];
        while (!done.load()) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            screen.Feed(std::string_view(buffer, static_cast<size_t>(n)));
            bytes.fetch_add(static_cast<uint64_t>(n));
        }
    });

    const char* level = medium ? "Medium" : "Low";
    const size_t digits = medium ? 4 : 2;
    Window menu, running;
    double shownSeconds = 0, outsideSeconds = 0;
    std::string failure;
    try {
        WaitFor(screen, Showing("Computer Chronograph"), "the main screen");
        // Down until the Up Timer's menu shows (a key sent while a screen is
        // drawn is not relied on).
        for (int i = 0; i < 6 && screen.Text().find("UP TIMER") == std::string::npos; ++i) {
            Send(master, "\x1b[B");
            std::this_thread::sleep_for(400ms);
        }
        WaitFor(screen, Showing("UP TIMER"), "the Up Timer menu");
        std::this_thread::sleep_for(500ms);
        menu = Measure(child, bytes, seconds / 2);
        WaitFor(screen, Showing("UP TIMER"), "the Up Timer menu after its window");

        if (medium) Send(master, "\x1b[C");
        std::this_thread::sleep_for(300ms);
        Send(master, "\r");  // run the level
        WaitFor(screen, Showing("Synchronize Real Time Clock"), "the synchronization");
        Send(master, "s");  // Skip the synchronization
        if (medium) {
            // Medium asks first whether the Race Timer is wanted: No, the
            // two Event Timers.
            WaitFor(screen, Showing("Use Race Timer?"), "the Race Timer question");
            Send(master, "n");
        }
        WaitFor(screen, Showing("Event Timer 1"), "the Event Timers");
        const std::regex marked(std::string("►\\s*") + level + "\\s*◄");
        if (!std::regex_search(screen.Row(1), marked))
            throw NotReached{std::string("the level ") + level + " not marked"};
        WaitFor(screen, Showing("Escape to Quit Data Entry"), "the event entry");
        Send(master, "\x1b");  // no event names
        WaitFor(
            screen, [](const std::string& s) { return s.find("Escape to Quit Data Entry") == std::string::npos; },
            "the end of the event entry");
        std::this_thread::sleep_for(1500ms);  // the clock start at the next second
        Send(master, "1");                    // Event Timer 1 counts
        WaitFor(
            screen, [](const std::string& s) { return ElapsedFigure(s).fractionDigits != 0; },
            "Event Timer 1 counting");
        std::this_thread::sleep_for(1000ms);

        // The shown elapsed time against the outside clock over the window.
        const auto t0 = std::chrono::steady_clock::now();
        const Figure before = ElapsedFigure(screen.Text());
        running = Measure(child, bytes, seconds);
        const auto t1 = std::chrono::steady_clock::now();
        const Figure after = ElapsedFigure(screen.Text());
        shownSeconds = after.seconds - before.seconds;
        outsideSeconds = std::chrono::duration<double>(t1 - t0).count();
        if (before.fractionDigits != digits || after.fractionDigits != digits) {
            throw NotReached{std::string("the elapsed time is not in the ") + level + " form:\n" + screen.Text()};
        }
        // A frame is at most 1/20 s old, and the drain reads within 20 ms.
        if (std::fabs(shownSeconds - outsideSeconds) > 0.15) {
            char text[160];
            std::snprintf(text, sizeof text, "the elapsed time moved %.4f s over a window of %.4f s", shownSeconds,
                          outsideSeconds);
            throw NotReached{text};
        }
    } catch (const NotReached& notReached) {
        failure = notReached.what;
    }

    Send(master, "1");  // stop: the run ends
    std::this_thread::sleep_for(300ms);
    Send(master, "\x1b");  // leave the run
    std::this_thread::sleep_for(300ms);
    Send(master, "\x1b");  // leave the program
    int status = 0;
    pid_t waited = 0;
    for (int i = 0; i < 100 && waited == 0; ++i) {
        waited = waitpid(child, &status, WNOHANG);
        if (waited == 0) std::this_thread::sleep_for(50ms);
    }
    if (waited == 0) {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
    }
    done.store(true);
    drain.join();
    close(master);
    std::string cleanup = std::string("rm -rf ") + dir;
    [[maybe_unused]] const int removed = std::system(cleanup.c_str());
    if (!failure.empty()) {
        std::fprintf(stderr, "FAILED: %s\n", failure.c_str());
        return 1;
    }

    std::printf("Up Timer menu, idle:     %5.2f%% CPU (stat), %5.2f%% (schedstat), %8.0f bytes/s, %.1f s\n",
                menu.cpuPercent, menu.schedPercent, menu.bytesPerSecond, menu.wall);
    std::printf("%s run, timer 1 counting: %5.2f%% CPU (stat), %5.2f%% (schedstat), %8.0f bytes/s, %.1f s\n", level,
                running.cpuPercent, running.schedPercent, running.bytesPerSecond, running.wall);
    std::printf("threads while counting:%s\n", running.perThread.c_str());
    std::printf("the elapsed time shown moved %.4f s in %.4f s of the outside clock (checked within 0.15 s)\n",
                shownSeconds, outsideSeconds);
    std::printf("program exit: %s %d\n", WIFEXITED(status) ? "code" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return 0;
}
