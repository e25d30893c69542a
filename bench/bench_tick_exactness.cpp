// Tick exactness of the real Linux dispatcher: the Medium RTC source (4,096
// per second) through the time base's clock start and a periodic handler,
// for a number of seconds (argument 1, default 60) while every other core is
// kept busy. Reports whether the ticks delivered in (clock start, T] equal
// floor(elapsed x 4,096) for the stop instant T, whether any tick was lost,
// doubled or delivered early, and how late the ticks ran. The foreground
// idles meanwhile, as the program's loops do.
//
// Each tick's own deadline comes from the dispatcher (its next deadline as
// read in the previous tick's handler), not from the handler's count, so a
// lost or doubled delivery shows as a deadline off its place on the grid.
//
// Usage: bench_tick_exactness [seconds]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "pc/linux/LinuxMachine.h"
#include "timebase/TickSources.h"

namespace {

using pc::Nanos;
constexpr uint64_t kRate = 4'096;

Nanos GridOffset(uint64_t j) { return static_cast<Nanos>(static_cast<unsigned __int128>(j) * 1'000'000'000 / kRate); }

struct Log {
    timebase::TimeBase* tb = nullptr;
    pc::linux_machine::LinuxMachine* machine = nullptr;
    std::vector<Nanos> next;         // dispatcher's next deadline, per tick since the start
    std::vector<Nanos> delivered;    // Now() in the handler, per tick
    std::atomic<uint64_t> ticks{0};  // ticks since the start (the start tick is index 0)
    std::atomic<bool> started{false};
};

void Tick(void* context) {
    auto* log = static_cast<Log*>(context);
    const bool counted = log->tb->BeginRtcTick();
    if (!counted) {
        log->started.store(true);
        log->ticks.store(0);
    } else if (!log->started.load()) {
        return;
    } else {
        log->ticks.store(log->ticks.load() + 1);
    }
    // The time base's running clock, with an increment of one unit.
    log->tb->state.runningClock.store(log->tb->state.runningClock.load() + (counted ? 1 : 0));
    const uint64_t j = log->ticks.load();
    if (j < log->next.size()) {
        log->delivered[j] = log->machine->Now();
        log->next[j] = log->machine->NextDeadline();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned busy = cores > 1 ? cores - 1 : 0;
    std::printf("cores (hardware_concurrency): %u; busy threads: %u\n", cores, busy);
    std::printf("source: RTC rate select 4 (%llu per second), %d s, real Linux dispatcher\n",
                static_cast<unsigned long long>(kRate), seconds);

    int input[2];
    if (::pipe(input) != 0) return 1;
    pc::linux_machine::LinuxMachineOptions options;
    options.inputFd = input[0];
    options.outputFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.dataDirectory = "/tmp/";
    options.handleSignals = false;
    pc::linux_machine::LinuxMachine machine(options);
    machine.Start();

    std::atomic<bool> stopBusy{false};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < busy; ++i) {
        threads.emplace_back([&stopBusy] {
            volatile uint64_t x = 1;
            while (!stopBusy.load(std::memory_order_relaxed)) x = x * 6364136223846793005ULL + 1;
        });
    }

    timebase::TimeBase tb(machine, 0, 1);
    Log log;
    log.tb = &tb;
    log.machine = &machine;
    const std::size_t slots = static_cast<std::size_t>(seconds + 5) * kRate;
    log.next.assign(slots, 0);
    log.delivered.assign(slots, 0);

    tb.MaskForLevel(timebase::Precision::Medium);
    tb.StartRtcTicks(timebase::kMediumRateSelect, pc::InterruptHandler{&Tick, &log});
    tb.SynchroniseStart();
    // The foreground idles as a running display's loop does: the ticks come
    // in its batches (25 a second), so lateness shows the batch.
    auto idleFor = [&machine](std::chrono::nanoseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) machine.IdleForDisplay();
    };
    idleFor(std::chrono::seconds(seconds));
    const Nanos stopAt = machine.Now();
    // Let the dispatcher reach the stop instant before the source stops.
    idleFor(std::chrono::milliseconds(100));
    tb.StopRtcTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stopBusy.store(true);
    for (std::thread& t : threads) t.join();
    machine.Stop();

    const uint64_t total = std::min<uint64_t>(log.ticks.load(), slots - 1);
    // The clock start B: the value most of the handler readings agree on
    // (a reading can be the system timer's deadline when that comes first).
    std::map<Nanos, uint64_t> votes;
    for (uint64_t j = 0; j <= total; ++j) ++votes[log.next[j] - GridOffset(j + 1)];
    Nanos start = 0;
    uint64_t best = 0;
    for (const auto& [b, n] : votes) {
        if (n > best) {
            best = n;
            start = b;
        }
    }
    // Each tick's own deadline from the previous reading; readings off the
    // RTC grid (the timer's deadline) are counted apart; a reading on the
    // grid at the wrong place is a lost or doubled tick.
    uint64_t misplaced = 0, shadowed = 0, early = 0, deliveredByStop = 0;
    std::vector<Nanos> lateness;
    lateness.reserve(total);
    for (uint64_t j = 0; j <= total; ++j) {
        const Nanos v = log.next[j];
        if (v != start + GridOffset(j + 1)) {
            const auto i = static_cast<uint64_t>((static_cast<unsigned __int128>(v - start) * kRate + 999'999'999) /
                                                 1'000'000'000);
            if (v > start && start + GridOffset(i) == v) {
                ++misplaced;
            } else {
                ++shadowed;
            }
        }
        if (j == 0) continue;
        const Nanos own = (log.next[j - 1] == start + GridOffset(j)) ? log.next[j - 1] : start + GridOffset(j);
        if (own <= stopAt) ++deliveredByStop;
        const Nanos late = log.delivered[j] - own;
        if (late < 0) ++early;
        lateness.push_back(late);
    }
    const auto elapsed = static_cast<unsigned __int128>(stopAt - start);
    const auto expected = static_cast<uint64_t>(elapsed * kRate / 1'000'000'000);
    std::sort(lateness.begin(), lateness.end());
    auto pct = [&](double p) {
        return lateness.empty()
                   ? 0.0
                   : static_cast<double>(
                         lateness[static_cast<std::size_t>(p * static_cast<double>(lateness.size() - 1))]) /
                         1000.0;
    };
    std::printf("elapsed (clock start to stop instant): %.6f s\n", static_cast<double>(stopAt - start) / 1e9);
    std::printf("ticks delivered with deadline <= stop instant: %llu; floor(elapsed x 4096): %llu -> %s\n",
                static_cast<unsigned long long>(deliveredByStop), static_cast<unsigned long long>(expected),
                deliveredByStop == expected ? "EXACT" : "MISMATCH");
    std::printf("running clock (1 unit per tick): %llu; handler ticks: %llu\n",
                static_cast<unsigned long long>(tb.state.runningClock.load()), static_cast<unsigned long long>(total));
    std::printf("lost or doubled (deadline off its grid place): %llu; readings shadowed by the timer tick: %llu\n",
                static_cast<unsigned long long>(misplaced), static_cast<unsigned long long>(shadowed));
    std::printf("early deliveries: %llu\n", static_cast<unsigned long long>(early));
    std::printf("lateness (handler run - deadline): median %.1f us, p99 %.1f us, p99.99 %.1f us, max %.1f us\n",
                pct(0.5), pct(0.99), pct(0.9999), pct(1.0));
    const bool ok =
        deliveredByStop == expected && misplaced == 0 && early == 0 && tb.state.runningClock.load() == total;
    return ok ? 0 : 1;
}
