// The Dates screen and the three day-number functions: today's figures, the
// ways of leaving, Date Information with Do Again, Days Between Dates over
// the whole range, and Plus or Minus Days with its signed stepping and its
// range limit.
#include <gtest/gtest.h>

#include <string>

#include "TestKeys.h"
#include "DatesFixture.h"

namespace datestest {
namespace {

namespace keys = pc::keys;
using dates::MakeDate;

using test_keys::kKeyD;
using test_keys::kKeyLowerD;
using test_keys::kKeyLowerI;
using test_keys::kKeyP;
using test_keys::kKeyLowerC;

// As wide as "(Leap Year)", which fills this place in a leap year, so text left over from another
// date would make the comparison fail.
const std::string kBlanks11(11, ' ');

using DatesScreenTest = DatesFixture;

TEST_F(DatesScreenTest, ShowsTodaysFiguresFor4July1995) {
    m.Call([&] {
        EXPECT_EQ(At(2, 15, 27), "Current Date:  04 JUL 1995 ");
        EXPECT_EQ(At(2, 43, 11), kBlanks11);  // not a leap year
        EXPECT_EQ(AttrAt(2, 43), 0x1F);
        EXPECT_EQ(At(4, 5, 36), "1 Julian Period Equals:  7,980 Years");
        EXPECT_EQ(At(5, 6, 28), "Year of Julian Period:  6708");
        EXPECT_EQ(At(6, 3, 36), "Julian Day Number (Noon):  2,449,903");
        EXPECT_EQ(At(9, 17, 33), "Solar (28):  Year 16 of Cycle 240");
        EXPECT_EQ(At(10, 17, 33), "Lunar (19):  Year 01 of Cycle 354");
        EXPECT_EQ(At(11, 7, 43), "Roman Indiction (15):  Year 03 of Cycle 448");
        EXPECT_EQ(At(13, 12, 27), "Day of the Week:  TUESDAY  ");
        EXPECT_EQ(At(14, 12, 24), "Day of the Year:  185   ");
        EXPECT_EQ(At(15, 9, 27), "Day of the Century:  34,883");
        EXPECT_EQ(AttrAt(6, 30), 0x1E);
        EXPECT_EQ(AttrAt(6, 3), 0x1E);
        // The divider, and the five bars with their red hot keys.
        EXPECT_EQ(At(17, 0, 58), Join("\xCC", 56, "\xB9", '\xCD'));
        EXPECT_EQ(Cp437(20, 27, 12), "    Info    ");
        EXPECT_EQ(Cp437(20, 44, 12), "    Delta   ");
        EXPECT_EQ(Cp437(20, 61, 12), " Plus-Minus ");
        EXPECT_EQ(Cp437(22, 33, 12), "    Life    ");
        EXPECT_EQ(Cp437(22, 55, 12), "  Calendar  ");
        EXPECT_EQ(m.At(20, 31).attr, 0x74);  // I
        EXPECT_EQ(m.At(20, 32).attr, 0x71);
        EXPECT_EQ(m.At(21, 28).attr, 0x10);  // black shadow on blue
        EXPECT_EQ(flags.helpTopic, datescreens::kHelpTopicDates);
    });
    m.Key(keys::kEsc);
    screen::InputEvent out;
    Run([&] { out = dates.DatesScreen(); });
    EXPECT_EQ(out.key, keys::kEsc);
    // Leaving puts the plain side borders back in place of the divider.
    EXPECT_EQ(At(17, 0, 58), Join("\xBA", 56, "\xBA", ' '));
}

// Each Run plays only the steps queued since the one before, so the same screen is entered three
// times on one machine. The returned event tells the caller which way the user left.
TEST_F(DatesScreenTest, LeavesOnArrowsAndOnAPressOnAnotherMenuItem) {
    m.Key(keys::kUp);
    screen::InputEvent out;
    Run([&] { out = dates.DatesScreen(); });
    EXPECT_EQ(out.key, keys::kUp);
    m.Key(keys::kDown);
    Run([&] { out = dates.DatesScreen(); });
    EXPECT_EQ(out.key, keys::kDown);

    // A press on the Dates item itself and a stray key do nothing; a press
    // on About (item 7, row 18) leaves with that event.
    m.MousePress(16, 8).Wait(Ms(50)).MouseRelease(16, 8).Key(0x1E61).Wait(Ms(50)).MousePress(18, 5);
    // LeavesFor in the fixture turns the row into an item: (16 - 4) / 2 = 6 is the screen's own
    // and stays, (18 - 4) / 2 = 7 leaves. Getting row 18 back proves that neither the first press
    // nor the stray key ended the screen.
    Run([&] { out = dates.DatesScreen(); });
    EXPECT_TRUE(out.IsMouse());
    EXPECT_EQ(out.row, 18);
    EXPECT_EQ(At(17, 0, 1), "\xBA");
}

// Everything queued here plays in the single Run near the end, starting from DatesScreen. The way
// into the function, its result, Do Again and the way back are therefore tested as one unbroken
// session.
TEST_F(DatesScreenTest, InfoShowsTheEnteredDateAndDoAgainStartsFromIt) {
    // Release over the Info bar opens the entry; step to 29 February 2000.
    m.Click(20, 30).Wait(Ms(50));
    m.Call([&] {
        // At counts from the corner of the Dates window and Cp437 from the corner of the screen,
        // so At(2, 15) is screen row 4, column 37.
        EXPECT_EQ(At(2, 15, 13), "        Date:");
        EXPECT_EQ(Cp437(8, 43, 16), "Date Information");
        EXPECT_EQ(Cp437(11, 49, 4), "Date");
        EXPECT_EQ(Cp437(12, 44, 13), "04  JUL  1995");  // the date box on row 5
        EXPECT_EQ(Cp437(20, 67, 10), "   Quit   ");
        EXPECT_EQ(Cp437(22, 67, 10), " Calendar ");
    });
    // The cursor starts on the day, and the year and month are set before it: 1995 + 5 = 2000,
    // then July - 5 = February, then 4 + 25 = 29. The order matters because February 1995 has no
    // 29th day for the last step to reach.
    m.Key(keys::kRight).Key(keys::kRight);
    Keys(keys::kUp, 5);
    m.Key(keys::kLeft);
    Keys(keys::kDown, 5);
    m.Key(keys::kLeft);
    Keys(keys::kUp, 25);
    m.Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(At(2, 15, 39), "        Date:  29 FEB 2000  (Leap Year)");
        EXPECT_EQ(At(5, 30, 4), "6713");
        EXPECT_EQ(At(6, 30, 9), "2,451,604");
        EXPECT_EQ(At(9, 35, 15), "21 of Cycle 240");
        EXPECT_EQ(At(10, 35, 15), "06 of Cycle 354");
        EXPECT_EQ(At(11, 35, 15), "08 of Cycle 448");
        EXPECT_EQ(At(13, 30, 9), "TUESDAY  ");
        EXPECT_EQ(At(14, 30, 6), "60    ");  // the old 185 is cleared
        EXPECT_EQ(At(15, 30, 6), "60    ");
        // Result bars: Quit, Do Again and Calendar enabled, the arrows not.
        EXPECT_EQ(m.At(23, 54).attr, 0x10);
        // The cell one row below and one column right of a bar's corner belongs to its shadow, and
        // its colour gives the state: 0x10 when enabled, 0x18 when disabled.
        EXPECT_EQ(m.At(21, 26).attr, 0x18);
    });
    // An arrow on the result does nothing; d starts again from 29 FEB 2000.
    m.Key(keys::kUp).Key(kKeyLowerD);
    m.Call([&] { EXPECT_EQ(Cp437(12, 44, 13), "29  FEB  2000"); });
    m.Key(keys::kEsc);
    // Back on the Dates screen: today's figures again, then Info again starts from today.
    m.Call([&] {
        EXPECT_EQ(At(2, 15, 26), "Current Date:  04 JUL 1995");
        EXPECT_EQ(At(14, 30, 6), "185   ");
    });
    m.Key(kKeyLowerI);
    m.Call([&] { EXPECT_EQ(Cp437(12, 44, 13), "04  JUL  1995"); });
    // One Esc closes the entry and the next leaves the Dates screen.
    m.Key(keys::kEsc).Key(keys::kEsc);
    screen::InputEvent out;
    Run([&] { out = dates.DatesScreen(); });
    EXPECT_EQ(out.key, keys::kEsc);
    EXPECT_FALSE(state.entry.calendarMode);
}

