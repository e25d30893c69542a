// The installed program's data directory as --help reports it: named, and
// only looked up, never created.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(DataDirectoryEndToEnd, HelpNamesTheDirectoryAndCreatesNothing) {
    const char* binary = std::getenv("HX16_TEST_BINARY");
    if (binary == nullptr || !fs::exists(binary)) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
    const fs::path dir = fs::temp_directory_path() / ("hx16-e2e-data-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    // A copy of the program in a folder with no calibration and no write
    // permission for anyone but root: an ordinary user gets the per-user
    // directory, root (who may write anywhere) the program's folder.
    fs::create_directories(dir / "bin");
    fs::copy_file(binary, dir / "bin" / "hx16");
    fs::permissions(dir / "bin", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string env = "env -u HX16_DIR -u XDG_DATA_HOME HOME='" + (dir / "home").string() + "' ";

    const std::string help = Capture(env + "'" + (dir / "bin" / "hx16").string() + "' --help </dev/null");
    const std::string expected = ::geteuid() == 0 ? (dir / "bin").string() + "/  (beside the program)"
                                                  : (dir / "home").string() +
                                                        "/.local/share/horologix16/  (the user's data directory)";
    EXPECT_NE(help.find(expected), std::string::npos) << help;
    EXPECT_FALSE(fs::exists(dir / "home" / ".local"));

    const std::string named =
        Capture("HX16_DIR=/srv/timing '" + (dir / "bin" / "hx16").string() + "' --help </dev/null");
    EXPECT_NE(named.find("/srv/timing/  (from HX16_DIR)"), std::string::npos) << named;

    fs::permissions(dir / "bin", fs::perms::owner_all);
    fs::remove_all(dir);
}

}  // namespace
