/*
 * Spreads a run's events over numbered names in the record's flat map of figures, and rebuilds
 * each one from those names when it is read.
 */
#include "timers/RunEvents.h"

#include <string>

namespace timers {

namespace {

constexpr const char* kCount = "KEYS";

const char* FigurePrefix(EventFigure form) {
    switch (form) {
    case EventFigure::Snapshot: return "S";
    case EventFigure::Left: return "L";
    case EventFigure::None: break;
    }
    return nullptr;
}

}  // namespace

// Only the count is reset: figures of earlier events stay in the map, and in the journal's text,
// until appends overwrite them.
void ClearRunEvents(RunJournalRecord& record) { record.figures[kCount] = 0; }

void AppendRunEvent(RunJournalRecord& record, EventFigure form, const RunEvent& event) {
    const uint64_t index = record.Figure(kCount);
    const std::string n = std::to_string(index);
    record.figures["K" + n] = event.key;
    record.figures["M" + n] = event.moment;
    if (const char* prefix = FigurePrefix(form)) record.figures[prefix + n] = event.figure;
    // With KEYS at 2, the event went into K2 and M2, and KEYS becomes 3.
    record.figures[kCount] = index + 1;
}

// The count is read once, so this list does not see later appends.
RunEvents::RunEvents(const RunJournalRecord& record, EventFigure form)
    : record_(record), form_(form), count_(record.Figure(kCount)) {}

RunEvent RunEvents::operator[](uint64_t index) const {
    const std::string n = std::to_string(index);
    RunEvent event{static_cast<uint8_t>(record_.Figure("K" + n)), record_.Figure("M" + n), 0};
    if (const char* prefix = FigurePrefix(form_)) event.figure = record_.Figure(prefix + n);
    return event;
}

}  // namespace timers
