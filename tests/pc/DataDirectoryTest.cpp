// The data directory's choice as a table over a fake file system, and the
// creation of the per-user directory on a real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "CaseNames.h"
#include "pc/linux/DataDirectory.h"

namespace {

namespace fs = std::filesystem;
using pc::linux_machine::ChooseDataDirectory;
using pc::linux_machine::CreatableDataDirectory;
using pc::linux_machine::CreateDataDirectory;
using pc::linux_machine::DataDirectoryInputs;
using pc::linux_machine::DataDirectoryProbe;
using pc::linux_machine::DataDirectorySource;

// One row of the table. Rows are filled by position, so a new field belongs at the end or every
// row has to change. The two sets are the whole fake file system: a path that is not listed is not
// writable or does not exist.
struct ChoiceCase {
    const char* name;
    DataDirectoryInputs inputs;
    // Compared as exact strings, so the closing slash counts: "/opt/hx/" is found here, "/opt/hx"
    // would not be.
    std::set<std::string> writable;  // directories this user may write
    // Full paths. "/media/stick/HX16.CAL" matches only if folder and file name are joined with a
    // single slash.
    std::set<std::string> files;     // files that exist
    // The directory with its closing slash, which the choice adds when the input has none:
    // "/srv/timing" gives "/srv/timing/".
    const char* expected;
    // Checked apart from the path, because the path alone does not say which rule chose it.
    DataDirectorySource source;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class DataDirectoryChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DataDirectoryChoiceTest, FollowsTheOrder) {
    const ChoiceCase& c = GetParam();
    // The writable test comes first and the file test second. Both take and return the same types,
    // so only their order tells them apart. They capture the row by reference, which is enough
    // because the probe does not outlive this test body.
    const DataDirectoryProbe probe{
        [&](const std::string& directory) { return c.writable.count(directory) > 0; },
        [&](const std::string& path) { return c.files.count(path) > 0; },
    };
    const auto choice = ChooseDataDirectory(c.inputs, probe);
    EXPECT_EQ(choice.path, c.expected);
    EXPECT_EQ(choice.source, c.source);
}

constexpr auto kVariable = DataDirectorySource::Variable;
constexpr auto kProgram = DataDirectorySource::ProgramFolder;
constexpr auto kUser = DataDirectorySource::UserDataFolder;

// The rows expect this order: the variable; the program folder, if it is writable or holds
// HX16.CAL and is neither a bin or sbin folder nor listed in the fifth input; XDG_DATA_HOME; the
// home directory; and with no home, the program folder after all. Rows without a fifth input leave
// that list empty. In RelativeXdgDataHomeIsIgnored, "data" is passed over and "/home/u/" gains
// ".local/share/horologix16/" without a doubled slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirectoryChoiceTest,
    ::testing::Values(
        ChoiceCase{"VariableWinsOverAWritableProgramFolder",
                   {"/srv/timing", "/opt/hx/", "/home/u/.data", "/home/u"},
                   {"/opt/hx/"},
                   {},
                   "/srv/timing/",
                   kVariable},
        ChoiceCase{
            "VariableKeepsItsSlash", {"/srv/timing/", "/opt/hx/", "", "/home/u"}, {}, {}, "/srv/timing/", kVariable},
        ChoiceCase{"WritableProgramFolder",
                   {"", "/home/u/hx16/build/", "/home/u/.data", "/home/u"},
                   {"/home/u/hx16/build/"},
                   {},
                   "/home/u/hx16/build/",
                   kProgram},
        ChoiceCase{"ReadOnlyProgramFolderThatHoldsTheCalibration",
                   {"", "/media/stick/", "", "/home/u"},
                   {},
                   {"/media/stick/HX16.CAL"},
                   "/media/stick/",
                   kProgram},
        ChoiceCase{"NeitherWithXdgDataHome",
                   {"", "/opt/hx/", "/home/u/.data", "/home/u"},
                   {},
                   {},
                   "/home/u/.data/horologix16/",
                   kUser},
        ChoiceCase{"NeitherWithXdgDataHomeEndingInASlash",
                   {"", "/opt/hx/", "/home/u/.data/", "/home/u"},
                   {},
                   {},
                   "/home/u/.data/horologix16/",
                   kUser},
        ChoiceCase{"NeitherWithoutXdgDataHome",
                   {"", "/opt/hx/", "", "/home/u"},
                   {},
                   {},
                   "/home/u/.local/share/horologix16/",
                   kUser},
        // A relative XDG_DATA_HOME is invalid and ignored.
        ChoiceCase{"RelativeXdgDataHomeIsIgnored",
                   {"", "/opt/hx/", "data", "/home/u/"},
                   {},
                   {},
                   "/home/u/.local/share/horologix16/",
                   kUser},
        // Root may write /usr/bin; a calibration left there by an earlier run
        // as root would pull every user's data into a directory they cannot
        // write.
        ChoiceCase{"InstalledAndWritableAsRoot",
                   {"", "/usr/bin/", "", "/root"},
                   {"/usr/bin/"},
                   {},
                   "/root/.local/share/horologix16/",
                   kUser},
        ChoiceCase{"InstalledWithACalibrationBesideIt",
                   {"", "/usr/local/bin/", "", "/home/u"},
                   {},
                   {"/usr/local/bin/HX16.CAL"},
                   "/home/u/.local/share/horologix16/",
                   kUser},
        ChoiceCase{"NoHomeAtAllFallsBackToTheProgramFolder", {"", "/usr/bin/", "", ""}, {}, {}, "/usr/bin/", kProgram},
        // Installed with --prefix ~/.local, or in any folder of programs: the
        // per-user directory, as for /usr/bin, even with a calibration there.
        ChoiceCase{"InstalledInTheUsersLocalBin",
                   {"", "/home/u/.local/bin/", "", "/home/u"},
                   {"/home/u/.local/bin/"},
                   {},
                   "/home/u/.local/share/horologix16/",
                   kUser},
        ChoiceCase{"ABinFolderWithACalibrationBesideIt",
                   {"", "/opt/hx16/bin/", "", "/home/u"},
                   {"/opt/hx16/bin/"},
                   {"/opt/hx16/bin/HX16.CAL"},
                   "/home/u/.local/share/horologix16/",
                   kUser},
        ChoiceCase{"AnSbinFolder",
                   {"", "/home/u/sbin/", "/home/u/.data", "/home/u"},
                   {"/home/u/sbin/"},
                   {},
                   "/home/u/.data/horologix16/",
                   kUser},
        ChoiceCase{"AWritableFolderOnPath",
                   {"", "/home/u/tools/", "", "/home/u", {"/usr/bin/", "/home/u/tools/"}},
                   {"/home/u/tools/"},
                   {},
                   "/home/u/.local/share/horologix16/",
                   kUser},
        // Only the folder itself: a build directory below one on PATH, or
        // whose name merely ends in "bin", keeps its files beside it.
        ChoiceCase{"ABuildFolderBelowOneOnPath",
                   {"", "/home/u/hx16/build/", "", "/home/u", {"/home/u/hx16/"}},
                   {"/home/u/hx16/build/"},
                   {},
                   "/home/u/hx16/build/",
                   kProgram},
        ChoiceCase{"AFolderWhoseNameEndsInBin",
                   {"", "/home/u/cabin/", "", "/home/u", {"/usr/bin/"}},
                   {"/home/u/cabin/"},
                   {},
                   "/home/u/cabin/",
                   kProgram},
        ChoiceCase{"HX16DirStillWinsInABinFolder",
                   {"/srv/timing", "/home/u/.local/bin/", "", "/home/u"},
                   {"/home/u/.local/bin/"},
                   {},
                   "/srv/timing/",
                   kVariable}),
    test_names::ByName{});

