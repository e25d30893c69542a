// The current file name shown in the "File Name:" field of the Extended
// Error Reporting System: "HX16.CAL" except while another file is worked on.
#pragma once

#include <array>
#include <cstring>

#include "screen/ScopedChange.h"
#include "screen/Services.h"

namespace dosio {

inline void SetCurrentFileName(screen::SharedFlags& flags, const char* name) {
    std::memset(flags.currentFileName, 0, sizeof flags.currentFileName);
    // A longer name is cut to the field (the NUL after it stays).
    std::memcpy(flags.currentFileName, name, ::strnlen(name, sizeof flags.currentFileName - 1));
}

// Names a file for the length of one operation and puts the old name back.
class CurrentFileScope {
public:
    CurrentFileScope(screen::SharedFlags& flags, const char* name) : restore_(Held(flags)) {
        SetCurrentFileName(flags, name);
    }

private:
    struct PutBack {
        screen::SharedFlags& flags;
        std::array<char, sizeof screen::SharedFlags{}.currentFileName> saved;
        void operator()() const { std::memcpy(flags.currentFileName, saved.data(), saved.size()); }
    };
    static PutBack Held(screen::SharedFlags& flags) {
        PutBack held{flags, {}};
        std::memcpy(held.saved.data(), flags.currentFileName, held.saved.size());
        return held;
    }
    screen::ScopedChange<PutBack> restore_;
};

}  // namespace dosio
