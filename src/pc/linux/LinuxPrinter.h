// LPT1 on Linux. HX16_PRINTER selects the backend:
//   file:PATH    the raw byte stream is appended to PATH (the default, with
//                an empty setting, is LPT1.TXT in the data directory); ready
//                while the file can be written, an I/O error when it cannot;
//   device:PATH  a printer character device; its status comes from the
//                kernel's printer status bits (LPGETSTATUS), and a missing
//                device reads as not selected.
// Any other value names no printer: the shell refuses to start with the
// message ConfigIsValid gives.
#pragma once

#include <cstdint>
#include <string>

#include "pc/Machine.h"

namespace pc::linux_machine {

class LinuxPrinter : public PrinterPort {
public:
    enum class Backend : uint8_t { File, Device, Invalid };

    // setting: the value of HX16_PRINTER (empty for the default);
    // dataDirectory ends in '/'.
    LinuxPrinter(const std::string& setting, const std::string& dataDirectory);
    ~LinuxPrinter() override;
    LinuxPrinter(const LinuxPrinter&) = delete;
    LinuxPrinter& operator=(const LinuxPrinter&) = delete;

    // True when the setting names a backend; otherwise message is the
    // one-line start-up message (CP437) that says why.
    static bool SettingIsValid(const std::string& setting, std::string& message);
    bool ConfigIsValid(std::string& message) const;

    // The BIOS status byte. Send returns it after the byte: with the
    // time-out or I/O error bit set when the byte was not taken.
    uint8_t Status() override;
    uint8_t Send(uint8_t ch) override;

    Backend Kind() const { return backend_; }
    const std::string& Path() const { return path_; }

    // The parallel port's status register (as LPGETSTATUS gives it) as the
    // BIOS reports it: busy and selected as they are, acknowledge and error
    // inverted (both lines are active low), no time-out.
    static uint8_t BiosStatusFromPort(int portStatus);

private:
    bool OpenFile();
    // The device's status: not selected when it cannot be opened.
    uint8_t DeviceStatus();
    void CloseFd();

    Backend backend_ = Backend::Invalid;
    std::string setting_;
    std::string path_;
    int fd_ = -1;
    // Identity of the open file, so that a file removed or replaced while
    // the program runs is opened afresh.
    uint64_t device_ = 0, inode_ = 0;
};

}  // namespace pc::linux_machine
