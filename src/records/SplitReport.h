// The printed split report: the header of the record's texts and event
// times, then the segments in pairs (an Event No. 1 segment on the left,
// the Event No. 2 segment after it on the right with its count), 66
// segments a page, and the total count at the end.
#pragma once

#include <cstdint>

#include "core/Layouts.h"
#include "print/Printer.h"
#include "records/SplitRecord.h"
#include "records/Stamps.h"

namespace records {

constexpr uint16_t kSegmentsPerPage = 66;
constexpr uint16_t kSegmentLinesPerPage = 33;

// ceiling(segments / 66).
uint16_t SplitReportPages(const SplitRecord& record);

// The record's own clock start: the origin its switch moments are times of
// day from.
ClockStart SplitClockStart(const SplitRecord& record);

// Prints the report (nothing at all without a segment) through the
// printer's checked output. False when the print was stopped (Esc, Q, the
// Quit bar) or cancelled in the Printer Error Reporting System.
bool PrintSplitReport(print::Printer& printer, const SplitRecord& record, const core::Separators& separators);

}  // namespace records
