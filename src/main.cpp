// hx16: the Horologix ■ 16 computer chronograph, in a Linux terminal.
//
// Builds the real machine, answers --help and --version before anything
// else, runs the program and always gives the terminal back.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dosio/ProgramExit.h"
#include "pc/Cp437.h"
#include "pc/linux/DataDirectory.h"
#include "pc/linux/LinuxMachine.h"
#include "shell/App.h"

// ---- hx16 --export ----
#include "pc/linux/ExportFiles.h"
#include "pc/linux/ExportLocale.h"
#include "records/RecordExport.h"

// ---- hx16 --serve ----
#include "pc/linux/LinuxBoardHost.h"
#include "serve/Serve.h"

namespace {

constexpr const char* kUsage =
    "Usage: hx16 [/B] [/P]\n"
    "Horologix \xE2\x96\xA0 16, a computer chronograph for an 80 x 25 terminal.\n"
    "\n"
    "  /B          black and white: no colours and no shadows\n"
    "  /P          pause after each printed page\n"
    "  -h, --help  show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment: HX16_DIR (data directory, which must exist and be writable;\n"
    "see below for the default), HX16_PRINTER (file:PATH, device:PATH,\n"
    "cups:QUEUE, or cups: for the default printer), HX16_STOPLINE (the High\n"
    "Precision timer's start and stop line:\n"
    "DEVICE[,line=dcd|cts|dsr|ri][,edge=rise|fall|both][,debounce=MS]),\n"
    "HX16_ESCDELAY (milliseconds to wait for the rest of a key after Esc, a\n"
    "whole number from 0 to 10000, default 100), NO_COLOR (black and white).\n"
    "\n"
    "The High level counts the machine's raw monotonic clock, so its rate does\n"
    "not depend on the processor's frequency scaling, power settings or load.\n"
    "\n"
    "Exit status:\n"
    "  0    the program ended normally\n"
    "  1    it refused to start: no terminal, a terminal type it cannot use,\n"
    "       a terminal smaller than 80 x 25, or a bad HX16_PRINTER or\n"
    "       HX16_STOPLINE (the reason goes to standard error)\n"
    "  2    a usage error (an unknown option, a bad HX16_DIR or HX16_ESCDELAY,\n"
    "       a data directory that cannot be made) or an internal error\n"
    "  128 + the signal's number when SIGTERM, SIGHUP or SIGINT ended it\n";

// The usage's last lines: the data directory this run would use and why,
// and when HX16_DIR names one that cannot serve, that the program will
// refuse it. Only looked up, never created, so --help changes nothing.
void PrintDataDirectory() {
    using namespace pc::linux_machine;
    const DataDirectoryChoice data =
        ChooseDataDirectory(DataDirectoryInputsFromEnvironment(), DataDirectoryProbe::FileSystem());
    const char* why = data.source == DataDirectorySource::Variable        ? "from HX16_DIR"
                      : data.source == DataDirectorySource::ProgramFolder ? "beside the program"
                                                                          : "the user's data directory";
    std::printf(
        "\nData directory (HX16_DIR; else beside the program when that is writable\n"
        "or holds HX16.CAL; else $XDG_DATA_HOME/horologix16, by default\n"
        "~/.local/share/horologix16):\n  %s  (%s)\n",
        data.path.c_str(), why);
    std::string reason;
    if (data.source == DataDirectorySource::Variable && !UsableDataDirectory(data.path, reason)) {
        std::printf("  The program will not start with it: %s.\n", reason.c_str());
    }
}

// Text from the DOS screen (CP437) as UTF-8 lines.
std::string DosText(const std::string& cp437) {
    std::string text;
    for (char c : cp437) {
        if (c == '\r') continue;
        if (c == '\n') {
            text.push_back('\n');
            continue;
        }
        pc::AppendUtf8(text, pc::Cp437ToUnicode(static_cast<uint8_t>(c)));
    }
    return text;
}

// A refusal to start: said on standard error, exit status 1.
constexpr int kRefused = 1;
// A usage error: an unknown option or a setting that cannot be used.
constexpr int kUsageError = 2;

int Refuse(const std::string& cp437) {
    std::fputs(DosText(cp437).c_str(), stderr);
    std::fflush(stderr);
    return kRefused;
}

// The first word of the command line that looks like an option and is none
// of the program's: a word that begins with "--", or a "-" with one more
// character (-h is known). The DOS switches (/B, /P) are found anywhere in
// the command tail, as before, so other words are left alone.
const std::string* UnknownOption(const std::vector<std::string>& arguments) {
    for (const std::string& word : arguments) {
        if (word == "-h" || word == "--help" || word == "--version") continue;
        if (word.rfind("--", 0) == 0 || (word.size() == 2 && word[0] == '-')) return &word;
    }
    return nullptr;
}

// ---- hx16 --export: the lap and split files as CSV or JSON, without a
// terminal. The input is only ever opened read-only, and a result path
// that is the input itself is refused before anything is written. ----

constexpr const char* kExportUsage =
    "\n"
    "Usage: hx16 --export FILE [--format csv|json|html] [-o PATH]\n"
    "Writes the records of a lap file (HX16.LAP) or a split file (HX16.SWH) as\n"
    "CSV (the default: one row per lap or segment, with a header row) or JSON (an\n"
    "array of records) to standard output, or to PATH with -o. The file is not\n"
    "changed, and no terminal is needed. For example:\n"
    "  hx16 --export HX16.LAP > laps.csv\n"
    "  hx16 --export HX16.SWH --format json -o splits.json\n"
    "  hx16 --export HX16.LAP --format html -o laps.html   (a page with charts)\n"
    "Exit status: 0; 1 when a partial record at the end was left out; 2 when\n"
    "nothing could be exported.\n";

int RunExport(const std::vector<std::string>& arguments) {
    timers::ExportRequest request;
    std::string problem;
    if (!timers::ParseExportArguments(arguments, request, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return timers::kExportFailed;
    }
    if (pc::linux_machine::SameFile(request.input, request.output)) {
        std::fprintf(stderr, "hx16: %s: is the file being exported; write the export elsewhere\n",
                     request.output.empty() ? "standard output" : request.output.c_str());
        return timers::kExportFailed;
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!pc::linux_machine::ReadWholeFile(request.input, bytes, reason)) {
        std::fprintf(stderr, "hx16: %s: %s\n", request.input.c_str(), reason.c_str());
        return timers::kExportFailed;
    }
    const timers::ExportResult result = timers::ExportRecordFile(request.input, bytes, request.format, pc::linux_machine::ExportLocaleFromEnvironment());
    if (result.exitCode == timers::kExportFailed) {
        std::fputs(result.message.c_str(), stderr);
        return result.exitCode;
    }
    if (!pc::linux_machine::WriteExportText(request.output, result.text, reason)) {
        std::fprintf(stderr, "hx16: %s: %s\n", request.output.empty() ? "standard output" : request.output.c_str(),
                     reason.c_str());
        return timers::kExportFailed;
    }
    std::fputs(result.message.c_str(), stderr);
    return result.exitCode;
}

// ---- hx16 --serve: the live board, a process of its own that only reads
// the data directory (see src/serve/Serve.h). ----

constexpr const char* kServeUsage =
    "\n"
    "Usage: hx16 --serve [ADDRESS:]PORT\n"
    "Shows every running timing of the data directory, and its lap and split\n"
    "records, live in a web browser at http://ADDRESS:PORT/ until Ctrl-C. The\n"
    "address is 127.0.0.1 (this computer only) unless one is given: 0.0.0.0 or\n"
    "[::] opens the board to every network this computer is on, with no\n"
    "password. Start it beside the program on the same data directory; it needs\n"
    "no terminal and never changes a file. For example:\n"
    "  hx16 --serve 8080\n"
    "  hx16 --serve 0.0.0.0:8080   (other computers and phones on the network)\n"
    "Exit status: 0 after Ctrl-C or SIGTERM; 2 for a bad address or port, a port\n"
    "in use, or a data directory that is missing or cannot be read.\n";

int RunServe(const std::vector<std::string>& arguments) {
    using namespace pc::linux_machine;
    serve::ServeRequest request;
    std::string problem;
    if (!serve::ParseServeArguments(arguments, request, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return serve::kServeFailed;
    }
    const DataDirectoryChoice data =
        ChooseDataDirectory(DataDirectoryInputsFromEnvironment(), DataDirectoryProbe::FileSystem());
    if (!LinuxBoardHost::ReadableDirectory(data.path, problem)) {
        std::fprintf(stderr, "hx16: --serve: the data directory %s\n", problem.c_str());
        return serve::kServeFailed;
    }
    LinuxBoardHost host(data.path);
    serve::BoardServer server(host, ExportLocaleFromEnvironment());
    if (!server.Start(request, problem)) {
        std::fprintf(stderr, "hx16: --serve: %s\n", problem.c_str());
        return serve::kServeFailed;
    }
    std::fprintf(stderr, "hx16: the live board of %s is at http://%s:%u/\n", data.path.c_str(),
                 request.address.c_str(), static_cast<unsigned>(request.port));
    server.Run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kExportUsage, stdout);
            std::fputs(kServeUsage, stdout);
            PrintDataDirectory();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("hx16 %s\n", HX16_VERSION);
            return 0;
        }
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (timers::IsExportCommand(arguments)) return RunExport(arguments);
    if (serve::IsServeCommand(arguments)) return RunServe(arguments);
    if (const std::string* unknown = UnknownOption(arguments)) {
        std::fprintf(stderr, "hx16: unknown option '%s'\nTry 'hx16 --help'.\n", unknown->c_str());
        return kUsageError;
    }

    pc::linux_machine::LinuxMachineOptions options = pc::linux_machine::LinuxMachineOptions::FromEnvironment();
    // A setting that cannot be used (HX16_DIR, HX16_ESCDELAY) is refused
    // rather than quietly replaced.
    if (!options.settingProblem.empty()) {
        std::fprintf(stderr, "hx16: %s\n", options.settingProblem.c_str());
        return kUsageError;
    }
    // Without a data directory nothing can be kept: say so plainly.
    if (!options.dataDirectoryProblem.empty()) {
        std::fprintf(stderr, "hx16: cannot create the data directory %s\n", options.dataDirectoryProblem.c_str());
        return kUsageError;
    }
    pc::linux_machine::LinuxMachine machine(std::move(options));
    // A printer setting that names no backend is refused before anything
    // else, rather than quietly printing nowhere.
    std::string printerProblem;
    if (!machine.PrinterDevice().ConfigIsValid(printerProblem)) return Refuse("\r\n" + printerProblem + "\r\n");
    // A stop line that is malformed or cannot be opened is said at once,
    // not found out when a timer ignores it.
    std::string stopLineProblem;
    if (!machine.CheckStopLine(stopLineProblem)) {
        std::fprintf(stderr, "\n%s\n", stopLineProblem.c_str());
        return kRefused;
    }
    // So is a terminal that cannot place the cursor, before anything is
    // written to it.
    const std::string terminalProblem = machine.TerminalTypeProblem();
    if (!terminalProblem.empty()) return Refuse("\r\n" + terminalProblem + "\r\n");
    auto app = std::make_unique<shell::App>(machine);
    int code = 0;
    try {
        // The program's own checks (a terminal at all, its size) refuse
        // before the machine starts.
        if (!app->CheckStartup(arguments)) return Refuse(app->DosOutput());
        machine.Start();
        code = app->RunProgram();
    } catch (const dosio::ProgramExit& exit) {
        code = exit.code;
    } catch (const pc::TerminalClosed&) {
        code = app->Shutdown();
    } catch (const std::exception& error) {
        // Give the terminal back before saying what went wrong.
        machine.Stop();
        std::fprintf(stderr, "hx16: %s\n", error.what());
        return 2;
    }
    machine.Stop();
    // Killed by SIGTERM, SIGHUP or SIGINT: the normal exit ran, and the
    // status says why, as a shell's would.
    if (const int signal = machine.TerminationSignal(); signal != 0) return 128 + signal;
    return code;
}
