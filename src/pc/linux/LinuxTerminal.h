// The terminal the Linux machine runs in: raw mode, the alternate screen,
// mouse reporting, output, and the signals that must restore it. The
// terminal is touched only between Enter and Leave, and Leave undoes
// everything Enter did, also from a signal handler.
#pragma once

#include <atomic>
#include <mutex>
#include <string_view>
#include <termios.h>

namespace pc::linux_machine {

class LinuxTerminal {
public:
    LinuxTerminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {}
    ~LinuxTerminal() { Leave(); }
    LinuxTerminal(const LinuxTerminal&) = delete;
    LinuxTerminal& operator=(const LinuxTerminal&) = delete;

    // Raw mode (no echo, no line editing, no signals from Ctrl-C or
    // Ctrl-Z, no flow control), the alternate screen, SGR mouse reporting,
    // focus reporting, bracketed paste, no autowrap, the application
    // keypad, hidden cursor; and the kitty keyboard protocol's query.
    // signalFd (or -1) receives one byte per signal (its number) from
    // SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGHUP and SIGINT; every other signal
    // whose default action ends the process (crashes, SIGQUIT, SIGPIPE,
    // ...) restores the terminal and is re-raised.
    void Enter(int signalFd, bool handleSignals);
    // The terminal answered the kitty keyboard query: Escape and the keys
    // that share its byte come as their own sequences from now on. Leave
    // (and a signal) puts the terminal's previous keyboard mode back.
    void EnableKittyKeys();
    // Restores all of it. Idempotent.
    void Leave();
    // Raw mode again (after the process was stopped and continued).
    void Reapply();
    // SIGTSTP: gives the terminal back as Leave does (the kitty keyboard
    // mode popped too), stops the process as SIGTSTP would, and once it is
    // continued takes the terminal again (raw mode, the alternate screen,
    // the mouse, the keyboard mode); the caller then redraws everything.
    // Nothing written meanwhile reaches the terminal. Continued in the
    // background, taking the terminal stops the process again (SIGTTOU)
    // until it is in the foreground.
    void StopProcess();
    bool Active() const { return active_.load(); }

    // Writes all bytes; false when the terminal is gone.
    bool Write(std::string_view bytes);
    // Rows and columns, false when the size is unknown.
    bool Size(int& rows, int& columns) const;
    // What the terminal sends for Backspace (VERASE), 7Fh when unknown.
    unsigned char EraseByte() const;

    static constexpr std::string_view kEnterSequence =
        "\x1b[?1049h\x1b[?7l\x1b=\x1b[?25l\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h\x1b[?1004h\x1b[?2004h"
        "\x1b[?u";
    static constexpr std::string_view kLeaveSequence =
        "\x1b[?2004l\x1b[?1004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b(B\x1b[0 q\x1b[?25h\x1b>"
        "\x1b[?7h\x1b[?1049l";
    // The kitty keyboard mode is pushed on the alternate screen's own stack
    // (disambiguate escape codes) and popped before leaving it.
    static constexpr std::string_view kKittyPush = "\x1b[>1u";
    static constexpr std::string_view kKittyPop = "\x1b[<u";

private:
    bool WriteLocked(std::string_view bytes);  // writeMutex_ held
    void InstallSignals(int signalFd);
    void RestoreSignals();

    int inputFd_, outputFd_;
    std::atomic<bool> active_{false};
    bool haveSaved_ = false;
    bool signalsInstalled_ = false;
    termios saved_{};
    termios raw_{};
    std::mutex writeMutex_;
    bool given_ = false;  // given back while stopped (under writeMutex_)
};

}  // namespace pc::linux_machine
