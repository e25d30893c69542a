// The golden HTML reports in a real browser: headless Chromium loads each
// page from its file with the network off, renders it to PNG and prints it
// to PDF on A4 and Letter (browser_report.py drives it). The test fails on
// a console error, a failed load or any request beyond the page, on a page
// wider than its 1280-pixel viewport, or when pdftotext of a PDF lacks the
// record's name and its first and last laps or segments, or a record does
// not start a page of its own. Where no browser can start it is skipped,
// and says why.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; its standard output and exit status.
std::string Shell(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

struct PageResult {
    std::vector<std::string> problems;  // "error ..." and "request ..." lines
    int scrollWidth = -1, viewportWidth = -1;
    std::string png;
    std::map<std::string, std::string> pdfs;  // paper -> path
};

// The width of a PNG from its IHDR chunk; -1 when it is not a PNG.
int PngWidth(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(24, '\0');
    in.read(head.data(), 24);
    if (!in || head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || head.compare(12, 4, "IHDR") != 0) return -1;
    int width = 0;
    for (int i = 16; i < 20; ++i) width = width * 256 + static_cast<unsigned char>(head[static_cast<size_t>(i)]);
    return width;
}

struct Expected {
    std::string page;
    std::vector<std::string> texts;  // in every PDF
    int records;
    int maxPages = 0;  // 0: any number
};

class BrowserReport : public ::testing::Test {
protected:
    void SetUp() override {
        // The sources: HX16_SOURCE_DIR, else where this file was compiled from.
        const char* source = std::getenv("HX16_SOURCE_DIR");
        source_ = source != nullptr ? fs::path(source) : fs::path(__FILE__).parent_path().parent_path().parent_path();
        if (!fs::exists(source_ / "tests" / "e2e" / "browser_report.py")) {
            GTEST_SKIP() << "SKIP: no sources at " << source_ << " (set HX16_SOURCE_DIR)";
        }
        int status = 0;
        Shell("python3 -c 'import json, base64' 2>/dev/null", status);
        if (status != 0) GTEST_SKIP() << "SKIP: no python3 to drive the browser";
        Shell("command -v pdftotext >/dev/null 2>&1", status);
        if (status != 0) GTEST_SKIP() << "SKIP: no pdftotext (poppler-utils)";
        out_ = fs::temp_directory_path() / ("hx16-browser-" + std::to_string(::getpid()));
        fs::create_directories(out_);
    }
    void TearDown() override {
        if (!out_.empty()) fs::remove_all(out_);
    }

    fs::path source_, out_;
};

TEST_F(BrowserReport, GoldenPagesRenderAndPrintCleanly) {
    const fs::path golden = source_ / "tests" / "records" / "golden";
    std::vector<Expected> expected = {
        {"laps_small", {"Heat 2 <lane 4> & \"B\"", "00:01:01.2500", "00:01:02.9999", "Relay 4 x 400 m"}, 2},
        {"split_small", {"Network", "Late news", "23:59:51.00", "00:00:06.50", "Total count"}, 1},
    };
    std::vector<fs::path> files;
    for (const Expected& e : expected) files.push_back(golden / (e.page + ".html"));
    int status = 0;
    // The longest records, exported by the program itself (the record
    // layouts are bench/export_memory.py's): their tables are laid out in
    // columns, so 1,024 laps or segments print on a few pages, not 26.
    if (const char* binary = std::getenv("HX16_TEST_BINARY"); binary != nullptr && fs::exists(binary)) {
        const std::string make = "cd " + Quote(out_.string()) + " && python3 -c " +
                                 Quote(
                                     "import sys; sys.path.insert(0, sys.argv[1]); import export_memory as e; "
                                     "open('LONG.LAP', 'wb').write(e.lap_record(1024)); "
                                     "open('LONG.SWH', 'wb').write(e.split_record(1024))") +
                                 " " + Quote((source_ / "bench").string());
        Shell(make + " 2>&1", status);
        ASSERT_EQ(status, 0);
        for (const char* name : {"LONG.LAP", "LONG.SWH"}) {
            const fs::path page = out_ / (std::string(name) + ".html");
            Shell(Quote(binary) + " --export " + Quote((out_ / name).string()) + " --format html -o " +
                      Quote(page.string()) + " 2>&1",
                  status);
            ASSERT_EQ(status, 0) << name;
            files.push_back(page);
        }
        expected.push_back({"LONG.LAP", {"00:01:00.0078", "1,024", "00:01:08.0000"}, 1, 12});
        expected.push_back({"LONG.SWH", {"Commercials", "1,024", "23:00:00.00"}, 1, 12});
    }
    std::string command =
        "python3 " + Quote((source_ / "tests" / "e2e" / "browser_report.py").string()) + " " + Quote(out_.string());
    for (const fs::path& page : files) {
        command += ' ';
        command += Quote(page.string());
    }
    const std::string out = Shell(command + " 2>&1", status);
    if (status == 77) {
        std::printf("%s", out.c_str());
        GTEST_SKIP() << out;
    }
    ASSERT_EQ(status, 0) << out;

    std::map<std::string, PageResult> pages;
    PageResult* current = nullptr;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "page") {
            std::string name;
            words >> name;
            current = &pages[name];
        } else if (current == nullptr) {
            continue;
        } else if (word == "error" || word == "request") {
            current->problems.push_back(line);
        } else if (word == "width") {
            words >> current->scrollWidth >> current->viewportWidth;
        } else if (word == "png") {
            words >> current->png;
        } else if (word == "pdf") {
            std::string paper, path;
            words >> paper >> path;
            current->pdfs[paper] = path;
        }
    }
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.page);
        ASSERT_EQ(pages.count(e.page), 1u) << out;
        const PageResult& page = pages[e.page];
        EXPECT_TRUE(page.problems.empty()) << out;
        EXPECT_EQ(page.viewportWidth, 1280);
        EXPECT_LE(page.scrollWidth, page.viewportWidth) << "the page is wider than the viewport";
        EXPECT_EQ(PngWidth(page.png), 1280);
        ASSERT_EQ(page.pdfs.size(), 2u) << out;
        for (const auto& [paper, pdf] : page.pdfs) {
            SCOPED_TRACE(paper);
            const std::string text = Shell("pdftotext -enc UTF-8 " + Quote(pdf) + " - 2>&1", status);
            ASSERT_EQ(status, 0) << text;
            for (const std::string& want : e.texts)
                EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
            if (e.maxPages > 0) {
                EXPECT_LE(std::count(text.begin(), text.end(), '\f'), e.maxPages) << "pages printed";
            }
            // Each record after the first begins a page.
            for (int r = 2; r <= e.records; ++r) {
                std::string record = "Record ";
                record += std::to_string(r);
                record += ':';
                const size_t at = text.find(record);
                ASSERT_NE(at, std::string::npos) << text;
                EXPECT_EQ(text.rfind('\f', at) != std::string::npos &&
                              text.find_first_not_of(" \n", text.rfind('\f', at) + 1) == at,
                          true)
                    << record << " does not start a page:\n"
                    << text;
            }
        }
    }
}

}  // namespace
