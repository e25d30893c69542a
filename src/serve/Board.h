// The live board's model: the run journals of a data directory, decoded by
// the program's own journal code, and for each running timing the figures
// its screen shows, worked out as a continued run works them out (the
// running clock is the ticks of the level's schedule since the clock start,
// on the raw clock). The board is one JSON text; the page only shows it,
// and between two of them moves a running figure on by its clock alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Layouts.h"
#include "pc/BoardHost.h"
#include "timers/RunJournal.h"

namespace serve {

// A journal of the directory, as read at one moment.
struct ListedJournal {
    std::string name;
    bool held = false;  // a running copy of the program holds it
    timers::DecodedRunJournal journal;
};

// The data files that are run journals.
bool IsRunJournalName(std::string_view name);

// The open run journals of the directory, each decoded. The one place the
// board reads journals.
std::vector<ListedJournal> ListRunJournals(pc::BoardHost& host);

struct BoardClock {
    int64_t raw = 0;  // the raw clock now
    std::string bootId;
    int64_t slept = 0;  // the time this boot has slept
};

// Full: every figure at the clock's instant, a running one with its value
// for the page to move on. Changes: the running figures left out, so the
// text changes only when something but the passing of time changed.
enum class BoardDetail : uint8_t { Full, Changes };

// The board as JSON (UTF-8; every typed name escaped).
std::string BoardJson(const std::vector<ListedJournal>& journals, const BoardClock& clock,
                      const core::Separators& separators, BoardDetail detail = BoardDetail::Full);

// ---- Pieces, for the tests ----

// text as a JSON string: quotes, backslashes and control characters
// escaped, and '<', '>' and '&' too, so that no page could read markup in it.
std::string JsonString(std::string_view text);
// A name typed on the program's screen (CP437) as UTF-8, trailing blanks cut.
std::string NameText(std::string_view cp437);

}  // namespace serve
