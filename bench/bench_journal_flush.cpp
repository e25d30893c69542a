// What the journal's flush costs a lap burst: a Lap run's journal on real
// files through the Linux DOS layer, a burst of lap keys (one journal slot
// each, as the run writes them), timed in the foreground with the commit of
// each slot (fdatasync) and, side by side in the same run, without it. The
// rounds alternate which goes first, so both meet the same disk. The keys'
// stamps are not in this path: they are taken by the interrupt thread when
// the key is read (the flush-order test checks that only the foreground
// flushes); what a flush delays is the frame that shows the lap.
//
// Usage: bench_journal_flush [rounds] [laps] [directory]
//   defaults 20 rounds of 10 laps, in the current directory; give a directory
//   on the disk the data files live on (tmpfs flushes cost nothing).
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/linux/LinuxDos.h"
#include "pc/sim/SimMachine.h"
#include "records/LapRecord.h"
#include "timers/RunJournal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long kTmpfsMagic = 0x01021994;

// The Linux DOS layer; without the flush, its commit does nothing (the
// program before it committed anything), and either way commits are counted.
class CountedDos : public pc::linux_machine::LinuxDos {
public:
    CountedDos(pc::BasicMachine& machine, const std::string& dir, bool flush) : LinuxDos(machine, dir), flush_(flush) {}
    pc::DosResult Commit(uint16_t handle) override {
        ++commits;
        if (!flush_) return pc::DosResult{true, 0};
        ++flushes;
        return LinuxDos::Commit(handle);
    }
    int commits = 0, flushes = 0;

private:
    bool flush_;
};

class FilesMachine : public pc::sim::SimMachine {
public:
    FilesMachine(const std::string& dir, bool flush) : files(*this, dir, flush) {}
    pc::DosServices& Dos() override { return files; }
    CountedDos files;
};

timers::RunJournalRecord LapRun() {
    timers::RunJournalRecord r;
    r.kind = timers::RunKind::Lap;
    r.bootId = "bench";
    r.start = records::ClockStart{2'461'400, 12, 0, 1};
    r.increment = 78'125'000;
    r.texts["EVENT"] = "Relay";
    r.record.assign(records::kLapRecordSize, 0);
    return r;
}

struct Burst {
    std::vector<double> lapMicros;
    double burstMicros = 0;
    bool measured = false;  // the commits and the file were as named
};

Burst TimeBurst(const std::string& dir, bool flush, int laps) {
    Burst burst;
    const std::string path = dir + "/HX16.RUN";
    fs::remove(path);
    FilesMachine machine(dir, flush);
    timers::RunJournal journal(machine, path.c_str());
    timers::RunJournalRecord state = LapRun();
    if (!journal.Begin(state)) return burst;
    const int before = machine.files.commits;
    const Clock::time_point start = Clock::now();
    for (int lap = 1; lap <= laps; ++lap) {
        timebase::PostedKey key;
        key.key = 'l';
        key.moment = static_cast<core::TimeValue>(lap) * 10'000'000'000ULL;
        timers::AppendJournalKey(state, key);
        state.figures["LAPS"] = static_cast<uint64_t>(lap);
        const Clock::time_point t0 = Clock::now();
        if (!journal.Update(state)) return burst;
        burst.lapMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    burst.burstMicros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const timers::DecodedRunJournal decoded = timers::DecodeRunJournal(file);
    burst.measured = machine.files.commits - before == laps &&
                     machine.files.flushes == (flush ? machine.files.commits : 0) &&
                     decoded.state == timers::RunJournalState::Found && decoded.record == state;
    journal.Remove();
    return burst;
}

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int laps = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string parent = argc > 3 ? argv[3] : ".";
    if (rounds <= 0 || laps <= 0) {
        std::fprintf(stderr, "usage: bench_journal_flush [rounds] [laps] [directory]\n");
        return 2;
    }
    std::string pattern = (fs::path(parent) / "hx16-flush-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(parent.c_str());
        return 2;
    }
    const std::string dir = fs::absolute(pattern).string();
    struct statfs vfs {};
    const bool tmpfs = ::statfs(dir.c_str(), &vfs) == 0 && vfs.f_type == kTmpfsMagic;

    std::vector<double> lapWith, lapWithout, burstWith, burstWithout;
    bool measured = true;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool flush = (round + turn) % 2 == 0;
            const Burst b = TimeBurst(dir, flush, laps);
            measured = measured && b.measured;
            auto& perLap = flush ? lapWith : lapWithout;
            perLap.insert(perLap.end(), b.lapMicros.begin(), b.lapMicros.end());
            (flush ? burstWith : burstWithout).push_back(b.burstMicros);
        }
    }
    fs::remove_all(dir);
    if (!measured) {
        std::fprintf(stderr,
                     "bench_journal_flush: a burst did not commit each slot as named, or its journal "
                     "did not hold its last state\n");
        return 1;
    }
    std::printf("Journal slots of a Lap run, bursts of %d laps, %d rounds, in %s%s\n", laps, rounds, parent.c_str(),
                tmpfs ? " (tmpfs: flushes cost nothing here)" : "");
    std::printf("%-22s %12s %12s %12s %14s\n", "", "lap median", "lap p95", "lap max", "burst median");
    const auto row = [&](const char* name, const std::vector<double>& lap, const std::vector<double>& burst) {
        std::printf("%-22s %10.0f us %10.0f us %10.0f us %12.0f us\n", name, Quantile(lap, 0.5), Quantile(lap, 0.95),
                    Quantile(lap, 1.0), Quantile(burst, 0.5));
    };
    row("without the flush", lapWithout, burstWithout);
    row("with the flush", lapWith, burstWith);
    std::printf("the flush adds %.0f us a lap (median), %.0f us a burst\n",
                Quantile(lapWith, 0.5) - Quantile(lapWithout, 0.5),
                Quantile(burstWith, 0.5) - Quantile(burstWithout, 0.5));
    // Keys wait in the time base's mailbox (16 slots) while the foreground
    // writes: what rate of lap keys it keeps up with at the slowest lap.
    std::printf("at the slowest lap the foreground takes %.0f keys a second with the flush, %.0f without\n",
                1e6 / std::max(Quantile(lapWith, 1.0), 1.0), 1e6 / std::max(Quantile(lapWithout, 1.0), 1.0));
    return 0;
}
