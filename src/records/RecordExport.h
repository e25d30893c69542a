// The export of the lap and split files for spreadsheets, scripts and
// people: the command line of `hx16 --export`, which kind of record file a
// file is (from its size and the contents of its records), and the CSV,
// JSON and HTML texts of its records. It works on bytes already read;
// reading the file, writing the result and the user's locale are the
// caller's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/ExportLocale.h"

namespace timers {

enum class ExportFormat : uint8_t { Csv, Json, Html };

struct ExportRequest {
    std::string input;
    ExportFormat format = ExportFormat::Csv;
    std::string output;  // empty: standard output
};

// True when the arguments ask for an export: they hold --export, --format
// or -o, so the program must not start its screens.
bool IsExportCommand(const std::vector<std::string>& arguments);

// `--export FILE [--format csv|json|html] [-o PATH]`, in any order (also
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
// the messages, the HTML report's title and, only when both layouts fit,
// to choose between them). The locale gives the UTC offset of the records'
// start stamps and the HTML report's separators; the default has no offset
// and the separators , . :.
ExportResult ExportRecordFile(std::string_view fileName, std::span<const uint8_t> bytes, ExportFormat format,
                              const pc::ExportLocale& locale = {});

}  // namespace timers
