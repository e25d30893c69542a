// The printer's file backend: the file is opened for appending on first
// use and kept open; a failed write closes it so the next status check
// tries again (the user's Retry).
#include "pc/linux/LinuxPrinter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pc::linux_machine {

namespace {
constexpr uint8_t kReady = kPrinterSelected | kPrinterNotBusy;
constexpr uint8_t kFault = kPrinterSelected | kPrinterNotBusy | kPrinterIoError;
}  // namespace

LinuxPrinter::LinuxPrinter(const std::string& setting, const std::string& dataDirectory) {
    if (setting.empty()) {
        path_ = dataDirectory + "LPT1.TXT";
    } else if (setting.rfind("file:", 0) == 0 && setting.size() > 5) {
        path_ = setting.substr(5);
    } else {
        // FIXME: the device: backend (a printer character device with the
        // kernel's status bits) is not built yet; until then such a printer
        // reports an I/O error rather than swallowing the output.
        supported_ = false;
    }
}

LinuxPrinter::~LinuxPrinter() {
    if (fd_ >= 0) ::close(fd_);
}

bool LinuxPrinter::EnsureOpen() {
    if (!supported_) return false;
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

uint8_t LinuxPrinter::Status() { return EnsureOpen() ? kReady : kFault; }

uint8_t LinuxPrinter::Send(uint8_t ch) {
    if (!EnsureOpen()) return kFault;
    for (;;) {
        const ssize_t n = ::write(fd_, &ch, 1);
        if (n == 1) return kReady;
        if (n < 0 && errno == EINTR) continue;
        ::close(fd_);
        fd_ = -1;
        return kFault;
    }
}

}  // namespace pc::linux_machine
