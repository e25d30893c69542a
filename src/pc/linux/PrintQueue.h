// A print spooler's queue, as the cups: printer backend sees it: the
// destination's state, and one call that hands it a whole job. CupsQueue is
// the real one; tests give the backend their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pc::linux_machine {

enum class QueueState : uint8_t {
    Ready,       // takes jobs and prints them
    Missing,     // no such destination, or the scheduler cannot be reached
    Stopped,     // stopped, or not accepting jobs
    MediaEmpty,  // out of paper
    Error,       // the printer reports an error
};

class PrintQueue {
public:
    virtual ~PrintQueue() = default;
    virtual QueueState State() = 0;
    // Hands over one job of UTF-8 text/plain; true when the scheduler took
    // all of it. A job it took only part of is cancelled, never printed half.
    virtual bool Submit(const std::string& title, const std::string& text) = 0;
};

}  // namespace pc::linux_machine
