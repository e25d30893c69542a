// LPT1 on Linux. HX16_PRINTER selects the backend:
//   file:PATH    the raw byte stream is appended to PATH (the default, with
//                an empty setting, is LPT1.TXT in the data directory) a block
//                at a time: a line (to LF or FF), at most kFileBlockBytes, and
//                whatever is held when a job ends; ready while the file can
//                be written, an I/O error when it cannot;
//   device:PATH  a printer character device; its status comes from the
//                kernel's printer status bits (LPGETSTATUS), and a missing
//                device reads as not selected;
//   cups:QUEUE   a CUPS queue (cups: for the default destination): the
//                bytes of each print job are kept until the job ends and
//                then submitted as one CUPS job of UTF-8 text/plain (an
//                abandoned job is dropped); the status comes from the
//                queue's state.
// Any other value names no printer: the shell refuses to start with the
// message ConfigIsValid gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/Machine.h"
#include "pc/linux/PrintQueue.h"

namespace pc::linux_machine {

class LinuxPrinter : public PrinterPort {
public:
    enum class Backend : uint8_t { File, Device, Cups, Invalid };

    // The most a file block holds before it is written.
    static constexpr size_t kFileBlockBytes = 4'096;

    // setting: the value of HX16_PRINTER (empty for the default);
    // dataDirectory ends in '/'.
    LinuxPrinter(const std::string& setting, const std::string& dataDirectory);
    // With the queue a cups: setting uses in place of the CUPS one.
    LinuxPrinter(const std::string& setting, const std::string& dataDirectory, std::unique_ptr<PrintQueue> queue);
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
    uint8_t FinishJob() override;
    void AbandonJob() override;

    Backend Kind() const { return backend_; }
    // The file or device path, or the CUPS queue (empty for the default).
    const std::string& Path() const { return path_; }

    // A queue's state as the BIOS status byte.
    static uint8_t BiosStatusFromQueue(QueueState state);
    // A print job's bytes (CP437) as the text a spooler is given: UTF-8,
    // with CR, LF, FF and tab kept as they are.
    static std::string JobText(const std::string& cp437);

    // The parallel port's status register (as LPGETSTATUS gives it) as the
    // BIOS reports it: busy and selected as they are, acknowledge and error
    // inverted (both lines are active low), no time-out.
    static uint8_t BiosStatusFromPort(int portStatus);

private:
    bool OpenFile();
    // Appends the block held for the file; false (the unwritten part still
    // held) when the file did not take all of it.
    bool WriteBlock();
    // The device's status: not selected when it cannot be opened.
    uint8_t DeviceStatus();
    void CloseFd();
    // The queue's state, asked of the scheduler at the start of a job and
    // again after every answer that was not ready.
    uint8_t QueueStatus();

    Backend backend_ = Backend::Invalid;
    std::string setting_;
    std::string path_;
    int fd_ = -1;
    // Identity of the open file, so that a file removed or replaced while
    // the program runs is opened afresh.
    uint64_t device_ = 0, inode_ = 0;
    // The file's block: bytes taken and not yet written.
    std::string block_;

    std::unique_ptr<PrintQueue> queue_;
    std::string job_;  // the bytes of the job in progress
    bool queueReady_ = false;
};

}  // namespace pc::linux_machine