// A fresh directory under the system's temporary directory, removed after.
class TempDirectory {
public:
    // mkdtemp needs the six closing X characters and overwrites them in place, so the pattern is a
    // writable string and not a literal.
    TempDirectory() {
        std::string pattern = (fs::temp_directory_path() / "hx16-data-XXXXXX").string();
        // The path is stored only on success, so after a failure it stays empty and the destructor
        // has no directory to remove.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program.
    ~TempDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Empty if the directory could not be made, which a test has to check before using it. There
    // is no closing slash, so callers add their own.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The mask drops the file type and keeps the permission bits: 040700 becomes 0700. A path that
// cannot be read gives 0, so a missing directory fails a comparison with 0700.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(CreateDataDirectory, MakesTheMissingParentsPrivateAndLeavesExistingOnesAlone) {
    TempDirectory temp;
    // A fatal check, because with an empty path the names below would start at the root: "/home"
    // instead of a folder inside the temporary one.
    ASSERT_FALSE(temp.Path().empty());
    const std::string home = temp.Path() + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    // mkdir's mode is cut down by the umask, chmod's is not. Under a umask of 077 the directory
    // would otherwise start as 0700 and the last mode check would fail.
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    // Under 022 a directory requested with 0777 comes out as 0755, so 0700 below shows that the
    // creation asks for it. Under 077 it would come out as 0700 either way.
    const mode_t mask = ::umask(022);
    std::string problem;
    // The result is kept and asserted later, since a failing ASSERT returns at once and would
    // leave the changed umask to the rest of the process.
    const bool made = CreateDataDirectory(home + "/.local/share/horologix16/", problem);
    ::umask(mask);
    ASSERT_TRUE(made) << problem;
    EXPECT_EQ(ModeOf(home + "/.local"), 0700u);
    EXPECT_EQ(ModeOf(home + "/.local/share"), 0700u);
    EXPECT_EQ(ModeOf(home + "/.local/share/horologix16"), 0700u);
    EXPECT_EQ(ModeOf(home), 0755u);
    // A second run finds it there.
    EXPECT_TRUE(CreateDataDirectory(home + "/.local/share/horologix16/", problem)) << problem;
}

// --help's look-up says what the creation would meet, without making
// anything.
TEST(CreatableDataDirectory, FindsAFileInTheWayAndLeavesAMissingPathUnmade) {
    TempDirectory temp;
    ASSERT_FALSE(temp.Path().empty());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // look-up.
    std::ofstream(temp.Path() + "/file") << "not a directory";
    std::string problem;
    EXPECT_TRUE(CreatableDataDirectory(temp.Path() + "/data/horologix16/", problem)) << problem;
    // Checks the topmost missing level, since making any part of the path would have made this one
    // first.
    EXPECT_FALSE(fs::exists(temp.Path() + "/data"));
    EXPECT_TRUE(CreatableDataDirectory(temp.Path() + "/", problem)) << problem;
    // The file stands once as a parent and once as the last component.
    for (const std::string& path : {temp.Path() + "/file/horologix16/", temp.Path() + "/file/"}) {
        SCOPED_TRACE(path);
        // Fresh strings for each path, so no message is carried over from an earlier call.
        std::string looked, made;
        EXPECT_FALSE(CreatableDataDirectory(path, looked));
        EXPECT_FALSE(CreateDataDirectory(path, made));
        EXPECT_EQ(looked, made);  // the same words as the refusal at start-up
    }
}

TEST(CreateDataDirectory, AFileInTheWayIsReportedWithItsPath) {
    TempDirectory temp;
    ASSERT_FALSE(temp.Path().empty());
    std::ofstream(temp.Path() + "/share") << "not a directory";
    std::string problem;
    EXPECT_FALSE(CreateDataDirectory(temp.Path() + "/share/horologix16/", problem));
    // The path named is the directory that could not be made, without its closing slash, not the
    // file above it.
    EXPECT_EQ(problem, temp.Path() + "/share/horologix16: Not a directory");

    std::ofstream(temp.Path() + "/leaf") << "not a directory";
    // The same string is passed again, so the exact comparison below also shows that the old
    // message is replaced, not added to.
    EXPECT_FALSE(CreateDataDirectory(temp.Path() + "/leaf/", problem));
    // With the file as the last component, the path is reported as given, closing slash included.
    EXPECT_EQ(problem, temp.Path() + "/leaf/: Not a directory");
}

}  // namespace
