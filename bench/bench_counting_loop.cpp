// The High level's counting loop on the real Linux machine: iterations per
// second over ten one-second runs and their spread (max - min) / median,
// beside the processor's time-stamp counter over the same runs. The loop is
// the time base's (TimeBase::CountUntilStop, the machine's loop pinned to one
// CPU); a second thread sets the stop signal after each second, as the
// keyboard or the stop line would.
//
// Usage: bench_counting_loop [runs]
#include <fcntl.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pc/linux/LinuxMachine.h"
#include "timebase/TickSources.h"

namespace {

double Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double median = v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return (v.back() - v.front()) / median;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::printf("cores (hardware_concurrency): %u\n", std::thread::hardware_concurrency());

    pc::linux_machine::LinuxMachineOptions options;
    options.inputFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    options.outputFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.dataDirectory = "/tmp/";
    options.handleSignals = false;
    pc::linux_machine::LinuxMachine machine(options);  // not started: the loop needs no terminal
    timebase::TimeBase tb(machine);

    std::vector<double> loopRates, tscRates, perTsc;
    std::printf("run  iterations/s        TSC ticks/s         iterations per TSC tick\n");
    for (int r = 0; r < runs; ++r) {
        std::thread stopper([&tb] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            tb.state.stopSignal.store(1);
        });
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t tsc0 = __rdtsc();
        const uint64_t count = tb.CountUntilStop(timebase::kTimingStart);
        const uint64_t tsc1 = __rdtsc();
        const auto t1 = std::chrono::steady_clock::now();
        stopper.join();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        const double iterations = static_cast<double>(count - timebase::kTimingStart);
        const double tsc = static_cast<double>(tsc1 - tsc0);
        loopRates.push_back(iterations / seconds);
        tscRates.push_back(tsc / seconds);
        perTsc.push_back(iterations / tsc);
        std::printf("%3d  %16.0f  %18.0f  %10.6f\n", r + 1, loopRates.back(), tscRates.back(), perTsc.back());
    }
    std::printf("median: %.0f iterations/s, %.0f TSC ticks/s, %.6f iterations per TSC tick\n", Median(loopRates),
                Median(tscRates), Median(perTsc));
    std::printf("spread (max-min)/median: loop %.4f%%, TSC %.4f%%, loop per TSC tick %.4f%%\n",
                100 * Spread(loopRates), 100 * Spread(tscRates), 100 * Spread(perTsc));
    return 0;
}
