// A 1,024-lap report printed to a file on the real Linux machine through a
// pseudo-terminal: the print job's polls of the input never wait, so the
// report goes out as fast as the file takes it, and a key still stops it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "DosStack.h"
#include "DrainedPty.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/linux/LinuxMachine.h"
#include "print/Printer.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "records/LapRecord.h"

namespace {

using core::TimeValue;

constexpr TimeValue kSecond = 10'000'000'000ULL;
constexpr TimeValue kLowTick = 78'125'000;

// The Linux machine, counting the idle waits the program asks for.
class CountingLinuxMachine : public pc::linux_machine::LinuxMachine {
public:
    using LinuxMachine::LinuxMachine;
    void IdleFor(const TickNeed& need) override {
        ++idles;
        LinuxMachine::IdleFor(need);
    }
    int idles = 0;  // foreground only
};

records::LapRecord ThousandLaps() {
    records::LapRecord record;
    record.fractionDigits = 2;
    for (uint16_t n = 1; n <= 1'024; ++n) record.table[n] = record.table[n - 1u] + 60 * kSecond + n * kLowTick;
    record.counter = 1'025;
    record.lapMoment = record.table[1'024];
    record.SetStart("04 JUL 1995", "12:00:01.25");
    return record;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The terminal comes first: the machine is built on it.
struct PtyHolder {
    DrainedPty pty;
};

struct LinuxPrintRig : PtyHolder, test_stack::DosStack<CountingLinuxMachine> {
    explicit LinuxPrintRig(const std::string& path)
        : DosStack([&] {
              pc::linux_machine::LinuxMachineOptions options = pty.MachineOptions();
              options.printer = "file:" + path;
              return options;
          }()) {
        m.Start();
        screen.DetectVideo(info, false);
    }
    ~LinuxPrintRig() { m.Stop(); }

    print::Printer printer{m, input, dos};
};

TEST(LinuxReportPrint, AThousandLapReportGoesToTheFileWithoutOneIdleWait) {
    const std::string path = "/tmp/hx16-report-" + std::to_string(::getpid()) + ".txt";
    std::remove(path.c_str());
    bool printed = false;
    int idles = -1;
    {
        LinuxPrintRig rig(path);
        ASSERT_TRUE(rig.pty.Open());
        rig.m.idles = 0;
        printed = records::PrintLapReport(rig.printer, ThousandLaps(), core::Separators{});
        printed = printed && rig.printer.FinishJob();
        idles = rig.m.idles;
    }
    const std::string bytes = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_TRUE(printed);
    // Every poll of the input on the way was one that returns at once.
    EXPECT_EQ(idles, 0);
    // Fifteen pages, each ended by its form feed.
    EXPECT_GT(bytes.size(), 40'000u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\f'), 15);
}

TEST(LinuxReportPrint, QStillStopsItAtTheNextCharacter) {
    const std::string path = "/tmp/hx16-report-q-" + std::to_string(::getpid()) + ".txt";
    std::remove(path.c_str());
    bool printed = true;
    {
        LinuxPrintRig rig(path);
        ASSERT_TRUE(rig.pty.Open());
        // Q typed before the job starts waits in the BIOS buffer: the job
        // sees it before its second character.
        ASSERT_TRUE(rig.pty.Type("q"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!rig.m.KeyWaiting() && std::chrono::steady_clock::now() < until) rig.m.IdleForInput();
        ASSERT_TRUE(rig.m.KeyWaiting());
        printed = records::PrintLapReport(rig.printer, ThousandLaps(), core::Separators{});
        rig.printer.AbandonJob();
    }
    const std::string bytes = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_FALSE(printed);
    EXPECT_LT(bytes.size(), 10u);
}

}  // namespace
