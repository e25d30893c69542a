// The printer backends. The file is opened for appending on first use and
// kept open while it stays the file at its path; a failed write closes it,
// so the next status test (the user's Retry) tries again. The file takes
// its bytes a block at a time: a block is written, after a check of the
// path, at a line's end, when it is full, and when the job ends, so a report
// costs two system calls a line, not three a byte. A byte whose block the
// file did not take is reported not taken, and the block's unwritten part
// goes out before anything after it. The device is
// opened non-blocking: a printer that stays busy for half a second makes
// the send fail (the byte is offered again after Retry) instead of
// stalling the program. A CUPS job is gathered in memory and submitted
// whole when the job ends, so the queue's state is worth asking only when
// a job starts and while the answer is not ready (the user's Retry).
#include "pc/linux/LinuxPrinter.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "pc/Cp437.h"
#include "pc/linux/CupsQueue.h"

namespace pc::linux_machine {

namespace {

constexpr uint8_t kReady = kPrinterSelected | kPrinterNotBusy;
constexpr uint8_t kFault = kPrinterSelected | kPrinterNotBusy | kPrinterIoError;
constexpr uint8_t kNotSelected = 0x00;
constexpr uint8_t kBusy = kPrinterSelected;

// A busy device is offered the byte again every 2 ms for half a second.
constexpr long kBusyPauseNanos = 2'000'000;
constexpr int kBusyWaits = 250;

constexpr const char* kFilePrefix = "file:";
constexpr const char* kDevicePrefix = "device:";
constexpr const char* kCupsPrefix = "cups:";

constexpr const char* kJobTitle = "Horologix \u25A0 16";

// A CUPS queue name: printable, without blanks, '/' or '#'.
bool QueueNameIsValid(const std::string& name) {
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '/' || c == '#') return false;
    }
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The setting as a start-up message can show it: printable ASCII, other
// bytes as '?'.
// What device: may write to: a character device, or a FIFO that a spooler
// reads; never a regular file, which it would overwrite from its start.
bool IsDevice(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode); }

std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
    }
    return out;
}

}  // namespace

LinuxPrinter::LinuxPrinter(const std::string& setting, const std::string& dataDirectory)
    : LinuxPrinter(setting, dataDirectory, nullptr) {}

LinuxPrinter::LinuxPrinter(const std::string& setting, const std::string& dataDirectory,
                           std::unique_ptr<PrintQueue> queue)
    : setting_(setting) {
    const std::string file = kFilePrefix, device = kDevicePrefix, cups = kCupsPrefix;
    if (setting.empty()) {
        backend_ = Backend::File;
        path_ = dataDirectory + "LPT1.TXT";
    } else if (StartsWith(setting, kFilePrefix) && setting.size() > file.size()) {
        backend_ = Backend::File;
        path_ = setting.substr(file.size());
    } else if (StartsWith(setting, kDevicePrefix) && setting.size() > device.size()) {
        backend_ = Backend::Device;
        path_ = setting.substr(device.size());
    } else if (StartsWith(setting, kCupsPrefix) && QueueNameIsValid(setting.substr(cups.size()))) {
        backend_ = Backend::Cups;
        path_ = setting.substr(cups.size());
        queue_ = queue ? std::move(queue) : MakeCupsQueue(path_);
    }
}

LinuxPrinter::~LinuxPrinter() {
    if (backend_ == Backend::File) WriteBlock();
    CloseFd();
}

bool LinuxPrinter::SettingIsValid(const std::string& setting, std::string& message) {
    // A queue the probe would not use.
    struct NoQueue : PrintQueue {
        QueueState State() override { return QueueState::Missing; }
        bool Submit(const std::string&, const std::string&) override { return false; }
    };
    LinuxPrinter probe(setting, "/", std::make_unique<NoQueue>());
    struct stat atPath {};
    if (probe.backend_ == Backend::Device && ::stat(probe.path_.c_str(), &atPath) == 0 && !IsDevice(atPath)) {
        // device: writes from offset 0, which would overwrite a file; a
        // device not there yet (a printer not plugged in) is only not ready.
        message = "Horologix \xFE 16 cannot use HX16_PRINTER=" + Printable(setting) +
                  " (device: takes a printer character device; file:PATH appends to a file).";
        return false;
    }
    if (probe.backend_ != Backend::Invalid) {
        message.clear();
        return true;
    }
    message = "Horologix \xFE 16 cannot use HX16_PRINTER=" + Printable(setting) +
              " (it takes file:PATH, device:PATH or cups:QUEUE).";
    return false;
}

bool LinuxPrinter::ConfigIsValid(std::string& message) const { return SettingIsValid(setting_, message); }

uint8_t LinuxPrinter::BiosStatusFromPort(int portStatus) {
    const auto port = static_cast<uint8_t>(portStatus);
    return static_cast<uint8_t>((port & (LP_PBUSY | LP_POUTPA | LP_PSELECD)) | (~port & (LP_PACK | LP_PERRORP)));
}

void LinuxPrinter::CloseFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- File ----

bool LinuxPrinter::OpenFile() {
    if (fd_ >= 0) {
        // Still the file at the path? A file deleted or replaced since is
        // followed, so that what is printed next is not lost.
        struct stat atPath {};
        if (::stat(path_.c_str(), &atPath) == 0 && static_cast<uint64_t>(atPath.st_dev) == device_ &&
            static_cast<uint64_t>(atPath.st_ino) == inode_) {
            return true;
        }
        CloseFd();
    }
    // Not through a final symbolic link (one planted at LPT1.TXT would send
    // the print into its target) and never blocking on a FIFO: only a
    // regular file takes the print.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd_ < 0) return false;
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        CloseFd();
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    device_ = static_cast<uint64_t>(opened.st_dev);
    inode_ = static_cast<uint64_t>(opened.st_ino);
    return true;
}

