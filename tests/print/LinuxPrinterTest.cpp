// The Linux printer backends on real files: the byte stream appended to
// LPT1.TXT a line or a block at a time, a file that stops taking a line, an
// unwritable path read as an I/O error, a device that is not
// there read as not selected, the port status bits as the BIOS gives them,
// and settings that name no backend refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/linux/LinuxPrinter.h"
#include "print/Printer.h"

namespace print_test {
namespace {

namespace fs = std::filesystem;
using pc::linux_machine::LinuxPrinter;
using print::PrinterCondition;

// Checks LinuxPrinter directly, a byte at a time, against real files, FIFOs and directories. Each
// test makes a TempDirectory first and then the printer, so the printer is destroyed before its
// files are removed. SendAll asks for the status before every byte, as a caller of the port would,
// and ReadAll or a read from the FIFO shows what arrived. FIFOs act as printer devices: no reader
// means not selected, a full pipe means busy. kReady is the status of a printer that can take a
// byte: selected, not busy, no error bit.
constexpr uint8_t kReady = pc::kPrinterSelected | pc::kPrinterNotBusy;

// Binary mode and stream-buffer iterators keep blanks, line ends and zero bytes. A missing file
// reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (fs::temp_directory_path() / "hx16-lpt-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDirectory() {
        // A destructor must not throw, so removal errors go into the ignored code.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The closing slash matters: the printer is given this as its data directory.
    std::string Dir() const { return path_.string() + "/"; }
    // Returns a string, not a path, so a test can append it to "file:" or "device:".
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Sends each byte; true when every one was taken.
bool SendAll(LinuxPrinter& printer, const std::string& bytes) {
    for (char c : bytes) {
        // Stops at the first refusal; the bytes before it have already gone out.
        if (!print::PrinterReady(printer.Status())) return false;
        const uint8_t status = printer.Send(static_cast<uint8_t>(c));
        // A timeout means the byte was not taken, an I/O error that writing failed.
        if ((status & (pc::kPrinterTimeout | pc::kPrinterIoError)) != 0) return false;
    }
    return true;
}

TEST(LinuxPrinter, DefaultAppendsTheRawBytesToLpt1TxtInTheDataDirectory) {
    TempDirectory dir;
    {
        // The inner block closes this stream, so its text is in the file before the printer
        // appends.
        std::ofstream earlier(dir / "LPT1.TXT", std::ios::binary);
        earlier << "earlier\f";
    }
    LinuxPrinter printer("", dir.Dir());
    EXPECT_EQ(printer.Kind(), LinuxPrinter::Backend::File);
    EXPECT_EQ(printer.Path(), dir / "LPT1.TXT");
    EXPECT_EQ(printer.Status(), kReady);
    // The length is given because of the zero byte: without it the string would end after six of
    // its nine bytes.
    const std::string bytes("\r\n\n\x10\xC4\xFE\0z\f", 9);
    EXPECT_TRUE(SendAll(printer, bytes));
    EXPECT_EQ(ReadAll(dir / "LPT1.TXT"), "earlier\f" + bytes);
}

TEST(LinuxPrinter, FileSettingNamesThePathAndARemovedFileIsCreatedAgain) {
    TempDirectory dir;
    LinuxPrinter printer("file:" + (dir / "out.prn"), "/nowhere/");
    EXPECT_TRUE(SendAll(printer, "ab\r\n"));
    fs::remove(dir / "out.prn");
    EXPECT_TRUE(SendAll(printer, "cd\r\n"));
    EXPECT_EQ(ReadAll(dir / "out.prn"), "cd\r\n");
}

// The file takes a block at a time: a line (to LF or FF), a full block, or
// what a job that ends (finished or stopped) has sent; the rest is held.
TEST(LinuxPrinter, FileTakesItsBytesALineOrABlockAtATime) {
    enum class End : uint8_t { None, Finish, Abandon };
    const std::string full(LinuxPrinter::kFileBlockBytes, 'x');
    const struct {
        const char* name;
        std::string sent;
        End end;
        std::string inFile;
    } cases[] = {
        {"a line held to its LF", "Lap 1\r\nLap 2", End::None, "Lap 1\r\n"},
        {"a page to its form feed", "page\f ", End::None, "page\f"},
        {"a full block without a line end", full + "y", End::None, full},
        {"a finished job's last bytes", "Lap 1\r\nLap 2", End::Finish, "Lap 1\r\nLap 2"},
        {"a stopped job's bytes, as on paper", "Lap", End::Abandon, "Lap"},
    };
    for (const auto& c : cases) {
        TempDirectory dir;
        LinuxPrinter printer("", dir.Dir());
        EXPECT_TRUE(SendAll(printer, c.sent)) << c.name;
        if (c.end == End::Finish) {
            EXPECT_EQ(printer.FinishJob(), kReady) << c.name;
        } else if (c.end == End::Abandon) {
            printer.AbandonJob();
        }
        EXPECT_EQ(ReadAll(dir / "LPT1.TXT"), c.inFile) << c.name;
    }
}

// A file that stops taking bytes in the middle of a line (here the size
// limit): the byte that ended the line is not taken, the part written stays
// and the rest goes out once, before the byte, after the Retry.
TEST(LinuxPrinter, FileThatStopsTakingALineGetsTheRestOnceAfterRetry) {
    TempDirectory dir;
    LinuxPrinter printer("", dir.Dir());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string line = "0123456789ABCDEF\r";
    EXPECT_TRUE(SendAll(printer, line));
    const uint8_t failed = printer.Send('\n');
    EXPECT_NE(failed & pc::kPrinterIoError, 0);
    EXPECT_EQ(ReadAll(dir / "LPT1.TXT"), "0123456789");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    // The Retry: the status is tested again, then the same byte is sent.
    EXPECT_EQ(printer.Status(), kReady);
    EXPECT_EQ(printer.Send('\n'), kReady);
    EXPECT_EQ(ReadAll(dir / "LPT1.TXT"), line + "\n");
}

TEST(LinuxPrinter, UnwritablePathReadsAsIoErrorWithSelectedAndNotBusy) {
    TempDirectory dir;
    // One path lacks its parent directory, the other is itself a directory. Both fail for root
    // too, whom file permissions would not stop.
    for (const std::string& path : {dir / "missing-dir/LPT1.TXT", dir.Dir()}) {
        LinuxPrinter printer("file:" + path, dir.Dir());
        const uint8_t status = printer.Status();
        EXPECT_EQ(status, kReady | pc::kPrinterIoError) << path;
        EXPECT_EQ(print::ConditionOf(status), PrinterCondition::IoError);
        EXPECT_NE(printer.Send('x') & pc::kPrinterIoError, 0) << path;
    }
}

TEST(LinuxPrinter, MissingDeviceReadsAsNotSelected) {
    TempDirectory dir;
    LinuxPrinter printer("device:" + (dir / "lp9"), dir.Dir());
    EXPECT_EQ(printer.Kind(), LinuxPrinter::Backend::Device);
    const uint8_t status = printer.Status();
    EXPECT_FALSE(print::PrinterReady(status));
    EXPECT_EQ(print::ConditionOf(status), PrinterCondition::NotSelected);
    EXPECT_NE(printer.Send('x') & pc::kPrinterTimeout, 0);  // not taken
    EXPECT_FALSE(fs::exists(dir / "lp9"));                  // nothing created
}

TEST(LinuxPrinter, DeviceWithoutStatusBitsTakesBytesWhileSomeoneReads) {
    TempDirectory dir;
    const std::string fifo = dir / "lp0";
    // A FIFO opened for writing without blocking fails until a reader has it open, which gives the
    // test a device that comes and goes.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LinuxPrinter printer("device:" + fifo, dir.Dir());
    // Nobody at the other end: not selected.
    EXPECT_EQ(print::ConditionOf(printer.Status()), PrinterCondition::NotSelected);

    // O_NONBLOCK lets this open return although no writer exists yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(printer.Status(), kReady);
    EXPECT_TRUE(SendAll(printer, "LPT\r\n"));
    char buffer[16] = {};
    // The pipe keeps the bytes until read, so all five arrive in one read.
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "LPT\r\n");
    ::close(reader);
}

TEST(LinuxPrinter, DeviceThatStaysBusyDoesNotTakeTheByteAndTakesItOnceFree) {
    TempDirectory dir;
    const std::string fifo = dir / "lp1";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    LinuxPrinter printer("device:" + fifo, dir.Dir());
    ASSERT_EQ(printer.Status(), kReady);
    // Fill the pipe as a printer's buffer fills.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string block(4096, '.');
    size_t queued = 0;
    // Writes until the pipe refuses a block. With the usual Linux capacity of 65536 bytes that is
    // 16 blocks of 4096, leaving no room for the printer's byte.
    for (;;) {
        const ssize_t n = ::write(writer, block.data(), block.size());
        if (n <= 0) break;
        queued += static_cast<size_t>(n);
    }
    ::close(writer);
    EXPECT_NE(printer.Send('X') & pc::kPrinterTimeout, 0);

    // Drained, it takes the byte, once.
    std::string drained(queued + 16, '\0');
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(queued)) {
        // The buffer has 16 bytes to spare, so an X queued by the refused Send would be read too
        // and make got larger than queued.
        const ssize_t n = ::read(reader, drained.data() + got, drained.size() - static_cast<size_t>(got));
        if (n <= 0) break;
        got += n;
    }
    EXPECT_EQ(got, static_cast<ssize_t>(queued));
    EXPECT_EQ(printer.Send('X'), kReady);
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 1);
    EXPECT_EQ(byte, 'X');
    // -1 means empty with a writer still attached; without one, read would return 0. So the byte
    // came once and the printer keeps the device open between bytes.
    EXPECT_EQ(::read(reader, &byte, 1), -1);  // nothing more
    ::close(reader);
}

