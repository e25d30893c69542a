// The interrupt dispatcher's guarantees, on the simulated machine.
#include <gtest/gtest.h>

#include <vector>

#include "pc/Cp437.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;

struct Counters {
    std::atomic<uint64_t> rtcTicks{0};
    std::vector<uint64_t> ticksSeenByKey;
    SimMachine* machine = nullptr;
};

void CountRtc(void* context) {
    auto* c = static_cast<Counters*>(context);
    c->rtcTicks.fetch_add(1);
    c->machine->ReadRtcRegister(0x0C);
}

void KeyHook(void* context) {
    auto* c = static_cast<Counters*>(context);
    if ((c->machine->ReadKeyboardPort() & 0x80) == 0) c->ticksSeenByKey.push_back(c->rtcTicks.load());
}

void StartRtc(SimMachine& m, uint8_t rateSelect) {
    m.WriteRtcRegister(0x0A, static_cast<uint8_t>((m.ReadRtcRegister(0x0A) & 0xF0) | rateSelect));
    m.WriteRtcRegister(0x0B, static_cast<uint8_t>(m.ReadRtcRegister(0x0B) | 0x40));
}

TEST(Dispatcher, KeyAtTimeTSeesExactlyTheTicksBeforeIt) {
    SimMachine m;
    Counters c;
    c.machine = &m;
    m.SetVector(pc::kVecRtc, {&CountRtc, &c});
    m.SetVector(pc::kVecKeyboard, {&KeyHook, &c});
    StartRtc(m, 4);  // 4,096 per second, aligned to the RTC second that began at 0
    // Keys at 1 ms, 250 ms + 1 ns and 2 s - 1 ns.
    m.Wait(Ms(1)).Key('1').Wait(Ms(249) + 1).Key('1').Wait(Seconds(2) - Ms(250) - 2).Key('1');
    m.SetIdleQuantum(Ms(100));
    EXPECT_FALSE(m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    }));
    // Tick k falls at floor(k * 1e9 / 4096) ns; a key at t sees the ticks at or before t.
    auto ticksAtOrBefore = [](Nanos t) {
        return static_cast<uint64_t>((static_cast<__int128>(t) * 4096) / 1'000'000'000);
    };
    ASSERT_EQ(c.ticksSeenByKey.size(), 3u);
    EXPECT_EQ(c.ticksSeenByKey[0], ticksAtOrBefore(Ms(1)));
    EXPECT_EQ(c.ticksSeenByKey[1], ticksAtOrBefore(Ms(250) + 1));
    EXPECT_EQ(c.ticksSeenByKey[2], ticksAtOrBefore(Seconds(2) - 1));
}

// A suspend stops the machine's clock but not the RTC: on waking, every tick
// the sleep missed is delivered at once, before the next key, which then
// sees exactly the ticks of the real time before it; the RTC's update-ended
// flag still comes on the ticks at its second boundaries.
TEST(Dispatcher, TicksMissedWhileAsleepComeBeforeTheNextKey) {
    SimMachine m;
    Counters c;
    c.machine = &m;
    std::vector<uint64_t> secondBoundaries;
    struct Ctx {
        Counters* c;
        std::vector<uint64_t>* boundaries;
    } ctx{&c, &secondBoundaries};
    m.SetVector(pc::kVecRtc, {[](void* p) {
                                  auto* x = static_cast<Ctx*>(p);
                                  const uint64_t n = x->c->rtcTicks.fetch_add(1) + 1;
                                  if ((x->c->machine->ReadRtcRegister(0x0C) & 0x10) != 0) x->boundaries->push_back(n);
                              },
                              &ctx});
    m.SetVector(pc::kVecKeyboard, {&KeyHook, &c});
    StartRtc(m, 9);  // 128 per second from t = 0
    const Nanos sleep = Seconds(10) + Ms(300);
    m.Wait(Ms(500)).Suspend(sleep).Wait(Ms(1)).Key('1').Wait(Seconds(1)).Key('1');
    m.SetIdleQuantum(Ms(100));
    EXPECT_FALSE(m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    }));
    auto ticksAtOrBefore = [](Nanos t) {
        return static_cast<uint64_t>((static_cast<__int128>(t) * 128) / 1'000'000'000);
    };
    ASSERT_EQ(c.ticksSeenByKey.size(), 2u);
    EXPECT_EQ(c.ticksSeenByKey[0], ticksAtOrBefore(Ms(501) + sleep));
    EXPECT_EQ(c.ticksSeenByKey[1], ticksAtOrBefore(Seconds(1) + Ms(501) + sleep));
    EXPECT_EQ(m.TimeAsleep(), sleep);
    // Ticks 128, 256, ... (counting from 1 at t = 1/128 s) end RTC seconds.
    ASSERT_FALSE(secondBoundaries.empty());
    for (uint64_t n : secondBoundaries) EXPECT_EQ(n % 128, 0u) << n;
    EXPECT_EQ(secondBoundaries.size(), 11u);
}