TEST_F(DatesScreenTest, DeltaAcrossTheWholeRangeInEitherOrder) {
    // The fixture's clock writes the machine's own date back into currentDate when it reads a new
    // second. The date set here therefore holds only until then, and the function has to pick it
    // up before that.
    currentDate = MakeDate(1, 1, 1600);
    for (const bool secondIsLater : {true, false}) {
        SCOPED_TRACE(secondIsLater ? "second date later" : "first date later");
        // Both dates start at 1 January 1600; one becomes 31 December 3267
        // (day, month and year each stepped down once, wrapping).
        if (secondIsLater) Keys(keys::kRight, 3);
        // The two dates form one row of six fields, so three steps right reach the day of the
        // second date. No step right follows the last Down, as the year is the last field of its
        // date.
        for (int field = 0; field < 3; ++field) {
            m.Key(keys::kDown);
            if (field < 2) m.Key(keys::kRight);
        }
        m.Key(keys::kEnter);
        m.Call([&] {
            const std::string early = "01 JAN 1600  (Leap Year)", late = Join("31 DEC 3267", 13, "", ' ');
            EXPECT_EQ(At(4, 30, 24), secondIsLater ? early : late);
            EXPECT_EQ(At(8, 30, 24), secondIsLater ? late : early);
            EXPECT_EQ(At(12, 30, 11), "  2,914,672");  // the larger day number on top
            EXPECT_EQ(At(13, 30, 11), "- 2,305,448");
            EXPECT_EQ(At(14, 30, 11), std::string(11, '\xC4'));
            EXPECT_EQ(At(15, 9, 32), Join("Days Between Dates:", 6, "609,224", ' '));
        });
        m.Key(keys::kEsc);
        // The closing Esc is queued before this call, so each pass enters and leaves the function
        // once and the next pass begins with an empty script.
        Run([&] { dates.DaysBetweenDates(); });
    }
}

