// LPT1 on Linux. HX16_PRINTER selects the backend; this build has the
// file backend: "file:PATH" (default LPT1.TXT in the data directory), to
// which the raw byte stream is appended.
#pragma once

#include <string>

#include "pc/Machine.h"

namespace pc::linux_machine {

class LinuxPrinter : public PrinterPort {
public:
    // setting: the value of HX16_PRINTER (empty for the default);
    // dataDirectory ends in '/'.
    LinuxPrinter(const std::string& setting, const std::string& dataDirectory);
    ~LinuxPrinter() override;
    LinuxPrinter(const LinuxPrinter&) = delete;
    LinuxPrinter& operator=(const LinuxPrinter&) = delete;

    // Selected and not busy while the file can be written; I/O error
    // (still selected and not busy) when it cannot.
    uint8_t Status() override;
    uint8_t Send(uint8_t ch) override;

    const std::string& Path() const { return path_; }

private:
    bool EnsureOpen();

    std::string path_;
    bool supported_ = true;
    int fd_ = -1;
};

}  // namespace pc::linux_machine
