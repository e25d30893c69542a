// hx16: the Horologix ■ 16 computer chronograph, in a Linux terminal.
//
// Builds the real machine, answers --help and --version before anything
// else, runs the program and always gives the terminal back.
#include <cstdio>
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
    "  -h, --help  show this text and exit (/? too)\n"
    "  --version   show the version and exit\n"
    "The switches may be written in either case and without blanks (/b/p); only\n"
    "the first 30 characters of the command line are read for them.\n"
    "\n"
    "Environment: HX16_DIR (data directory, which must exist and be writable;\n"
    "see below for the default), HX16_PRINTER (file:PATH, device:PATH,\n"
    "cups:QUEUE, or cups: for the default printer), HX16_STOPLINE (the High\n"
    "Precision timer's start and stop line:\n"
    "DEVICE[,line=dcd|cts|dsr|ri][,edge=rise|fall|both][,debounce=MS]),\n"
    "HX16_ESCDELAY (milliseconds to wait for the rest of a key after Esc, a\n"
    "whole number from 0 to 10000, default 100), NO_COLOR (black and white as\n"
    "with /B, and no colour sent to the terminal at all: only bold and reverse).\n"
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
// and when HX16_DIR or XDG_DATA_HOME names one that cannot serve, that the
// program will refuse it. Only looked up, never created, so --help changes
// nothing.
void PrintDataDirectory() {
    using namespace pc::linux_machine;
    const DataDirectoryInputs inputs = DataDirectoryInputsFromEnvironment();
    const DataDirectoryChoice data = ChooseDataDirectory(inputs, DataDirectoryProbe::FileSystem());
    const char* why = data.source == DataDirectorySource::Variable        ? "from HX16_DIR"
                      : data.source == DataDirectorySource::ProgramFolder ? "beside the program"
                                                                          : "the user's data directory";
    std::printf(
        "\nData directory (HX16_DIR; else beside the program when that is writable\n"
        "or holds HX16.CAL, unless it is a directory of programs: one named bin or\n"
        "sbin, or one on PATH; else $XDG_DATA_HOME/horologix16, by default\n"
        "~/.local/share/horologix16):\n  %s  (%s)\n",
        data.path.c_str(), why);
    std::string reason;
    const bool refused =
        data.source == DataDirectorySource::Variable
            ? !UsableDataDirectory(data.path, reason)
            : data.source == DataDirectorySource::UserDataFolder && !CreatableDataDirectory(data.path, reason);
    if (refused) std::printf("  The program will not start with it: %s.\n", reason.c_str());
    // A calibration beside a program in a directory of programs (left by an
    // earlier version, which kept its files there) is not read: say so.
    const std::string besideProgram = inputs.executableDir + "HX16.CAL";
    if (data.source == DataDirectorySource::UserDataFolder && !inputs.executableDir.empty() &&
        DataDirectoryProbe::FileSystem().exists(besideProgram)) {
        std::printf("  %s is not read: move the data files from there into the directory above.\n",
                    besideProgram.c_str());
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

// Every refusal has one form: "hx16: " and one line on standard error.
int Refuse(int status, const std::string& message) {
    std::fprintf(stderr, "hx16: %s\n", message.c_str());
    std::fflush(stderr);
    return status;
}

// A message the DOS screen would print between CR LF pairs, as one line.
int RefuseDos(const std::string& cp437) {
    std::string text = DosText(cp437);
    while (!text.empty() && text.front() == '\n') text.erase(text.begin());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return Refuse(kRefused, text);
}

// What the command line asks for. Every word is checked before anything
// else happens, so an unknown one is refused whatever comes with it.
enum class Request { Run, Help, Version, Export, Serve, Refused };

struct CommandLine {
    Request request = Request::Run;
    std::string problem;  // Refused: what is wrong, for "hx16: ..."
};

CommandLine Refused(std::string problem) { return CommandLine{Request::Refused, std::move(problem)}; }

// A word of DOS switches: "/" and a letter, one or more times ("/b/p").
// /B and /P are the program's; /? asks for the usage, as DOS programs did.
enum class SwitchWord { Switches, Help, Unknown };

SwitchWord ReadSwitchWord(const std::string& word) {
    bool help = false;
    for (size_t i = 0; i < word.size(); i += 2) {
        if (word[i] != '/' || i + 1 >= word.size()) return SwitchWord::Unknown;
        const char letter = word[i + 1];
        if (letter == '?') {
            help = true;
        } else if (letter != 'b' && letter != 'B' && letter != 'p' && letter != 'P') {
            return SwitchWord::Unknown;
        }
    }
    return help ? SwitchWord::Help : SwitchWord::Switches;
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
    const bool exporting = records::IsExportCommand(arguments);
    const bool serving = !exporting && serve::IsServeCommand(arguments);
    bool help = false, version = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "-h" || word == "--help") {
            help = true;
            continue;
        }
        if (word == "--version") {
            version = true;
            continue;
        }
        if (exporting) {
            // The export's own options, and the value after each, are its
            // parser's to read.
            if (word == "--export" || word == "--format" || word == "--tz" || word == "-o") {
                ++i;
                continue;
            }
            if (word.rfind("--export=", 0) == 0 || word.rfind("--format=", 0) == 0 || word.rfind("--tz=", 0) == 0) {
                continue;
            }
        }
        if (serving) {
            // --serve and its address are the server's parser's to read.
            if (word == "--serve") {
                ++i;
                continue;
            }
            if (word.rfind("--serve=", 0) == 0) continue;
        }
        if (word.size() > 1 && word[0] == '-') return Refused("unknown option '" + word + "'");
        if (exporting || serving) continue;  // a stray word is named by their parsers
        if (!word.empty() && word[0] == '/') {
            const SwitchWord read = ReadSwitchWord(word);
            if (read == SwitchWord::Unknown) return Refused("unknown switch '" + word + "'");
            if (read == SwitchWord::Help) help = true;
            continue;
        }
        return Refused("unexpected argument '" + word + "'");
    }
    if (help) return CommandLine{Request::Help, {}};
    if (exporting) return CommandLine{Request::Export, {}};
    if (serving) return CommandLine{Request::Serve, {}};
    if (version) return CommandLine{Request::Version, {}};
    return CommandLine{Request::Run, {}};
}

