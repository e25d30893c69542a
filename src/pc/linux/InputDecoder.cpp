// Terminal input to PC keyboard and mouse events.
//
// Grammar: ECMA-48 escape sequences (CSI, SS3, strings), the Linux
// console's ESC [ [ A..E function keys, SGR 1006 and X10 mouse reports,
// kitty's CSI u keys, xterm's modifyOtherKeys CSI 27 ; m ; c ~, rxvt's
// modified keys (CSI a..d, SS3 a..d, CSI n $ ^ @), ESC before a whole
// sequence for Alt (iTerm2, rxvt), bracketed paste and UTF-8. Every byte either advances the one pending sequence or
// completes an event; nothing is buffered beyond one sequence.
#include "pc/linux/InputDecoder.h"

#include <climits>

#include "pc/Cp437.h"
#include "pc/Keys.h"

namespace pc::linux_machine {

namespace {

constexpr uint8_t kEsc = 0x1B;

// Modifier bits of a CSI parameter, after subtracting one.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

// Keypad keys with Num Lock on, as the BIOS gives them.
struct KeypadKey {
    char ss3;  // the application keypad's SS3 final byte
    uint16_t word;
};
constexpr KeypadKey kKeypad[] = {
    {'p', 0x5230}, {'q', 0x4F31}, {'r', 0x5032}, {'s', 0x5133}, {'t', 0x4B34}, {'u', 0x4C35},
    {'v', 0x4D36}, {'w', 0x4737}, {'x', 0x4838}, {'y', 0x4939}, {'n', 0x532E}, {'j', 0x372A},
    {'m', 0x4A2D}, {'k', 0x4E2B}, {'l', 0x4E2B}, {'o', 0x352F}, {'M', 0x1C0D},
};

// The keypad's centre key with Num Lock off, as the enhanced BIOS words it.
constexpr uint16_t kKeypadCentre = 0x4C00;

uint16_t KeypadWord(char ss3) {
    for (const KeypadKey& k : kKeypad) {
        if (k.ss3 == ss3) return k.word;
    }
    return 0;
}

bool IsLetter(uint8_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// rxvt's arrows with a modifier: a..d for A..D.
uint16_t ArrowFor(uint8_t final) {
    switch (final) {
    case 'a': return keys::kUp;
    case 'b': return keys::kDown;
    case 'c': return keys::kRight;
    default: return keys::kLeft;
    }
}

}  // namespace

BackspaceBytes BackspaceBytes::From(std::string_view kbs, uint8_t erase) {
    BackspaceBytes bytes(erase);
    if (kbs.size() != 1 || (kbs[0] != 0x08 && kbs[0] != 0x7F)) return bytes;
    if (static_cast<uint8_t>(kbs[0]) != bytes.backspace) bytes.ctrlBackspace = 0;
    return bytes;
}

// ---- Queue ----

bool InputDecoder::Next(DecodedEvent& event) {
    if (count_ == 0) return false;
    event = queue_[head_];
    head_ = (head_ + 1) % kQueueSize;
    --count_;
    return true;
}

void InputDecoder::EmitSimple(DecodedEvent::Kind kind) {
    if (count_ == kQueueSize) return;  // the owner did not drain: drop rather than overwrite
    DecodedEvent& e = queue_[(head_ + count_) % kQueueSize];
    e = DecodedEvent{};
    e.kind = kind;
    e.at = since_;
    ++count_;
}

void InputDecoder::EmitKey(uint8_t scan, uint16_t word) {
    if (count_ == kQueueSize) return;
    DecodedEvent& e = queue_[(head_ + count_) % kQueueSize];
    e = DecodedEvent{};
    e.kind = DecodedEvent::Kind::Key;
    e.at = since_;
    e.key = KeyStroke{scan, word};
    ++count_;
}

void InputDecoder::EmitMouse(int column, int row, bool hover) {
    if (count_ == kQueueSize) return;
    DecodedEvent& e = queue_[(head_ + count_) % kQueueSize];
    e = DecodedEvent{};
    e.kind = DecodedEvent::Kind::Mouse;
    e.at = since_;
    e.column = static_cast<uint16_t>(column < 0 ? 0 : (column > 0xFFFF ? 0xFFFF : column));
    e.row = static_cast<uint16_t>(row < 0 ? 0 : (row > 0xFFFF ? 0xFFFF : row));
    e.buttons = buttons_;
    e.hover = hover;
    ++count_;
}

// ---- Keys ----

// A printable ASCII character, alone or with Alt or Ctrl, as the BIOS
// words it.
void InputDecoder::EmitChar(uint8_t ch, bool alt, bool ctrl) {
    const uint8_t scan = ScanCodeForChar(ch);
    if (ctrl) {
        if (IsLetter(ch)) {
            const uint8_t code = static_cast<uint8_t>(ch & 0x1F);
            if (code == 0x10) {
                EmitSimple(DecodedEvent::Kind::PrintScreen);
            } else {
                EmitKey(scan, static_cast<uint16_t>((scan << 8) | code));
            }
            return;
        }
        switch (ch) {
        case '[': EmitKey(0x1A, 0x1A1B); return;
        case '\\': EmitKey(0x2B, 0x2B1C); return;
        case ']': EmitKey(0x1B, 0x1B1D); return;
        case '6':
        case '^': EmitKey(0x07, 0x071E); return;
        case '-':
        case '_': EmitKey(0x0C, 0x0C1F); return;
        case '2':
        case '@': EmitKey(0x03, 0x0300); return;
        default: EmitSimple(DecodedEvent::Kind::Ignored); return;
        }
    }
    if (alt) {
        // Alt+digit stands for the function keys, which some terminals keep
        // for themselves (VTE takes F1 and F10).
        if (ch >= '1' && ch <= '9') {
            EmitFunctionKey(ch - '0', 1);
        } else if (ch == '0') {
            EmitFunctionKey(10, 1);
        } else if (IsLetter(ch)) {
            EmitKey(scan, static_cast<uint16_t>(scan << 8));
        } else if (ch == '-') {
            EmitKey(0x0C, 0x8200);
        } else if (ch == '=') {
            EmitKey(0x0D, 0x8300);
        } else {
            EmitSimple(DecodedEvent::Kind::Ignored);
        }
        return;
    }
    EmitKey(scan, static_cast<uint16_t>((scan << 8) | ch));
}

void InputDecoder::EmitFunctionKey(int number, int modifiers) {
    const int m = modifiers - 1;
    if (number >= 11) {
        // F11 and F12 came with the enhanced keyboard: scan codes of their
        // own and key words from 85h on.
        const int k = number - 11;
        int base = 0x85;
        if ((m & kAlt) != 0) {
            base = 0x8B;
        } else if ((m & kCtrl) != 0) {
            base = 0x89;
        } else if ((m & kShift) != 0) {
            base = 0x87;
        }
        EmitKey(static_cast<uint8_t>(0x57 + k), static_cast<uint16_t>((base + k) << 8));
        return;
    }
    const auto port = static_cast<uint8_t>(0x3A + number);
    uint8_t wordScan = port;
    if ((m & kAlt) != 0) {
        wordScan = static_cast<uint8_t>(0x67 + number);
    } else if ((m & kCtrl) != 0) {
        wordScan = static_cast<uint8_t>(0x5D + number);
    } else if ((m & kShift) != 0) {
        wordScan = static_cast<uint8_t>(0x53 + number);
    }
    EmitKey(port, static_cast<uint16_t>(wordScan << 8));
}

// Cursor and editing keys: the BIOS words only Ctrl with some of them;
// other modifiers give the plain key.
void InputDecoder::EmitEditingKey(uint16_t word, int modifiers) {
    const auto port = static_cast<uint8_t>(word >> 8);
    if (((modifiers - 1) & kCtrl) != 0) {
        switch (word) {
        case keys::kHome: EmitKey(port, 0x7700); return;
        case keys::kEnd: EmitKey(port, 0x7500); return;
        case keys::kPgUp: EmitKey(port, 0x8400); return;
        case keys::kPgDn: EmitKey(port, 0x7600); return;
        case keys::kLeft: EmitKey(port, 0x7300); return;
        case keys::kRight: EmitKey(port, 0x7400); return;
        default: break;
        }
    }
    EmitKey(port, word);
}

// A key named by its code point with modifiers (kitty CSI u, xterm
// modifyOtherKeys), including kitty's private-use codes for keypad keys.
void InputDecoder::EmitCodePoint(uint32_t cp, int modifiers) {
    const int m = modifiers - 1;
    const bool ctrl = (m & kCtrl) != 0, alt = (m & kAlt) != 0, shift = (m & kShift) != 0;
    switch (cp) {
    case 27: EmitKey(0x01, keys::kEsc); return;
    case 13: EmitKey(0x1C, ctrl ? 0x1C0A : keys::kEnter); return;
    case 9: EmitKey(0x0F, shift ? 0x0F00 : keys::kTab); return;
    case 8:
    case 127: EmitKey(0x0E, ctrl ? keys::kCtrlBackspace : keys::kBackspace); return;
    case 57361: EmitSimple(DecodedEvent::Kind::PrintScreen); return;  // kitty PRINT_SCREEN
    case 57414: EmitKey(0x1C, keys::kEnter); return;                  // KP_ENTER
    default: break;
    }
    if (cp >= 57399 && cp <= 57413) {  // KP_0 .. KP_9, KP_DECIMAL, KP_DIVIDE, KP_MULTIPLY, KP_SUBTRACT, KP_ADD
        static constexpr char kSs3[] = "pqrstuvwxynojmk";
        const uint16_t word = KeypadWord(kSs3[cp - 57399]);
        EmitKey(static_cast<uint8_t>(word >> 8), word);
        return;
    }
    if (cp >= 0x20 && cp < 0x7F) {
        auto ch = static_cast<uint8_t>(cp);
        if (shift && ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
        EmitChar(ch, alt, ctrl);
        return;
    }
    if (cp >= 0x80 && cp <= 0x10FFFF && !ctrl && !alt) {
        const int code = UnicodeToCp437(static_cast<char32_t>(cp));
        if (code >= 0) {
            EmitKey(0, static_cast<uint16_t>(code));
            return;
        }
    }
    EmitSimple(DecodedEvent::Kind::Ignored);
}

// ---- Bytes ----

void InputDecoder::Add(uint8_t byte, Nanos now) {
    lastByte_ = now;
    switch (state_) {
    case State::Ground: Ground(byte, now); break;
    case State::Escape: EscapeByte(byte, now); break;
    case State::EscapeEscape:
        if (byte == '[' || byte == 'O') {
            // ESC before a whole sequence: that key with Alt.
            EscapeByte(byte, now);
            altPrefix_ = true;
        } else {
            // The first ESC was the Escape key; the second begins afresh.
            EmitKey(0x01, keys::kEsc);
            since_ = secondEsc_;
            state_ = State::Escape;
            EscapeByte(byte, now);
        }
        break;
    case State::Csi: CsiByte(byte, now); break;
    case State::ConsoleFKey:
        if (byte >= 'A' && byte <= 'E') {
            EmitFunctionKey(byte - 'A' + 1, WithPrefix(1));
        } else {
            EmitSimple(DecodedEvent::Kind::Ignored);
        }
        Reset();
        break;
    case State::Ss3:
        if ((byte >= '0' && byte <= '9') || byte == ';') {
            if (length_ < static_cast<int>(seq_.size())) seq_[length_++] = byte;
        } else if (byte >= 0x40 && byte <= 0x7E) {
            FinishSs3(byte);
            Reset();
        } else {
            AbandonSequence(byte, now);
        }
        break;
    case State::X10Mouse:
        seq_[length_++] = byte;
        if (length_ == 3) {
            const int cb = seq_[0] - 32;
            if (cb < 0 || (cb & 64) != 0) {
                EmitSimple(DecodedEvent::Kind::Ignored);  // wheel or garbage
            } else {
                const int button = cb & 3;
                static constexpr uint16_t kBit[] = {1, 4, 2};
                buttons_ = button == 3 ? 0 : static_cast<uint16_t>(buttons_ | kBit[button]);
                EmitMouse(seq_[1] - 33, seq_[2] - 33, (cb & 32) != 0 && button == 3);
            }
            Reset();
        }
        break;
    case State::String:
        if (byte == 0x07) {
            EmitSimple(DecodedEvent::Kind::Ignored);
            Reset();
        } else if (byte == kEsc) {
            state_ = State::StringEscape;
        }
        break;
    case State::StringEscape:
        EmitSimple(DecodedEvent::Kind::Ignored);
        Reset();
        if (byte != '\\') {
            // Not a string terminator: the ESC began a new sequence.
            state_ = State::Escape;
            since_ = now;
            EscapeByte(byte, now);
        }
        break;
    case State::Paste: PasteByte(byte); break;
    case State::Utf8: Utf8Byte(byte, now); break;
    }
}

void InputDecoder::Ground(uint8_t byte, Nanos now) {
    since_ = now;
    if (byte == kEsc) {
        state_ = State::Escape;
        return;
    }
    if (byte == backspace_.backspace || ((byte == 0x08 || byte == 0x7F) && backspace_.ctrlBackspace == 0)) {
        EmitKey(0x0E, keys::kBackspace);
        return;
    }
    switch (byte) {
    case 0x08:
    case 0x7F: EmitKey(0x0E, keys::kCtrlBackspace); return;  // the one that is not Backspace
    case '\r':
    case '\n': EmitKey(0x1C, keys::kEnter); return;
    case '\t': EmitKey(0x0F, keys::kTab); return;
    case 0x10: EmitSimple(DecodedEvent::Kind::PrintScreen); return;  // Ctrl-P stands for Print Screen
    case 0x00: EmitSimple(DecodedEvent::Kind::Ignored); return;
    case 0x1C: EmitKey(0x2B, 0x2B1C); return;
    case 0x1D: EmitKey(0x1B, 0x1B1D); return;
    case 0x1E: EmitKey(0x07, 0x071E); return;
    case 0x1F: EmitKey(0x0C, 0x0C1F); return;
    default: break;
    }
    if (byte < 0x20) {  // Ctrl+letter, Ctrl-C and Ctrl-Z included
        const uint8_t scan = ScanCodeForChar(static_cast<uint8_t>('a' + byte - 1));
        EmitKey(scan, static_cast<uint16_t>((scan << 8) | byte));
        return;
    }
    if (byte < 0x7F) {
        EmitChar(byte, false, false);
        return;
    }
    utf8Alt_ = false;
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8Left_ = 1;
        utf8Code_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8Left_ = 2;
        utf8Code_ = byte & 0x0Fu;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8Left_ = 3;
        utf8Code_ = byte & 0x07u;
    } else {
        EmitSimple(DecodedEvent::Kind::Ignored);
        return;
    }
    utf8Length_ = utf8Left_ + 1;
    state_ = State::Utf8;
}

void InputDecoder::EscapeByte(uint8_t byte, Nanos now) {
    switch (byte) {
    case '[':
        state_ = State::Csi;
        length_ = 0;
        overflow_ = false;
        return;
    case 'O':
        state_ = State::Ss3;
        length_ = 0;
        return;
    case ']':
    case '_':
        state_ = State::String;  // OSC or APC: a terminal's report, never a key
        return;
    case kEsc:
        // Two Esc presses, or Alt with a key whose sequence begins with an
        // ESC of its own: the next byte tells.
        state_ = State::EscapeEscape;
        secondEsc_ = now;
        return;
    default: break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        EmitChar(byte, true, false);
        Reset();
        return;
    }
    if (byte >= 0xC2 && byte <= 0xF4) {
        // Alt with a non-ASCII character: read it whole, then drop it.
        Reset();
        Ground(byte, since_);
        utf8Alt_ = true;
        return;
    }
    // Alt with a control key (Alt-Enter, Alt-Backspace, ...): the BIOS
    // has no word for it.
    EmitSimple(DecodedEvent::Kind::Ignored);
    Reset();
}

void InputDecoder::CsiByte(uint8_t byte, Nanos now) {
    if (length_ == 0 && byte == '[') {
        state_ = State::ConsoleFKey;
        return;
    }
    if (length_ == 0 && byte == 'M') {
        state_ = State::X10Mouse;
        return;
    }
    if (byte == '$' && length_ > 0) {
        // rxvt: ESC [ n $ is the key of ESC [ n ~ with Shift ('$' is
        // otherwise an intermediate byte).
        bool digits = true;
        for (int i = 0; i < length_; ++i) digits = digits && seq_[i] >= '0' && seq_[i] <= '9';
        if (digits) {
            EmitTildeKey(Param(0, 0), WithPrefix(1 + kShift));
            Reset();
            return;
        }
    }
    if (byte >= 0x20 && byte <= 0x3F) {
        if (length_ < static_cast<int>(seq_.size())) {
            seq_[length_++] = byte;
        } else {
            overflow_ = true;
        }
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        if (overflow_) {
            EmitSimple(DecodedEvent::Kind::Ignored);
        } else {
            FinishCsi(byte);
        }
        if (state_ == State::Csi) Reset();
        return;
    }
    // A control byte or a non-ASCII byte cuts the sequence short.
    AbandonSequence(byte, now);
}

int InputDecoder::ParamCount() const {
    int count = 1;
    for (int i = 0; i < length_; ++i) {
        if (seq_[i] == ';') ++count;
    }
    return count;
}

int InputDecoder::Param(int index, int fallback) const {
    int i = 0;
    for (int p = 0; p < index; ++p) {
        while (i < length_ && seq_[i] != ';') ++i;
        if (i == length_) return fallback;
        ++i;
    }
    if (i == length_ || seq_[i] < '0' || seq_[i] > '9') return fallback;
    int value = 0;
    while (i < length_ && seq_[i] >= '0' && seq_[i] <= '9') {
        if (value < 10'000'000) value = value * 10 + (seq_[i] - '0');
        ++i;
    }
    return value;
}

void InputDecoder::FinishCsi(uint8_t final) {
    const uint8_t first = length_ > 0 ? seq_[0] : 0;
    if (first == '<' && (final == 'M' || final == 'm')) {
        FinishSgrMouse(final);
        return;
    }
    if (first == '?' && final == 'u') {
        // CSI ? flags u: the kitty keyboard protocol is there.
        EmitSimple(DecodedEvent::Kind::KeyboardFlags);
        return;
    }
    if (length_ == 0 && final == 'O') {
        // Focus lost: a button held now will be let go where nobody sees it.
        buttons_ = 0;
        EmitSimple(DecodedEvent::Kind::FocusLost);
        return;
    }
    for (int i = 0; i < length_; ++i) {
        // Private markers (reports such as CSI ? ... c) and intermediate
        // bytes never come from a key here.
        if (seq_[i] < '0' || seq_[i] > ';') {
            EmitSimple(DecodedEvent::Kind::Ignored);
            return;
        }
    }
    if (final == 'R' && Param(0, 1) != 1) {
        // A cursor position report (CSI row ; column R), the late answer to
        // the terminal's start-up probe, which asks on a row other than the
        // first: F3's own form is CSI 1 ; modifiers R.
        EmitSimple(DecodedEvent::Kind::Ignored);
        return;
    }
    const int mods = WithPrefix(Param(1, 1));
    switch (final) {
    case 'A': EmitEditingKey(keys::kUp, mods); return;
    case 'B': EmitEditingKey(keys::kDown, mods); return;
    case 'C': EmitEditingKey(keys::kRight, mods); return;
    case 'D': EmitEditingKey(keys::kLeft, mods); return;
    case 'H': EmitEditingKey(keys::kHome, mods); return;
    case 'F': EmitEditingKey(keys::kEnd, mods); return;
    case 'P': EmitFunctionKey(1, mods); return;
    case 'Q': EmitFunctionKey(2, mods); return;
    case 'R': EmitFunctionKey(3, mods); return;
    case 'S': EmitFunctionKey(4, mods); return;
    case 'Z': EmitKey(0x0F, 0x0F00); return;  // Shift-Tab
    case 'E':                                 // the keypad's centre key with Num Lock off (xterm, VTE)
    case 'G':                                 // the same from the Linux console and PuTTY
        EmitKey(0x4C, kKeypadCentre);
        return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift with an arrow
        if (length_ == 0) {
            EmitEditingKey(ArrowFor(final), WithPrefix(1 + kShift));
            return;
        }
        break;
    case 'u': FinishKittyKey(); return;
    case '^': EmitTildeKey(Param(0, 0), WithPrefix(1 + kCtrl)); return;           // rxvt: Ctrl
    case '@': EmitTildeKey(Param(0, 0), WithPrefix(1 + kCtrl + kShift)); return;  // rxvt: Ctrl-Shift
    case '~': {
        const int code = Param(0, 0);
        if (code == 27 && ParamCount() >= 3) {
            // xterm modifyOtherKeys: CSI 27 ; modifiers ; code ~
            EmitCodePoint(static_cast<uint32_t>(Param(2, 0)), mods);
            return;
        }
        if (code == 200) {
            state_ = State::Paste;
            pasteMatch_ = 0;
            return;
        }
        EmitTildeKey(code, mods);
        return;
    }
    default: break;
    }
    EmitSimple(DecodedEvent::Kind::Ignored);
}

// The keys of the VT220 form CSI code ~, whatever says the modifiers.
void InputDecoder::EmitTildeKey(int code, int mods) {
    switch (code) {
    case 1:
    case 7: EmitEditingKey(keys::kHome, mods); return;
    case 2: EmitEditingKey(keys::kIns, mods); return;
    case 3: EmitEditingKey(keys::kDel, mods); return;
    case 4:
    case 8: EmitEditingKey(keys::kEnd, mods); return;
    case 5: EmitEditingKey(keys::kPgUp, mods); return;
    case 6: EmitEditingKey(keys::kPgDn, mods); return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: EmitFunctionKey(code - 10, mods); return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: EmitFunctionKey(code - 11, mods); return;
    case 23:
    case 24: EmitFunctionKey(code - 12, mods); return;  // F11, F12
    default: EmitSimple(DecodedEvent::Kind::Ignored); return;
    }
}

int InputDecoder::WithPrefix(int modifiers) const { return altPrefix_ ? (((modifiers - 1) | kAlt) + 1) : modifiers; }

// kitty: CSI code[:alternates] ; modifiers[:event] u. Key releases (event
// type 3) are dropped: the BIOS words only presses and repeats.
void InputDecoder::FinishKittyKey() {
    int i = 0;
    while (i < length_ && seq_[i] != ';') ++i;
    int event = 1;
    if (i < length_) {
        ++i;
        while (i < length_ && seq_[i] != ';' && seq_[i] != ':') ++i;
        if (i < length_ && seq_[i] == ':') {
            ++i;
            event = 0;
            while (i < length_ && seq_[i] >= '0' && seq_[i] <= '9' && event < 100)
                event = event * 10 + (seq_[i++] - '0');
        }
    }
    if (event == 3) {
        EmitSimple(DecodedEvent::Kind::Ignored);
        return;
    }
    EmitCodePoint(static_cast<uint32_t>(Param(0, 0)), WithPrefix(Param(1, 1)));
}

void InputDecoder::FinishSgrMouse(uint8_t final) {
    // Skip the '<' marker and read b ; x ; y.
    int values[3] = {0, 0, 0};
    int n = 0;
    for (int i = 1; i < length_; ++i) {
        const uint8_t c = seq_[i];
        if (c == ';') {
            if (++n == 3) break;
        } else if (c >= '0' && c <= '9') {
            if (values[n] < 100'000) values[n] = values[n] * 10 + (c - '0');
        } else {
            EmitSimple(DecodedEvent::Kind::Ignored);
            return;
        }
    }
    if (n != 2) {
        EmitSimple(DecodedEvent::Kind::Ignored);
        return;
    }
    const int cb = values[0];
    if ((cb & (64 | 128)) != 0) {  // wheel and extra buttons
        EmitSimple(DecodedEvent::Kind::Ignored);
        return;
    }
    static constexpr uint16_t kBit[] = {1, 4, 2, 0};  // left, middle, right
    const int button = cb & 3;
    const bool hover = final == 'M' && (cb & 32) != 0 && button == 3;
    if (final == 'm') {
        buttons_ = button == 3 ? 0 : static_cast<uint16_t>(buttons_ & ~kBit[button]);
    } else if (hover) {
        buttons_ = 0;  // motion with no button held
    } else {
        buttons_ = static_cast<uint16_t>(buttons_ | kBit[button]);
    }
    EmitMouse(values[1] - 1, values[2] - 1, hover);
}

void InputDecoder::FinishSs3(uint8_t final) {
    // Modifiers, where a terminal sends them here, are the last parameter.
    int mods = 0;
    for (int i = 0; i < length_; ++i) {
        if (seq_[i] == ';') {
            mods = 0;
        } else if (mods < 1000) {
            mods = mods * 10 + (seq_[i] - '0');
        }
    }
    if (mods < 1) mods = 1;
    mods = WithPrefix(mods);
    switch (final) {
    case 'P': EmitFunctionKey(1, mods); return;
    case 'Q': EmitFunctionKey(2, mods); return;
    case 'R': EmitFunctionKey(3, mods); return;
    case 'S': EmitFunctionKey(4, mods); return;
    case 'A': EmitEditingKey(keys::kUp, mods); return;
    case 'B': EmitEditingKey(keys::kDown, mods); return;
    case 'C': EmitEditingKey(keys::kRight, mods); return;
    case 'D': EmitEditingKey(keys::kLeft, mods); return;
    case 'H': EmitEditingKey(keys::kHome, mods); return;
    case 'F': EmitEditingKey(keys::kEnd, mods); return;
    case 'E': EmitKey(0x4C, kKeypadCentre); return;  // the keypad's centre key, Num Lock off
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Ctrl with an arrow
        EmitEditingKey(ArrowFor(final), ((mods - 1) | kCtrl) + 1);
        return;
    default: break;
    }
    const uint16_t word = KeypadWord(static_cast<char>(final));
    if (word != 0) {
        EmitKey(static_cast<uint8_t>(word >> 8), word);
    } else {
        EmitSimple(DecodedEvent::Kind::Ignored);
    }
}

void InputDecoder::PasteByte(uint8_t byte) {
    static constexpr uint8_t kEnd[] = {kEsc, '[', '2', '0', '1', '~'};
    if (byte == kEnd[pasteMatch_]) {
        if (++pasteMatch_ == static_cast<int>(sizeof kEnd)) {
            // The pasted text is dropped whole: typed into a timer it could
            // start, stop or leave the screen.
            EmitSimple(DecodedEvent::Kind::Ignored);
            Reset();
        }
    } else {
        pasteMatch_ = byte == kEsc ? 1 : 0;
    }
}

// A sequence broken off by a byte that cannot continue it is dropped, and
// the byte starts afresh (an Esc opens the next sequence).
void InputDecoder::AbandonSequence(uint8_t byte, Nanos now) {
    EmitSimple(DecodedEvent::Kind::Ignored);
    Reset();
    if (byte == kEsc) {
        state_ = State::Escape;
        since_ = now;
    } else {
        Ground(byte, now);
    }
}

void InputDecoder::Utf8Byte(uint8_t byte, Nanos now) {
    if ((byte & 0xC0) != 0x80) {
        AbandonSequence(byte, now);
        return;
    }
    utf8Code_ = (utf8Code_ << 6) | (byte & 0x3Fu);
    if (--utf8Left_ > 0) return;
    Reset();
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid =
        utf8Code_ >= kMinimum[utf8Length_] && utf8Code_ <= 0x10FFFF && (utf8Code_ < 0xD800 || utf8Code_ > 0xDFFF);
    if (!valid || utf8Alt_) {
        EmitSimple(DecodedEvent::Kind::Ignored);
        return;
    }
    EmitCodePoint(utf8Code_, 1);
}

// ---- Time ----

Nanos InputDecoder::Deadline() const {
    switch (state_) {
    case State::Ground: return INT64_MAX;
    case State::EscapeEscape: return secondEsc_ + escapeTimeout_;
    case State::String:
    case State::StringEscape:
    case State::Paste: return lastByte_ + kPasteTimeout;
    default: return since_ + escapeTimeout_;
    }
}

Nanos InputDecoder::PendingSince() const {
    switch (state_) {
    case State::Ground:
    case State::String:
    case State::StringEscape:
    case State::Paste: return INT64_MAX;  // these end as nothing, which has no place in time
    default: return since_;
    }
}

void InputDecoder::Timeout(Nanos now) {
    if (state_ == State::Ground || now < Deadline()) return;
    switch (state_) {
    case State::Escape: EmitKey(0x01, keys::kEsc); break;
    case State::EscapeEscape:
        EmitKey(0x01, keys::kEsc);
        since_ = secondEsc_;
        EmitKey(0x01, keys::kEsc);
        break;
    case State::Ss3:
        if (length_ == 0) {
            if (altPrefix_) {
                EmitKey(0x01, keys::kEsc);
                since_ = secondEsc_;
            }
            EmitKey(0x18, 0x1800);  // ESC O alone is Alt-Shift-O
        } else {
            EmitSimple(DecodedEvent::Kind::Ignored);
        }
        break;
    default: EmitSimple(DecodedEvent::Kind::Ignored); break;
    }
    Reset();
}

}  // namespace pc::linux_machine
