// The installed program's data directory as --help reports it: named, and
// only looked up, never created; a directory of programs never holds data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::string Quote(const fs::path& path) {
    std::string quoted = path.string();
    quoted.insert(quoted.begin(), '\'');
    quoted.push_back('\'');
    return quoted;
}

class DataDirectoryEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        binary_ = std::getenv("HX16_TEST_BINARY");
        if (binary_ == nullptr || !fs::exists(binary_)) GTEST_SKIP() << "HX16_TEST_BINARY does not name the program";
        dir_ = fs::temp_directory_path() / ("hx16-e2e-data-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home");
    }
    void TearDown() override {
        if (dir_.empty()) return;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
        fs::remove_all(dir_);
    }
    // A copy of the program at dir_/folder/hx16.
    fs::path CopyTo(const std::string& folder) {
        fs::create_directories(dir_ / folder);
        fs::copy_file(binary_, dir_ / folder / "hx16", fs::copy_options::overwrite_existing);
        return dir_ / folder / "hx16";
    }
    // The environment of a user with this home, none of the program's
    // variables, and PATH as given.
    std::string Env(const std::string& path = "/usr/bin:/bin") const {
        return "env -u HX16_DIR -u XDG_DATA_HOME HOME=" + Quote(dir_ / "home") + " PATH='" + path + "' ";
    }
    std::string UserDirectory() const { return (dir_ / "home").string() + "/.local/share/horologix16/"; }

    const char* binary_ = nullptr;
    fs::path dir_;
};

// Where the program lies decides whether its files go beside it: a build
// directory keeps them there; a directory of programs (named bin, as
// `cmake --install --prefix ~/.local` gives, or any directory on PATH)
// never does, for root too.
TEST_F(DataDirectoryEndToEnd, ADirectoryOfProgramsNeverHoldsData) {
    struct Case {
        const char* folder;
        bool onPath;
        bool beside;  // the data directory is the program's own
    };
    const Case cases[] = {
        {"hx16/build", false, true},
        {".local/bin", false, false},
        {"opt/hx16/bin", false, false},
        {"tools", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path program = CopyTo(c.folder);
        const std::string path = c.onPath ? (dir_ / c.folder).string() + ":/usr/bin:/bin" : "/usr/bin:/bin";
        const std::string help = Capture(Env(path) + Quote(program) + " --help </dev/null");
        const std::string expected = c.beside ? (dir_ / c.folder).string() + "/  (beside the program)\n"
                                              : UserDirectory() + "  (the user's data directory)\n";
        EXPECT_NE(help.find(expected), std::string::npos) << help;
        EXPECT_FALSE(fs::exists(dir_ / "home" / ".local" / "share"));
    }
    // A calibration left beside a program in ~/.local/bin is named, so that
    // the user can move it.
    std::ofstream(dir_ / ".local/bin/HX16.CAL") << "x";
    const std::string help = Capture(Env() + Quote(dir_ / ".local/bin/hx16") + " --help </dev/null");
    EXPECT_NE(
        help.find(UserDirectory() + "  (the user's data directory)\n  " + (dir_ / ".local/bin/HX16.CAL").string() +
                  " is not read: move the data files from there into the directory above.\n"),
        std::string::npos)
        << help;
}

TEST_F(DataDirectoryEndToEnd, HelpNamesTheDirectoryAndCreatesNothing) {
    // A folder with no calibration and no write permission for anyone but
    // root: an ordinary user gets the per-user directory, root (who may
    // write anywhere) the program's folder.
    const fs::path program = CopyTo("readonly");
    fs::permissions(dir_ / "readonly", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string help = Capture(Env() + Quote(program) + " --help </dev/null");
    const std::string expected = ::geteuid() == 0 ? (dir_ / "readonly").string() + "/  (beside the program)"
                                                  : UserDirectory() + "  (the user's data directory)";
    EXPECT_NE(help.find(expected), std::string::npos) << help;
    EXPECT_FALSE(fs::exists(dir_ / "home" / ".local"));

    const std::string named = Capture("HX16_DIR=/srv/timing " + Quote(program) + " --help </dev/null");
    EXPECT_NE(named.find("/srv/timing/  (from HX16_DIR)"), std::string::npos) << named;
}

// XDG_DATA_HOME naming a file: --help says the program will not start with
// it, in the words the start itself then uses.
TEST_F(DataDirectoryEndToEnd, AnXdgDataHomeThatIsAFileIsWarnedOfByHelp) {
    const fs::path program = CopyTo("bin");
    std::ofstream(dir_ / "file") << "x";
    const std::string env = Env() + "XDG_DATA_HOME=" + Quote(dir_ / "file") + " ";
    const std::string reason = (dir_ / "file").string() + "/horologix16: Not a directory";
    const std::string help = Capture(env + Quote(program) + " --help </dev/null");
    EXPECT_NE(help.find("  The program will not start with it: " + reason + ".\n"), std::string::npos) << help;
    const std::string start = Capture(env + Quote(program) + " </dev/null 2>&1; echo \"status $?\"");
    EXPECT_EQ(start, "hx16: cannot create the data directory " + reason + "\nstatus 2\n");
}

}  // namespace
