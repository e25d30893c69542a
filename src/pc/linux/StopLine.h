// The serial stop line: HX16_STOPLINE names a serial device whose modem
// status lines (DCD, CTS, DSR, RI) start and stop the High Precision timer.
// This file owns the setting's forms, the decision which wake-up is a
// signal (line, edge, debounce), and the watcher that waits on the device,
// reopens it every second after a failure and hands each signal on with
// its stamp. The device itself sits behind ModemLines, so that tests drive
// all of it without hardware (a pseudo-terminal has no modem lines).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/BasicMachine.h"

namespace pc::linux_machine {

// The modem status lines, as bits of our own.
constexpr int kLineDcd = 1, kLineCts = 2, kLineDsr = 4, kLineRi = 8;
constexpr int kAllLines = kLineDcd | kLineCts | kLineDsr | kLineRi;

enum class LineEdge : uint8_t { Both, Rise, Fall };

struct StopLineConfig {
    std::string device;
    int lines = kAllLines;  // the lines that count
    LineEdge edge = LineEdge::Both;
    Nanos debounce = 0;  // edges this soon after a signal are ignored
    // Options given: only the chosen edges of the chosen lines count, read
    // from the line states after each wake-up. Without options every
    // wake-up (any change of any line) is a signal.
    bool filtered = false;
};

// The accepted form, shown when a setting is refused.
constexpr const char kStopLineForm[] = "DEVICE[,line=dcd|cts|dsr|ri][,edge=rise|fall|both][,debounce=MS]";
constexpr int kMaxDebounceMs = 10'000;

// Reads HX16_STOPLINE's value. False (and problem says why, with the
// accepted form) for a malformed setting.
bool ParseStopLine(const std::string& setting, StopLineConfig& config, std::string& problem);

// One reading of the lines: their states and, where the driver keeps them,
// the number of transitions of each line so far (so a pulse shorter than
// the wake-up is not missed).
struct LineSample {
    int states = 0;  // kLine* bits set for the lines that are on
    bool haveCounts = false;
    std::array<uint32_t, 4> counts{};  // DCD, CTS, DSR, RI
};

// The device.
class ModemLines {
public:
    enum class WaitResult : uint8_t { Changed, Interrupted, Failed };
    virtual ~ModemLines() = default;
    // False with the reason when the device cannot serve as a stop line.
    virtual bool Open(const std::string& device, std::string& reason) = 0;
    virtual void Close() = 0;
    virtual bool Read(LineSample& sample) = 0;
    // Sleeps until one of the lines changes (or a signal interrupts).
    virtual WaitResult Wait(int lines) = 0;
};
// The kernel's serial driver: TIOCMIWAIT, TIOCMGET and TIOCGICOUNT.
std::unique_ptr<ModemLines> MakeSerialModemLines();

// Which wake-ups are signals.
class StopLineFilter {
public:
    explicit StopLineFilter(const StopLineConfig& config) : config_(config) {}
    // The lines as found when the device was (re)opened.
    void Prime(const LineSample& sample);
    // A wake-up at `at` with the lines read after it: true when it is a
    // signal. A signal is stamped at its first edge; edges within the
    // debounce time after it are ignored.
    bool Accept(const LineSample& sample, Nanos at);

private:
    bool EdgeOn(int line, int index, const LineSample& sample) const;

    StopLineConfig config_;
    LineSample last_{};
    bool primed_ = false;
    bool signalled_ = false;
    Nanos lastSignal_ = 0;
};

// The watcher's thread body: waits on the device, filters, delivers; on a
// failure closes the device and tries it again every second until it opens.
class StopLineWatcher {
public:
    struct Hooks {
        std::function<Nanos()> now;           // the monotonic clock of the stamps
        std::function<void(Nanos)> deliver;   // a signal stamped at its wake-up
        std::function<bool(Nanos)> sleepFor;  // false when the watcher is to end
        std::function<bool()> quit;           // true when the watcher is to end
    };
    static constexpr Nanos kReopenInterval = kNanosPerSecond;

    StopLineWatcher(ModemLines& lines, const StopLineConfig& config, Hooks hooks)
        : lines_(lines), config_(config), filter_(config), hooks_(std::move(hooks)) {}
    // The device is already open (start-up opened it) or not.
    void Run(bool open);

private:
    bool Reopen();

    ModemLines& lines_;
    StopLineConfig config_;
    StopLineFilter filter_;
    Hooks hooks_;
};

}  // namespace pc::linux_machine
