// Rate stability of the High level's count: ten one-second runs, each
// measured three ways against the processor's time-stamp counter (an
// independent counter read at the same instants):
//   - the High counter (the machine's HighCounter, 100 ns steps of the raw
//     monotonic clock), as the High level now counts;
//   - the old counting loop (a bare increment-and-test loop pinned to one
//     CPU, stopped by another thread), as the High level counted before;
//   - the slewed monotonic clock, for scale.
// Busy threads load the machine meanwhile. Prints each run and the spread
// (max - min) / median of each (target for the counter: under 0.001%).
// Exit status 1 unless it measured what it names: the counter ran at its
// 10 MHz against the monotonic clock (within 0.1%), and every busy thread
// ran through the runs.
//
// Usage: bench_high_rate [runs] [busy threads]
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "pc/linux/LinuxMachine.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Spread(const std::vector<double>& v) {
    return (*std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end())) / Median(v);
}
int64_t Monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A value read between two TSC reads close together (a read that was
// preempted is taken again), with the TSC at its middle: the reference then
// adds no noise of its own.
template <class Read>
std::pair<double, uint64_t> Bracketed(Read read) {
    for (;;) {
        const uint64_t a = __rdtsc();
        const uint64_t value = read();
        const uint64_t b = __rdtsc();
        if (b - a < 5'000) return {(static_cast<double>(a) + static_cast<double>(b)) / 2, value};
    }
}

// The old High level: a loop whose body is one increment and one test.
uint64_t OldLoop(uint64_t start, const std::atomic<uint16_t>& stop) {
    uint64_t n = start;
    while (stop.load(std::memory_order_relaxed) == 0) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int busy = argc > 2 ? std::max(0, std::atoi(argv[2])) : 4;
    std::printf("cores %u, busy threads %d\n", std::thread::hardware_concurrency(), busy);

    pc::linux_machine::LinuxMachineOptions options;
    options.inputFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    options.outputFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.dataDirectory = "/tmp/";
    options.handleSignals = false;
    pc::linux_machine::LinuxMachine machine(options);  // not started: the counter needs no terminal

    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    // Each busy thread's passes over its memory, to check that it ran.
    std::vector<std::atomic<uint64_t>> passes(static_cast<size_t>(busy));
    for (int i = 0; i < busy; ++i) {
        load.emplace_back([&done, &passes, i] {
            std::vector<uint64_t> memory(1 << 18, static_cast<uint64_t>(i));
            uint64_t x = 1;
            while (!done.load(std::memory_order_relaxed)) {
                for (auto& m : memory) x = m = m * 6364136223846793005ULL + x;
                passes[static_cast<size_t>(i)].fetch_add(1, std::memory_order_relaxed);
            }
            if (x == 42) std::puts("");
        });
    }

    // The first reads fault in the clock's pages; keep them out of the runs.
    for (int i = 0; i < 3; ++i) {
        (void)__rdtsc();
        (void)machine.HighCounter();
        (void)Monotonic();
    }
    std::vector<double> counterPerTsc, loopPerTsc, monotonicPerTsc;
    std::printf("run  counter/TSC      loop/TSC         monotonic ns/TSC\n");
    for (int r = 0; r < runs; ++r) {
        // The counter: read at both ends of a one-second sleep.
        const auto c0 = Bracketed([&] { return machine.HighCounter(); });
        const auto m0 = Bracketed([] { return static_cast<uint64_t>(Monotonic()); });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto c1 = Bracketed([&] { return machine.HighCounter(); });
        const auto m1 = Bracketed([] { return static_cast<uint64_t>(Monotonic()); });
        counterPerTsc.push_back(static_cast<double>(c1.second - c0.second) / (c1.first - c0.first));
        monotonicPerTsc.push_back(static_cast<double>(m1.second - m0.second) / (m1.first - m0.first));

        // The old loop over one second, pinned to the CPU it is on.
        cpu_set_t previous, one;
        sched_getaffinity(0, sizeof previous, &previous);
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
        std::atomic<uint16_t> stop{0};
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            stop.store(1);
        });
        const uint64_t lt0 = __rdtsc();
        const uint64_t count = OldLoop(18, stop);
        const uint64_t lt1 = __rdtsc();
        stopper.join();
        sched_setaffinity(0, sizeof previous, &previous);
        loopPerTsc.push_back(static_cast<double>(count - 18) / static_cast<double>(lt1 - lt0));
        std::printf("%3d  %.9f  %.9f  %.9f\n", r + 1, counterPerTsc.back(), loopPerTsc.back(), monotonicPerTsc.back());
    }
    done.store(true);
    for (auto& t : load) t.join();
    std::printf("spread (max-min)/median: counter %.5f%%  old loop %.5f%%  monotonic %.5f%%\n",
                100 * Spread(counterPerTsc), 100 * Spread(loopPerTsc), 100 * Spread(monotonicPerTsc));
    const double rate = Median(counterPerTsc) * 1e9 / Median(monotonicPerTsc);
    std::printf("counter rate: %.1f Hz against the slewed monotonic clock\n", rate);
    std::printf("target (counter spread under 0.001%%): %s\n", Spread(counterPerTsc) < 1e-5 ? "met" : "NOT met");
    if (std::abs(rate - 1e7) > 1e4) {
        std::printf("FAILED: the counter ran at %.0f Hz, not at its 10 MHz\n", rate);
        return 1;
    }
    for (int i = 0; i < busy; ++i) {
        // A pass is about 2 MB of memory: a thread that had a core for the
        // runs made thousands.
        if (passes[static_cast<size_t>(i)].load() < static_cast<uint64_t>(runs)) {
            std::printf("FAILED: busy thread %d hardly ran (%llu passes): the machine was not loaded\n", i,
                        static_cast<unsigned long long>(passes[static_cast<size_t>(i)].load()));
            return 1;
        }
    }
    return 0;
}
