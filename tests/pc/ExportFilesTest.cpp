// The export's files and progress line on Linux: the progress line shown
// only on a terminal and only after a second, redrawn at most ten times a
// second, cleared for a message and at the end; the input read at any
// offset, and a file cut short while it is read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/linux/ExportFiles.h"

namespace {

namespace fs = std::filesystem;
using pc::linux_machine::ExportInputFile;
using pc::linux_machine::ExportProgress;

constexpr uint64_t kMs = 1'000'000;

TEST(ExportProgressLine, ShownOnATerminalAfterASecondAndClearedAtTheEnd) {
    struct Step {
        uint64_t atMs;
        uint64_t done;
        const char* shown;  // what this step writes
    };
    struct Case {
        const char* what;
        bool terminal;
        std::vector<Step> steps;
        const char* atFinish;
    };
    const Case cases[] = {
        {"a quick export shows nothing", true, {{200, 1, ""}, {999, 2, ""}}, ""},
        {"not on a terminal, nothing however long", false, {{1'500, 1, ""}, {9'000, 2, ""}}, ""},
        {"a long export on a terminal",
         true,
         {{500, 10, ""},
          {1'001, 20, "\rhx16: exporting HX16.SWH: 20 of 1,024 records (1%)"},
          {1'050, 30, ""},  // within a tenth of a second of the last
          {1'101, 512, "\rhx16: exporting HX16.SWH: 512 of 1,024 records (50%)"},
          {1'300, 1'024, "\rhx16: exporting HX16.SWH: 1,024 of 1,024 records (100%)"}},
         "\r                                                       \r"},  // blanks over the 55 characters shown
    };
    for (const Case& c : cases) {
        uint64_t now = 0;
        std::string written;
        ExportProgress progress(
            "HX16.SWH", c.terminal, [&] { return now; }, [&](std::string_view text) { written += text; });
        for (const Step& step : c.steps) {
            now = step.atMs * kMs;
            written.clear();
            progress.Advance(step.done, 1'024);
            EXPECT_EQ(written, step.shown) << c.what << " at " << step.atMs << " ms";
        }
        written.clear();
        progress.Finish();
        EXPECT_EQ(written, c.atFinish) << c.what;
    }
}

// A message (a damaged record) clears the line first, so it stands on a
// line of its own; a shorter line is drawn over a longer one with blanks.
TEST(ExportProgressLine, MessagesClearTheLineAndShorterLinesCoverLongerOnes) {
    uint64_t now = 0;
    std::string written;
    ExportProgress progress(
        "L", true, [&] { return now; }, [&](std::string_view text) { written += text; });
    now = 2'000 * kMs;
    progress.Advance(9'999, 10'000);
    ASSERT_EQ(written, "\rhx16: exporting L: 9,999 of 10,000 records (99%)");
    written.clear();
    progress.Message("hx16: L: record 3 is damaged\n");
    const size_t shown = std::string("hx16: exporting L: 9,999 of 10,000 records (99%)").size();
    EXPECT_EQ(written, "\r" + std::string(shown, ' ') + "\rhx16: L: record 3 is damaged\n");
    written.clear();
    now += 10 * kMs;  // the line was cleared: drawn again at once
    progress.Advance(10, 100);
    EXPECT_EQ(written, "\rhx16: exporting L: 10 of 100 records (10%)");
    written.clear();
    now += 200 * kMs;
    progress.Advance(100'000, 100'000);
    now += 200 * kMs;
    written.clear();
    progress.Advance(2, 100);
    const size_t longer = std::string("hx16: exporting L: 100,000 of 100,000 records (100%)").size();
    EXPECT_EQ(written, "\r" + std::string(longer, ' ') + "\rhx16: exporting L: 2 of 100 records (2%)");
}

TEST(ExportInput, ReadsAtOffsetsAndSaysWhenTheFileWasCutShort) {
    const fs::path path = fs::temp_directory_path() / ("hx16-export-input-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << "0123456789";
    ExportInputFile input;
    std::string reason;
    ASSERT_TRUE(input.Open(path, reason)) << reason;
    EXPECT_EQ(input.Size(), 10u);
    std::vector<uint8_t> bytes(4);
    ASSERT_TRUE(input.ReadAt(6, bytes, reason)) << reason;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "6789");
    // Cut while it is exported: the size taken at the open no longer holds.
    fs::resize_file(path, 7);
    EXPECT_FALSE(input.ReadAt(6, bytes, reason));
    EXPECT_EQ(reason, "the file was cut short while it was being exported");
    fs::remove(path);
}

// Another copy of the program at work on the file meanwhile: File
// appending a record leaves the export at the size it opened, and Prt
// File deleting the file after printing leaves what was opened readable.
TEST(ExportInput, AnotherCopyAppendingOrDeletingLeavesTheOpenedFileWhole) {
    const fs::path path = fs::temp_directory_path() / ("hx16-export-shared-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << "first";
    ExportInputFile input;
    std::string reason;
    ASSERT_TRUE(input.Open(path, reason)) << reason;
    std::ofstream(path, std::ios::binary | std::ios::app) << "second";
    fs::remove(path);
    EXPECT_EQ(input.Size(), 5u);
    std::vector<uint8_t> bytes(5);
    ASSERT_TRUE(input.ReadAt(0, bytes, reason)) << reason;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first");
}

}  // namespace
