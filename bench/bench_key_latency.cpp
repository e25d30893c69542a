// Key latency of the Linux machine: key bytes are written to the master
// side of a pseudo-terminal at known CLOCK_MONOTONIC_RAW instants; the
// machine runs on the slave side, and a keyboard handler on vector 09h
// notes when it runs. Prints the median and 99th percentile of the delay
// from write to handler (target: median under 100 us).
//
// Usage: bench_key_latency [keys]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "DrainedPty.h"
#include "pc/linux/LinuxMachine.h"

namespace {

struct Probe {
    pc::linux_machine::LinuxMachine* machine = nullptr;
    std::atomic<pc::Nanos> ranAt{0};
};

void KeyHandler(void* context) {
    auto* probe = static_cast<Probe*>(context);
    // The make code only; the release that follows is not a key press.
    if ((probe->machine->ReadKeyboardPort() & 0x80) == 0) probe->ranAt.store(probe->machine->Now());
}

pc::Nanos Raw() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<pc::Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::atoi(argv[1]) : 2000;
    DrainedPty pty;
    if (!pty.Open()) return 1;
    const int master = pty.Master();
    pc::linux_machine::LinuxMachine machine(pty.MachineOptions());
    Probe probe;
    probe.machine = &machine;
    machine.SetVector(pc::kVecKeyboard, pc::InterruptHandler{&KeyHandler, &probe});
    machine.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::vector<pc::Nanos> delays;
    delays.reserve(static_cast<size_t>(keys));
    for (int i = 0; i < keys; ++i) {
        probe.ranAt.store(0);
        const pc::Nanos written = Raw();
        if (write(master, "a", 1) != 1) break;
        const pc::Nanos giveUp = written + 1'000'000'000;
        pc::Nanos ran = 0;
        while ((ran = probe.ranAt.load()) == 0 && Raw() < giveUp) {
        }
        if (ran == 0) {
            std::fprintf(stderr, "key %d never reached the handler\n", i);
            break;
        }
        delays.push_back(ran - written);
        std::this_thread::sleep_for(std::chrono::microseconds(500 + (i * 37) % 1000));
    }
    machine.Stop();
    if (delays.empty()) return 1;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) {
        return delays[std::min(delays.size() - 1, static_cast<size_t>(q * static_cast<double>(delays.size())))];
    };
    std::printf("keys %zu  median %.1f us  p99 %.1f us  max %.1f us\n", delays.size(),
                static_cast<double>(at(0.5)) / 1000.0, static_cast<double>(at(0.99)) / 1000.0,
                static_cast<double>(delays.back()) / 1000.0);
    return 0;
}
