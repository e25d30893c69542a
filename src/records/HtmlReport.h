// The HTML report of a lap or split file: one self-contained page (inline
// CSS and SVG, no script, no outside file) that a browser shows and prints.
// Each lap record gets its figures, a bar chart of its laps and the lap
// table; each split record its fields, a time line of its segments and the
// segment table. It works on the records' figures and texts, already taken
// out of the file: no screen, no file, no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Layouts.h"
#include "core/WideArithmetic.h"

namespace timers {

struct HtmlLapRecord {
    std::string event;      // UTF-8
    std::string startDate;  // ISO 8601, or empty
    std::string startTime;  // "hh:mm:ss.ff" with the record's fraction, or empty
    std::string startIso;   // date, time and UTC offset (empty when not known)
    int fractionDigits = 2;
    // Cumulative times at the end of each lap (entry 0: lap 1).
    std::vector<core::TimeValue> lapEnds;
};

struct HtmlSplitSegment {
    int event = 1;                       // 1 or 2
    std::string startTimeOfDay;          // "hh:mm:ss.ff"
    core::TimeValue start = 0, duration = 0;  // from the first switch
    std::optional<uint32_t> count;       // Event No. 2 only
};

struct HtmlSplitRecord {
    std::string source, callLetters, frequency, city, state;
    std::string event1Description, event2Description;
    std::string startDate, startTime, stopDate, stopTime, startIso, stopIso;
    std::string totalTime;  // the record's own text, trimmed
    core::TimeValue event1Time = 0, event2Time = 0;
    uint32_t totalCount = 0;
    std::vector<HtmlSplitSegment> segments;
};

// The pages, in UTF-8; fileName names the file in the title.
std::string LapHtmlReport(const std::string& fileName, const std::vector<HtmlLapRecord>& records,
                          const core::Separators& separators);
std::string SplitHtmlReport(const std::string& fileName, const std::vector<HtmlSplitRecord>& records,
                            const core::Separators& separators);

}  // namespace timers
