// The terminal the Linux machine runs in: raw mode, the alternate screen,
// mouse reporting, output, and the signals that must restore it. The
// terminal is touched only between Enter and Leave, and Leave undoes
// everything Enter did, also from a signal handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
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

    // Whether the terminal decodes UTF-8, whatever the program's locale
    // says: a test character whose UTF-8 form is two bytes is written
    // (concealed) on the second row, and the terminal asked where the
    // cursor went (CSI 6n). One column on: it decoded UTF-8; two: it took
    // the bytes as characters of their own. Between Enter and the first
    // frame; waits at most waitNanos for the answer, then erases the
    // character. Whatever else was read meanwhile (keys typed, other
    // answers), at most room bytes, is appended to otherInput, in order.
    enum class Utf8Answer : uint8_t { Decodes, DoesNot, NoAnswer };
    Utf8Answer ProbeUtf8(int64_t waitNanos, std::string& otherInput, size_t room);
    // Takes the answer to the probe (CSI 2 ; column R, complete) out of
    // bytes; its column, or 0 when bytes hold none.
    static int TakeProbeAnswer(std::string& bytes);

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
    // The probe: the degree sign, U+00B0 (C2h B0h in UTF-8). Neither byte
    // is a C1 control in an 8-bit terminal (a block's bytes are, and could
    // set a tab stop there), and the sign is of ambiguous width, so a
    // terminal that draws such characters two cells wide, and with them
    // the lines and blocks, counts as not taking UTF-8. Its row is not the
    // first, so that a late answer is never F3's CSI 1 ; modifiers R.
    static constexpr int kProbeRow = 2;
    static constexpr std::string_view kUtf8Probe = "\x1b[2;1H\x1b[8m\xc2\xb0\x1b[28m\x1b[6n";
    static constexpr std::string_view kUtf8ProbeErase = "\x1b[2;1H\x1b[2K";
    // The longest wait for the answer: a terminal that never answers
    // delays the start by this much, one over a slow link answers well
    // within it.
    static constexpr int64_t kProbeWaitNanos = 500'000'000;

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