bool LinuxPrinter::WriteBlock() {
    if (block_.empty()) return true;
    // The file at the path, once a block: one removed or replaced since the
    // last block is followed.
    if (!OpenFile()) return false;
    size_t written = 0;
    while (written < block_.size()) {
        const ssize_t n = ::write(fd_, block_.data() + written, block_.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        CloseFd();
        break;
    }
    block_.erase(0, written);
    return block_.empty();
}

// ---- Device ----

uint8_t LinuxPrinter::DeviceStatus() {
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            switch (errno) {
            case ENOENT:
            case ENXIO:
            case ENODEV: return kNotSelected;  // no such printer, or nothing reading it
            case EBUSY: return kBusy;
            default: return kFault;
            }
        }
        // What is at the path now must still be a character device.
        struct stat opened {};
        if (::fstat(fd_, &opened) != 0 || !IsDevice(opened)) {
            CloseFd();
            return kFault;
        }
    }
    int port = 0;
    if (::ioctl(fd_, LPGETSTATUS, &port) == 0) return BiosStatusFromPort(port);
    if (errno == ENOTTY || errno == EINVAL) return kReady;  // a device without printer status bits
    CloseFd();
    return kFault;
}

// ---- CUPS ----

uint8_t LinuxPrinter::BiosStatusFromQueue(QueueState state) {
    switch (state) {
    case QueueState::Ready: return kReady;
    case QueueState::Missing:
    case QueueState::Stopped: return kNotSelected;
    case QueueState::MediaEmpty: return kReady | kPrinterOutOfPaper;
    case QueueState::Error: return kFault;
    }
    return kFault;
}

std::string LinuxPrinter::JobText(const std::string& cp437) {
    std::string text;
    text.reserve(cp437.size() + cp437.size() / 2);
    for (char c : cp437) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r') {
            text.push_back(c);
        } else {
            AppendUtf8(text, Cp437ToUnicode(byte));
        }
    }
    return text;
}

uint8_t LinuxPrinter::QueueStatus() {
    if (queueReady_ && !job_.empty()) return kReady;
    const uint8_t status = BiosStatusFromQueue(queue_->State());
    queueReady_ = status == kReady;
    return status;
}

uint8_t LinuxPrinter::FinishJob() {
    if (backend_ == Backend::File) return WriteBlock() ? kReady : kFault;
    if (backend_ != Backend::Cups || job_.empty()) return kReady;
    // A queue stopped since the job began would hold it: say so instead.
    queueReady_ = false;
    const uint8_t status = QueueStatus();
    if (status != kReady) return status;
    if (!queue_->Submit(kJobTitle, JobText(job_))) {
        // Not taken: the job is kept for the user's Retry.
        queueReady_ = false;
        const uint8_t now = QueueStatus();
        queueReady_ = false;
        return now == kReady ? kFault : now;
    }
    job_.clear();
    queueReady_ = false;
    return kReady;
}

void LinuxPrinter::AbandonJob() {
    // What a stopped job sent to the file is printed, as on paper; one the
    // file does not take now is not kept for the next job.
    if (backend_ == Backend::File && !WriteBlock()) block_.clear();
    job_.clear();
    queueReady_ = false;
}

// ---- PrinterPort ----

uint8_t LinuxPrinter::Status() {
    switch (backend_) {
    case Backend::File:
        // An open file is ready: its path is checked when a block is written.
        if (fd_ >= 0) return kReady;
        return OpenFile() ? kReady : kFault;
    case Backend::Device: return DeviceStatus();
    case Backend::Cups: return QueueStatus();
    case Backend::Invalid: break;
    }
    return kFault;
}

uint8_t LinuxPrinter::Send(uint8_t ch) {
    switch (backend_) {
    case Backend::File:
        if (fd_ < 0 && !OpenFile()) return kFault;
        block_.push_back(static_cast<char>(ch));
        if (ch != '\n' && ch != '\f' && block_.size() < kFileBlockBytes) return kReady;
        if (WriteBlock()) return kReady;
        // This byte was not taken (it is offered again after Retry); the
        // bytes before it stay held, to go out first.
        block_.pop_back();
        return kFault;
    case Backend::Device:
        if (fd_ < 0) {
            const uint8_t status = DeviceStatus();
            if (fd_ < 0) return static_cast<uint8_t>(status | kPrinterTimeout);
        }
        break;
    case Backend::Cups: job_.push_back(static_cast<char>(ch)); return kReady;
    case Backend::Invalid: return kFault;
    }
    int busyWaits = 0;
    for (;;) {
        const ssize_t n = ::write(fd_, &ch, 1);
        if (n == 1) return kReady;
        if (n < 0 && errno == EINTR) continue;
        if (backend_ == Backend::Device && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Busy: wait a little for it, as the BIOS does, before the
            // byte is reported as not taken.
            if (++busyWaits <= kBusyWaits) {
                const timespec pause{0, kBusyPauseNanos};
                ::nanosleep(&pause, nullptr);
                continue;
            }
            return static_cast<uint8_t>(DeviceStatus() | kPrinterTimeout);
        }
        CloseFd();
        if (backend_ == Backend::File) return kFault;
        return static_cast<uint8_t>(DeviceStatus() | kPrinterIoError);
    }
}

}  // namespace pc::linux_machine
