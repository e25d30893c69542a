// Small lap and split records with known figures, and record files made of
// them, for the tests of the record files and their export.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "records/LapRecord.h"
#include "records/SplitRecord.h"

namespace record_fixtures {

using core::TimeValue;

constexpr TimeValue kSecond = 10'000'000'000ULL;
constexpr TimeValue kLowTick = 78'125'000;  // 1/128 s

// A record of `laps` laps: lap n lasts 60 s + n ticks of 1/128 s.
inline records::LapRecord MakeLapRecord(uint16_t laps, int digits = 2, std::string_view event = "Relay 4 x 400 m") {
    records::LapRecord record;
    record.fractionDigits = static_cast<uint16_t>(digits);
    for (uint16_t n = 1; n <= laps; ++n) record.table[n] = record.table[n - 1u] + 60 * kSecond + n * kLowTick;
    record.counter = static_cast<uint16_t>(laps + 1);
    record.lapMoment = record.table[laps];
    std::copy(event.begin(), event.end(), record.eventText.begin());
    record.eventLength = static_cast<uint16_t>(event.size());
    record.SetStart("04 JUL 1995", digits == 2 ? "12:00:01.25" : "12:00:01.2500");
    return record;
}

// A split run that started at 23:59:50 on 4 July 1995: Event No. 1 for
// 10 s from the moment 1 s, Event No. 2 for 5.5 s over midnight with 300
// commercials counted, then Event No. 1 for 2.25 s.
inline records::SplitRecord MakeSplitRecord() {
    records::SplitRecord record;
    auto set = [](auto& field, std::string_view text) { std::copy(text.begin(), text.end(), field.begin()); };
    record.clockStartHours = 23;
    record.clockStartMinutes = 59;
    record.clockStartSeconds = 50;
    record.clockStartDay = 2'449'903;  // 4 July 1995
    record.switchTable[0] = 1 * kSecond;
    record.switchTable[1] = 11 * kSecond;
    record.switchTable[2] = 16 * kSecond + kSecond / 2;
    record.switchTable[3] = 18 * kSecond + 3 * kSecond / 4;
    record.nextEntryIndex = 4;
    record.event1Time = 12 * kSecond + kSecond / 4;
    record.event2Time = 5 * kSecond + kSecond / 2;
    record.countTable[0] = 300 % 256;
    record.totalCount = 300;
    set(record.startDate, "04 JUL 1995");
    set(record.startTime, "23:59:51.00");
    set(record.stopDate, "05 JUL 1995");
    set(record.stopTime, "00:00:08.75");
    set(record.totalTime, "0:00:17.75");
    record.source.Set("Network");
    record.callLetters.Set("WXYZ");
    record.frequency.Set("101.5 MHz");
    record.city.Set("Springfield");
    record.state.Set("IL");
    record.event1Description.Set("Late news");
    record.event2Description.Set("Commercials");
    return record;
}

inline std::vector<uint8_t> FileOf(const std::vector<records::LapRecord>& records) {
    std::vector<uint8_t> bytes;
    for (const auto& record : records) {
        const auto one = records::SerializeLapRecord(record);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

inline std::vector<uint8_t> FileOf(const std::vector<records::SplitRecord>& records) {
    std::vector<uint8_t> bytes;
    for (const auto& record : records) {
        const auto one = records::SerializeSplitRecord(record);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

}  // namespace record_fixtures
