// Terminal input to PC keyboard and mouse events. Pure: it takes bytes and
// the passing of time as inputs and makes no system calls, so every
// terminal's sequences (xterm, VTE, kitty, tmux, the Linux console) and the
// lone-Esc rule are tested without a terminal or a sleep.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/BasicMachine.h"
#include "pc/Keys.h"

namespace pc::linux_machine {

struct DecodedEvent {
    enum class Kind : uint8_t {
        Key,            // key: the keyboard-port scan code and the BIOS key word
        PrintScreen,    // the Print Screen key (typed as Ctrl-P)
        Mouse,          // column, row: 0-based terminal cell; buttons: bit 0 left, 1 right, 2 middle
        FocusLost,      // the terminal lost the focus: whatever was held is let go
        KeyboardFlags,  // the terminal answered the kitty keyboard protocol's query
        Ignored,        // a paste, or a sequence that means nothing here
    };
    Kind kind = Kind::Ignored;
    Nanos at = 0;  // when the first byte of the event was read
    KeyStroke key{};
    uint16_t column = 0, row = 0;
    uint16_t buttons = 0;
    bool hover = false;  // a mouse report of motion with no button held
};

// Which bytes are Backspace and which Ctrl-Backspace. A terminal sends 7Fh
// or 08h for Backspace and the other for Ctrl-Backspace; the tty's erase
// character and terminfo's kbs each say which, and they can disagree (a
// terminal whose Backspace sends 08h in a tty whose erase is DEL). Then
// both bytes are Backspace: a key meant to delete one character must never
// clear a whole field.
struct BackspaceBytes {
    BackspaceBytes(uint8_t erase = 0x7F)  // NOLINT: a lone erase byte names both
        : backspace(erase == 0x08 ? 0x08 : 0x7F), ctrlBackspace(erase == 0x08 ? 0x7F : 0x08) {}
    // kbs: terminfo's string for the Backspace key (empty: none, or not
    // one of the two bytes); erase: the tty's VERASE.
    static BackspaceBytes From(std::string_view kbs, uint8_t erase);

    uint8_t backspace;
    uint8_t ctrlBackspace;  // 0: none; both bytes are Backspace
};

class InputDecoder {
public:
    // How long an Esc waits for the rest of a sequence before it counts as
    // the Esc key, unless the owner sets another. A key's bytes can arrive
    // tens of milliseconds apart over a network link.
    static constexpr Nanos kDefaultEscapeTimeout = 100'000'000;
    // A paste whose end marker never comes is given up after this silence.
    static constexpr Nanos kPasteTimeout = 500'000'000;

    // backspace: what the terminal sends for Backspace and Ctrl-Backspace
    // (a lone byte: the tty's VERASE, the other byte being Ctrl-Backspace).
    // escapeTimeout: the wait for the rest of a sequence (0: none).
    explicit InputDecoder(BackspaceBytes backspace = {}, Nanos escapeTimeout = kDefaultEscapeTimeout)
        : backspace_(backspace), escapeTimeout_(escapeTimeout < 0 ? 0 : escapeTimeout) {}
    Nanos EscapeTimeout() const { return escapeTimeout_; }

    void Add(uint8_t byte, Nanos now);
    // Time has passed: completes a lone Esc or drops an unfinished sequence
    // whose timeout has run out.
    void Timeout(Nanos now);
    // When Timeout next has something to do (INT64_MAX: nothing pending).
    Nanos Deadline() const;
    // Read time of the first byte of an unfinished sequence (INT64_MAX:
    // none). Periodic ticks after this instant must wait for the sequence,
    // so that the event it becomes is delivered in time order.
    Nanos PendingSince() const;

    bool HasEvent() const { return count_ > 0; }
    // Takes the oldest decoded event; false when none waits.
    bool Next(DecodedEvent& event);

    // Capacity of the event queue; the owner drains it after every byte.
    static constexpr int kQueueSize = 32;

private:
    enum class State : uint8_t {
        Ground,
        Escape,        // ESC seen
        EscapeEscape,  // ESC ESC: two Escape keys, or ESC before a whole sequence (Alt)
        Csi,           // ESC [ ...
        ConsoleFKey,   // ESC [ [ (Linux console F1-F5)
        Ss3,           // ESC O ...
        X10Mouse,      // ESC [ M and three bytes
        String,        // OSC / DCS / APC body, up to BEL or ESC backslash
        StringEscape,  // ESC inside a string
        Paste,         // bracketed paste body
        Utf8,          // inside a multi-byte character
    };

    void Ground(uint8_t byte, Nanos now);
    void EscapeByte(uint8_t byte, Nanos now);
    void CsiByte(uint8_t byte, Nanos now);
    void FinishCsi(uint8_t final);
    void FinishSs3(uint8_t final);
    void FinishKittyKey();
    void FinishSgrMouse(uint8_t final);
    void PasteByte(uint8_t byte);
    void Utf8Byte(uint8_t byte, Nanos now);
    void AbandonSequence(uint8_t byte, Nanos now);

    void EmitKey(uint8_t scan, uint16_t word);
    void EmitChar(uint8_t cp437, bool alt, bool ctrl);
    void EmitFunctionKey(int number, int modifiers);  // number 1..12
    void EmitEditingKey(uint16_t word, int modifiers);
    void EmitCodePoint(uint32_t cp, int modifiers);
    void EmitSimple(DecodedEvent::Kind kind);
    void EmitMouse(int column, int row, bool hover);
    void EmitTildeKey(int code, int modifiers);  // CSI code ~ (and rxvt's $ ^ @)
    // Modifiers with Alt added when an ESC came before the sequence.
    int WithPrefix(int modifiers) const;
    void Reset() {
        state_ = State::Ground;
        length_ = 0;
        altPrefix_ = false;
    }
    // Parameter i of the collected CSI bytes (default when absent or empty);
    // sub-parameters after ':' are skipped.
    int Param(int index, int fallback) const;
    int ParamCount() const;

    BackspaceBytes backspace_;
    Nanos escapeTimeout_;
    State state_ = State::Ground;
    Nanos since_ = 0;         // read time of the sequence's first byte
    Nanos secondEsc_ = 0;     // read time of the second ESC of ESC ESC
    bool altPrefix_ = false;  // an ESC came before this sequence
    Nanos lastByte_ = 0;      // read time of the latest byte (paste timeout)
    std::array<uint8_t, 40> seq_{};
    int length_ = 0;
    bool overflow_ = false;
    uint32_t utf8Code_ = 0;
    int utf8Left_ = 0, utf8Length_ = 0;
    bool utf8Alt_ = false;
    int pasteMatch_ = 0;  // bytes of ESC [ 2 0 1 ~ matched so far
    uint16_t buttons_ = 0;

    std::array<DecodedEvent, kQueueSize> queue_{};
    int head_ = 0, count_ = 0;
};

using pc::ScanCodeForChar;

}  // namespace pc::linux_machine
