// How the program ends. FatalExit and NormalExit never return: the shell's
// exit sequence undoes every change made to the machine and then throws
// ProgramExit, which unwinds to main (or to a test) carrying the exit code.
#pragma once

namespace dosio {

// Thrown once the exit sequence has run; main returns code.
struct ProgramExit {
    int code = 0;
};

// The two ways out, implemented by the shell. Every checked DOS call runs
// FatalExit when the user chose Abort in a critical error.
class ExitHandler {
public:
    virtual ~ExitHandler() = default;
    // Exit code 2, then the exit sequence.
    [[noreturn]] virtual void FatalExit() = 0;
    // The exit sequence with the current exit code (0 unless FatalExit set 2).
    [[noreturn]] virtual void NormalExit() = 0;
};

// An exit with no machine state to restore: throws at once. For tests and
// for code that runs before the shell has set anything up.
class ThrowingExit : public ExitHandler {
public:
    [[noreturn]] void FatalExit() override {
        code_ = 2;
        throw ProgramExit{2};
    }
    [[noreturn]] void NormalExit() override { throw ProgramExit{code_}; }

private:
    int code_ = 0;
};

}  // namespace dosio
