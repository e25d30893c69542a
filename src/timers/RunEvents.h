// The events a run's journal holds in their order: the keys a timer took,
// or the Down and Game Timers' starts, zeros, timeouts and changes. Each is
// a key byte, its moment and, by the timer's form, one figure more: the
// key's snapshot or the clock's time left. In the journal's figures they are
// KEYS (how many) and K, M and S or L with the event's index ("K0", "M0",
// "S0", "K1", ...), the names every version has written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/WideArithmetic.h"
#include "timebase/TickSources.h"
#include "timers/RunJournal.h"

namespace timers {

// The figure an event keeps beside its key and moment.
enum class EventFigure : uint8_t {
    None,      // K, M: the Down Timer's starts and zeros
    Snapshot,  // K, M, S: a posted key's snapshot (the Up, Race, Lap timers)
    Left,      // K, M, L: the clock's time left at a change (the Game Timer)
};

struct RunEvent {
    uint8_t key = 0;
    core::TimeValue moment = 0;
    uint64_t figure = 0;  // the snapshot or the time left; 0 for EventFigure::None
    bool operator==(const RunEvent&) const = default;
};

// Starts the record's list empty (KEYS 0).
void ClearRunEvents(RunJournalRecord& record);
// The event after those already there.
void AppendRunEvent(RunJournalRecord& record, EventFigure form, const RunEvent& event);

// The record's events as a list to index or iterate, in their order.
class RunEvents {
public:
    RunEvents(const RunJournalRecord& record, EventFigure form);
    uint64_t size() const { return count_; }
    RunEvent operator[](uint64_t index) const;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = RunEvent;
        using difference_type = std::ptrdiff_t;
        Iterator(const RunEvents& list, uint64_t index) : list_(&list), index_(index) {}
        RunEvent operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const RunEvents* list_;
        uint64_t index_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, count_}; }

private:
    const RunJournalRecord& record_;
    EventFigure form_;
    uint64_t count_;
};

// A posted key as an event of the Snapshot form, and back.
inline RunEvent EventOf(const timebase::PostedKey& key) { return {key.key, key.moment, key.snapshot}; }
inline timebase::PostedKey PostedKeyOf(const RunEvent& event) { return {event.key, event.moment, event.figure}; }

}  // namespace timers
