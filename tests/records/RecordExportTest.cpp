// The export of lap and split files: the CSV and JSON texts byte for byte,
// read back by Python's csv and json readers against the printed report,
// quoting and code page 437 conversion, which kind a file is, the partial
// record and the files that are neither kind, and the command line.
#include <gtest/gtest.h>

#include "GoldenFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "print/PrintFixture.h"
#include "records/RecordExport.h"
#include "records/RecordFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace record_fixtures;
using records::ExportFormat;
using records::ExportResult;

// A locale whose time zone is two hours east of UTC all year.
pc::ExportLocale TwoHoursEast() {
    // Only the offset callback is set and the other members keep their defaults. The callback
    // ignores the moment it is asked about and gives 7,200 s, which the exports print as "+02:00".
    pc::ExportLocale locale;
    locale.utcOffsetSeconds = [](const pc::LocalDateTime&) { return std::optional<int32_t>(7'200); };
    return locale;
}

// Fixing the locale here keeps the expected start stamps independent of the machine's time zone.
// The name reaches the messages but does not decide the kind, so tests may pass split records
// under the default lap name.
ExportResult Export(const std::vector<uint8_t>& bytes, ExportFormat format, const char* name = "HX16.LAP") {
    return records::ExportRecordFile(name, bytes, format, TwoHoursEast());
}

// Breaks at CR LF only, so a bare LF would stay inside a line and show up in a comparison. After
// the loop `from` stands just past the last CR LF, and it equals the text's size only if the text
// ends with one. Empty text gives no lines and passes that check. A quoted field holding CR LF
// would be split here, so the test texts contain none.
std::vector<std::string> CsvLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    EXPECT_EQ(from, text.size()) << "text after the last CR LF";
    return lines;
}

// The second record asks for 4 fraction digits, so its start time reads 12:00:01.2500 where the
// first record's reads 12:00:01.25. The two precisions in one file show that each record's own
// setting is used for its stamps.
std::vector<uint8_t> LapFile4073() { return FileOf({MakeLapRecord(40), MakeLapRecord(73, 4, "Track 400 m")}); }

TEST(RecordExport, LapFileOfFortyAndSeventyThreeLaps) {
    const ExportResult csv = Export(LapFile4073(), ExportFormat::Csv);
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.message, "");
    EXPECT_EQ(csv.kind, records::RecordFileKind::Lap);
    EXPECT_EQ(csv.records, 2u);
    const std::vector<std::string> lines = CsvLines(csv.text);
    // One header line and one row per lap make 114 lines. This has to be an ASSERT because the
    // checks below index as far as lines[113].
    ASSERT_EQ(lines.size(), 1u + 40 + 73);
    // Lap n lasts 60 s + n/128 s; lap 73 of the second record ends at
    // 73 x 60 s + 2,701/128 s = 4,401.1015625 s. Every time has ten
    // decimals, whatever the record's precision.
    EXPECT_EQ(lines[0], "record,event,start,start_date,start_time,lap,lap_time_s,elapsed_s");
    EXPECT_EQ(lines[1],
              "1,Relay 4 x 400 m,1995-07-04T12:00:01.25+02:00,1995-07-04,12:00:01.25,1,60.0078125000,"
              "60.0078125000");
    // Lap 40 lasts 60 + 40/128 = 60.3125 s. The 40 laps together take 40 x 60 + (1 + 2 + ... +
    // 40)/128 = 2,400 + 820/128 = 2,406.40625 s.
    EXPECT_EQ(lines[40],
              "1,Relay 4 x 400 m,1995-07-04T12:00:01.25+02:00,1995-07-04,12:00:01.25,40,60.3125000000,"
              "2406.4062500000");
    // The header and the first record's 40 rows fill indexes 0 to 40, so index 41 is the second
    // record's first row. Its lap number and elapsed time start afresh.
    EXPECT_EQ(lines[41],
              "2,Track 400 m,1995-07-04T12:00:01.2500+02:00,1995-07-04,12:00:01.2500,1,60.0078125000,"
              "60.0078125000");
    EXPECT_EQ(lines[113],
              "2,Track 400 m,1995-07-04T12:00:01.2500+02:00,1995-07-04,12:00:01.2500,73,60.5703125000,"
              "4401.1015625000");
    // The lines picked out above explain a failure quickly. The golden text covers every remaining
    // row, so a deliberate change of the format has to update both.
    HX_EXPECT_GOLDEN(csv.text, "laps_40_73.csv");

    const ExportResult json = Export(LapFile4073(), ExportFormat::Json);
    EXPECT_EQ(json.exitCode, 0);
    HX_EXPECT_GOLDEN(json.text, "laps_40_73.json");
}

