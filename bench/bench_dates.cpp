// Speed of the date engine over its whole range and of the holiday
// evaluation for every year. Each run fails unless the engine did the work
// named: every day number came back from its date, the weekdays ran in
// turn, and the last year's holidays were listed.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "dates/DateArithmetic.h"
#include "dates/Holidays.h"

namespace {

// Every day number of 1600..3267 to a date and back.
void BM_DayNumberRoundTrip(benchmark::State& state) {
    uint32_t expected = 0;
    for (uint32_t jd = dates::FirstJulianDay; jd <= dates::LastJulianDay; ++jd) expected += jd;
    for (auto _ : state) {
        uint32_t checksum = 0;
        for (uint32_t jd = dates::FirstJulianDay; jd <= dates::LastJulianDay; ++jd) {
            dates::DateRecord date;
            date.julianDay = jd;
            dates::JulianDayToDate(date);
            dates::DateToJulianDay(date);
            checksum += date.julianDay;
        }
        benchmark::DoNotOptimize(checksum);
        if (checksum != expected) {
            state.SkipWithError("a day number did not come back from its date");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * (dates::LastJulianDay - dates::FirstJulianDay + 1));
}
BENCHMARK(BM_DayNumberRoundTrip)->Unit(benchmark::kMillisecond);

// Every day number to a complete date record (all twelve fields).
void BM_CompleteDateRecord(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t checksum = 0, previousWeekday = 0;
        for (uint32_t jd = dates::FirstJulianDay; jd <= dates::LastJulianDay; ++jd) {
            dates::DateRecord date;
            date.julianDay = jd;
            dates::JulianDayToDate(date);
            dates::CompleteDateRecord(date);
            checksum += date.dayOfCentury + date.weekday;
            if (jd > dates::FirstJulianDay && date.weekday != (previousWeekday + 1) % 7) {
                state.SkipWithError("the weekdays did not run in turn");
                return;
            }
            previousWeekday = date.weekday;
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * (dates::LastJulianDay - dates::FirstJulianDay + 1));
}
BENCHMARK(BM_CompleteDateRecord)->Unit(benchmark::kMillisecond);

// The holidays of all 1,668 years, evaluated in turn on one table (sort and
// list lines included), as the holiday list steps through them.
void BM_HolidaysAllYears(benchmark::State& state) {
    dates::HolidayTable table;
    for (auto _ : state) {
        for (uint32_t year = dates::FirstYear; year <= dates::LastYear; ++year) {
            dates::ComputeHolidays(table, year);
        }
        benchmark::DoNotOptimize(table.lines[15][3]);
    }
    if (table.holidayDate.year != dates::LastYear || table.lines[0][0] == 0) {
        state.SkipWithError("the last year's holidays were not listed");
        return;
    }
    state.SetItemsProcessed(state.iterations() * (dates::LastYear - dates::FirstYear + 1));
}
BENCHMARK(BM_HolidaysAllYears)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
