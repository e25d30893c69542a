// CPU of the program during a 10-second High Precision run: the real hx16
// runs on a pseudo-terminal with a calibration file in a temporary data
// directory; the keys go to the Up Timer's High level, S starts the count,
// and the CPU time of all the program's threads (from /proc/PID/task/*/
// schedstat) is read over the next ten seconds before S stops it.
// Prints the CPU used as a share of one core (target: under 1%).
//
// Usage: bench_high_cpu [path to hx16]
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "timebase/CalibrationFile.h"

namespace {

// Nanoseconds on a CPU of every thread of the process.
uint64_t CpuNanos(pid_t pid) {
    uint64_t total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
        uint64_t onCpu = 0;
        if (stat >> onCpu) total += onCpu;
    }
    closedir(tasks);
    return total;
}

std::string SelfDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : SelfDirectory() + "/hx16";
    char dirTemplate[] = "/tmp/hx16-cpu-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr) return 1;
    timebase::CalibrationRecord record = timebase::CalibrationRecord::Defaults();
    record.SetKeyboardAnswer(timebase::kKeyboardDirect);
    record.SetLevel(timebase::Precision::High, {100'000'000'000ULL, 10'000'000ULL, 2'461'000});
    const auto bytes = record.Serialize();
    std::ofstream(std::string(dir) + "/HX16.CAL", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return 1;
    if (pid == 0) {
        setenv("HX16_DIR", dir, 1);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("HX16_STOPLINE");
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::atomic<bool> done{false};
    std::mutex outputMutex;
    std::string output;
    std::thread drain([&] {
        char buffer[8192];
        while (!done.load()) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard lock(outputMutex);
            output.append(buffer, static_cast<size_t>(n));
        }
    });
    const auto send = [&](const char* keys, int thenMs) {
        if (write(master, keys, std::char_traits<char>::length(keys)) < 0) std::perror("write");
        std::this_thread::sleep_for(std::chrono::milliseconds(thenMs));
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    send("\x1b[B", 400);  // Calibrate
    send("\x1b[B", 400);  // Up Timer
    send("\x1b[C", 200);
    send("\x1b[C", 200);  // High
    send("\r", 400);
    send("\x1b", 600);  // no event name: armed
    send("s", 300);     // counting
    const uint64_t cpu0 = CpuNanos(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const uint64_t cpu1 = CpuNanos(pid);
    const auto t1 = std::chrono::steady_clock::now();
    send("s", 500);  // stopped: the results
    bool results = false;
    {
        std::lock_guard lock(outputMutex);
        results = output.find("o Again") != std::string::npos && output.find("Total  Seconds") != std::string::npos;
    }
    send("\x1b", 400);  // back to the Up Timer menu
    send("\x1b", 400);  // back to the main menu: the program ends
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    done.store(true);
    drain.join();
    close(master);
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const double share = static_cast<double>(cpu1 - cpu0) / 1e9 / seconds;
    std::printf("High run of %.2f s: CPU %.3f ms, %.3f%% of one core (results shown: %s)\n", seconds,
                static_cast<double>(cpu1 - cpu0) / 1e6, 100 * share, results ? "yes" : "NO");
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0) return 1;
    return results ? 0 : 1;
}
