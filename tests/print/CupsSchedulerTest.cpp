// The cups: backend against a real CUPS scheduler that the test starts
// itself (as root: cupsd runs its filters as lp) with a private
// configuration in a temporary directory, listening on a Unix socket there.
// Its one queue renders text/plain to PDF (texttopdf) into a file beside
// it, so the test counts jobs with lpstat and pages with pdfinfo. Without
// root or the CUPS packages (scripts/setup.sh installs them) it skips.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "PrintFixture.h"
#include "pc/linux/LinuxPrinter.h"

// Sends print jobs through a live cupsd and checks what arrives: how many jobs the queue lists and
// how many pages its PDF has. SetUp keeps a fixed order: write the configuration, start the
// daemon, wait for its socket, point the CUPS clients at it, add the queue, and last set up the
// simulated machine. The tests script keys and waits on that machine, run the print, then question
// the scheduler through Shell. CompletedJobs goes before PdfPages because it is the one that waits
// for the job to finish. TearDown stops the daemon before it deletes the directory.
extern char** environ;

namespace print_test {
namespace {

namespace fs = std::filesystem;
using pc::linux_machine::LinuxPrinter;
using pc::sim::Ms;
using pc::sim::Seconds;

// A PPD whose printer takes PDF as it is: text/plain goes through
// texttopdf and pdftopdf and the PDF lands in the queue's file.
constexpr const char* kPdfPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "HXPDF.PPD"
*Manufacturer: "Test"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)ppd";

// The exit status is dropped, so a caller that needs it appends "; echo rc=$?" and looks for
// "rc=0" in the text.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The simulated machine with its LPT1 on the scheduler's queue.
class SchedulerMachine : public pc::sim::SimMachine {
public:
    pc::PrinterPort& Printer() override { return cups; }
    // The queue name must match the one SetUp gives to lpadmin.
    LinuxPrinter cups{"cups:pdf", "/nowhere/"};
};

class CupsScheduler : public BasicPrintFixture<SchedulerMachine> {
protected:
    void SetUp() override {
        // A skip returns from SetUp, but gtest still calls TearDown, which must cope with nothing
        // having been started.
        if (::geteuid() != 0) GTEST_SKIP() << "starting a CUPS scheduler needs root";
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/filter/texttopdf",
                                 "/usr/bin/pdfinfo", "/usr/bin/lpstat"}) {
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";
        }
        std::string pattern = (fs::temp_directory_path() / "hx16-cups-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        for (const char* sub : {"spool", "cache", "state", "tmp", "out"}) fs::create_directory(dir_ / sub);
        // cupsd runs the filters as lp: they read the configuration and
        // write their temporary files.
        ::chmod(dir_.c_str(), 0755);
        ::chmod((dir_ / "tmp").c_str(), 01777);
        const std::string d = dir_.string();
        socket_ = d + "/cups.sock";
        // The policy asks for no login, so lpadmin and the print jobs get through without a
        // password prompt.
        Write(dir_ / "cupsd.conf", "Listen " + socket_ +
                                       "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                       "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                       "  </Limit>\n</Policy>\n");
        // FileDevice Yes lets a queue have a file: URI; without it the scheduler refuses the one
        // added below.
        Write(dir_ / "cups-files.conf", "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nCacheDir " + d +
                                            "/cache\nStateDir " + d + "/state\nTempDir " + d +
                                            "/tmp\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                            "ErrorLog " +
                                            d + "/error_log\nAccessLog " + d + "/access_log\nPageLog " + d +
                                            "/page_log\nUser lp\nGroup lp\nSystemGroup root\nFileDevice Yes\n");
        Write(dir_ / "pdf.ppd", kPdfPpd);

        const std::string conf = d + "/cupsd.conf", files = d + "/cups-files.conf";
        // The array points into conf and files, which must therefore outlive the spawn. With -f
        // cupsd stays in the foreground, so the spawned pid is the daemon itself and TearDown can
        // signal and reap it.
        char* argv[] = {const_cast<char*>("cupsd"),
                        const_cast<char*>("-f"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(conf.c_str()),
                        const_cast<char*>("-s"),
                        const_cast<char*>(files.c_str()),
                        nullptr};
        ASSERT_EQ(::posix_spawn(&cupsd_, "/usr/sbin/cupsd", nullptr, nullptr, argv, environ), 0);
        // Waits at most 100 × 50 ms = 5 s for the socket to appear.
        for (int i = 0; i < 100 && !fs::exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(socket_)) << Shell("cat " + d + "/error_log");

        ::setenv("CUPS_SERVER", socket_.c_str(), 1);
        // The variable reaches the command-line tools that Shell starts, this call the libcups in
        // the test's own process. Both are set again for each test, as the socket path changes
        // with the directory.
        cupsSetServer(socket_.c_str());
        // The place of -E matters: after -p it enables the queue and lets it accept jobs, before
        // it would ask for encryption.
        const std::string added =
            Shell("lpadmin -p pdf -E -v file://" + d + "/out/job.pdf -P " + d + "/pdf.ppd; echo rc=$?");
        ASSERT_NE(added.find("rc=0"), std::string::npos) << added;
        BasicPrintFixture::SetUp();
    }

    void TearDown() override {
        // The check also guards kill, which with pid 0 would signal the test's own process group.
        // Waiting for the exit keeps cupsd from writing into the directory while it is removed.
        if (cupsd_ > 0) {
            ::kill(cupsd_, SIGTERM);
            ::waitpid(cupsd_, nullptr, 0);
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        }
    }

    // Waits until the queue holds no job that is not completed, then
    // returns the number of jobs it completed.
    int CompletedJobs() {
        // Allows about 60 s (600 × 100 ms), then counts anyway, so a stuck job shows up as a wrong
        // count and not as a hang.
        for (int i = 0; i < 600; ++i) {
            if (Shell("lpstat -o pdf").empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // lpstat reads its options in order, so -W has to precede -o. It prints one line per job,
        // hence the count of newlines; cancelled jobs are listed as completed too.
        const std::string done = Shell("lpstat -W completed -o pdf");
        int lines = 0;
        for (char c : done) lines += c == '\n';
        return lines;
    }
    // Gives -1 when pdfinfo prints no page count, as when the file is missing. The 6 skips
    // "Pages:" and atoi skips the blanks after it, so "Pages:   2" gives 2.
    int PdfPages() {
        const std::string info = Shell("pdfinfo " + (dir_ / "out/job.pdf").string());
        const size_t at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
    }
    void PrintFile() {
        // Adds a long wait behind the steps a test has already scripted, so the script does not
        // run out while the job prints. Keys meant for the job must be scripted before PrintFile
        // is called.
        m.Wait(kJobTime).Call([] {});
        ASSERT_TRUE(Run([&] { printer.PrintScreenImageFile(); }));
    }
    static std::string Images(int count) {
        std::string file;
        for (int n = 1; n <= count; ++n) file += Image(n);
        return file;
    }

    // Empty until mkdtemp succeeds, as cupsd_ is 0 until the spawn; TearDown takes these values to
    // mean there is nothing to undo.
    fs::path dir_;
    std::string socket_;
    pid_t cupsd_ = 0;
};

TEST_F(CupsScheduler, PrintScreenIsOneJobOfOnePage) {
    for (int c = 0; c < pc::kColumns; ++c) m.Video()[c].ch = 0xCD;
    m.Wait(Ms(100)).PrintScreenKey().Wait(Seconds(1)).Call([] {});
    IdleThroughScript();
    EXPECT_FALSE(PersShown());
    EXPECT_EQ(CompletedJobs(), 1);
    EXPECT_EQ(PdfPages(), 1);
}

TEST_F(CupsScheduler, ThreeScreenImagesPrintOnTwoPagesAsOneJob) {
    m.FileSystem().PutFile(kPrnPath, Images(3));
    PrintFile();
    EXPECT_FALSE(m.FileSystem().Exists(kPrnPath));
    EXPECT_EQ(CompletedJobs(), 1);
    // Two images go on a page, so three make one full page and one with a single image.
    EXPECT_EQ(PdfPages(), 2);
}

TEST_F(CupsScheduler, AJobStoppedWithQLeavesNoJob) {
    m.FileSystem().PutFile(kPrnPath, Images(3));
    m.Wait(Ms(300)).Type("q");
    PrintFile();
    EXPECT_TRUE(m.FileSystem().Exists(kPrnPath));
    // Zero means more than an unfinished job: a cancelled one would be counted as well.
    EXPECT_EQ(CompletedJobs(), 0);
}

TEST_F(CupsScheduler, AMissingQueueIsNotSelectedAndCancelLeavesNoJob) {
    ASSERT_NE(Shell("lpadmin -x pdf; echo rc=$?").find("rc=0"), std::string::npos);
    m.Wait(Ms(100)).PrintScreenKey();
    // The text must start at offset 13 of the message; a missing text gives npos and fails too.
    m.Wait(Seconds(1)).Call([&] { EXPECT_EQ(PersMessage().find("NOT SELECTED"), 13u); });
    m.Type("c").Wait(Seconds(1)).Call([] {});
    IdleThroughScript();
    EXPECT_FALSE(PersShown());
    // With -W all finished jobs are listed as well, so empty output means that no job was left in
    // any state.
    EXPECT_EQ(Shell("lpstat -W all -o"), "");
}

TEST_F(CupsScheduler, AStoppedQueueIsNotSelectedUntilItIsStartedAgain) {
    ASSERT_NE(Shell("cupsdisable pdf; echo rc=$?").find("rc=0"), std::string::npos);
    m.Wait(Ms(100)).PrintScreenKey();
    m.Wait(Seconds(1)).Call([&] {
        EXPECT_EQ(PersMessage().find("NOT SELECTED"), 13u);
        // Runs inside the script, after the error is seen and before the "r" below, so the retry
        // finds the queue started.
        Shell("cupsenable pdf");
    });
    m.Type("r").Wait(Seconds(2)).Call([] {});
    IdleThroughScript();
    EXPECT_FALSE(PersShown());
    EXPECT_EQ(CompletedJobs(), 1);
    EXPECT_EQ(PdfPages(), 1);
}

}  // namespace
}  // namespace print_test
