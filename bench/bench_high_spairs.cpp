// High Precision timing through a pseudo-terminal: the Linux machine runs on
// the slave side with the time base's High Precision phase (the stop hook on
// the keyboard); "s" is written on the master side at measured
// CLOCK_MONOTONIC_RAW instants, in pairs from 10 ms to 10 s apart. Each
// pair's count (less the starting value, in 100 ns steps) is compared with
// the interval between the two writes. Prints |error| median, p99 and max
// (target: p99 under 200 us). For scale, the same pairs go first through a
// bare pseudo-terminal read by a blocked thread without the program: what
// the kernel's terminal path alone adds.
//
// Usage: bench_high_spairs [short pairs] [sweeps]
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "DrainedPty.h"
#include "pc/linux/LinuxMachine.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"

namespace {

pc::Nanos Raw() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<pc::Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Sleeps until shortly before the raw instant, then spins onto it.
void Until(pc::Nanos at) {
    const pc::Nanos early = at - 200'000;
    const pc::Nanos now = Raw();
    if (early > now) std::this_thread::sleep_for(std::chrono::nanoseconds(early - now));
    while (Raw() < at) {
    }
}

double At(std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// The pairs through a bare pseudo-terminal: the reader stamps each byte as
// it reads it, as the machine's interrupt thread does.
void BarePty(const std::vector<pc::Nanos>& intervals) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::atomic<pc::Nanos> readAt{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[16];
        while (!done.load()) {
            pollfd p{slave, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const pc::Nanos now = Raw();
            if (read(slave, buffer, sizeof buffer) > 0) readAt.store(now);
        }
    });
    std::vector<double> errors;
    for (const pc::Nanos interval : intervals) {
        if (interval > 100'000'000) continue;  // the short pairs show the tail
        const pc::Nanos first = Raw() + 3'000'000;
        readAt.store(0);
        Until(first);
        const pc::Nanos wrote1 = Raw();
        if (write(master, "s", 1) != 1) break;
        while (readAt.load() == 0) {
        }
        const pc::Nanos read1 = readAt.exchange(0);
        Until(first + interval);
        const pc::Nanos wrote2 = Raw();
        if (write(master, "s", 1) != 1) break;
        while (readAt.load() == 0) {
        }
        const pc::Nanos read2 = readAt.load();
        errors.push_back(std::abs(static_cast<double>((read2 - read1) - (wrote2 - wrote1))) / 1000.0);
    }
    done.store(true);
    reader.join();
    close(slave);
    close(master);
    if (errors.empty()) return;
    std::sort(errors.begin(), errors.end());
    std::printf("bare pty, pairs %zu  |error| median %.1f us  p99 %.1f us  max %.1f us\n", errors.size(),
                At(errors, 0.5), At(errors, 0.99), errors.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int shortPairs = argc > 1 ? std::atoi(argv[1]) : 200;
    const int sweeps = argc > 2 ? std::atoi(argv[2]) : 2;
    DrainedPty pty;
    if (!pty.Open()) return 1;
    pc::linux_machine::LinuxMachine machine(pty.MachineOptions());
    machine.Start();
    timebase::TimeBase tb(machine);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::vector<pc::Nanos> intervals;
    for (int i = 0; i < shortPairs; ++i) intervals.push_back(10'000'000 + (i * 7'919'000LL) % 90'000'000);
    const pc::Nanos sweep[] = {10'000'000,  20'000'000,    50'000'000,    100'000'000,   200'000'000,
                               500'000'000, 1'000'000'000, 2'000'000'000, 5'000'000'000, 10'000'000'000};
    for (int s = 0; s < sweeps; ++s) intervals.insert(intervals.end(), std::begin(sweep), std::end(sweep));

    BarePty(intervals);

    std::vector<double> errorsUs;
    double worstLongUs = 0;
    for (const pc::Nanos interval : intervals) {
        timebase::CountingPhase phase(tb, timebase::PhaseSetup{timebase::Precision::High, timebase::PhaseTicks::None,
                                                               timebase::PhaseMasks::HighPrecisionTiming, false});
        const uint32_t armed = tb.StopSerial();
        phase.SetStopKey();
        const pc::Nanos first = Raw() + 3'000'000;
        Until(first);
        const pc::Nanos wrote1 = Raw();
        if (write(pty.Master(), "s", 1) != 1) return 1;
        Until(first + interval);
        const pc::Nanos wrote2 = Raw();
        if (write(pty.Master(), "s", 1) != 1) return 1;
        const uint64_t count = tb.CountBetweenSignals(armed, timebase::kTimingStart);
        phase.End();
        const double measuredNs = static_cast<double>(count - timebase::kTimingStart) * 100.0;
        const double errorUs = (measuredNs - static_cast<double>(wrote2 - wrote1)) / 1000.0;
        errorsUs.push_back(std::abs(errorUs));
        if (std::abs(errorUs) > 200) {
            std::fprintf(stderr, "interval %.3f ms: error %+.1f us\n", static_cast<double>(interval) / 1e6, errorUs);
        }
        if (interval >= 1'000'000'000) worstLongUs = std::max(worstLongUs, std::abs(errorUs));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    machine.Stop();
    std::sort(errorsUs.begin(), errorsUs.end());
    const auto at = [&](double q) {
        return errorsUs[std::min(errorsUs.size() - 1, static_cast<size_t>(q * static_cast<double>(errorsUs.size())))];
    };
    std::printf(
        "pairs %zu (10 ms .. 10 s)  |error| median %.1f us  p99 %.1f us  max %.1f us  worst of 1..10 s %.1f us\n",
        errorsUs.size(), at(0.5), at(0.99), errorsUs.back(), worstLongUs);
    return 0;
}