TEST_F(DatesScreenTest, DeltaOfEqualDatesIsASingleZeroAndDoAgainKeepsBothDates) {
    // Enter without any change accepts both dates as offered, and both are today's.
    m.Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(At(2, 19, 18), "Days Between Dates");
        EXPECT_EQ(At(12, 32, 9), "2,449,903");
        EXPECT_EQ(At(13, 32, 9), "2,449,903");
        EXPECT_EQ(At(15, 31, 11), Join("", 9, "0 ", ' '));
    });
    // Do Again: the second date to 1996; then Do Again shows both kept.
    m.Key(kKeyD);
    // Five steps from the first day field end on the year of the second date.
    Keys(keys::kRight, 5);
    m.Key(keys::kUp).Key(keys::kEnter);
    // One more than 365, because 29 February 1996 lies between the two dates.
    m.Call([&] { EXPECT_EQ(At(15, 31, 11), Join("", 7, "366 ", ' ')); });
    m.Key(kKeyD);
    m.Call([&] {
        EXPECT_EQ(Cp437(11, 44, 13), "04  JUL  1995");
        EXPECT_EQ(Cp437(15, 44, 13), "04  JUL  1996");
    });
    m.Key(keys::kEsc);
    Run([&] { dates.DaysBetweenDates(); });
}

// ---- Plus or Minus Days ----

struct StepCase {
    // A day count is kept as a size and a separate sign, so zero could be written two ways. The
    // tables expect it with negative false in every row that ends at zero.
    uint32_t magnitude;
    bool negative;
    uint16_t key;
    uint32_t wantMagnitude;
    bool wantNegative;
};