// ---- hx16 --export: the lap and split files as CSV, JSON or HTML,
// without a terminal, a record at a time. The input is only ever opened
// read-only, and a result path that is the input itself is refused before
// anything is written. ----

constexpr const char* kExportUsage =
    "\n"
    "Usage: hx16 --export FILE [--format csv|json|html] [--tz ZONE] [-o PATH]\n"
    "Writes the records of a lap file (HX16.LAP) or a split file (HX16.SWH) as\n"
    "CSV (the default: one row per lap or segment, with a header row), JSON (an\n"
    "array of records) or HTML (a page with charts) to standard output, or to\n"
    "PATH with -o (written through as > writes it; a symbolic link is refused).\n"
    "The file is not changed, and no terminal is needed. Each record's start\n"
    "carries the UTC offset that ZONE had on the record's own date: the zone\n"
    "the timing was made in (America/New_York, Europe/Berlin, or a POSIX rule),\n"
    "by default the local zone (TZ, else /etc/localtime). For example:\n"
    "  hx16 --export HX16.LAP > laps.csv\n"
    "  hx16 --export HX16.SWH --format json -o splits.json\n"
    "  hx16 --export HX16.LAP --format html -o laps.html --tz Europe/Berlin\n"
    "Exit status: 0 every record exported; 1 exported, but damaged records or a\n"
    "partial record at the end were left out (named on standard error); 2\n"
    "nothing could be exported.\n";