TEST(Dispatcher, MaskedLineDeliversNothing) {
    SimMachine m;
    Counters c;
    c.machine = &m;
    m.SetVector(pc::kVecRtc, {&CountRtc, &c});
    StartRtc(m, 9);  // 128 per second
    m.Wait(Seconds(1)).Call([&] { m.WriteMasks(0xF9, 0xFF); }).Wait(Seconds(1)).Call([] {});
    m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    });
    EXPECT_EQ(c.rtcTicks.load(), 128u);
    // The timer line is masked by F9h too: only the first second's ticks, from t = 0.
    EXPECT_EQ(m.TimerTicksDelivered(), 1'193'182ULL / 65'536 + 1);
}

// The ticks of one batch are read under one lock; whatever a handler
// changes (a mask, a vector) still holds from the very next tick, as if
// each tick had been delivered on its own.
struct BatchProbe {
    SimMachine* machine = nullptr;
    uint64_t first = 0, second = 0;  // ticks seen by the first and the second handler
    uint64_t changeAt = 0;
    bool mask = false;  // the change: mask the RTC line (else: move the vector)
};

void SecondHandler(void* context) {
    auto* p = static_cast<BatchProbe*>(context);
    ++p->second;
    p->machine->ReadRtcRegister(0x0C);
}

void FirstHandler(void* context) {
    auto* p = static_cast<BatchProbe*>(context);
    p->machine->ReadRtcRegister(0x0C);
    if (++p->first != p->changeAt) return;
    if (p->mask) {
        p->machine->WriteMasks(0xF9, 0xFF);
    } else {
        p->machine->SetVector(pc::kVecRtc, {&SecondHandler, p});
    }
}

TEST(Dispatcher, AHandlersChangeHoldsFromTheNextTickOfTheSameBatch) {
    struct Case {
        bool mask;
        uint64_t changeAt, first, second;
    };
    // One second of 128 ticks a second in a single batch (tick 128 falls on
    // the scripted call at 1 s).
    for (const Case& k : {Case{true, 10, 10, 0}, Case{false, 5, 5, 123}, Case{false, 127, 127, 1}}) {
        SimMachine m;
        BatchProbe p;
        p.machine = &m;
        p.changeAt = k.changeAt;
        p.mask = k.mask;
        m.SetVector(pc::kVecRtc, {&FirstHandler, &p});
        StartRtc(m, 9);
        m.SetIdleQuantum(Seconds(1));
        m.Wait(Seconds(1)).Call([] {});
        m.RunUntilScriptEnd([&] {
            for (;;) m.Advance();
        });
        EXPECT_EQ(p.first, k.first) << "change at " << k.changeAt << (k.mask ? " (mask)" : " (vector)");
        EXPECT_EQ(p.second, k.second) << "change at " << k.changeAt << (k.mask ? " (mask)" : " (vector)");
        EXPECT_EQ(m.RtcTicksDelivered(), k.first + k.second);
    }
}

// A handler that delivers the ticks up to a later instant in its turn (as
// one that idles would): every tick still comes once, in order, at its own
// deadline, the batch it interrupted going on after the last one it saw;
// and each handler sees the next deadline as it stands after its tick.
TEST(Dispatcher, AHandlerThatDeliversInItsTurnSeesEachTickOnceInOrder) {
    struct Ctx {
        SimMachine* machine = nullptr;
        std::vector<int64_t> stamps, nextSeen;
        int depth = 0;
    } ctx;
    SimMachine m;
    ctx.machine = &m;
    m.SetVector(pc::kVecRtc, {[](void* c) {
                                  auto* x = static_cast<Ctx*>(c);
                                  x->machine->ReadRtcRegister(0x0C);
                                  x->stamps.push_back(x->machine->RawClock());
                                  // The next deadline, as the handler sees it: after this tick,
                                  // at or before the next RTC tick's (the timer's may be sooner).
                                  x->nextSeen.push_back(x->machine->NextDeadline());
                                  if (x->stamps.size() == 10 && x->depth == 0) {
                                      ++x->depth;
                                      x->machine->DeliverUntil(Ms(500));
                                      --x->depth;
                                  }
                              },
                              &ctx});
    StartRtc(m, 9);
    m.SetIdleQuantum(Seconds(1));
    m.Wait(Seconds(1)).Call([] {});
    m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    });
    ASSERT_EQ(ctx.stamps.size(), 128u);
    for (size_t k = 0; k < ctx.stamps.size(); ++k) {
        EXPECT_EQ(ctx.stamps[k], static_cast<int64_t>((k + 1) * 1'000'000'000 / 128)) << "tick " << k + 1;
        EXPECT_GT(ctx.nextSeen[k], ctx.stamps[k]) << "tick " << k + 1;
        EXPECT_LE(ctx.nextSeen[k], static_cast<int64_t>((k + 2) * 1'000'000'000 / 128)) << "tick " << k + 1;
    }
}

TEST(Dispatcher, TimerTickRunsAtTheBiosRate) {
    SimMachine m;
    m.Wait(Seconds(60)).Call([] {});
    m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    });
    // 1,193,182 / 65,536 Hz over 60 s: floor(60 * 1193182 / 65536) ticks, the first at 0.
    EXPECT_EQ(m.TimerTicksDelivered(), 60ULL * 1'193'182 / 65'536 + 1);
}

TEST(Dispatcher, BiosBufferHoldsFifteenKeysAndInsToggles) {
    SimMachine m;
    for (int i = 0; i < 16; ++i) m.Key('a');
    m.Key(pc::keys::kIns).Call([] {});
    m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    });
    int n = 0;
    while (m.KeyWaiting()) {
        m.ReadKey();
        ++n;
    }
    EXPECT_EQ(n, 15);
    EXPECT_EQ(m.ShiftState() & 0x80, 0x80);
}

