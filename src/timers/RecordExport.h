// The export of the lap and split files for spreadsheets and scripts: the
// command line of `hx16 --export`, which kind of record file a file is
// (from its size and the contents of its records), and the CSV and JSON
// texts of its records. It works on bytes already read; reading the file
// and writing the result are the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace timers {

enum class ExportFormat : uint8_t { Csv, Json };

struct ExportRequest {
    std::string input;
    ExportFormat format = ExportFormat::Csv;
    std::string output;  // empty: standard output
};

// True when the arguments ask for an export: they hold --export, --format
// or -o, so the program must not start its screens.
bool IsExportCommand(const std::vector<std::string>& arguments);

// `--export FILE [--format csv|json] [-o PATH]`, in any order (also
// --format=json). False with a one-line problem, "hx16: ..." included.
bool ParseExportArguments(const std::vector<std::string>& arguments, ExportRequest& request, std::string& problem);

enum class RecordFileKind : uint8_t { Lap, Split };

// Exit codes of the export.
constexpr int kExportDone = 0;
constexpr int kExportPartialRecord = 1;  // exported, a partial record at the end left out
constexpr int kExportFailed = 2;         // nothing exported

struct ExportResult {
    int exitCode = kExportFailed;
    RecordFileKind kind = RecordFileKind::Lap;
    uint32_t records = 0;
    std::string text;     // the CSV or JSON; empty when nothing is exported
    std::string message;  // a warning or error line for standard error (with its newline), or empty
};

// The records of a lap or split file named fileName (the name is used in
// the messages and, only when both layouts fit, to choose between them).
ExportResult ExportRecordFile(std::string_view fileName, std::span<const uint8_t> bytes, ExportFormat format);

}  // namespace timers