TEST(PlusMinusDays, SignedSteppingTable) {
    const StepCase cases[] = {
        {0, false, keys::kUp, 1, false},      {0, false, keys::kDown, 1, true},   {1, true, keys::kUp, 0, false},
        {5, true, keys::kDown, 6, true},      {5, false, keys::kDown, 4, false},  {50, false, keys::kPgDn, 50, true},
        {150, false, keys::kPgDn, 50, false}, {7, true, keys::kPgDn, 107, true},  {30, true, keys::kPgUp, 70, false},
        {130, true, keys::kPgUp, 30, true},   {100, true, keys::kPgUp, 0, false}, {0, false, keys::kPgUp, 100, false},
        {9, false, keys::kEnter, 9, false},
    };
    for (const StepCase& c : cases) {
        uint32_t magnitude = c.magnitude;
        bool negative = c.negative;
        datescreens::StepPlusMinusDays(magnitude, negative, c.key);
        EXPECT_EQ(magnitude, c.wantMagnitude)
            << c.magnitude << (c.negative ? " minus" : " plus") << " key " << std::hex << c.key;
        EXPECT_EQ(negative, c.wantNegative) << c.magnitude << " key " << std::hex << c.key;
    }
}

TEST(PlusMinusDays, RangeLimit) {
    struct LimitCase {
        uint32_t julianDay, magnitude;
        bool negative;
        uint32_t wantMagnitude;
        bool wantNegative;
    };
    const LimitCase cases[] = {
        {dates::FirstJulianDay, 1, true, 0, false},         {dates::LastJulianDay, 1, false, 0, false},
        {dates::FirstJulianDay + 5, 105, true, 5, true},    {dates::FirstJulianDay, 700000, false, 609224, false},
        {dates::LastJulianDay, 700000, true, 609224, true}, {2449903, 100, true, 100, true},
    };
    for (const LimitCase& c : cases) {
        uint32_t magnitude = c.magnitude;
        bool negative = c.negative;
        datescreens::LimitPlusMinusDays(magnitude, negative, c.julianDay);
        EXPECT_EQ(magnitude, c.wantMagnitude) << c.julianDay << " " << c.magnitude;
        EXPECT_EQ(negative, c.wantNegative) << c.julianDay << " " << c.magnitude;
    }
}

TEST_F(DatesScreenTest, PlusMinusFromTheFirstDayOfTheRange) {
    currentDate = MakeDate(1, 1, 1600);
    m.Call([&] {
        EXPECT_EQ(Cp437(8, 42, 18), "Plus or Minus Days");
        EXPECT_EQ(Cp437(14, 48, 6), "\xF1 Days");
        EXPECT_EQ(Cp437(15, 56, 1), "0");
        EXPECT_EQ(Cp437(22, 53, 10), "   PgUp   ");  // shown, still disabled
        EXPECT_EQ(m.At(23, 54).attr, 0x18);
    });
    // Enter accepts the date and moves on to the days, where the arrows change the count instead
    // of a date field.
    m.Key(keys::kEnter).Key(keys::kDown);
    // -1 is limited to 0, shown as + and 0.
    m.Call([&] {
        EXPECT_EQ(Cp437(15, 45, 12), Join("+", 10, "0", ' '));
        EXPECT_EQ(m.At(15, 45).attr, 0x1F);
        EXPECT_EQ(m.At(11, 44).attr, 0x1E);  // the date no longer highlighted
        EXPECT_EQ(m.At(23, 54).attr, 0x10);  // PgUp enabled in the days phase
    });
    m.Key(keys::kPgUp);
    m.Call([&] { EXPECT_EQ(Cp437(15, 45, 12), Join("+", 8, "100", ' ')); });
    m.Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(At(4, 17, 37), "Date No. 1:  01 JAN 1600  (Leap Year)");
        EXPECT_EQ(At(5, 30, 9), "2,305,448");
        EXPECT_EQ(At(8, 32, 9), "2,305,448");
        EXPECT_EQ(At(9, 9, 32), "Plus or Minus Days:  +       100");
        EXPECT_EQ(At(11, 32, 9), "2,305,548");
        // January to March 1600 have 31 + 29 + 31 = 91 days, so 100 days after 1 January is 10
        // April.
        EXPECT_EQ(At(14, 17, 37), "Date No. 2:  10 APR 1600  (Leap Year)");
        EXPECT_EQ(At(15, 30, 9), "2,305,548");
    });
    m.Key(kKeyLowerC);
    m.Call([&] { EXPECT_EQ(Cp437(3, 56, 15), "    APRIL  1600"); });
    // The first Esc closes the calendar, the second the result.
    m.Key(keys::kEsc).Key(keys::kEsc);
    Run([&] { dates.PlusMinusDays(); });
    EXPECT_FALSE(state.entry.daysMode);
}

