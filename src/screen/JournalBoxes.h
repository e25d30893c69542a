// The boxes that offer a journal found at start-up, the calibration's
// (calibration/CalibrationJournal.h) and a timing run's
// (timers/RunJournal.h): a box of lines with an Ok bar, and a box of lines
// with two bars to choose from.
#pragma once

#include <cstdint>
#include <span>

#include "screen/Input.h"

namespace screen {

// Where a journal's box stands (screen rows and columns, in the dialog
// colours) and where its lines and bars go in it.
struct JournalBoxLayout {
    int top = 0, left = 0, bottom = 0, right = 0;
    uint8_t textColumn = 0, firstRow = 0, barRow = 0;
    uint8_t continueColumn = 0, discardColumn = 0, okColumn = 0;
};

// The box with its lines, one a row from the first, and an Ok bar, until
// Ok, Enter or Escape.
void SayInJournalBox(Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines);

// The two bars of a question box, with their hot letters' scan codes.
struct JournalBars {
    const char* first;
    uint8_t firstScan;
    const char* second;
    uint8_t secondScan;
};
// "Continue" / "Discard", "Discard" / "Keep", "Yes" / "No".
extern const JournalBars kContinueOrDiscard;
extern const JournalBars kDiscardOrKeep;
extern const JournalBars kYesOrNo;
enum class JournalChoice : uint8_t { First, Second, Escape };
// The box with its lines and two bars at the layout's Continue and Discard
// columns: the bar chosen (Enter chooses the first), or Escape. The keys
// typed before the bars appear are flushed; the area under the box is
// restored.
JournalChoice ChooseInJournalBox(Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines,
                                 const JournalBars& bars);

}  // namespace screen