TEST(Cp437, CoversAllCodes) {
    EXPECT_EQ(pc::Cp437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(pc::Cp437ToUnicode(0x10), U'\u25BA');
    EXPECT_EQ(pc::Cp437ToUnicode(0xFE), U'\u25A0');
    EXPECT_EQ(pc::Cp437ToUnicode(0xFF), U'\u00A0');
    for (int i = 0x20; i < 256; ++i) {
        EXPECT_EQ(pc::UnicodeToCp437(pc::Cp437ToUnicode(static_cast<uint8_t>(i))), i == 0xFF ? 0xFF : i) << i;
    }
}

}  // namespace

// ---- The deadlines stepped by addition, and register C ----

struct StepCase {
    const char* name;
    Nanos phase;
    uint64_t numerator, denominator, first;
};

class Steps : public ::testing::TestWithParam<StepCase> {};

// Stepping gives each tick the deadline the formula gives, and says which
// ticks fall on a multiple of the denominator (a second boundary of an
// RTC rate), from any first tick: the system timer's 65,536 / 1,193,182 s,
// the RTC's rates, and ticks whose product with the period no longer fits
// 64 bits.
TEST_P(Steps, EachDeadlineIsTheFormulasAndMultiplesAreFound) {
    const StepCase c = GetParam();
    pc::PeriodicSource source;
    source.enabled = true;
    source.phase = c.phase;
    source.numerator = c.numerator;
    source.denominator = c.denominator;
    source.next = c.first;
    pc::DeadlineSteps steps(source);
    for (uint64_t k = c.first; k < c.first + 20'000; ++k) {
        ASSERT_EQ(steps.At(), source.Deadline(k)) << "tick " << k;
        ASSERT_EQ(steps.OnMultiple(), k % c.denominator == 0) << "tick " << k;
        steps.Step();
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Steps,
                         ::testing::Values(StepCase{"SystemTimer", 123'456'789, 65'536ULL * 1'000'000'000, 1'193'182,
                                                    0},
                                           StepCase{"Medium", -5'000, 1'000'000'000, 4'096, 7},
                                           StepCase{"Low", 999'999'999, 1'000'000'000, 128, 127},
                                           StepCase{"TimerPastSixtyFourBits", 0, 65'536ULL * 1'000'000'000, 1'193'182,
                                                    UINT64_MAX / (65'536ULL * 1'000'000'000) - 10'000},
                                           StepCase{"OnePerSecond", 42, 1'000'000'000, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Register C reports the periodic flags for any tick since it was last
// read, the update flag when one of those ticks ended an RTC second, and
// nothing on a second read; a masked line flags its ticks all the same.
TEST(Dispatcher, RegisterCReportsTheTicksSinceItsLastRead) {
    SimMachine m;
    StartRtc(m, 9);  // 128 per second from t = 0
    struct Case {
        Nanos until;
        uint8_t flags;
    };
    // Ticks at k/128 s; tick 128 ends the first second.
    const Case cases[] = {
        {Ms(5), 0x00},                // before the first tick
        {Ms(8), 0xC0},                // tick 1
        {Ms(8), 0x00},                // nothing since
        {Ms(990), 0xC0},              // ticks 2..126
        {Seconds(1), 0xD0},           // 127 and 128, the boundary
        {Seconds(1) + Ms(10), 0xC0},  // 129
        {Seconds(3) + Ms(1), 0xD0},   // two more boundaries
    };
    for (const Case& c : cases) {
        m.DeliverUntil(c.until);
        EXPECT_EQ(m.ReadRtcRegister(0x0C), c.flags) << "until " << c.until;
    }
    m.WriteRtcRegister(0x0B, static_cast<uint8_t>(m.ReadRtcRegister(0x0B) & ~0x40));
    m.DeliverUntil(Seconds(4));
    EXPECT_EQ(m.ReadRtcRegister(0x0C), 0x00) << "the periodic interrupt disabled";
}