TEST_F(DatesScreenTest, PlusMinusAtTheLastDayStaysAtZero) {
    currentDate = MakeDate(31, 12, 3267);
    // Both Ups are cut back to zero, so the result repeats the starting date.
    m.Key(keys::kEnter).Key(keys::kUp).Key(keys::kUp).Key(keys::kEnter);
    m.Call([&] {
        EXPECT_EQ(At(9, 30, 11), Join("+", 9, "0", ' '));
        EXPECT_EQ(At(14, 30, 24), Join("31 DEC 3267", 13, "", ' '));
        EXPECT_EQ(At(15, 30, 9), "2,914,672");
    });
    // Do Again keeps the date and starts the days at 0; minus 50 then.
    m.Key(kKeyD).Key(keys::kEnter).Key(keys::kPgUp);
    // The PgUp before this was cut to zero as well, so the count runs from 0 to -50 here and PgDn
    // takes it to -150.
    for (int i = 0; i < 50; ++i) m.Key(keys::kDown);
    m.Key(keys::kPgDn);
    m.Call([&] { EXPECT_EQ(Cp437(15, 45, 12), Join("-", 8, "150", ' ')); });
    m.Key(keys::kEnter);
    // 31 December is day 365 of 3267, and 365 - 150 = 215 is 3 August.
    m.Call([&] { EXPECT_EQ(At(14, 30, 11), "03 AUG 3267"); });
    m.Key(keys::kEsc);
    Run([&] { dates.PlusMinusDays(); });
}

TEST_F(DatesScreenTest, HeldPgUpBarRepeatsAndEscapeInTheDaysPhaseLeaves) {
    m.Key(keys::kEnter).Wait(Ms(10));
    m.MousePress(22, 55).Wait(Ms(1500)).MouseRelease(22, 55).Wait(Ms(50));
    m.Call([&] {
        // At least five steps must have come from the one long press, and the remainder of zero
        // shows that each repeat moved by a full 100.
        EXPECT_GE(state.plusMinusDays, 500u);
        EXPECT_EQ(state.plusMinusDays % 100, 0u);
        EXPECT_FALSE(state.plusMinusNegative);
    });
    m.Key(keys::kEsc);
    Run([&] { dates.PlusMinusDays(); });
    EXPECT_FALSE(state.entry.daysMode);
}

TEST_F(DatesScreenTest, FunctionsReturnToTheDatesScreenWithTodaysFigures) {
    m.Key(kKeyP).Key(keys::kEnter).Key(keys::kPgDn).Key(keys::kEnter);
    // 4 July is day 185, and 185 - 100 = 85 is 26 March in a year that is not a leap year.
    m.Call([&] { EXPECT_EQ(At(14, 30, 11), "26 MAR 1995"); });
    m.Key(keys::kEsc);
    m.Call([&] {
        EXPECT_EQ(At(2, 15, 26), "Current Date:  04 JUL 1995");
        EXPECT_EQ(At(17, 0, 1), "\xCC");
        EXPECT_EQ(Cp437(20, 27, 12), "    Info    ");
    });
    m.Key(keys::kEsc);
    Run([&] { dates.DatesScreen(); });
}

}  // namespace
}  // namespace datestest
