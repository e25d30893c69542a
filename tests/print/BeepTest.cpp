// The three-tone beep on the simulated speaker.
#include <gtest/gtest.h>

#include "pc/sim/SimMachine.h"
#include "print/Beep.h"
#include "screen/Services.h"

namespace {

using pc::sim::Ms;

// One timer tick: 65,536 / 1,193,182 s.
constexpr pc::Nanos kTickNanos = 54'925'401;

class BeepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What the shell's timer-tick handler does for the counter.
        m.SetVector(pc::kVecTimerTick,
                    pc::InterruptHandler{
                        [](void* c) { static_cast<screen::SharedFlags*>(c)->generalTickCount.fetch_add(1); }, &flags});
        m.Wait(pc::sim::Seconds(2)).Call([] {});
    }
    pc::sim::SimMachine m;
    screen::SharedFlags flags;
};

TEST_F(BeepTest, ThreeTonesOfOneTickEach) {
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { print::Beep(m, flags); }));
    const auto& tones = m.Tones();
    ASSERT_EQ(tones.size(), 3u);
    const uint32_t expected[] = {1'175, 1'397, 1'175};
    for (size_t i = 0; i < tones.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tones[i].frequencyHz, expected[i]);
        EXPECT_NEAR(static_cast<double>(tones[i].length), static_cast<double>(kTickNanos), 2.0);
    }
    // Each tone waits for the next tick: a tick of silence between tones.
    EXPECT_NEAR(static_cast<double>(tones[1].start - tones[0].start), 2.0 * kTickNanos, 2.0);
    EXPECT_NEAR(static_cast<double>(tones[2].start - tones[1].start), 2.0 * kTickNanos, 2.0);
}

TEST_F(BeepTest, SoundsWhileATimingRunMasksTheSystemTimer) {
    m.WriteMasks(0xF9, 0xFE);  // keyboard, cascade and clock only
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { print::Beep(m, flags); }));
    EXPECT_EQ(m.Tones().size(), 3u);
    EXPECT_EQ(m.ReadMasterMask(), 0xF9);
    EXPECT_EQ(m.ReadSlaveMask(), 0xFE);
}

TEST_F(BeepTest, SpeakerIsOffWhenTheBeepIsCutShort) {
    pc::sim::SimMachine short_machine;
    screen::SharedFlags short_flags;
    short_machine.SetVector(
        pc::kVecTimerTick,
        pc::InterruptHandler{[](void* c) { static_cast<screen::SharedFlags*>(c)->generalTickCount.fetch_add(1); },
                             &short_flags});
    short_machine.Wait(Ms(120)).Call([] {});
    EXPECT_FALSE(short_machine.RunUntilScriptEnd([&] { print::Beep(short_machine, short_flags); }));
    ASSERT_FALSE(short_machine.Tones().empty());
    EXPECT_GT(short_machine.Tones().back().length, 0);
}

// The stepped beep: a second Start while one plays queues a whole beep;
// a run whose masks were put back meanwhile keeps them.
TEST_F(BeepTest, AQueuedBeepPlaysInFullAndMasksChangedMeanwhileStay) {
    m.WriteMasks(0xF9, 0xFE);
    bool looped = false;
    ASSERT_TRUE(m.RunUntilScriptEnd([&] {
        print::BeepPlayer player(m, flags);
        player.Start();
        player.Start();
        EXPECT_EQ(m.ReadMasterMask(), 0xF8);  // the system timer line open while it plays
        while (player.Playing()) {
            m.IdleUntil(player.NeedAt());
            player.Step();
            looped = true;
            if (m.Tones().size() == 4) m.WriteMasks(0xB8, 0x8F);  // the run ended
        }
    }));
    EXPECT_TRUE(looped);
    ASSERT_EQ(m.Tones().size(), 6u);
    EXPECT_EQ(m.Tones()[3].frequencyHz, 1'175u);
    EXPECT_NEAR(static_cast<double>(m.Tones()[3].start - m.Tones()[2].start), 2.0 * kTickNanos, 2.0);
    EXPECT_EQ(m.ReadMasterMask(), 0xB8);
    EXPECT_EQ(m.ReadSlaveMask(), 0x8F);
}

}  // namespace
