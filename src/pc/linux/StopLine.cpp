/*
 * Parses the stop-line setting, decides which line changes count as signals, and drives the serial
 * device through Linux ioctls. ParseStopLine fills the StopLineConfig that the watcher and its
 * filter work from. Run loops over wait, stamp, read and filter, and delivers the stamp of an
 * accepted wake-up; a failed wait or read closes the device and turns the loop to reopening. The
 * filter must be primed after each open, because it judges a wake-up against the previous sample.
 */
#include "pc/linux/StopLine.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pc::linux_machine {

namespace {

// Indexed in step with LineSample::counts: Accept passes the bit and its index together to EdgeOn,
// so both orders must stay DCD, CTS, DSR, RI.
constexpr int kLineBits[4] = {kLineDcd, kLineCts, kLineDsr, kLineRi};

bool Refuse(std::string& problem, const std::string& why) {
    problem = "HX16_STOPLINE: " + why + "; the form is " + kStopLineForm;
    return false;
}

}  // namespace

// ---- The setting ----

bool ParseStopLine(const std::string& setting, StopLineConfig& config, std::string& problem) {
    // Reset first, so nothing from an earlier setting survives. After a refusal config may still
    // hold the options read before the bad one.
    config = StopLineConfig{};
    std::string_view rest = setting;
    const size_t comma = rest.find(',');
    config.device = std::string(rest.substr(0, comma));
    if (config.device.empty()) return Refuse(problem, "no device named");
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    bool lineGiven = false, edgeGiven = false;
    // Options are taken left to right and a repeated one overrides: "line=dcd,line=cts" watches
    // CTS alone. An empty option between two commas has no '=' and is refused.
    while (!rest.empty()) {
        const size_t end = rest.find(',');
        const std::string_view option = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t equals = option.find('=');
        if (equals == std::string_view::npos)
            return Refuse(problem, "\"" + std::string(option) + "\" is not NAME=VALUE");
        const std::string_view name = option.substr(0, equals), value = option.substr(equals + 1);
        if (name == "line") {
            if (value == "dcd") {
                config.lines = kLineDcd;
            } else if (value == "cts") {
                config.lines = kLineCts;
            } else if (value == "dsr") {
                config.lines = kLineDsr;
            } else if (value == "ri") {
                config.lines = kLineRi;
            } else {
                return Refuse(problem, "unknown line \"" + std::string(value) + "\"");
            }
            lineGiven = true;
        } else if (name == "edge") {
            if (value == "rise") {
                config.edge = LineEdge::Rise;
            } else if (value == "fall") {
                config.edge = LineEdge::Fall;
            } else if (value == "both") {
                config.edge = LineEdge::Both;
            } else {
                return Refuse(problem, "unknown edge \"" + std::string(value) + "\"");
            }
            edgeGiven = true;
        } else if (name == "debounce") {
            int ms = -1;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
            // The end check refuses trailing text such as "20ms"; an empty value already fails in
            // from_chars.
            if (error != std::errc() || end != value.data() + value.size() || ms < 0 || ms > kMaxDebounceMs) {
                return Refuse(problem, "debounce must be 0 to " + std::to_string(kMaxDebounceMs) + " milliseconds");
            }
            // Widened before multiplying: 10,000 ms is 10,000,000,000 ns, too large for a 32-bit
            // int.
            config.debounce = static_cast<Nanos>(ms) * 1'000'000;
        } else {
            return Refuse(problem, "unknown option \"" + std::string(name) + "\"");
        }
    }
    // A debounce alone leaves filtering off, so any wake-up outside the debounce time still
    // counts.
    config.filtered = lineGiven || edgeGiven;
    return true;
}

// ---- Which wake-ups are signals ----

void StopLineFilter::Prime(const LineSample& sample) {
    // Leaves signalled_ and lastSignal_ alone, so a debounce time already running carries on
    // across a reopen.
    last_ = sample;
    primed_ = true;
}

bool StopLineFilter::EdgeOn(int line, int index, const LineSample& sample) const {
    const bool wasOn = (last_.states & line) != 0, isOn = (sample.states & line) != 0;
    uint32_t transitions = wasOn != isOn ? 1 : 0;
    if (sample.haveCounts && last_.haveCounts) {
        // Unsigned subtraction stays right when a counter wraps: from 4294967295 to 1 gives 2. The
        // counts replace the state comparison, so a line that is off in both samples but counted
        // from 5 to 7 shows a whole pulse, both rise and fall.
        transitions = sample.counts[static_cast<size_t>(index)] - last_.counts[static_cast<size_t>(index)];
    }
    if (transitions == 0) return false;
    // Transitions alternate, the first one away from the state before.
    const bool rise = !wasOn || transitions >= 2;
    const bool fall = wasOn || transitions >= 2;
    switch (config_.edge) {
    case LineEdge::Rise: return rise;
    case LineEdge::Fall: return fall;
    case LineEdge::Both: return true;
    }
    return false;
}