// The BIOS byte is the port byte with its low three bits cleared and bits 6 and 3 inverted. For
// 0xFF: clearing gives 0xF8, and inverting with 0x48 gives 0xB0.
TEST(LinuxPrinter, PortStatusBitsAsTheBiosReportsThem) {
    const struct {
        int port;
        uint8_t bios;
    } cases[] = {
        {0xD8, 0x90},  // not busy, no acknowledge pulse, selected, no error
        {0x98, 0xD0},  // acknowledge line low
        {0x58, 0x10},  // busy
        {0x78, 0x30},  // busy and out of paper
        {0xD0, 0x98},  // error line low
        {0x00, 0x48},  // every line low
        {0xFF, 0xB0},  // nothing attached: every line high
    };
    for (const auto& c : cases) EXPECT_EQ(LinuxPrinter::BiosStatusFromPort(c.port), c.bios) << std::hex << c.port;
}

TEST(LinuxPrinter, SettingsThatNameNoBackendAreRefused) {
    for (const char* setting : {"", "file:LPT1.TXT", "file:/tmp/x y", "device:/dev/lp0", "device:/dev/usb/lp0",
                                "cups:", "cups:pdf", "cups:Office_Laser-2"}) {
        std::string message = "unchanged";
        EXPECT_TRUE(LinuxPrinter::SettingIsValid(setting, message)) << setting;
        EXPECT_EQ(message, "") << setting;
    }
    for (const char* setting : {"lpt1", "file:", "device:", "FILE:x", "/dev/lp0", "printer:/dev/lp0", "file", "cups",
                                "CUPS:pdf", "cups:my printer", "cups:pdf/draft", "cups:#1", "cups:lp\t"}) {
        std::string message;
        EXPECT_FALSE(LinuxPrinter::SettingIsValid(setting, message)) << setting;
        EXPECT_NE(message.find("HX16_PRINTER="), std::string::npos) << message;
        EXPECT_NE(message.find("file:PATH, device:PATH or cups:QUEUE"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);

        LinuxPrinter printer(setting, "/tmp/");
        EXPECT_EQ(printer.Kind(), LinuxPrinter::Backend::Invalid);
        EXPECT_FALSE(printer.ConfigIsValid(message));
        EXPECT_FALSE(print::PrinterReady(printer.Status()));  // never a silent sink
    }
    std::string message;
    EXPECT_FALSE(LinuxPrinter::SettingIsValid("lp\xC3\xA9\x1B[2J", message));
    EXPECT_NE(message.find("HX16_PRINTER=lp???[2J"), std::string::npos) << message;
}

TEST(LinuxPrinter, DeviceTakesOnlyADeviceAndIsRefusedAtStartUpOnAFile) {
    TempDirectory dir;
    const std::string file = dir / "report.txt";
    std::ofstream(file) << "keep me";
    fs::create_directory(dir / "folder");
    // A regular file and a directory both exist but are not character devices, so both are
    // refused.
    for (const std::string& path : {file, dir / "folder"}) {
        std::string message;
        EXPECT_FALSE(LinuxPrinter::SettingIsValid("device:" + path, message)) << path;
        EXPECT_NE(message.find("device: takes a printer character device"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    // A character device, or one not plugged in yet, is taken.
    std::string message;
    EXPECT_TRUE(LinuxPrinter::SettingIsValid("device:/dev/null", message)) << message;
    EXPECT_TRUE(LinuxPrinter::SettingIsValid("device:" + (dir / "lp9"), message)) << message;
    // A file put at the device's path after start-up is not written either.
    LinuxPrinter printer("device:" + (dir / "lp9"), dir.Dir());
    // The path was free when the printer was made, so the type has to be checked again on use, not
    // just at start-up.
    std::ofstream(dir / "lp9") << "keep me";
    EXPECT_FALSE(print::PrinterReady(printer.Status()));
    EXPECT_EQ(ReadAll(dir / "lp9"), "keep me");
    EXPECT_EQ(ReadAll(file), "keep me");
}

TEST(LinuxPrinter, FileDoesNotPrintThroughALinkOrIntoAFifo) {
    TempDirectory dir;
    const std::string victim = dir / "victim";
    std::ofstream(victim) << "victim";
    // The link sits where the default setting writes, so following it would append to victim.
    fs::create_symlink(victim, dir / "LPT1.TXT");
    LinuxPrinter linked("", dir.Dir());
    (void)linked.Send('X');
    EXPECT_EQ(ReadAll(victim), "victim");

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A blocking open for writing would wait here for a reader that never comes and hang the test.
    LinuxPrinter fifo("file:" + (dir / "fifo"), dir.Dir());
    (void)fifo.Send('X');  // returns at once: nothing reads the FIFO, nothing blocks
}

}  // namespace
}  // namespace print_test
