// The serial stop line without hardware: the setting's forms, which
// wake-ups are signals (line, edge, debounce, pulses shorter than a
// wake-up), the watcher's reopening after a failure, and the Linux machine
// delivering each signal to the stop line's vector with the counter read at
// its stamp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DrainedPty.h"
#include "pc/linux/LinuxMachine.h"
#include "pc/linux/StopLine.h"

namespace {

using namespace pc::linux_machine;
using pc::Nanos;

// Times here are nanosecond counts, so 20 * kMs is 20'000'000, the value that debounce=20 has to
// parse to.
constexpr Nanos kMs = 1'000'000;

// ---- The setting ----

struct ParseCase {
    const char* setting;
    bool ok;
    // Null in the refusal rows, which give only the first two values; the loop moves on before
    // comparing it, since a string cannot be compared with a null pointer.
    const char* device;
    int lines;
    LineEdge edge;
    Nanos debounce;
    // True in the rows that name a line or an edge, even line=ri with both edges; debounce=5 alone
    // leaves it false.
    bool filtered;
};

TEST(StopLineSetting, AcceptedFormsAndRefusalsThatShowTheForm) {
    const ParseCase cases[] = {
        {"/dev/ttyUSB0", true, "/dev/ttyUSB0", kAllLines, LineEdge::Both, 0, false},
        {"/dev/ttyUSB0,line=dcd,edge=rise,debounce=20", true, "/dev/ttyUSB0", kLineDcd, LineEdge::Rise, 20 * kMs, true},
        {"/dev/ttyS1,edge=fall", true, "/dev/ttyS1", kAllLines, LineEdge::Fall, 0, true},
        {"/dev/ttyS1,line=ri", true, "/dev/ttyS1", kLineRi, LineEdge::Both, 0, true},
        {"/dev/ttyS1,debounce=5", true, "/dev/ttyS1", kAllLines, LineEdge::Both, 5 * kMs, false},
        {"", false},
        {",line=dcd", false},
        {"/dev/x,line=foo", false},
        {"/dev/x,edge=up", false},
        {"/dev/x,debounce=abc", false},
        {"/dev/x,debounce=10001", false},
        {"/dev/x,debounce=-1", false},
        {"/dev/x,speed=9600", false},
        {"/dev/x,line", false},
        {"/dev/x,debounce=2ms", false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.setting);
        // A fresh config for each row, so no value parsed from an earlier setting can make a later
        // row pass.
        StopLineConfig config;
        std::string problem;
        ASSERT_EQ(ParseStopLine(c.setting, config, problem), c.ok);
        if (!c.ok) {
            EXPECT_NE(problem.find(kStopLineForm), std::string::npos) << problem;
            // rfind with start position 0 can match only at the very beginning, so this tests for
            // a prefix.
            EXPECT_EQ(problem.rfind("HX16_STOPLINE: ", 0), 0u);
            continue;
        }
        EXPECT_EQ(config.device, c.device);
        EXPECT_EQ(config.lines, c.lines);
        EXPECT_EQ(config.edge, c.edge);
        EXPECT_EQ(config.debounce, c.debounce);
        EXPECT_EQ(config.filtered, c.filtered);
    }
}

// ---- Which wake-ups are signals ----

LineSample States(int states) { return LineSample{states, false, {}}; }
// A sample that carries transition counts as well; States passes false and leaves the counts at
// zero.
LineSample Counted(int states, uint32_t dcd, uint32_t cts) { return LineSample{states, true, {dcd, cts, 0, 0}}; }

struct Wake {
    // Matters only to the debounce case; the other settings decide by the samples alone.
    Nanos at;
    LineSample sample;
    bool signal;
};
struct FilterCase {
    const char* name;
    const char* setting;
    // The state before the first wake-up, against which that wake-up's edge is judged.
    LineSample first;
    std::vector<Wake> wakes;
};

TEST(StopLineFilter, OnlyTheChosenEdgesOfTheChosenLineCountAndBouncesAreIgnored) {
    const FilterCase cases[] = {
        // Without options every wake-up is a signal, as the PC's modem-status
        // interrupt was, even when the lines read the same afterwards.
        {"EveryChange",
         "/dev/x",
         States(0),
         {{1 * kMs, States(kLineCts), true}, {2 * kMs, States(kLineCts), true}, {3 * kMs, States(0), true}}},
        {"DcdRise",
         "/dev/x,line=dcd,edge=rise",
         States(0),
         {{1 * kMs, States(kLineDcd), true},
          {2 * kMs, States(0), false},
          {3 * kMs, States(kLineCts), false},
          {4 * kMs, States(kLineDcd | kLineCts), true}}},
        {"DsrFall",
         "/dev/x,line=dsr,edge=fall",
         States(kLineDsr),
         {{1 * kMs, States(0), true}, {2 * kMs, States(kLineDsr), false}, {3 * kMs, States(0), true}}},
        // A pulse over before the lines were read: the driver's transition
        // count still shows its rising edge.
        {"PulseShorterThanTheWakeUp",
         "/dev/x,line=dcd,edge=rise",
         Counted(0, 7, 0),
         {{1 * kMs, Counted(0, 9, 0), true},
          {2 * kMs, Counted(0, 9, 1), false},
          {3 * kMs, Counted(kLineDcd, 10, 1), true}}},
        // A push button: one press bounces; only its first edge counts.
        {"Debounce",
         "/dev/x,line=cts,edge=both,debounce=20",
         States(0),
         {{100 * kMs, States(kLineCts), true},
          {101 * kMs, States(0), false},
          {102 * kMs, States(kLineCts), false},
          {119 * kMs, States(0), false},
          {125 * kMs, States(kLineCts), true}}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        StopLineConfig config;
        std::string problem;
        ASSERT_TRUE(ParseStopLine(c.setting, config, problem)) << problem;
        // One filter takes all the wake-ups of a case in order, because each answer depends on the
        // samples before it. In DcdRise, DCD has to be seen low at 2 ms for its return at 4 ms to
        // count as a rise.
        StopLineFilter filter(config);
        filter.Prime(c.first);
        // In the debounce case 100 ms counts, and 101, 102 and 119 ms fall inside its 20 ms. 125
        // ms counts although the line last changed only 6 ms before: the window runs from the last
        // accepted signal, not from the last bounce. The ignored samples still update the
        // remembered state, or CTS at 125 ms would look unchanged since 100 ms.
        for (const Wake& w : c.wakes)
            EXPECT_EQ(filter.Accept(w.sample, w.at), w.signal) << "at " << w.at / kMs << " ms";
    }
}

// ---- The watcher ----

// A device on a script: each wait takes the next step.
class ScriptedLines : public ModemLines {
public:
    struct Step {
        // The time the clock jumps to when this step is taken, not a duration.
        Nanos at;
        WaitResult result;
        LineSample after;
    };
    std::deque<Step> steps;
    std::deque<bool> opens;  // results of the next opens (true when empty)
    // The only time in this test: Wait sets it and the sleepFor hook advances it, so the seconds
    // between reopen attempts cost no real time.
    Nanos clock = 0;
    LineSample current{};
    int openCalls = 0, closeCalls = 0;
    // Starts open to match Run(true), which goes straight to waiting.
    bool isOpen = true;

    bool Open(const std::string&, std::string& reason) override {
        ++openCalls;
        const bool ok = opens.empty() ? true : opens.front();
        if (!opens.empty()) opens.pop_front();
        // The reason is written only on failure; a successful open leaves the caller's string as
        // it was.
        if (!ok) reason = "No such file or directory";
        isOpen = ok;
        return ok;
    }
    void Close() override {
        ++closeCalls;
        isOpen = false;
    }
    bool Read(LineSample& sample) override {
        sample = current;
        return isOpen;
    }
    WaitResult Wait(int) override {
        // With the script used up, Wait returns without moving the clock, which gives the watcher
        // a chance to ask the quit hook.
        if (steps.empty()) return WaitResult::Interrupted;
        // Copied, because pop_front destroys the element that a reference would point to.
        const Step step = steps.front();
        steps.pop_front();
        clock = step.at;
        current = step.after;
        return step.result;
    }
};

TEST(StopLineWatcher, AnUnpluggedDeviceIsTriedEverySecondAndCountsAgainOnceBack) {
    ScriptedLines lines;
    using R = ModemLines::WaitResult;
    // DCD rises at 1,000 ms and is delivered, and the interruption at 1,500 ms delivers nothing.
    // After the failure at 2,000 ms come two refused opens and one that works. The change at 5,250
    // ms has DCD low, so only the rise at 5,300 ms counts.
    lines.steps = {{1'000 * kMs, R::Changed, States(kLineDcd)},
                   {1'500 * kMs, R::Interrupted, States(kLineDcd)},
                   {2'000 * kMs, R::Failed, States(0)},  // unplugged
                   {5'250 * kMs, R::Changed, States(0)},
                   {5'300 * kMs, R::Changed, States(kLineDcd)}};
    lines.opens = {false, false, true};
    std::vector<Nanos> delivered, sleeps;
    StopLineConfig config;
    std::string problem;
    ASSERT_TRUE(ParseStopLine("/dev/ttyUSB0,line=dcd,edge=rise", config, problem));
    StopLineWatcher::Hooks hooks;
    hooks.now = [&] { return lines.clock; };
    hooks.deliver = [&](Nanos at) { delivered.push_back(at); };
    hooks.sleepFor = [&](Nanos d) {
        sleeps.push_back(d);
        lines.clock += d;
        return true;
    };
    // Becomes true as soon as the last step is taken, yet that step's signal must still be
    // delivered, as the 5,300 ms entry below requires.
    hooks.quit = [&] { return lines.steps.empty(); };
    StopLineWatcher watcher(lines, config, hooks);
    watcher.Run(true);
    EXPECT_EQ(delivered, (std::vector<Nanos>{1'000 * kMs, 5'300 * kMs}));
    // Parentheses make this three copies of the interval: one sleep before each of the three
    // opens, including the first after the failure.
    EXPECT_EQ(sleeps, (std::vector<Nanos>(3, StopLineWatcher::kReopenInterval)));
    // Three opens are all reopens; Run(true) makes none of its own at the start.
    EXPECT_EQ(lines.openCalls, 3);
    EXPECT_GE(lines.closeCalls, 1);
}

// ---- On the Linux machine ----

// A device whose changes a test triggers from its own thread.
class TriggeredLines : public ModemLines {
public:
    std::atomic<bool> refuseOpen{false};
    // Atomic, as is refuseOpen, because the test reads and sets them without the mutex while the
    // machine is opening the device.
    std::atomic<int> opens{0};

    bool Open(const std::string&, std::string& reason) override {
        // Counted before the refusal is looked at, so failed attempts show up too and the test can
        // wait for them.
        ++opens;
        if (refuseOpen.load()) {
            reason = "gone";
            return false;
        }
        std::lock_guard lock(mutex_);
        open_ = true;
        return true;
    }
    void Close() override {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    bool Read(LineSample& sample) override {
        std::lock_guard lock(mutex_);
        sample = States(states_);
        return open_;
    }
    WaitResult Wait(int) override {
        std::unique_lock lock(mutex_);
        // Short waits, so that the machine's stop need not interrupt it.
        cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return pending_ != 0; });
        if (pending_ == 0) return WaitResult::Interrupted;
        const int kind = pending_;
        // Taking the event clears the slot, so one push ends one wait only.
        pending_ = 0;
        if (kind == 2) return WaitResult::Failed;
        // Each toggle flips DCD, so successive ones alternate between a rising and a falling edge.
        states_ ^= kLineDcd;
        return WaitResult::Changed;
    }
    void Toggle() { Push(1); }
    void Fail() { Push(2); }

private:
    // There is a single slot: a second push before the first is taken replaces it. A test
    // therefore waits for the effect of one push before making the next.
    void Push(int kind) {
        {
            std::lock_guard lock(mutex_);
            pending_ = kind;
        }
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int states_ = 0;
    int pending_ = 0;
};

// Polls about once a millisecond from the test's thread and holds no lock, so a condition should
// read only atomics. The last check after the deadline catches a condition that came true during
// the final sleep.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

struct StopLineMachine {
    explicit StopLineMachine(const std::string& setting) {
        options.inputFd = options.outputFd = terminal.Slave();
        options.dataDirectory = "/tmp/";
        options.handleSignals = false;
        options.term = "xterm-256color";
        options.stopLine = setting;
        // The lambda keeps this pointer, so the setup must not move and has to outlive the
        // machine; the tests declare it first for that reason.
        options.modemLines = [this] {
            auto device = std::make_unique<TriggeredLines>();
            // The machine receives ownership of the device. This plain pointer lets the test
            // trigger it, is null until the factory runs, and is valid only while the device
            // lives.
            lines = device.get();
            lines->refuseOpen.store(refuse);
            return device;
        };
    }
    DrainedPty terminal;
    LinuxMachineOptions options;
    TriggeredLines* lines = nullptr;
    // Copied into the device when the factory runs, so it must be set before CheckStopLine; later
    // changes go through lines->refuseOpen.
    bool refuse = false;
};

TEST(LinuxStopLine, ADeviceThatCannotServeIsRefusedWithItsName) {
    StopLineMachine setup("/dev/fake0,line=dcd");
    setup.refuse = true;
    LinuxMachine machine(setup.options);
    std::string problem;
    EXPECT_FALSE(machine.CheckStopLine(problem));
    // The text after the last colon is the reason given by TriggeredLines::Open, so the check
    // really tries to open the device.
    EXPECT_EQ(problem, "HX16_STOPLINE: cannot use /dev/fake0 as the stop line: gone");

    StopLineMachine malformed("/dev/fake0,edge=sideways");
    LinuxMachine other(malformed.options);
    EXPECT_FALSE(other.CheckStopLine(problem));
    EXPECT_NE(problem.find(kStopLineForm), std::string::npos);
}

// Each signal reaches the stop line's vector with the High counter read at
// its stamp; after the device fails it is reopened and counts again.
TEST(LinuxStopLine, SignalsReachTheVectorStampedAndSurviveAnUnplug) {
    StopLineMachine setup("/dev/fake0,line=dcd");
    LinuxMachine machine(setup.options);
    std::string problem;
    ASSERT_TRUE(machine.CheckStopLine(problem)) << problem;
    // The handler is a lambda without captures, so all it needs reaches it through the context
    // pointer.
    struct Seen {
        LinuxMachine* machine;
        std::atomic<int> count{0};
        std::atomic<uint64_t> counter{0};
    } seen{&machine};
    machine.Start();
    machine.SetVector(pc::kVecIrq4, pc::InterruptHandler{[](void* context) {
                                                             auto* s = static_cast<Seen*>(context);
                                                             // Stored before count goes up, so a test that sees
                                                             // the new count also sees the counter belonging to
                                                             // it.
                                                             s->counter.store(s->machine->HighCounter());
                                                             ++s->count;
                                                         },
                                                         &seen});
    // A clear bit lets an interrupt through: 0xED is 1110'1101, with bits 1 and 4 clear. Without
    // bit 4 clear the stop line's handler would not run.
    machine.WriteMasks(0xED, 0xFF);  // the keyboard and IRQ 4
    // Read before the toggle, and once more after the handler has run, so that the stamped value
    // has to lie between the two.
    const uint64_t before = machine.HighCounter();
    setup.lines->Toggle();
    ASSERT_TRUE(WaitFor([&] { return seen.count.load() == 1; }));
    const uint64_t after = machine.HighCounter();
    EXPECT_GE(seen.counter.load(), before);
    EXPECT_LE(seen.counter.load(), after);

    // Set before the failure is triggered, so that the reopening meets a refusal first.
    setup.lines->refuseOpen.store(true);
    setup.lines->Fail();
    ASSERT_TRUE(WaitFor([&] { return setup.lines->opens.load() >= 2; }));  // tried again after a second
    setup.lines->refuseOpen.store(false);
    ASSERT_TRUE(WaitFor([&] { return setup.lines->opens.load() >= 3; }));
    // Open raises its count on entry, so a count of three does not yet mean the device is open;
    // the pause leaves time for that.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // DCD has been high since the first toggle, so this one is a falling edge. It counts because
    // the setting names no edge and both are taken.
    setup.lines->Toggle();
    EXPECT_TRUE(WaitFor([&] { return seen.count.load() == 2; }));
    // seen is declared after machine and so is destroyed before it; stopping here comes before the
    // handler's context goes away.
    machine.Stop();
}

}  // namespace
