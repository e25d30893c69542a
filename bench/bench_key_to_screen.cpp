// Key-to-screen latency of the whole program through a pseudo-terminal: the
// program (the hx16 binary beside this bench, or the path given) runs on the
// slave side of an 80 x 25 pseudo-terminal; the bench writes a key on the
// master side at a known CLOCK_MONOTONIC_RAW instant and waits for the first
// byte of the frame it causes. Keys are Down and Up in turn on the left
// menu, which open the Up Timer and the Calibrate screen, each alone (a
// pause between them, so no frame is coalesced with the one before; the
// Time screen is left first, as it takes no keys for a second while it
// reads the clock). Prints the median, the 99th percentile and the largest
// delay.
// Targets: median under 1 ms, 99th percentile under 17 ms.
//
// Usage: bench_key_to_screen [keys] [path to hx16]   (default 300 keys)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

long long Raw() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Reads and discards output for ms milliseconds.
void DrainFor(int master, int ms) {
    char buffer[65536];
    const long long end = Raw() + static_cast<long long>(ms) * 1'000'000;
    for (;;) {
        const long long left = end - Raw();
        if (left <= 0) return;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left / 1'000'000) + 1) > 0 && read(master, buffer, sizeof buffer) <= 0) return;
    }
}

std::string BesideThis(const char* name) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return name;
    std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.rfind('/') + 1) + name;
}

}  // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string program = argc > 2 ? argv[2] : BesideThis("hx16");
    char dirTemplate[] = "/tmp/hx16-keys-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr) {
        std::perror("data directory");
        return 1;
    }
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (child == 0) {
        setenv("HX16_DIR", dir, 1);
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The start-up screens, the Time screen at rest, then Calibrate.
    DrainFor(master, 1500);
    if (write(master, "\x1b[B", 3) != 3) return 1;
    DrainFor(master, 1500);

    std::vector<long long> delays;
    delays.reserve(static_cast<size_t>(keys));
    char buffer[65536];
    for (int i = 0; i < keys; ++i) {
        const char* key = i % 2 == 0 ? "\x1b[B" : "\x1b[A";
        const long long written = Raw();
        if (write(master, key, std::strlen(key)) != static_cast<ssize_t>(std::strlen(key))) break;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) {
            std::fprintf(stderr, "no frame after key %d\n", i);
            break;
        }
        const long long shown = Raw();
        if (read(master, buffer, sizeof buffer) <= 0) break;
        delays.push_back(shown - written);
        if (std::getenv("HX16_BENCH_TRACE") != nullptr)
            std::fprintf(stderr, "%d %.3f\n", i, static_cast<double>(shown - written) / 1e6);
        // The rest of the frame, and a pause of 150 to 250 ms before the next key.
        DrainFor(master, 150 + (i * 37) % 100);
    }
    kill(child, SIGTERM);
    DrainFor(master, 200);
    waitpid(child, nullptr, 0);
    if (delays.empty()) return 1;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) { return delays[static_cast<size_t>(q * static_cast<double>(delays.size() - 1))]; };
    std::printf("keys %zu  key to first frame byte: median %.3f ms  p99 %.3f ms  max %.3f ms\n", delays.size(),
                static_cast<double>(at(0.5)) / 1e6, static_cast<double>(at(0.99)) / 1e6,
                static_cast<double>(delays.back()) / 1e6);
    return 0;
}