bool StopLineFilter::Accept(const LineSample& sample, Nanos at) {
    bool edge = !config_.filtered || !primed_;
    if (config_.filtered && primed_) {
        for (int i = 0; i < 4; ++i) {
            if ((config_.lines & kLineBits[i]) != 0 && EdgeOn(kLineBits[i], i, sample)) edge = true;
        }
    }
    // Updated even when the wake-up is then rejected, so the next sample is compared with the
    // latest state and no edge is counted twice.
    last_ = sample;
    primed_ = true;
    if (!edge) return false;
    // An ignored edge does not move lastSignal_, so chatter cannot prolong the debounce time. With
    // 20 ms and a signal at 0, an edge at 15 ms is dropped and one at 20 ms counts.
    if (signalled_ && at - lastSignal_ < config_.debounce) return false;
    signalled_ = true;
    lastSignal_ = at;
    return true;
}

// ---- The watcher ----

bool StopLineWatcher::Reopen() {
    std::string reason;
    if (!lines_.Open(config_.device, reason)) return false;
    LineSample sample;
    if (!lines_.Read(sample)) {
        lines_.Close();
        return false;
    }
    // The fresh baseline keeps line changes made while the device was away from passing as an
    // edge.
    filter_.Prime(sample);
    return true;
}

// Quit is checked only between waits, so a blocked Wait must return, for instance interrupted by a
// signal, before the loop can end.
void StopLineWatcher::Run(bool open) {
    if (open) {
        LineSample sample;
        if (lines_.Read(sample)) {
            filter_.Prime(sample);
        } else {
            lines_.Close();
            open = false;
        }
    }
    while (!hooks_.quit()) {
        if (!open) {
            // Unplugged or not there yet: try again every second, and count
            // again as soon as it is back.
            if (!hooks_.sleepFor(kReopenInterval)) break;
            open = Reopen();
            continue;
        }
        switch (lines_.Wait(config_.lines)) {
        case ModemLines::WaitResult::Changed: {
            const Nanos at = hooks_.now();  // stamped when the kernel reports the change
            LineSample sample;
            if (!lines_.Read(sample)) {
                lines_.Close();
                open = false;
                break;
            }
            if (filter_.Accept(sample, at)) hooks_.deliver(at);
            break;
        }
        case ModemLines::WaitResult::Interrupted: break;
        case ModemLines::WaitResult::Failed:
            lines_.Close();
            open = false;
            break;
        }
    }
}

// ---- The kernel's serial driver ----

namespace {

class SerialModemLines : public ModemLines {
public:
    ~SerialModemLines() override { Close(); }

    bool Open(const std::string& device, std::string& reason) override {
        Close();
        // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the port from
        // becoming the controlling terminal.
        const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            reason = std::strerror(errno);
            return false;
        }
        int states = 0;
        // Only a probe: the states are discarded, and fd_ is set only once the device has
        // answered.
        if (::ioctl(fd, TIOCMGET, &states) != 0) {
            // Built before the close, which could overwrite errno.
            reason = std::string("not a serial port with modem status lines (") + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }
    void Close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Read(LineSample& sample) override {
        int states = 0;
        if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &states) != 0) return false;
        sample = LineSample{};
        if ((states & TIOCM_CD) != 0) sample.states |= kLineDcd;
        if ((states & TIOCM_CTS) != 0) sample.states |= kLineCts;
        if ((states & TIOCM_DSR) != 0) sample.states |= kLineDsr;
        if ((states & TIOCM_RNG) != 0) sample.states |= kLineRi;
        serial_icounter_struct counts{};
        // Failure here is not an error: haveCounts stays false and EdgeOn compares states instead.
        if (::ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
            sample.haveCounts = true;
            sample.counts = {static_cast<uint32_t>(counts.dcd), static_cast<uint32_t>(counts.cts),
                             static_cast<uint32_t>(counts.dsr), static_cast<uint32_t>(counts.rng)};
        }
        return true;
    }
    WaitResult Wait(int lines) override {
        int mask = 0;
        if ((lines & kLineDcd) != 0) mask |= TIOCM_CD;
        if ((lines & kLineCts) != 0) mask |= TIOCM_CTS;
        if ((lines & kLineDsr) != 0) mask |= TIOCM_DSR;
        if ((lines & kLineRi) != 0) mask |= TIOCM_RNG;
        if (fd_ < 0) return WaitResult::Failed;
        if (::ioctl(fd_, TIOCMIWAIT, mask) == 0) return WaitResult::Changed;
        // An interruption keeps the device open and sends Run back to its quit check; other errors
        // make it close and reopen.
        return errno == EINTR ? WaitResult::Interrupted : WaitResult::Failed;
    }

private:
    int fd_ = -1;
};

}  // namespace

// The object starts closed; Read and Wait fail until Open succeeds.
std::unique_ptr<ModemLines> MakeSerialModemLines() { return std::make_unique<SerialModemLines>(); }

}  // namespace pc::linux_machine
