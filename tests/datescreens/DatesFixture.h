// A fixture for the Dates screens on the simulated machine: the screen
// library, a clock update that reads the simulated Real Time Clock the way
// the shell's does (acting only when the second changed, advancing the Life
// counter, refilling the current date at midnight), a menu host whose left
// menu is the main screen's, and the screen context over them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "context/ScreenContext.h"
#include "dates/DateArithmetic.h"
#include "datescreens/DatesScreen.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/MenuHost.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"

namespace datestest {

using pc::sim::Ms;
using pc::sim::Seconds;

// left, n copies of fill, right.
inline std::string Join(const char* left, size_t n, const char* right, char fill = ' ') {
    std::string text(left);
    text.append(n, fill);
    text.append(right);
    return text;
}

inline uint16_t FromBcd(uint8_t value) { return static_cast<uint16_t>((value >> 4) * 10 + (value & 0x0F)); }

class TestClock : public screen::Services, public screen::MenuHost {
public:
    TestClock(pc::sim::SimMachine& machine, timebase::RtcClock& rtc, dates::DateRecord& currentDate,
              datescreens::DatesState& state)
        : machine_(machine), rtc_(rtc), currentDate_(currentDate), state_(state) {}

    void UpdateClock() override {
        pc::RtcTimeBcd bcd;
        if (!machine_.ReadRtcTime(bcd)) return;
        const datescreens::TimeOfDay now{FromBcd(bcd.hours), FromBcd(bcd.minutes), FromBcd(bcd.seconds)};
        if (haveReading_ && now == reading_) return;
        haveReading_ = true;
        reading_ = now;
        // The clock the screens read: the fields and the time text.
        rtc_.hours = now.hours;
        rtc_.minutes = now.minutes;
        rtc_.seconds = now.seconds;
        const uint16_t parts[3] = {now.hours, now.minutes, now.seconds};
        for (size_t i = 0; i < 3; ++i) {
            rtc_.text[timebase::kClockTimeOffset + 3 * i] = static_cast<char>('0' + parts[i] / 10 % 10);
            rtc_.text[timebase::kClockTimeOffset + 3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
        }
        // As the shell's: the date read with each new second, then the Life counter.
        pc::RtcDateBcd date;
        if (!machine_.ReadRtcDate(date)) return;
        currentDate_ =
            dates::MakeDate(FromBcd(date.day), FromBcd(date.month), FromBcd(date.century) * 100u + FromBcd(date.year));
        state_.OnSecond(currentDate_.julianDay, now);
    }

    // The left menu: items 0..8 on rows 4, 6, .. 20, columns 3..16.
    bool LeavesFor(const screen::InputEvent& event, uint16_t ownItem) const override {
        if (!event.IsMouse() || event.mouseKind != screen::kMouseDown) return false;
        if (event.column < 3 || event.column > 16 || event.row < 4 || event.row > 20 || event.row % 2 != 0) {
            return false;
        }
        return (event.row - 4) / 2 != ownItem;
    }
    void SetClockLineShown(bool) override {}
    void SetItemBusy(uint16_t, bool) override {}

private:
    pc::sim::SimMachine& machine_;
    timebase::RtcClock& rtc_;
    dates::DateRecord& currentDate_;
    datescreens::DatesState& state_;
    datescreens::TimeOfDay reading_{};
    bool haveReading_ = false;
};

class DatesFixture : public ::testing::Test {
protected:
    DatesFixture() {
        m.SetRtc(1995, 7, 4, 12, 0, 0);
        screen.DetectVideo(info, false);
        input.SetAutoRepeat(5, 1);
        clock.UpdateClock();
    }

    // Runs body until it returns; the script must not end first.
    void Run(const std::function<void()>& body) {
        EXPECT_TRUE(m.RunUntilScriptEnd(body)) << "the screen did not return";
    }
    // Runs body until the script ends (for screens that never return by themselves).
    void RunToEnd(const std::function<void()>& body) { EXPECT_FALSE(m.RunUntilScriptEnd(body)); }

    void Keys(uint16_t key, int count) {
        for (int i = 0; i < count; ++i) m.Key(key);
    }

    // CP437 text of a screen row.
    std::string Cp437(int row, int column, int length) {
        return m.RowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
    }
    // Text at a position of the Dates window (screen row 2, column 22).
    std::string At(int row, int column, int length) { return Cp437(2 + row, 22 + column, length); }
    uint8_t AttrAt(int row, int column) { return m.At(2 + row, 22 + column).attr; }

    pc::sim::SimMachine m;
    screen::Screen screen{m};
    screen::SharedFlags flags;
    datescreens::DatesState state;
    dates::DateRecord currentDate = dates::MakeDate(4, 7, 1995);
    timebase::RtcClock rtc;
    TestClock clock{m, rtc, currentDate, state};
    screen::Input input{m, screen, clock, flags};
    screen::FieldEditor editor{input};
    screen::SystemInfo info;
    core::Separators separators;
    core::TimeTemplates templates;
    timebase::TimeBase tb{m};
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    dosio::ThrowingExit exit;
    dosio::DosIo dos{m, input, exit};
    print::Printer printer{m, input, dos};
    context::ScreenContext context{m,   input,   editor,     rtc,       currentDate, tb,   calibration,
                                   dos, printer, separators, templates, {},          clock};
    datescreens::Dates dates{context, state};
};

}  // namespace datestest
