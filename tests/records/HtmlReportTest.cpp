// The HTML report of the lap and split files: the golden pages of a small
// lap file and a small split file, and their structure as a browser would
// draw it: one chart a record, one bar a lap with its time in its title,
// best and worst on the right laps, segment widths in proportion to their
// lengths, the locale's separators, escaping, and nothing from outside.
#include <gtest/gtest.h>

#include "GoldenFile.h"

#include <regex>
#include <string>
#include <vector>

#include "records/RecordExport.h"
#include "records/RecordFixtures.h"

namespace {

using namespace record_fixtures;
using records::ExportFormat;

pc::ExportLocale TwoHoursEast(char thousands = ',', char decimal = '.') {
    pc::ExportLocale locale;
    locale.thousands = thousands;
    locale.decimal = decimal;
    locale.utcOffsetSeconds = [](const pc::LocalDateTime&) { return std::optional<int32_t>(7'200); };
    return locale;
}

std::string Html(const std::vector<uint8_t>& file, const char* name, const pc::ExportLocale& locale = TwoHoursEast()) {
    const records::ExportResult result = records::ExportRecordFile(name, file, ExportFormat::Html, locale);
    EXPECT_EQ(result.exitCode, 0) << result.message;
    return result.text;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Five laps at Medium precision: lap 3 the best, lap 2 the worst.
records::LapRecord SmallLapRecord() {
    records::LapRecord record = MakeLapRecord(0, 4, "Heat 2 <lane 4> & \"B\"");
    const TimeValue laps[] = {61 * kSecond + kSecond / 4, 63 * kSecond + 1'234'500'000, 59 * kSecond + kSecond / 8,
                              60 * kSecond, 62 * kSecond + 9'999'999'999};
    for (uint16_t n = 1; n <= 5; ++n) record.table[n] = record.table[n - 1u] + laps[n - 1];
    record.counter = 6;
    record.lapMoment = record.table[5];
    return record;
}

std::vector<uint8_t> SmallLapFile() { return FileOf({SmallLapRecord(), MakeLapRecord(0)}); }

TEST(HtmlReport, GoldenPages) {
    HX_EXPECT_GOLDEN(Html(SmallLapFile(), "HX16.LAP"), "laps_small.html");
    HX_EXPECT_GOLDEN(Html(FileOf({MakeSplitRecord()}), "HX16.SWH"), "split_small.html");
}

struct Bar {
    std::string classes;
    int lap;
    std::string title;
};

std::vector<Bar> Bars(const std::string& page) {
    std::vector<Bar> bars;
    const std::regex bar(R"re(<rect class="bar([^"]*)" data-lap="(\d+)"[^>]*><title>([^<]*)</title></rect>)re");
    for (std::sregex_iterator it(page.begin(), page.end(), bar), end; it != end; ++it) {
        bars.push_back({(*it)[1], std::stoi((*it)[2]), (*it)[3]});
    }
    return bars;
}

TEST(HtmlReport, LapChartHasABarALapWithBestAndWorstMarked) {
    const std::string page = Html(SmallLapFile(), "HX16.LAP");
    // One chart for the record with laps; the one without says so.
    EXPECT_EQ(Count(page, "<figure class=\"chart"), 1u);
    EXPECT_EQ(Count(page, "<section class=\"record"), 2u);
    EXPECT_NE(page.find("No laps were recorded."), std::string::npos);
    const std::vector<Bar> bars = Bars(page);
    ASSERT_EQ(bars.size(), 5u);
    const char* const titles[] = {"Lap 1: 00:01:01.2500 (61.2500 s)", "Lap 2: 00:01:03.1234 (63.1234 s), worst",
                                  "Lap 3: 00:00:59.1250 (59.1250 s), best", "Lap 4: 00:01:00.0000 (60.0000 s)",
                                  "Lap 5: 00:01:02.9999 (62.9999 s)"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(bars[i].lap, static_cast<int>(i + 1));
        EXPECT_EQ(bars[i].title, titles[i]);
        EXPECT_EQ(bars[i].classes, i == 1 ? " worst" : i == 2 ? " best" : "");
    }
    EXPECT_NE(page.find("<tr class=\"best\"><td>3</td>"), std::string::npos);
    EXPECT_NE(page.find("<tr class=\"worst\"><td>2</td>"), std::string::npos);
    // Average = 306.4984499999 s / 5, truncated; the axis states its unit.
    EXPECT_NE(page.find("<dt>Average lap</dt><dd>00:01:01.2996</dd>"), std::string::npos);
    EXPECT_NE(page.find("Lap time (minutes:seconds)"), std::string::npos);
    EXPECT_NE(page.find("1995-07-04 12:00:01.2500 (UTC+02:00)"), std::string::npos);
}

TEST(HtmlReport, TextsAreEscapedAndNothingComesFromOutside) {
    for (const std::string& page : {Html(SmallLapFile(), "a<b>&.LAP"), Html(FileOf({MakeSplitRecord()}), "HX16.SWH")}) {
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_EQ(page.find(" src="), std::string::npos);
        EXPECT_EQ(page.find(" href="), std::string::npos);
        EXPECT_EQ(page.find("url("), std::string::npos);
        EXPECT_EQ(page.find("@import"), std::string::npos);
        EXPECT_EQ(page.find("<lane"), std::string::npos);
        EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    }
    const std::string page = Html(SmallLapFile(), "a<b>&.LAP");
    EXPECT_NE(page.find("<title>Lap report: a&lt;b&gt;&amp;.LAP</title>"), std::string::npos);
    EXPECT_NE(page.find("Heat 2 &lt;lane 4&gt; &amp; &quot;B&quot;"), std::string::npos);
}

TEST(HtmlReport, SplitSegmentsAreToScale) {
    const std::string page = Html(FileOf({MakeSplitRecord()}), "HX16.SWH");
    EXPECT_EQ(Count(page, "<figure class=\"chart"), 1u);
    const std::regex segment(
        R"re(<rect class="segment event(\d)" data-segment="(\d+)" data-start="(\d+)" data-duration="(\d+)" x="([\d.]+)" y="\d+" width="([\d.]+)"[^>]*><title>([^<]*)</title>)re");
    std::vector<std::smatch> found;
    for (std::sregex_iterator it(page.begin(), page.end(), segment), end; it != end; ++it) found.push_back(*it);
    ASSERT_EQ(found.size(), 3u);
    const TimeValue total = 17 * kSecond + 3 * kSecond / 4;
    double x = 20;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::stoi(found[i][1]), i == 1 ? 2 : 1);
        const double duration = std::stod(found[i][4]), width = std::stod(found[i][6]);
        // 920 units for the whole run, to a hundredth of a unit.
        EXPECT_NEAR(width, 920.0 * duration / static_cast<double>(total), 0.02) << i;
        EXPECT_NEAR(std::stod(found[i][5]), x, 0.02) << i;
        x += width;
    }
    EXPECT_EQ(found[1][7].str(),
              "Segment 2, Event No. 2 (Commercials): from 00:00:01.00, 00:00:05.50 (5.50 s), count 44");
    EXPECT_NE(page.find("Event No. 1: Late news, total 00:00:12.25"), std::string::npos);
    EXPECT_NE(page.find("<dt>Total count</dt><dd>300</dd>"), std::string::npos);
}

// The page's text as a reader sees it: no style, no tags (titles kept).
std::string VisibleText(const std::string& page) {
    const std::string body = page.substr(page.find("</style>"));
    return std::regex_replace(body, std::regex("<[^>]*>"), " ");
}

// A German locale's separators: the dot groups thousands, the comma
// marks the decimals, and one decimal sign holds across the page: in the
// seconds, the lap and segment times, the stamps and the totals alike.
TEST(HtmlReport, NumbersFollowTheLocalesSeparators) {
    const std::string laps = Html(FileOf({MakeLapRecord(1'024, 4)}), "HX16.LAP", TwoHoursEast('.', ','));
    const std::vector<Bar> bars = Bars(laps);
    ASSERT_EQ(bars.size(), 1'024u);
    EXPECT_EQ(bars[1'023].title, "Lap 1.024: 00:01:08,0000 (68,0000 s), worst");
    EXPECT_EQ(bars[0].classes, " best");
    EXPECT_NE(laps.find("<dt>Laps</dt><dd>1.024</dd>"), std::string::npos);
    EXPECT_NE(laps.find("1995-07-04 12:00:01,2500 (UTC+02:00)"), std::string::npos);
    const std::string split = Html(FileOf({MakeSplitRecord()}), "HX16.SWH", TwoHoursEast('.', ','));
    EXPECT_NE(split.find("Late news, total 00:00:12,25"), std::string::npos);
    EXPECT_NE(split.find("<dt>Total time</dt><dd>0:00:17,75</dd>"), std::string::npos);
    EXPECT_NE(split.find("<td>00:00:01,00</td>"), std::string::npos);
    const std::regex pointFraction(R"re(\d\.\d{2}\b)re");
    for (const std::string& page : {laps, split}) {
        const std::string text = VisibleText(page);
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, pointFraction)) << found.str();
    }
}

// The time axis reads in steps a reader can use: 1, 2 or 5 of a unit,
// and on a minutes or hours axis only steps that divide a minute or an
// hour (a 4:10 lap gets 1:00 steps, never 0:50 ones).
TEST(HtmlReport, TimeTicksStepOneTwoOrFiveInUnitsThatDivideTheClock) {
    struct Case {
        TimeValue worst;
        const char* ticks;
    };
    const Case cases[] = {
        {kSecond * 9 / 10, "0.0 0.2 0.4 0.6 0.8 1.0"},
        {9 * kSecond, "0 2 4 6 8 10"},
        {37 * kSecond, "0 10 20 30 40"},
        {63 * kSecond, "0:00 0:20 0:40 1:00 1:20"},
        {250 * kSecond, "0:00 1:00 2:00 3:00 4:00 5:00"},
        {17 * 60 * kSecond, "0:00 5:00 10:00 15:00 20:00"},
        {50 * 60 * kSecond, "0:00 10:00 20:00 30:00 40:00 50:00 60:00"},
        {7 * 3'600 * kSecond, "0:00 2:00 4:00 6:00 8:00"},
        {30 * 3'600 * kSecond, "0:00 10:00 20:00 30:00 40:00"},
    };
    const std::regex tick(R"re(<text class="tick" x="78" y="[\d.]+" text-anchor="end">([^<]*)</text>)re");
    for (const Case& c : cases) {
        records::LapRecord record = MakeLapRecord(0);
        record.table[1] = c.worst / 2;
        record.table[2] = record.table[1] + c.worst;
        record.counter = 3;
        const std::string page = Html(FileOf({record}), "HX16.LAP");
        std::string ticks;
        for (std::sregex_iterator it(page.begin(), page.end(), tick), end; it != end; ++it) {
            if (!ticks.empty()) ticks += ' ';
            ticks += (*it)[1].str();
        }
        EXPECT_EQ(ticks, c.ticks) << c.worst / kSecond << " s";
    }
}

// Up to 1,024 laps: every bar stays, the lap axis thins its labels.
TEST(HtmlReport, LongRecordsThinTheirLabelsNotTheirBars) {
    struct Case {
        uint16_t laps;
        size_t labels;
    };
    for (const Case c : {Case{1, 1}, Case{16, 16}, Case{40, 9}, Case{1'024, 11}}) {
        const std::string page = Html(FileOf({MakeLapRecord(c.laps)}), "HX16.LAP");
        EXPECT_EQ(Bars(page).size(), c.laps);
        const size_t from = page.find("<figure"), to = page.find("</figure>");
        const std::string chart = page.substr(from, to - from);
        const std::regex label(R"re(<text class="tick" x="[\d.]+" y="306")re");
        const auto n = static_cast<size_t>(
            std::distance(std::sregex_iterator(chart.begin(), chart.end(), label), std::sregex_iterator()));
        EXPECT_EQ(n, c.labels) << c.laps;
    }
    // Laps of hours are read in hours.
    records::LapRecord slow = MakeLapRecord(0);
    slow.table[1] = 3 * 3'600 * kSecond;
    slow.table[2] = slow.table[1] + 2 * 3'600 * kSecond + 30 * 60 * kSecond;
    slow.counter = 3;
    const std::string page = Html(FileOf({slow}), "HX16.LAP");
    EXPECT_NE(page.find("Lap time (hours:minutes)"), std::string::npos);
    EXPECT_NE(page.find(">3:00</text>"), std::string::npos);

    // The longest lap a record can hold (about 58 years) still draws.
    records::LapRecord longest = MakeLapRecord(0);
    longest.table[1] = UINT64_MAX;
    longest.counter = 2;
    const std::vector<Bar> bars = Bars(Html(FileOf({longest}), "HX16.LAP"));
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].title, "Lap 1: 512,409:33:27.37 (1,844,674,407.37 s), best, worst");
}

}  // namespace