TEST(RecordExport, SplitFileWithACountOfThreeHundred) {
    const std::vector<uint8_t> file = FileOf({MakeSplitRecord()});
    const ExportResult csv = Export(file, ExportFormat::Csv, "HX16.SWH");
    EXPECT_EQ(csv.exitCode, 0);
    // The kind is found from the bytes. The .SWH name is only there to match them, as the test of
    // the kinds shows by exporting a split record under a .LAP name.
    EXPECT_EQ(csv.kind, records::RecordFileKind::Split);
    // The commercial segment keeps 300 mod 256 = 44 as the file does; the
    // total count keeps 300. Segment starts are times of day of the run's
    // own clock start, across midnight.
    EXPECT_EQ(csv.text,
              "record,source,call_letters,frequency,city,state,event1_description,event2_description,start,"
              "start_date,start_time,segment,event,segment_start,duration_s,count,total_count\r\n"
              "1,Network,WXYZ,101.5 MHz,Springfield,IL,Late news,Commercials,1995-07-04T23:59:51.00+02:00,"
              "1995-07-04,23:59:51.00,1,1,23:59:51.00,10.0000000000,,300\r\n"
              "1,Network,WXYZ,101.5 MHz,Springfield,IL,Late news,Commercials,1995-07-04T23:59:51.00+02:00,"
              "1995-07-04,23:59:51.00,2,2,00:00:01.00,5.5000000000,44,300\r\n"
              "1,Network,WXYZ,101.5 MHz,Springfield,IL,Late news,Commercials,1995-07-04T23:59:51.00+02:00,"
              "1995-07-04,23:59:51.00,3,1,00:00:06.50,2.2500000000,,300\r\n");

    const ExportResult json = Export(file, ExportFormat::Json, "HX16.SWH");
    EXPECT_EQ(json.exitCode, 0);
    // The JSON carries the stop stamp and the totals, which the CSV has no columns for. Event 1
    // gets 10 + 2.25 = 12.25 s and event 2 gets 5.5 s, 17.75 s in all, which takes 23:59:51.00 to
    // 00:00:08.75 on the next date. Where the CSV leaves the count of an event 1 segment empty,
    // the JSON omits the key. The raw string opens directly with the bracket because a line break
    // there would count as text.
    EXPECT_EQ(json.text, R"([
  {
    "record": 1,
    "source": "Network",
    "call_letters": "WXYZ",
    "frequency": "101.5 MHz",
    "city": "Springfield",
    "state": "IL",
    "event1_description": "Late news",
    "event2_description": "Commercials",
    "start": "1995-07-04T23:59:51.00+02:00",
    "start_date": "1995-07-04",
    "start_time": "23:59:51.00",
    "stop": "1995-07-05T00:00:08.75+02:00",
    "stop_date": "1995-07-05",
    "stop_time": "00:00:08.75",
    "total_time_s": 17.7500000000,
    "event1_time_s": 12.2500000000,
    "event2_time_s": 5.5000000000,
    "total_count": 300,
    "segments": [
      {"segment": 1, "event": 1, "segment_start": "23:59:51.00", "duration_s": 10.0000000000},
      {"segment": 2, "event": 2, "segment_start": "00:00:01.00", "duration_s": 5.5000000000, "count": 44},
      {"segment": 3, "event": 1, "segment_start": "00:00:06.50", "duration_s": 2.2500000000}
    ]
  }
]
)");
}

// A record without laps or segments keeps one CSV row (its texts, the
// lap or segment columns empty), as it keeps its object in the JSON.
TEST(RecordExport, RecordsWithoutLapsOrSegmentsKeepOneRow) {
    records::SplitRecord none = MakeSplitRecord();
    // The index and the table are reset together, so the record holds neither a used entry nor a
    // leftover switch moment. Its total count stays at 300.
    none.nextEntryIndex = 1;
    none.switchTable.fill(0);
    const ExportResult split = Export(FileOf({none, MakeSplitRecord()}), ExportFormat::Csv);
    ASSERT_EQ(split.exitCode, 0);
    const std::vector<std::string> rows = CsvLines(split.text);
    // The header, one row for the record without segments and three rows for the ordinary one make
    // 5.
    ASSERT_EQ(rows.size(), 5u);
    // The six commas after the start time enclose five empty fields: segment, event,
    // segment_start, duration_s and count. The total count belongs to the record and not to a
    // segment, so it is still written.
    EXPECT_EQ(rows[1],
              "1,Network,WXYZ,101.5 MHz,Springfield,IL,Late news,Commercials,1995-07-04T23:59:51.00+02:00,"
              "1995-07-04,23:59:51.00,,,,,,300");
    EXPECT_EQ(rows[2].substr(0, 2), "2,");

    const std::vector<uint8_t> file = FileOf({MakeLapRecord(0), MakeLapRecord(1)});
    const std::vector<std::string> lapRows = CsvLines(Export(file, ExportFormat::Csv).text);
    ASSERT_EQ(lapRows.size(), 3u);
    // The elapsed time is empty as well, since in the CSV it belongs to a lap. The JSON has it as
    // a field of the record and gives 0.0000000000 there.
    EXPECT_EQ(lapRows[1], "1,Relay 4 x 400 m,1995-07-04T12:00:01.25+02:00,1995-07-04,12:00:01.25,,,");
    EXPECT_EQ(lapRows[2].substr(0, 4), "2,Re");
    const ExportResult laps = Export(file, ExportFormat::Json);
    ASSERT_EQ(laps.exitCode, 0);
    // The searched text runs on into the next object, so it also pins the closing of the empty
    // list and the comma between the two records.
    EXPECT_NE(laps.text.find("\"elapsed_s\": 0.0000000000,\n    \"laps\": []\n  },\n  {\n    \"record\": 2,"),
              std::string::npos)
        << laps.text;
}

