// The HTML report of a lap or split file: one self-contained page (inline
// CSS and SVG, no script, no outside file) that a browser shows and prints.
// Each lap record gets its figures, a bar chart of its laps and the lap
// table; each split record its fields, a time line of its segments and the
// segment table; long tables in blocks side by side. Every number uses the
// locale's separators, times included. It works on the records' figures and texts, already taken
// out of the file: no screen, no file, no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Layouts.h"
#include "core/WideArithmetic.h"

namespace records {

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
    int event = 1;                            // 1 or 2
    std::string startTimeOfDay;               // "hh:mm:ss.ff"
    core::TimeValue start = 0, duration = 0;  // from the first switch
    std::optional<uint32_t> count;            // Event No. 2 only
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

// The page in pieces, in UTF-8, written one after another as the records
// are read: the start (fileName in the title; how many records the page
// shows and how many damaged ones it leaves out), one section a record
// (numbered by its place in the file), a note where damaged records stood,
// and the end.
std::string LapHtmlStart(const std::string& fileName, uint64_t records, uint64_t damaged,
                         const core::Separators& separators);
std::string SplitHtmlStart(const std::string& fileName, uint64_t records, uint64_t damaged,
                           const core::Separators& separators);
std::string HtmlSection(uint64_t number, const HtmlLapRecord& record, const core::Separators& separators);
std::string HtmlSection(uint64_t number, const HtmlSplitRecord& record, const core::Separators& separators);
std::string HtmlDamagedSection(uint64_t first, uint64_t last, const core::Separators& separators);
std::string HtmlPageEnd();

}  // namespace records