int RunExport(const std::vector<std::string>& arguments) {
    using namespace pc::linux_machine;
    records::ExportRequest request;
    std::string problem, reason;
    if (!records::ParseExportArguments(arguments, request, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return records::kExportFailed;
    }
    if (!request.zone.empty() && !UseExportZone(request.zone, problem)) {
        std::fprintf(stderr, "hx16: --tz: %s\n", problem.c_str());
        return records::kExportFailed;
    }
    const std::string outputName = request.output.empty() ? "standard output" : request.output;
    ExportInputFile input;
    if (!input.Open(request.input, reason)) {
        std::fprintf(stderr, "hx16: %s: %s\n", request.input.c_str(), reason.c_str());
        return records::kExportFailed;
    }
    // The file's kind and its sound records first, so that a file that
    // cannot be exported leaves the output untouched.
    const records::ExportScan scan = records::ScanRecordFile(request.input, input);
    if (scan.exitCode == records::kExportFailed) {
        std::fputs(scan.message.c_str(), stderr);
        return records::kExportFailed;
    }
    ExportOutputFile output;
    if (!output.Open(request.output, input, reason)) {
        std::fprintf(stderr, "hx16: %s: %s\n", outputName.c_str(), reason.c_str());
        return records::kExportFailed;
    }
    ExportProgress progress(
        request.input, request.output.empty() ? ExportProgress::Output::StandardOutput : ExportProgress::Output::File);
    records::ExportReporter reporter;
    reporter.warn = [&](const std::string& line) { progress.Message(line); };
    reporter.progress = [&](uint64_t done, uint64_t total) { progress.Advance(done, total); };
    const records::ExportOutcome outcome = records::WriteRecordExport(request.input, scan, input, request.format,
                                                                      ExportLocaleFromEnvironment(), output, reporter);
    progress.Finish();
    if (outcome.exitCode == records::kExportFailed || !output.Close(reason)) {
        if (outcome.outputFailed) reason = outcome.reason;
        output.Abandon();
        if (!outcome.message.empty()) {
            std::fputs(outcome.message.c_str(), stderr);
        } else {
            std::fprintf(stderr, "hx16: %s: %s\n", outputName.c_str(), reason.c_str());
        }
        return records::kExportFailed;
    }
    return outcome.exitCode;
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
    std::fprintf(stderr, "hx16: the live board of %s is at http://%s:%u/\n", data.path.c_str(), request.address.c_str(),
                 static_cast<unsigned>(request.port));
    server.Run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLine commandLine = ReadCommandLine(arguments);
    switch (commandLine.request) {
    case Request::Refused:
        std::fprintf(stderr, "hx16: %s\nTry 'hx16 --help'.\n", commandLine.problem.c_str());
        return kUsageError;
    case Request::Help:
        std::fputs(kUsage, stdout);
        std::fputs(kExportUsage, stdout);
        std::fputs(kServeUsage, stdout);
        PrintDataDirectory();
        return 0;
    case Request::Version: std::printf("hx16 %s\n", HX16_VERSION); return 0;
    case Request::Export: return RunExport(arguments);
    case Request::Serve: return RunServe(arguments);
    case Request::Run: break;
    }

    pc::linux_machine::LinuxMachineOptions options = pc::linux_machine::LinuxMachineOptions::FromEnvironment();
    // A setting that cannot be used (HX16_DIR, HX16_ESCDELAY) is refused
    // rather than quietly replaced.
    if (!options.settingProblem.empty()) return Refuse(kUsageError, options.settingProblem);
    // Without a data directory nothing can be kept: say so plainly.
    if (!options.dataDirectoryProblem.empty()) {
        return Refuse(kUsageError, "cannot create the data directory " + options.dataDirectoryProblem);
    }
    pc::linux_machine::LinuxMachine machine(std::move(options));
    // A printer setting that names no backend is refused before anything
    // else, rather than quietly printing nowhere.
    std::string printerProblem;
    if (!machine.PrinterDevice().ConfigIsValid(printerProblem)) return RefuseDos(printerProblem);
    // A stop line that is malformed or cannot be opened is said at once,
    // not found out when a timer ignores it.
    std::string stopLineProblem;
    if (!machine.CheckStopLine(stopLineProblem)) return Refuse(kRefused, stopLineProblem);
    // So is a terminal that cannot place the cursor, before anything is
    // written to it.
    const std::string terminalProblem = machine.TerminalTypeProblem();
    if (!terminalProblem.empty()) return RefuseDos(terminalProblem);
    auto app = std::make_unique<shell::App>(machine);
    int code = 0;
    try {
        // The program's own checks (a terminal at all, its size) refuse
        // before the machine starts.
        if (!app->CheckStartup(arguments)) return RefuseDos(app->DosOutput());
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
