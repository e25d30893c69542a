// hx16 --export as a user runs it: CSV and JSON from a lap file to
// standard output or a file, the exit codes and messages of a partial
// record, a missing file and an output that is the input, the input left
// byte for byte as it was, and a terminal left exactly as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* Binary() {
    const char* binary = std::getenv("HX16_TEST_BINARY");
    return binary != nullptr && fs::exists(binary) ? binary : nullptr;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Put(std::string& bytes, size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// One 8,327-byte lap record written out by its layout: Medium precision,
// two laps of 83.125 s and 60.5 s, an event text that needs quoting and
// holds the CP437 line character C4h.
std::string LapRecordBytes() {
    std::string bytes(8'327, '\0');
    Put(bytes, 0, 1'436'250'000'000ULL, 8);  // elapsed at the last lap
    Put(bytes, 8, 3, 2);                     // lap counter
    Put(bytes, 12 + 8, 831'250'000'000ULL, 8);
    Put(bytes, 12 + 16, 1'436'250'000'000ULL, 8);
    Put(bytes, 8'212, 4, 2);
    const std::string event = "Heat 1, \"A\" \xC4";
    Put(bytes, 8'214, event.size(), 2);
    bytes.replace(8'216, 78, event + std::string(78 - event.size(), ' '));
    bytes.replace(8'295, 11, "04 JUL 1995");
    bytes.replace(8'307, 9, "09:05:03.");
    bytes.replace(8'316, 4, "1250");
    return bytes;
}

const char* const kCsv =
    "record,event,start,start_date,start_time,lap,lap_time_s,elapsed_s\r\n"
    "1,\"Heat 1, \"\"A\"\" \u2500\",1995-07-04T09:05:03.1250+02:00,1995-07-04,09:05:03.1250,1,83.1250000000,"
    "83.1250000000\r\n"
    "1,\"Heat 1, \"\"A\"\" \u2500\",1995-07-04T09:05:03.1250+02:00,1995-07-04,09:05:03.1250,2,60.5000000000,"
    "143.6250000000\r\n";

// Central European time by its POSIX rule (no time zone database needed):
// summer time, two hours east of UTC, on 4 July 1995.
const char* const kZone = "TZ='CET-1CEST,M3.5.0,M10.5.0/3' ";
// The US separators and English reasons, whatever the user's locale.
const char* const kLocale = "LC_ALL=C.UTF-8 ";

class ExportEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (Binary() == nullptr) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
        dir_ = fs::temp_directory_path() / ("hx16-e2e-export-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        lapFile_ = dir_ / "HX16.LAP";
        std::ofstream(lapFile_, std::ios::binary) << LapRecordBytes();
        before_ = fs::last_write_time(lapFile_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    struct Result {
        int code = -1;
        std::string out, err;
    };
    // Runs hx16 with the arguments through the shell, without a terminal;
    // redirect is appended to the command (for example ">> FILE").
    // prefix goes before the program (for example "umask 027 && ").
    Result Export(const std::string& arguments, const std::string& redirect = "", const std::string& prefix = "") {
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        const std::string command = "cd " + Quote(dir_.string()) + " && " + prefix + kLocale + kZone + Quote(Binary()) +
                                    " " + arguments + " </dev/null 2>" + Quote(err.string()) +
                                    (redirect.empty() ? " >" + Quote(out.string()) : " " + redirect);
        const int status = std::system(command.c_str());
        Result result;
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = redirect.empty() ? ReadFile(out) : "";
        result.err = ReadFile(err);
        return result;
    }
    void ExpectInputUntouched() {
        EXPECT_EQ(ReadFile(lapFile_), LapRecordBytes());
        EXPECT_EQ(fs::last_write_time(lapFile_), before_);
    }

    fs::path dir_, lapFile_;
    fs::file_time_type before_;
};

TEST_F(ExportEndToEnd, CsvToStandardOutputAndJsonToAFile) {
    const Result csv = Export("--export HX16.LAP");
    EXPECT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out, kCsv);
    EXPECT_EQ(csv.err, "");

    const Result json = Export("--export " + Quote(lapFile_.string()) + " --format json -o laps.json");
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.out, "");
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(ReadFile(dir_ / "laps.json"), R"([
  {
    "record": 1,
    "event": "Heat 1, \"A\" )"
                                            "\u2500"
                                            R"(",
    "start": "1995-07-04T09:05:03.1250+02:00",
    "start_date": "1995-07-04",
    "start_time": "09:05:03.1250",
    "fraction_digits": 4,
    "elapsed_s": 143.6250000000,
    "laps": [
      {"lap": 1, "lap_time_s": 83.1250000000, "elapsed_s": 83.1250000000},
      {"lap": 2, "lap_time_s": 60.5000000000, "elapsed_s": 143.6250000000}
    ]
  }
]
)");
    ExpectInputUntouched();
}

TEST_F(ExportEndToEnd, FailuresSayWhatAndExitWithTheirCodes) {
    std::ofstream(dir_ / "PART.LAP", std::ios::binary) << LapRecordBytes() << std::string(1'000, ' ');
    std::ofstream(dir_ / "SHORT.LAP", std::ios::binary) << std::string(100, 'x');
    fs::create_directories(dir_ / "folder");
    struct Case {
        std::string arguments, redirect;
        int code;
        std::string out, err;
    };
    const Case cases[] = {
        {"--export PART.LAP", "", 1, kCsv,
         "hx16: PART.LAP: warning: the last 1000 bytes are a partial lap record and were not exported\n"},
        {"--export NONE.LAP", "", 2, "", "hx16: NONE.LAP: No such file or directory\n"},
        {"--export folder", "", 2, "", "hx16: folder: Is a directory\n"},
        {"--export SHORT.LAP", "", 2, "",
         "hx16: SHORT.LAP: not a lap file or a split file: its 100 bytes are less than one record\n"},
        {"--export HX16.LAP --format xml", "", 2, "", "hx16: --format takes csv, json or html, not 'xml'\n"},
        // A file that cannot be written says why, as the failed call did.
        {"--export HX16.LAP -o /proc/version", "", 2, "",
         std::string("hx16: /proc/version: ") + (::geteuid() == 0 ? "Input/output error" : "Permission denied") + "\n"},
        {"--export HX16.LAP -o ./HX16.LAP", "", 2, "",
         "hx16: ./HX16.LAP: is the file being exported; write the export elsewhere\n"},
        {"--export HX16.LAP", ">> HX16.LAP", 2, "",
         "hx16: standard output: is the file being exported; write the export elsewhere\n"},
        {"--export HX16.LAP -o " + Quote((dir_ / "no" / "dir.csv").string()), "", 2, "",
         "hx16: " + (dir_ / "no" / "dir.csv").string() + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Result result = Export(c.arguments, c.redirect);
        EXPECT_EQ(result.code, c.code) << c.arguments;
        EXPECT_EQ(result.out, c.out) << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
    }
    EXPECT_FALSE(fs::exists(dir_ / "no"));
    ExpectInputUntouched();
}

// What is not a regular file is refused in one line with status 2; a
// file of any size the program can write is exported whole (File appends
// with no cap: 1,100 lap records are more than any record limit of old).
TEST_F(ExportEndToEnd, EveryFileTheProgramWritesIsExported) {
    ASSERT_EQ(::mkfifo((dir_ / "FIFO.LAP").c_str(), 0600), 0);
    struct Case {
        std::string arguments, err;
    };
    const Case cases[] = {
        {"--export /dev/zero", "hx16: /dev/zero: not a regular file (a device, FIFO or socket)\n"},
        {"--export FIFO.LAP", "hx16: FIFO.LAP: not a regular file (a device, FIFO or socket)\n"},
    };
    for (const Case& c : cases) {
        const Result result = Export(c.arguments);
        EXPECT_EQ(result.code, 2) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
    }
    {
        std::ofstream big(dir_ / "BIG.LAP", std::ios::binary);
        for (int r = 0; r < 1'100; ++r) big << LapRecordBytes();
    }
    const Result csv = Export("--export BIG.LAP");
    EXPECT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    size_t rows = 0;
    for (size_t at = csv.out.find("\r\n"); at != std::string::npos; at = csv.out.find("\r\n", at + 2)) ++rows;
    EXPECT_EQ(rows, 1u + 2 * 1'100);
    EXPECT_NE(csv.out.find("\r\n1100,\"Heat 1, "), std::string::npos);
    ExpectInputUntouched();
}

// One damaged record costs only itself: the sound ones are exported, the
// damaged one is named, and the status is 1.
TEST_F(ExportEndToEnd, ADamagedRecordIsNamedAndTheOthersExported) {
    std::string damaged = LapRecordBytes();
    Put(damaged, 8'212, 7, 2);  // seven fraction digits
    std::ofstream(dir_ / "TWO.LAP", std::ios::binary) << damaged << LapRecordBytes();
    for (const char* format : {"csv", "json", "html"}) {
        const Result result = Export(std::string("--export TWO.LAP --format ") + format);
        EXPECT_EQ(result.code, 1) << format;
        EXPECT_EQ(result.err, "hx16: TWO.LAP: record 1 is damaged and was not exported\n") << format;
        // Record 2's second lap, in each format's own form.
        EXPECT_NE(result.out.find(*format == 'h' ? "00:01:00.5000" : "60.5000000000"), std::string::npos) << format;
    }
    EXPECT_NE(Export("--export TWO.LAP").out.find("\r\n2,\"Heat 1, "), std::string::npos);
}

// -o writes through an existing file as the shell's > does: the same file
// (its inode, its other links), its mode kept; a new file takes the umask;
// a symbolic link is refused and left alone, with what it points to.
TEST_F(ExportEndToEnd, OutputIsWrittenThroughTheFileAndLinksAreRefused) {
    const fs::path kept = dir_ / "kept.csv", other = dir_ / "other-name.csv";
    std::ofstream(kept, std::ios::binary) << std::string(100'000, 'x');
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    ASSERT_EQ(::link(kept.c_str(), other.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(kept.c_str(), &before), 0);
    const Result written = Export("--export HX16.LAP -o kept.csv");
    EXPECT_EQ(written.code, 0) << written.err;
    struct stat after {};
    ASSERT_EQ(::stat(kept.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadFile(kept), kCsv);
    EXPECT_EQ(ReadFile(other), kCsv);

    const Result fresh = Export("--export HX16.LAP -o fresh.csv", "", "umask 027 && ");
    EXPECT_EQ(fresh.code, 0) << fresh.err;
    struct stat made {};
    ASSERT_EQ(::stat((dir_ / "fresh.csv").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0640u);

    std::ofstream(dir_ / "target.csv", std::ios::binary) << "target";
    fs::create_symlink("target.csv", dir_ / "link.csv");
    fs::create_symlink("nowhere.csv", dir_ / "dangling.csv");
    for (const char* link : {"link.csv", "dangling.csv"}) {
        const Result refused = Export(std::string("--export HX16.LAP -o ") + link);
        EXPECT_EQ(refused.code, 2) << link;
        EXPECT_EQ(refused.err, std::string("hx16: ") + link + ": is a symbolic link; name the file itself\n");
        EXPECT_TRUE(fs::is_symlink(dir_ / link));
    }
    EXPECT_EQ(ReadFile(dir_ / "target.csv"), "target");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.csv"));
    ExpectInputUntouched();
}

// A write that fails part way (here the file-size limit, with its signal
// ignored, as a full disk would) leaves no partial export that could pass
// for a whole one: a file it made is removed, a file it wrote through is
// left empty; status 2 with the reason.
TEST_F(ExportEndToEnd, AFailedWriteLeavesNoPartialExport) {
    std::ofstream(dir_ / "laps.csv", std::ios::binary) << "earlier";
    for (const char* output : {"laps.csv", "new.csv"}) {
        // The messages come through a pipe, which the file-size limit spares.
        const std::string command = "cd " + Quote(dir_.string()) + " && trap '' XFSZ && ulimit -f 0 && " + kLocale +
                                    "exec " + Quote(Binary()) + " --export HX16.LAP -o " + output + " </dev/null 2>&1";
        std::string err;
        FILE* pipe = ::popen(("bash -c " + Quote(command)).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) err.append(buffer, n);
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << err;
        EXPECT_EQ(err, std::string("hx16: ") + output + ": File too large\n");
    }
    EXPECT_EQ(ReadFile(dir_ / "laps.csv"), "");
    EXPECT_FALSE(fs::exists(dir_ / "new.csv"));
    ExpectInputUntouched();
}

// The start's UTC offset is the one the named zone had on the record's own
// date, whatever zone the export runs in: New York is 5 hours west in
// winter, 4 in summer; an unknown zone is refused, not taken for UTC.
TEST_F(ExportEndToEnd, StartTakesTheOffsetOfTheNamedZoneOnTheRecordsDate) {
    if (!fs::exists("/usr/share/zoneinfo/America/New_York")) GTEST_SKIP() << "no time zone database (tzdata)";
    std::string winter = LapRecordBytes();
    winter.replace(8'295, 11, "04 JAN 1995");
    std::ofstream(dir_ / "YEAR.LAP", std::ios::binary) << winter << LapRecordBytes();
    struct Case {
        std::string arguments;
        int code;
        std::vector<std::string> starts;
        std::string err;
    };
    const Case cases[] = {
        {"--tz America/New_York", 0, {"1995-01-04T09:05:03.1250-05:00", "1995-07-04T09:05:03.1250-04:00"}, ""},
        {"--tz=Europe/Berlin", 0, {"1995-01-04T09:05:03.1250+01:00", "1995-07-04T09:05:03.1250+02:00"}, ""},
        {"--tz EST5EDT,M3.2.0,M11.1.0", 0, {"1995-01-04T09:05:03.1250-05:00", "1995-07-04T09:05:03.1250-04:00"}, ""},
        {"--tz UTC", 0, {"1995-01-04T09:05:03.1250+00:00", "1995-07-04T09:05:03.1250+00:00"}, ""},
        // Without --tz, the zone of the run (here Central European time).
        {"", 0, {"1995-01-04T09:05:03.1250+01:00", "1995-07-04T09:05:03.1250+02:00"}, ""},
        {"--tz Mars/Olympus_Mons",
         2,
         {},
         "hx16: --tz: unknown time zone 'Mars/Olympus_Mons' (give a zone such as America/New_York, or a POSIX "
         "rule)\n"},
    };
    for (const Case& c : cases) {
        const Result result = Export("--export YEAR.LAP " + c.arguments);
        EXPECT_EQ(result.code, c.code) << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
        for (const std::string& start : c.starts) {
            EXPECT_NE(result.out.find("," + start + ","), std::string::npos) << c.arguments << "\n" << result.out;
        }
        if (c.code == 2) {
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST_F(ExportEndToEnd, OnATerminalTheExportLeavesItsModesAlone) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before{};
    ::tcgetattr(slave, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
        ::close(master);
        ::close(slave);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::execl(Binary(), Binary(), "--export", lapFile_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    int status = 0;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 200) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                shown.append(buffer, static_cast<size_t>(n));
                continue;
            }
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    termios after{};
    ::tcgetattr(slave, &after);
    ::close(master);
    ::close(slave);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The CSV and nothing else: no alternate screen, no cursor or mouse
    // modes (the terminal's output processing turns each LF into CR LF).
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("2,60.5000000000,143.6250000000"), std::string::npos) << shown;
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    ExpectInputUntouched();
}

// The HTML report from the real program: one page, the same records, the
// input unchanged, the same refusal for a partial record.
TEST_F(ExportEndToEnd, HtmlReportToAFile) {
    const Result html = Export("--export HX16.LAP --format html -o laps.html");
    EXPECT_EQ(html.code, 0) << html.err;
    EXPECT_EQ(html.err, "");
    const std::string page = ReadFile(dir_ / "laps.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(page.find("<h2>Record 1: Heat 1, &quot;A&quot; \u2500</h2>"), std::string::npos);
    EXPECT_NE(page.find("1995-07-04 09:05:03.1250 (UTC+02:00)"), std::string::npos);
    EXPECT_NE(page.find("<title>Lap 2: 00:01:00.5000 (60.5000 s), best</title>"), std::string::npos);
    EXPECT_EQ(page.find("http://"), page.find("http://www.w3.org/2000/svg"));  // no outside address but SVG's name
    ExpectInputUntouched();

    std::ofstream(dir_ / "PART.LAP", std::ios::binary) << LapRecordBytes() << std::string(10, ' ');
    const Result part = Export("--export PART.LAP --format html");
    EXPECT_EQ(part.code, 1);
    EXPECT_NE(part.out.find("</html>\n"), std::string::npos);
    EXPECT_EQ(part.err, "hx16: PART.LAP: warning: the last 10 bytes are a partial lap record and were not exported\n");
}

TEST_F(ExportEndToEnd, HelpDescribesTheExport) {
    const Result help = Export("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("hx16 --export FILE [--format csv|json|html] [--tz ZONE] [-o PATH]"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("the UTC offset that ZONE had on the record's own date"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("hx16 --export HX16.LAP > laps.csv"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("hx16 --export HX16.LAP --format html -o laps.html"), std::string::npos) << help.out;
}

}  // namespace
