// A change that lasts for a scope: made when the object is built, undone
// when the scope ends (also when it unwinds) or at Restore(), whichever
// comes first, unless Keep() was called. ChangeFor sets a variable and puts its old value back;
// HidePointerFor hides the mouse pointer and shows it again.
//
//     auto topic = screen::ChangeFor(flags.helpTopic, kMyHelpTopic);
//     auto pointer = screen::HidePointerFor(screen);
//     ...
//     pointer.Restore();  // early, where the pointer must be back
#pragma once

#include <utility>

#include "screen/Screen.h"

namespace screen {

template <class Undo>
class [[nodiscard]] ScopedChange {
public:
    explicit ScopedChange(Undo undo) : undo_(std::move(undo)) {}
    ~ScopedChange() { Restore(); }
    ScopedChange(const ScopedChange&) = delete;
    ScopedChange& operator=(const ScopedChange&) = delete;

    // Undoes the change now; the end of the scope then does nothing.
    void Restore() {
        if (!active_) return;
        active_ = false;
        undo_();
    }
    // The change is kept: the end of the scope does nothing.
    void Keep() { active_ = false; }

private:
    Undo undo_;
    bool active_ = true;
};

// place holds value until the scope ends, then its old value again.
template <class T>
[[nodiscard]] auto ChangeFor(T& place, T value) {
    T saved = std::move(place);
    place = std::move(value);
    return ScopedChange([&place, saved = std::move(saved)]() mutable { place = std::move(saved); });
}

// The mouse pointer hidden until the scope ends.
[[nodiscard]] inline auto HidePointerFor(Screen& screen) {
    screen.HidePointer();
    return ScopedChange([&screen] { screen.ShowPointer(); });
}

}  // namespace screen
