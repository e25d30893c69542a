// The export of the lap and split files for spreadsheets, scripts and
// people: the command line of `hx16 --export`, which kind of record file a
// file is (from its size and the contents of its records), and the CSV,
// JSON and HTML texts of its records, made one record at a time: what it
// holds is one record and its text, whatever the file's size. Reading the
// file, writing the result, the user's locale and time zone are the
// caller's (pc::ExportInput, pc::ExportOutput, pc::ExportLocale).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/ExportLocale.h"
#include "pc/ExportStreams.h"

namespace records {

enum class ExportFormat : uint8_t { Csv, Json, Html };

struct ExportRequest {
    std::string input;
    ExportFormat format = ExportFormat::Csv;
    std::string output;  // empty: standard output
    std::string zone;    // --tz: the time zone the records were made in; empty: the local zone
};

// True when the arguments ask for an export: they hold --export, --format,
// --tz or -o, so the program must not start its screens.
bool IsExportCommand(const std::vector<std::string>& arguments);

// `--export FILE [--format csv|json|html] [--tz ZONE] [-o PATH]`, in any
// order (also --format=json). False with a one-line problem, "hx16: ..." included.
bool ParseExportArguments(const std::vector<std::string>& arguments, ExportRequest& request, std::string& problem);

enum class RecordFileKind : uint8_t { Lap, Split };

// Exit codes of the export.
constexpr int kExportDone = 0;
constexpr int kExportWithWarnings = 1;  // exported; a partial record at the end or damaged records left out
constexpr int kExportFailed = 2;        // nothing exported

// The first pass over the file: which kind it is and how many of its
// records can be exported.
struct ExportScan {
    int exitCode = kExportFailed;
    RecordFileKind kind = RecordFileKind::Lap;
    uint64_t records = 0;       // whole records of the kind
    uint64_t sound = 0;         // of them, records the program could have written
    uint64_t partialBytes = 0;  // after the last whole record
    std::string message;        // why nothing can be exported (a line with its newline), or empty
};
ExportScan ScanRecordFile(std::string_view fileName, pc::ExportInput& input);

// Where a running export reports: each warning line (a damaged run of
// records, the partial record), as it is found, and after each record how
// many of the file's records it has done.
struct ExportReporter {
    std::function<void(const std::string& line)> warn;
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct ExportOutcome {
    int exitCode = kExportFailed;
    uint64_t exported = 0, damaged = 0;
    std::string message;        // the input's failure (a line with its newline), or empty
    bool outputFailed = false;  // a write failed, for `reason`
    std::string reason;
};

// The second pass: the records of a scanned file written to the output in
// the format as they are read, every sound record kept, each run of
// damaged ones told (and marked in the page) and left out. The locale
// gives the UTC offset of the records' start stamps and the HTML report's
// separators.
ExportOutcome WriteRecordExport(std::string_view fileName, const ExportScan& scan, pc::ExportInput& input,
                                ExportFormat format, const pc::ExportLocale& locale, pc::ExportOutput& output,
                                const ExportReporter& reporter = {});

struct ExportResult {
    int exitCode = kExportFailed;
    RecordFileKind kind = RecordFileKind::Lap;
    uint64_t records = 0, damaged = 0;
    std::string text;     // the export; empty when nothing is exported
    std::string message;  // the warning or error lines for standard error, or empty
};

// Both passes over bytes in memory (the name is used in the messages, the
// HTML report's title and, only when both layouts fit, to choose between
// them); the default locale has no offset and the separators , . :.
ExportResult ExportRecordFile(std::string_view fileName, std::span<const uint8_t> bytes, ExportFormat format,
                              const pc::ExportLocale& locale = {});

}  // namespace records
