// The High Precision timer on the simulated machine: the count between two
// signals read at their stamps, its results on the screen, the hour-long
// accuracy of the count's unit, and the commands after a run.
#include <gtest/gtest.h>

#include <string>

#include "CaseNames.h"
#include "TestKeys.h"
#include "core/WideArithmetic.h"
#include "timers/HighPrecision.h"
#include "timers/TimerScreenFixture.h"

namespace {

using namespace timer_test;
using core::TickCount;
using core::TimeValue;
using timebase::Precision;
using timers::HighRunEnd;
namespace keys = pc::keys;

using test_keys::kKeyD;
using test_keys::kKeyLowerI;
using test_keys::kKeyS;
// The High seconds per tick of a 10 MHz counter: 100 ns.
constexpr core::FineTimeValue kHundredNanoseconds = 10'000'000;

class HighPrecisionTest : public TimerScreenTest {
protected:
    HighPrecisionTest() {
        m.SetLoopRate(10'000'000);
        calibration.SetLevel(Precision::High, {100'000'000'000, kHundredNanoseconds, 2'449'900});
    }
    bool Run() {
        return m.RunUntilScriptEnd([&] { timer.RunHighPrecision(); });
    }
    // Box text (CP437) at box row and column (the box's corner is row 3,
    // column 24).
    std::string Box(int row, int column, int length) {
        return m.RowText(3 + row).substr(static_cast<size_t>(24 + column), static_cast<size_t>(length));
    }
    uint8_t BoxChar(int row, int column) { return m.At(3 + row, 24 + column).ch; }

    timers::HighPrecisionTimer timer{context};
};

// How a run is started and stopped, and what the results read.
struct ResultCase {
    const char* name;
    uint64_t rateHz;
    Nanos start, stop;
    bool line;  // the stop line instead of S
    TickCount count;
    const char* ticks;    // 26 characters at box row 4, column 13
    const char* seconds;  // 24 characters at box row 12, column 14
    const char* hours;    // 7 characters at box row 15, column 5
    const char* minutes;
    const char* wholeSeconds;
    const char* decimals;  // the decimal separator and ten decimals
};
class HighResults : public HighPrecisionTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(HighResults, CountAndResultsComeFromTheCounterAtTheTwoSignals) {
    const ResultCase& c = GetParam();
    m.SetLoopRate(c.rateHz);
    m.SetIdleQuantum(Seconds(3600));  // nothing is drawn while counting
    KeyAt(Ms(10), keys::kEsc);        // no event name
    if (c.line) {
        m.Wait(c.start - cursor).StopLineSignal().Wait(c.stop - c.start).StopLineSignal();
    } else {
        KeyAt(c.start, kKeyS);
        KeyAt(c.stop, kKeyS);
    }
    cursor = c.stop;
    KeyAt(c.stop + Ms(10), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastCount(), c.count);
    EXPECT_EQ(Box(4, 13, 26), c.ticks);
    EXPECT_EQ(Box(12, 14, 24), c.seconds);
    EXPECT_EQ(Box(15, 5, 7), c.hours);
    EXPECT_EQ(Box(15, 26, 2), c.minutes);
    EXPECT_EQ(Box(15, 36, 2), c.wholeSeconds);
    EXPECT_EQ(Box(15, 38, 11), c.decimals);
    EXPECT_EQ(Box(8, 18, 16), "0.00000010000000");  // the calibrated seconds per tick
    EXPECT_EQ(timer.LastRunEnd(), HighRunEnd::Finished);
    EXPECT_FALSE(tb.KeyPosted());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HighResults,
    ::testing::Values(
        // Two S at the same instant: the starting value alone, "0" seconds.
        ResultCase{"STwiceAtOnce", 10'000'000, Seconds(1), Seconds(1), false, 18, "                        18",
                   "            0.0000018000", "      0", "00", "00", ".0000018000"},
        // Hours reach the thousands separator.
        ResultCase{"OverAThousandHours", 10'000'000, Seconds(1), Seconds(1) + Seconds(3'600'123) + Ms(500), false,
                   36'001'235'000'018, "        36,001,235,000,018", "    3,600,123.5000018000", "  1,000", "02", "03",
                   ".5000018000"},
        // Started and stopped by the serial line alone, at an odd rate.
        ResultCase{"ByTheLineAlone", 123'456'789, Seconds(2), Seconds(5) + Ms(250), true, 401'234'582,
                   "               401,234,582", "           40.1234582000", "      0", "00", "40", ".1234582000"}),
    test_names::ByName{});

// The count's unit keeps the stored seconds per tick within 0.1 ppm: an
// hour timed with a counter calibrated exactly loses no more than that.
TEST_F(HighPrecisionTest, AnHourLosesAtMostATenthOfAMillionthToTheFormat) {
    for (const uint64_t rate : {10'000'000ULL, 9'999'991ULL, 10'000'017ULL, 10'123'457ULL, 9'876'543ULL}) {
        SCOPED_TRACE(rate);
        m.SetLoopRate(rate);
        m.SetIdleQuantum(Seconds(600));
        calibration.SetLevel(Precision::High, {rate * 10'000, core::FineSecondsPerTick(rate * 10'000), 2'449'900});
        timers::HighPrecisionTimer run{context};
        const Nanos start = cursor + Seconds(1);
        KeyAt(start - Ms(500), keys::kEsc);
        KeyAt(start, kKeyS);
        KeyAt(start + Seconds(3600), kKeyS);
        KeyAt(start + Seconds(3600) + Ms(10), keys::kEsc);
        ASSERT_TRUE(m.RunUntilScriptEnd([&] { run.RunHighPrecision(); }));
        const TimeValue hour = 3'600 * core::kTenPow10;
        const TimeValue total = run.LastTotal();
        const TimeValue error = total > hour ? total - hour : hour - total;
        EXPECT_LE(error, hour / 10'000'000 + 18 * core::kTenPow10 / rate);  // 0.1 ppm and the 18 starting ticks
    }
}

TEST_F(HighPrecisionTest, TheMarkMovesAtTheStartAndNothingChangesWhileCounting) {
    std::string atStart, beforeStop;
    KeyAt(Ms(10), keys::kEsc);
    CallAt(Ms(20), [&] {
        EXPECT_EQ(BoxChar(16, 9), 0xFB);
        EXPECT_EQ(BoxChar(16, 29), ' ');
        EXPECT_EQ(Box(16, 11, 10), "   Start  ");
        EXPECT_EQ(Box(18, 6, 40), "Values Displayed after Timer is Stopped.");
    });
    KeyAt(Seconds(1), kKeyS);
    CallAt(Seconds(1) + Ms(1), [&] {
        EXPECT_EQ(BoxChar(16, 9), ' ');
        EXPECT_EQ(BoxChar(16, 29), 0xFB);
        atStart = m.Dump();
    });
    KeyAt(Seconds(2), 0x1E61);  // other keys are consumed and change nothing
    CallAt(Seconds(3), [&] { beforeStop = m.Dump(); });
    KeyAt(Seconds(4), kKeyS);
    CallAt(Seconds(4) + Ms(10), [&] {
        EXPECT_EQ(Box(17, 6, 10), "   Info   ");
        EXPECT_EQ(m.At(3 + 16, 24).ch, 0xC3);  // the divider moved to row 16
    });
    KeyAt(Seconds(4) + Ms(20), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(beforeStop, atStart);
    EXPECT_EQ(timer.LastCount(), 18u + 30'000'000u);
    EXPECT_FALSE(m.KeyWaiting());
}

TEST_F(HighPrecisionTest, ThePointerIsHiddenFromTheArmingUntilTheResultsAreShown) {
    screen.ShowPointer();  // as the shell shows it
    KeyAt(Ms(10), keys::kEsc);
    CallAt(Ms(20), [&] { EXPECT_FALSE(PointerShown()); });  // armed
    KeyAt(Seconds(1), kKeyS);
    CallAt(Seconds(2), [&] { EXPECT_FALSE(PointerShown()); });  // counting
    KeyAt(Seconds(3), kKeyS);
    CallAt(Seconds(3) + Ms(10), [&] { EXPECT_TRUE(PointerShown()); });  // the results
    KeyAt(Seconds(3) + Ms(20), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(PointerShown());
}

TEST_F(HighPrecisionTest, InfoEditsTheNameAndDoAgainStartsAFreshRunWithABlankName) {
    TypeAt(Ms(10), "Sprint");
    KeyAt(Ms(100), keys::kEnter);
    KeyAt(Seconds(1), kKeyS);
    KeyAt(Seconds(2), kKeyS);
    KeyAt(Seconds(2) + Ms(10), kKeyLowerI);
    TypeAt(Seconds(2) + Ms(20), " A");
    KeyAt(Seconds(2) + Ms(100), keys::kEnter);
    CallAt(Seconds(2) + Ms(110), [&] {
        EXPECT_EQ(timer.EventName().Text(), "Sprint A");
        EXPECT_EQ(Box(17, 21, 10), " Do Again ");  // the bars are back
    });
    KeyAt(Seconds(2) + Ms(120), kKeyD);
    CallAt(Seconds(2) + Ms(130), [&] {
        EXPECT_EQ(Box(1, 9, 40), std::string(40, ' '));
        EXPECT_EQ(Box(4, 13, 26), std::string(26, ' '));  // the results are gone
        EXPECT_EQ(flags.helpTopic, screen::kHelpTopicDataEntry);
    });
    KeyAt(Seconds(2) + Ms(140), keys::kEsc);
    KeyAt(Seconds(3), kKeyS);
    KeyAt(Seconds(3) + Ms(1), kKeyS);
    KeyAt(Seconds(3) + Ms(10), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.Runs(), 2);
    EXPECT_EQ(timer.LastCount(), 18u + 10'000u);
}

TEST_F(HighPrecisionTest, NoHighCalibrationShowsError253AndNoSynchronizationScreen) {
    calibration.SetLevel(Precision::High, {});
    bool sawSync = false;
    std::string message;
    CallAt(Ms(10), [&] {
        sawSync = ScreenShows("Synchronize");
        message = m.RowText(14).substr(25, 44);
    });
    KeyAt(Ms(20), keys::kEnter);
    ASSERT_TRUE(Run());
    EXPECT_FALSE(sawSync);
    EXPECT_EQ(message, "No Calibration Data for High Precision Timer");
    EXPECT_EQ(timer.LastRunEnd(), HighRunEnd::NoCalibration);
    EXPECT_EQ(timer.Runs(), 0);
}

}  // namespace

namespace {

// The counter counts real time across a suspend (the raw clock stands still
// while asleep) and the results say the computer slept.
TEST_F(HighPrecisionTest, ASuspendBetweenTheSignalsIsCountedAndReported) {
    m.SetIdleQuantum(Seconds(3600));
    KeyAt(Ms(10), keys::kEsc);
    KeyAt(Seconds(1), kKeyS);
    m.Wait(Seconds(2) - cursor).Suspend(Seconds(10));
    cursor = Seconds(2);
    KeyAt(Seconds(3), kKeyS);
    CallAt(Seconds(3) + Ms(10),
           [&] { EXPECT_EQ(m.Text(9, 26, 48), "The computer slept for 10.0 s during this timing"); });
    KeyAt(Seconds(3) + Ms(20), keys::kEnter);  // Ok
    KeyAt(Seconds(3) + Ms(30), keys::kEsc);
    ASSERT_TRUE(Run());
    EXPECT_EQ(timer.LastCount(), 12 * 10'000'000ULL + 18);
}

}  // namespace
