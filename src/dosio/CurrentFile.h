// The current file name shown in the "File Name:" field of the Extended
// Error Reporting System: "HX16.CAL" except while another file is worked on.
#pragma once

#include <cstring>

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
    CurrentFileScope(screen::SharedFlags& flags, const char* name) : flags_(flags) {
        std::memcpy(saved_, flags.currentFileName, sizeof saved_);
        SetCurrentFileName(flags, name);
    }
    ~CurrentFileScope() { std::memcpy(flags_.currentFileName, saved_, sizeof saved_); }
    CurrentFileScope(const CurrentFileScope&) = delete;
    CurrentFileScope& operator=(const CurrentFileScope&) = delete;

private:
    screen::SharedFlags& flags_;
    char saved_[sizeof screen::SharedFlags{}.currentFileName];
};

}  // namespace dosio