// The start column: the record's local date and time with the offset the
// locale's time zone had then, east or west, with minutes; none where the
// offset or the stamp is not known.
TEST(RecordExport, StartCarriesTheLocalUtcOffset) {
    struct Case {
        std::optional<int32_t> offset;
        const char* date;
        const char* start;
    };
    // The negative offset with minutes is the delicate one: -9,000 s is -(2 h 30 min), so hours
    // and minutes must come from the magnitude with the sign put in front. An offset of 0 is
    // written "+00:00", which keeps a known UTC time apart from an unknown offset that has no
    // suffix. The blank date gives an empty start even though an offset is on offer.
    const Case cases[] = {
        {7'200, "04 JUL 1995", "1995-07-04T12:00:01.25+02:00"},
        {-18'000, "04 JUL 1995", "1995-07-04T12:00:01.25-05:00"},
        {19'800, "04 JUL 1995", "1995-07-04T12:00:01.25+05:30"},
        {-9'000, "04 JUL 1995", "1995-07-04T12:00:01.25-02:30"},
        {0, "04 JUL 1995", "1995-07-04T12:00:01.25+00:00"},
        {std::nullopt, "04 JUL 1995", "1995-07-04T12:00:01.25"},
        {3'600, "  -  -     ", ""},
    };
    for (const Case& c : cases) {
        records::LapRecord record = MakeLapRecord(1);
        // Each date is exactly 11 characters, the blank one included. The copy leaves out the
        // literal's closing 0 and changes nothing beyond those characters.
        std::copy_n(c.date, 11, record.startDate.begin());
        pc::LocalDateTime asked{};
        pc::ExportLocale locale;
        // The callback keeps the moment it was asked about, so the test can check that the
        // exporter passes the record's own local time and not, say, the current one.
        locale.utcOffsetSeconds = [&](const pc::LocalDateTime& local) {
            asked = local;
            return c.offset;
        };
        const std::vector<std::string> rows =
            CsvLines(records::ExportRecordFile("HX16.LAP", FileOf({record}), ExportFormat::Csv, locale).text);
        ASSERT_EQ(rows.size(), 2u);
        // Skips the record number and the event text, then takes everything up to the next comma,
        // which is the start column. This works because this event text has no comma and so is not
        // quoted.
        const size_t from = std::string("1,Relay 4 x 400 m,").size();
        EXPECT_EQ(rows[1].substr(from, rows[1].find(',', from) - from), c.start);
        // With a blank date there is no moment to ask about, so `asked` is left unchecked.
        if (*c.start != 0) {
            // Packing the three numbers into one lets a single comparison cover the date: 1995 x
            // 10,000 + 7 x 100 + 4 = 19,950,704. The time is packed the same way, 12:00:01
            // becoming 120,001.
            EXPECT_EQ(asked.year * 10'000 + asked.month * 100 + asked.day, 19'950'704);
            EXPECT_EQ(asked.hours * 10'000 + asked.minutes * 100 + asked.seconds, 120'001);
        }
    }
    // Without a locale's time zone, no offset.
    EXPECT_NE(records::ExportRecordFile("HX16.LAP", FileOf({MakeLapRecord(1)}), ExportFormat::Csv)
                  .text.find(",1995-07-04T12:00:01.25,"),
              std::string::npos);
}

// Laps of odd lengths (thirds and sevenths of a second, at the High
// level's resolution) still add up to the elapsed time to the last digit.
TEST(RecordExport, LapTimesAddUpToTheElapsedTime) {
    records::LapRecord record = MakeLapRecord(0, 4);
    // One unit of TimeValue is the tenth decimal of a second here: the lap of 9 units reads
    // 0.0000000009. The divisions drop their remainder before the values enter the table, so the
    // expected digits are exact and owe nothing to rounding in the export.
    const TimeValue laps[] = {kSecond / 3, 59 * kSecond + kSecond / 7, 3'601 * kSecond + 1, 9};
    // The table holds running totals, not lap lengths, so the exporter has to get each lap time
    // back by subtracting neighbouring entries. For example, 59.4761904761 - 0.3333333333 =
    // 59.1428571428.
    for (uint16_t n = 1; n <= 4; ++n) record.table[n] = record.table[n - 1u] + laps[n - 1];
    // The counter is one more than the number of laps, as it points at the next free entry. Left
    // at its old value it would hide the laps just put in the table.
    record.counter = 5;
    const std::vector<std::string> rows = CsvLines(Export(FileOf({record}), ExportFormat::Csv).text);
    ASSERT_EQ(rows.size(), 5u);
    const char* const expected[] = {",1,0.3333333333,0.3333333333", ",2,59.1428571428,59.4761904761",
                                    ",3,3601.0000000001,3660.4761904762", ",4,0.0000000009,3660.4761904771"};
    // Compares only the end of each row. The expected texts begin with a comma, so the lap number
    // is matched as a whole field.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i + 1].substr(rows[i + 1].size() - std::string(expected[i]).size()), expected[i]);
    }
}

// Quoting as RFC 4180 wants it in CSV, escaping in JSON, code page 437 as
// UTF-8 in both.
TEST(RecordExport, TextsAreQuotedEscapedAndConverted) {
    struct Case {
        const char* cp437;
        const char* csv;
        const char* json;
    };
    // CSV puts quotes round a field only where a comma or a quote needs them, and doubles the
    // quotes inside; a backslash stays as it is. JSON quotes every text and escapes both quotes
    // and backslashes. Byte 0x01 is a picture character in code page 437, so it becomes U+263A and
    // not a JSON control escape. The conversion goes by code page 437 and not Latin-1: 0xE9 gives
    // U+0398, while the letter é comes from 0x82.
    const Case cases[] = {
        {"Heat 1, lane 4", "\"Heat 1, lane 4\"", "\"Heat 1, lane 4\""},
        {"The \"fast\" one", "\"The \"\"fast\"\" one\"", "\"The \\\"fast\\\" one\""},
        {"Mile \xC4\xC4 split", "Mile \u2500\u2500 split", "\"Mile \u2500\u2500 split\""},
        {"5,\"\xCD\"", "\"5,\"\"\u2550\"\"\"", "\"5,\\\"\u2550\\\"\""},
        {"C:\\LAPS \x01 \x82t\xE9", "C:\\LAPS \u263A \u00E9t\u0398", "\"C:\\\\LAPS \u263A \u00E9t\u0398\""},
    };
    for (const Case& c : cases) {
        const ExportResult csv = Export(FileOf({MakeLapRecord(1, 2, c.cp437)}), ExportFormat::Csv);
        const std::vector<std::string> rows = CsvLines(csv.text);
        ASSERT_EQ(rows.size(), 2u) << c.cp437;
        EXPECT_EQ(rows[1], std::string("1,") + c.csv +
                               ",1995-07-04T12:00:01.25+02:00,1995-07-04,12:00:01.25,1,60.0078125000,60.0078125000")
            << c.cp437;

        const ExportResult json = Export(FileOf({MakeLapRecord(1, 2, c.cp437)}), ExportFormat::Json);
        // The line break and indent before the key and the comma and line break after the value
        // tie the match to the complete value, so extra characters at either end would fail it.
        EXPECT_NE(json.text.find(std::string("\n    \"event\": ") + c.json + ",\n"), std::string::npos) << json.text;
    }
    // The split's information fields go through the same quoting.
    records::SplitRecord record = MakeSplitRecord();
    // Only the field with the comma gets quotes; the check below includes its neighbours to show
    // that they stay bare.
    record.city.Set("Paris, TX");
    const ExportResult split = Export(FileOf({record}), ExportFormat::Csv);
    EXPECT_NE(split.text.find(",WXYZ,101.5 MHz,\"Paris, TX\",IL,"), std::string::npos) << split.text;
}

// Python's own readers, run on the exported files.
class StandardReaders : public print_test::PrintFixture {
protected:
    void SetUp() override {
        // The base fixture is set up before the skip, because GTEST_SKIP returns from this method
        // at once. TearDown still runs after a skip, with dir_ empty, and remove_all then finds
        // nothing to delete.
        print_test::PrintFixture::SetUp();
        if (std::system("python3 -c 'import csv, json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
        // The process id keeps test processes that run at the same time from sharing, or deleting,
        // each other's files.
        dir_ = fs::temp_directory_path() / ("hx16-export-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the script on text written to a file; its standard output.
    std::string Python(const std::string& script, const std::string& text) {
        const fs::path file = dir_ / "export";
        // Both streams are temporaries that close at the end of their statement. The text and the
        // script are therefore completely on disk before the interpreter starts; a named stream
        // still open at popen could leave a file cut short. Binary mode keeps the CR LF bytes as
        // the export wrote them.
        std::ofstream(file, std::ios::binary) << text;
        std::ofstream(dir_ / "read.py") << script;
        const std::string command = "python3 " + (dir_ / "read.py").string() + " " + file.string();
        std::string out;
        // The pipe carries standard output only. A failed assert in a script ends Python with a
        // nonzero status, which the pclose check turns into a test failure.
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            EXPECT_EQ(::pclose(pipe), 0) << out;
        }
        return out;
    }

    // Lap number -> the lap time the report prints for it ("00:01:00.28").
    std::map<int, std::string> ReportLapTimes(const records::LapRecord& record) {
        m.Wait(print_test::kJobTime).Call([] {});
        // The report is printed with the default separators, and AsReportTime has to write the
        // same ":" and "." for the comparison to hold.
        EXPECT_TRUE(Run([&] { EXPECT_TRUE(records::PrintLapReport(printer, record, core::Separators{})); }));
        std::map<int, std::string> times;
        std::istringstream lines(Printed());
        // A text of spaces only comes back empty: the erase removes everything, and the second
        // search then gives npos, which wraps to a length of 0 when 1 is added.
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            return s.substr(0, s.find_last_not_of(' ') + 1);
        };
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Lap rows are recognised by their length of exactly 74 characters, and the column
            // heading is dropped by its word "Lap". A change of the report's layout has to be
            // followed here, or rows go missing from the map.
            if (line.size() != 74 || line.find("Lap") != std::string::npos) continue;
            // Each row holds up to two laps. The left number starts at column 8 and its time at
            // 18, and the right pair sits 40 columns further on, at 48 and 58, with 58 + 16 = 74
            // as the row's end. Column 52 is the last digit of the right number; it is blank when
            // the row has no second lap, which an odd number of laps such as 73 brings about.
            times[std::stoi(line.substr(8, 5))] = trim(line.substr(18, 16));
            if (line[52] != ' ') times[std::stoi(line.substr(48, 5))] = trim(line.substr(58, 16));
        }
        return times;
    }

    fs::path dir_;
};

// "83.1250000000" seconds as the report writes a lap time with `digits`
// fraction digits: "00:01:23.1250".
std::string AsReportTime(const std::string& seconds, int digits) {
    // The fraction is cut, not rounded, as the report does it: lap 1 of 60.0078125000 s with 2
    // digits gives "00:01:00.00", where rounding would give ".01". For 83.1250000000 the whole
    // part 83 splits into 0 h, 83 / 60 % 60 = 1 min and 83 % 60 = 23 s.
    const size_t point = seconds.find('.');
    const unsigned long whole = std::stoul(seconds.substr(0, point));
    char text[64];
    std::snprintf(text, sizeof text, "%02lu:%02lu:%02lu.%s", whole / 3600, whole / 60 % 60, whole % 60,
                  seconds.substr(point + 1, static_cast<size_t>(digits)).c_str());
    return text;
}

TEST_F(StandardReaders, CsvAndJsonGiveTheReportsLapTimes) {
    // The second event text has a comma, quotes and a code page 437 byte, so the readers have to
    // undo the quoting, the escaping and the conversion to get it back.
    const std::vector<records::LapRecord> records = {MakeLapRecord(40), MakeLapRecord(73, 4, "Mile \xC4 \"A\", B")};
    const std::vector<uint8_t> file = FileOf(records);
    // Read as decimals, the laps add up to each row's elapsed time exactly.
    const std::string csv = Python(R"(import csv, sys
from decimal import Decimal
total = {}
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.DictReader(f):
        total[row['record']] = total.get(row['record'], Decimal(0)) + Decimal(row['lap_time_s'])
        assert total[row['record']] == Decimal(row['elapsed_s']), row
        print(row['record'], row['lap'], row['lap_time_s'], row['event'], sep='|')
)",
                                   Export(file, ExportFormat::Csv).text);
    // With parse_float=Decimal the numbers keep their ten decimals, trailing zeros included, and
    // print as they stand in the file. Ordinary floats would print 60.0078125000 shorter, and the
    // comparison with the CSV rows below would fail. They could also spoil the exact sum.
    const std::string json = Python(R"(import json, sys
from decimal import Decimal
for record in json.load(open(sys.argv[1], encoding='utf-8'), parse_float=Decimal):
    assert sum(lap['lap_time_s'] for lap in record['laps']) == record['elapsed_s']
    for lap in record['laps']:
        print(record['record'], lap['lap'], lap['lap_time_s'], record['event'], sep='|')
)",
                                    Export(file, ExportFormat::Json).text);
    EXPECT_EQ(csv, json);

    std::istringstream rows(csv);
    size_t count = 0;
    std::map<int, std::map<int, std::string>> report;
    for (std::string row; std::getline(rows, row); ++count) {
        std::istringstream fields(row);
        std::string recordText, lapText, seconds, event;
        std::getline(fields, recordText, '|');
        std::getline(fields, lapText, '|');
        std::getline(fields, seconds, '|');
        // The event comes last and is read without a delimiter, so it takes the rest of the row
        // whatever characters it holds.
        std::getline(fields, event);
        const int record = std::stoi(recordText), lap = std::stoi(lapText);
        // The report is printed once per record, at the record's first row, and looked up from
        // then on. Record numbers count from 1 and the vector from 0.
        if (report[record].empty()) report[record] = ReportLapTimes(records[static_cast<size_t>(record - 1)]);
        // A lap that the report does not show gives an empty text from the map lookup, which fails
        // the comparison.
        EXPECT_EQ(AsReportTime(seconds, records[static_cast<size_t>(record - 1)].Digits()), report[record][lap])
            << "record " << record << " lap " << lap;
        EXPECT_EQ(event, record == 1 ? "Relay 4 x 400 m" : "Mile \u2500 \"A\", B");
    }
    // Without this count, two scripts that both printed nothing would agree with each other and
    // the loop would check nothing.
    EXPECT_EQ(count, 40u + 73u);
}

TEST_F(StandardReaders, SplitCsvReadsBackWithItsCounts) {
    const std::string rows = Python(R"(import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.DictReader(f):
        print(row['segment'], row['event'], row['duration_s'], row['count'], row['total_count'])
)",
                                    Export(FileOf({MakeSplitRecord()}), ExportFormat::Csv).text);
    // Event 1 segments have an empty count, which print leaves as two spaces in a row before the
    // total.
    EXPECT_EQ(rows, "1 1 10.0000000000  300\n2 2 5.5000000000 44 300\n3 1 2.2500000000  300\n");
}

// Which kind a file is, from its size and its records' layout; what is
// left out and what is refused.
TEST(RecordExport, KindsPartialRecordsAndFilesOfNeitherKind) {
    const std::vector<uint8_t> lap = FileOf({MakeLapRecord(2)});
    const std::vector<uint8_t> split = FileOf({MakeSplitRecord()});
    // The first argument is taken by value, so `lap` and `split` stay unchanged for the other
    // cases.
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<uint8_t> damaged = FileOf({MakeLapRecord(2), MakeLapRecord(3)});
    // A record of 3 laps has the counter 4, which fits in this low byte, so clearing the byte
    // makes the counter 0.
    damaged[8'327 + 8] = 0;  // the second record's lap counter
    // The second record's lap table (entries of 8 bytes from offset 12; 3
    // laps): running backwards, and an entry set after the last lap.
    std::vector<uint8_t> backwards = FileOf({MakeLapRecord(2), MakeLapRecord(3)});
    std::fill_n(backwards.begin() + 8'327 + 12 + 8 * 2, 8, 0);  // lap 2 ends at 0, before lap 1
    std::vector<uint8_t> afterLast = FileOf({MakeLapRecord(2), MakeLapRecord(3)});
    afterLast[8'327 + 12 + 8 * 4] = 1;  // entry 4 of a record with 3 laps
    // The damaged split files hold a single record, so no sound record is left to tell the kind
    // and the file is refused with status 2. The lap files above keep a sound first record and
    // give status 1.
    std::vector<uint8_t> descending = FileOf({MakeSplitRecord()});
    std::fill_n(descending.begin() + 95 + 8 * 2, 8, 0);  // switch 2 at 0, before switch 1
    std::vector<uint8_t> fieldEnd = FileOf({MakeSplitRecord()});
    fieldEnd[8'811 + 13] = 'X';  // Source's 0 byte

    // The exit code is 0 when everything was exported, 1 when something was left out and 2 when
    // nothing could be. `records` counts the whole records in the file, damaged ones included and
    // a partial one not. In the cases with exit code 2 the kind is only a filler, since the loop
    // moves on before it compares it.
    struct Case {
        const char* what;
        const char* name;
        std::vector<uint8_t> bytes;
        int exitCode;
        uint32_t records;
        records::RecordFileKind kind;
        std::string message;
    };
    using K = records::RecordFileKind;
    // The split record followed by a lap record's worth is 8,937 + 8,327 = 17,264 bytes, enough
    // for two lap records with 610 bytes over. Size alone therefore cannot settle the kind; the
    // layout of the records has to.
    const Case cases[] = {
        {"two lap records", "laps.dat", join(lap, lap), 0, 2, K::Lap, ""},
        {"a split file by any name", "HX16.LAP", split, 0, 1, K::Split, ""},
        {"a lap file and 100 bytes", "HX16.LAP", join(lap, std::vector<uint8_t>(100, 0x20)), 1, 1, K::Lap,
         "hx16: HX16.LAP: warning: the last 100 bytes are a partial lap record and were not exported\n"},
        {"a split file and a lap record's worth", "HX16.SWH", join(split, lap), 1, 1, K::Split,
         "hx16: HX16.SWH: warning: the last 8327 bytes are a partial split record and were not exported\n"},
        {"an empty file",
         "HX16.LAP",
         {},
         2,
         0,
         K::Lap,
         "hx16: HX16.LAP: empty file: no lap or split records to export\n"},
        {"a file shorter than a record", "HX16.LAP", std::vector<uint8_t>(5'000, 0), 2, 0, K::Lap,
         "hx16: HX16.LAP: not a lap file or a split file: its 5000 bytes are less than one record\n"},
        {"a lap record's size of other bytes", "HX16.LAP", std::vector<uint8_t>(8'327, 0xFF), 2, 0, K::Lap,
         "hx16: HX16.LAP: not a lap file or a split file: its records match neither layout\n"},
        {"a damaged second lap record", "HX16.LAP", damaged, 1, 2, K::Lap,
         "hx16: HX16.LAP: record 2 is damaged and was not exported\n"},
        {"a lap table running backwards", "HX16.LAP", backwards, 1, 2, K::Lap,
         "hx16: HX16.LAP: record 2 is damaged and was not exported\n"},
        {"a lap table entry after the last lap", "HX16.LAP", afterLast, 1, 2, K::Lap,
         "hx16: HX16.LAP: record 2 is damaged and was not exported\n"},
        {"switch moments out of order", "HX16.SWH", descending, 2, 0, K::Lap,
         "hx16: HX16.SWH: not a lap file or a split file: its records match neither layout\n"},
        {"an information field without its 0 byte", "HX16.SWH", fieldEnd, 2, 0, K::Lap,
         "hx16: HX16.SWH: not a lap file or a split file: its records match neither layout\n"},
    };
    for (const Case& c : cases) {
        for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Json}) {
            const ExportResult result = records::ExportRecordFile(c.name, c.bytes, format);
            EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
            EXPECT_EQ(result.message, c.message) << c.what;
            if (c.exitCode == 2) {
                EXPECT_EQ(result.text, "") << c.what;
                continue;
            }
            EXPECT_EQ(result.kind, c.kind) << c.what;
            EXPECT_EQ(result.records, c.records) << c.what;
            // The partial record adds nothing to the text.
            const ExportResult whole = records::ExportRecordFile(
                c.name, std::span(c.bytes).first(c.records * (c.kind == K::Lap ? 8'327u : 8'937u)), format);
            // For the split file with 8,327 bytes after it, the reference is the export of its
            // first 1 x 8,937 bytes alone. Where there is no partial record, the cut keeps the
            // whole file.
            EXPECT_EQ(result.text, whole.text) << c.what;
        }
    }
}

// One damaged record (as a crafted or worn file holds it) costs only
// itself: every sound record is exported in every format, numbered by its
// place in the file, the damaged ones are named, runs of them in one line,
// and the exit status says something was left out.
TEST(RecordExport, DamagedRecordsAreNamedAndTheSoundOnesExported) {
    struct Damage {
        const char* what;
        size_t offset;
        uint16_t value;
    };
    const Damage damages[] = {
        {"seven fraction digits", records::lap_offsets::kFractionDigits, 7},
        {"a lap counter of 2000", records::lap_offsets::kCounter, 2'000},
        {"an event text 200 long", records::lap_offsets::kEventLength, 200},
    };
    for (const Damage& d : damages) {
        // Damaging the first record as well as the second shows that the kind is not decided from
        // the first record alone.
        for (const size_t damagedRecord : {size_t{0}, size_t{1}}) {
            std::vector<uint8_t> file = FileOf({MakeLapRecord(3), MakeLapRecord(2, 4, "Second")});
            // The fields are 16 bits wide with the low byte first. The counter 2,000 is 0x07D0, so
            // 0xD0 is written at the offset and 0x07 after it.
            file[damagedRecord * records::kLapRecordSize + d.offset] = static_cast<uint8_t>(d.value);
            file[damagedRecord * records::kLapRecordSize + d.offset + 1] = static_cast<uint8_t>(d.value >> 8);
            const std::string number = std::to_string(damagedRecord + 1);
            const std::string told = "hx16: HX16.LAP: record " + number + " is damaged and was not exported\n";
            // The two records differ in their number of laps, 3 and 2, so the row count alone
            // tells which of them was exported.
            const size_t soundLaps = damagedRecord == 0 ? 2 : 3;
            const std::string soundNumber = damagedRecord == 0 ? "2" : "1";
            for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Html}) {
                const ExportResult result = Export(file, format);
                SCOPED_TRACE(std::string(d.what) + ", record " + number + ", format " +
                             std::to_string(static_cast<int>(format)));
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_EQ(result.message, told);
                // The total still includes the damaged record, so the number of exported records
                // is records - damaged, here 1.
                EXPECT_EQ(result.records, 2u);
                EXPECT_EQ(result.damaged, 1u);
                if (format == ExportFormat::Csv) {
                    const std::vector<std::string> rows = CsvLines(result.text);
                    ASSERT_EQ(rows.size(), 1 + soundLaps);
                    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].substr(0, 2), soundNumber + ",");
                } else if (format == ExportFormat::Json) {
                    EXPECT_NE(result.text.find("\"record\": " + soundNumber + ","), std::string::npos);
                    EXPECT_EQ(result.text.find("\"record\": " + number + ","), std::string::npos);
                    // rfind with position 0 tests for a prefix. Together with the 7 characters
                    // checked at the end, it shows that leaving out the first or the last record
                    // leaves no stray comma in the array.
                    EXPECT_EQ(result.text.rfind("[\n  {\n", 0), 0u);
                    EXPECT_EQ(result.text.substr(result.text.size() - 7), "\n  }\n]\n");
                } else {
                    EXPECT_NE(result.text.find("<h2>Record " + soundNumber + ":"), std::string::npos);
                    // Unlike the CSV and the JSON, the page names the damaged record in its own
                    // text, so a reader sees the gap without the message.
                    EXPECT_NE(result.text.find("<p class=\"damaged\">Record " + number + " is damaged"),
                              std::string::npos);
                    EXPECT_NE(result.text.find("1 lap record. 1 damaged record is left out"), std::string::npos);
                }
            }
        }
    }

    // A run of damaged records is one line; a partial record is still told
    // after them; a file of nothing but damaged records exports nothing.
    std::vector<uint8_t> file =
        FileOf({MakeLapRecord(1), MakeLapRecord(1), MakeLapRecord(1), MakeLapRecord(1), MakeLapRecord(1)});
    // The indexes count from 0, so records 2, 3 and 5 are damaged. The first two are neighbours
    // and share a message line, while the sound record 4 separates the third from them.
    for (size_t r : {1u, 2u, 4u}) file[r * records::kLapRecordSize + records::lap_offsets::kCounter] = 0;
    file.resize(file.size() + 10, 0);
    const ExportResult runs = Export(file, ExportFormat::Csv);
    EXPECT_EQ(runs.exitCode, 1);
    EXPECT_EQ(runs.message,
              "hx16: HX16.LAP: records 2 to 3 are damaged and were not exported\n"
              "hx16: HX16.LAP: record 5 is damaged and was not exported\n"
              "hx16: HX16.LAP: warning: the last 10 bytes are a partial lap record and were not exported\n");
    const std::vector<std::string> rows = CsvLines(runs.text);
    // The header and one lap each from records 1 and 4, which keep their numbers from the file.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].substr(0, 2), "1,");
    EXPECT_EQ(rows[2].substr(0, 2), "4,");
    EXPECT_NE(Export(file, ExportFormat::Html).text.find("Records 2 to 3 are damaged"), std::string::npos);

    std::vector<uint8_t> none = FileOf({MakeLapRecord(1), MakeLapRecord(1)});
    for (size_t r : {0u, 1u}) none[r * records::kLapRecordSize + records::lap_offsets::kFractionDigits] = 7;
    const ExportResult nothing = Export(none, ExportFormat::Json);
    EXPECT_EQ(nothing.exitCode, 2);
    EXPECT_EQ(nothing.text, "");
    EXPECT_EQ(nothing.message, "hx16: HX16.LAP: not a lap file or a split file: its records match neither layout\n");
}

// The export reads its input a record at a time: an input that ends early
// (a file cut while it is exported) or fails stops it with the reason and
// status 2, and a failed write stops it at once.
TEST(RecordExport, InputAndOutputFailuresStopTheExport) {
    class FailingInput final : public pc::ExportInput {
    public:
        // failAt counts reads from 1, and every read from that one on fails, so a caller that
        // tried again would fail too.
        FailingInput(std::vector<uint8_t> bytes, uint64_t failAt) : bytes_(std::move(bytes)), failAt_(failAt) {}
        uint64_t Size() const override { return bytes_.size(); }
        bool ReadAt(uint64_t offset, std::span<uint8_t> out, std::string& reason) override {
            ++reads_;
            if (reads_ >= failAt_) {
                reason = "Input/output error";
                return false;
            }
            // There is no range check, so the reader must keep offset and length within Size().
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
            return true;
        }

    private:
        std::vector<uint8_t> bytes_;
        uint64_t failAt_, reads_ = 0;
    };
    class FailingOutput final : public pc::ExportOutput {
    public:
        bool Write(std::string_view, std::string& reason) override {
            ++writes;
            reason = "No space left on device";
            return false;
        }
        int writes = 0;
    };
    const std::vector<uint8_t> file = FileOf({MakeLapRecord(2), MakeLapRecord(2), MakeLapRecord(2)});
    // The scan reads 3 lap-sized and 2 split-sized pieces; the 7th read is
    // the export's second record.
    FailingInput scanFails(file, 2), exportFails(file, 7);
    EXPECT_EQ(records::ScanRecordFile("HX16.LAP", scanFails).message, "hx16: HX16.LAP: Input/output error\n");
    // The same input serves the scan and the export, and its read count runs on between them: 5
    // reads for the scan, the 6th for the first record and the 7th, which fails, for the second. A
    // change in how many reads the scan makes moves the failure and needs a new number above.
    const records::ExportScan scan = records::ScanRecordFile("HX16.LAP", exportFails);
    ASSERT_EQ(scan.exitCode, 0);
    pc::StringExportOutput text;
    const records::ExportOutcome cut =
        records::WriteRecordExport("HX16.LAP", scan, exportFails, ExportFormat::Csv, TwoHoursEast(), text);
    // The status is 2 and not 1, although the export had already got past its first record: a read
    // failure does not count as a record left out.
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_EQ(cut.message, "hx16: HX16.LAP: Input/output error\n");

    pc::MemoryExportInput input(file);
    FailingOutput full;
    // The earlier scan is reused, which works because this input holds the same bytes. Its reads
    // succeed, so the failure can only come from the output.
    const records::ExportOutcome failed =
        records::WriteRecordExport("HX16.LAP", scan, input, ExportFormat::Json, TwoHoursEast(), full);
    EXPECT_EQ(failed.exitCode, 2);
    // A failed write is flagged and its reason is given on its own, so a caller can tell it from a
    // failed read, whose reason comes inside the message.
    EXPECT_TRUE(failed.outputFailed);
    EXPECT_EQ(failed.reason, "No space left on device");
    // A second call would mean that the export went on writing after the output had reported its
    // failure.
    EXPECT_EQ(full.writes, 1);
}

TEST(RecordExport, CommandLine) {
    using Args = std::vector<std::string>;
    struct Case {
        Args arguments;
        bool ok;
        records::ExportRequest request;
        std::string problem;
    };
    // Options may come in any order, with the value as the next argument or after "=". "/B" is
    // accepted as the value of --export but refused as an argument on its own. An empty value
    // counts as missing, and giving an option twice is an error even with the same value. Each
    // request lists input, format, output and zone, and CSV is the format when none is named.
    const Case cases[] = {
        {{"--export", "HX16.LAP"}, true, {"HX16.LAP", ExportFormat::Csv, ""}, ""},
        {{"--export", "a.swh", "--format", "json", "-o", "out.json"},
         true,
         {"a.swh", ExportFormat::Json, "out.json"},
         ""},
        {{"-o", "x.csv", "--format=csv", "--export=/d/HX16.LAP"},
         true,
         {"/d/HX16.LAP", ExportFormat::Csv, "x.csv"},
         ""},
        {{"--export", "/B"}, true, {"/B", ExportFormat::Csv, ""}, ""},
        {{"--format", "json"}, false, {}, "hx16: --format, --tz and -o go with --export FILE (try hx16 --help)"},
        {{"--tz", "UTC"}, false, {}, "hx16: --format, --tz and -o go with --export FILE (try hx16 --help)"},
        {{"--export", "a", "--tz", "America/New_York"}, true, {"a", ExportFormat::Csv, "", "America/New_York"}, ""},
        {{"--tz=EST5EDT", "--export", "a"}, true, {"a", ExportFormat::Csv, "", "EST5EDT"}, ""},
        {{"--export", "a", "--tz"}, false, {}, "hx16: --tz needs a value (try hx16 --help)"},
        {{"--export", "a", "--tz", "UTC", "--tz", "UTC"}, false, {}, "hx16: --tz is given twice"},
        {{"--export"}, false, {}, "hx16: --export needs a value (try hx16 --help)"},
        {{"--export="}, false, {}, "hx16: --export needs a value (try hx16 --help)"},
        {{"--export", "a", "--format", "html", "-o", "a.html"}, true, {"a", ExportFormat::Html, "a.html"}, ""},
        {{"--export", "a", "--format", "xml"}, false, {}, "hx16: --format takes csv, json or html, not 'xml'"},
        {{"--export", "a", "--export", "b"}, false, {}, "hx16: --export is given twice"},
        {{"--export", "a", "/B"}, false, {}, "hx16: unexpected argument '/B' (try hx16 --help)"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments) joined += a + " ";
        // This holds for the faulty commands too. A lone "--format json" is therefore recognised
        // as an export command and gets its own message from the parser.
        EXPECT_TRUE(records::IsExportCommand(c.arguments)) << joined;
        records::ExportRequest request;
        std::string problem;
        EXPECT_EQ(records::ParseExportArguments(c.arguments, request, problem), c.ok) << joined;
        EXPECT_EQ(problem, c.problem) << joined;
        // After a failure only the message is compared; what the parser left in the request is not
        // part of the check.
        if (!c.ok) continue;
        EXPECT_EQ(request.input, c.request.input) << joined;
        EXPECT_EQ(request.format, c.request.format) << joined;
        EXPECT_EQ(request.output, c.request.output) << joined;
        EXPECT_EQ(request.zone, c.request.zone) << joined;
    }
    // "-order" begins like -o but is a different argument, so options are matched whole and not by
    // their first letters. An empty command line is no export command either.
    for (const Args& plain : {Args{}, Args{"/B", "/P"}, Args{"-order"}}) EXPECT_FALSE(records::IsExportCommand(plain));
}

}  // namespace
