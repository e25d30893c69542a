// The DOS file services on real files in a temporary directory: the calls,
// errno as DOS errors, sharing between two opens, device faults raised as
// critical errors, and a full file system through the checked write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "CaseNames.h"
#include "DosStack.h"
#include "DosIoFixture.h"
#include "pc/linux/LinuxDos.h"

namespace dosio_test {
namespace {

namespace fs = std::filesystem;
using pc::linux_machine::LinuxDos;

// The stream buffer iterators take the bytes unformatted, so blanks and line ends come through as
// they are. A path that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the file or empties an existing one. The stream closes on return, so the bytes are in
// place, and no descriptor remains, before a test makes its next DOS call.
void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class TempDirectory {
public:
    TempDirectory() {
        // mkdtemp writes the final name over the six X characters in place, so it needs this
        // writable string. When it fails, path_ stays empty, and the fixture's SetUp stops the
        // test on that.
        std::string pattern = (fs::temp_directory_path() / "hx16-dos-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        // A test may have taken away the owner's write permission, and the entries could not be
        // removed without it, so it is given back first. The error_code forms keep the destructor
        // from throwing.
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    // Returns a string, not a path, so that c_str() can go straight into a DOS call; the temporary
    // lives until that call's full expression ends.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Records critical errors and answers them from a list (then Fail).
struct CriticalRecorder {
    std::vector<pc::CriticalErrorInfo> raised;
    std::vector<pc::CriticalAction> answers;
    // A static function with a context pointer, because the handler is a plain function pointer.
    // The error is recorded before it is counted, so the first takes answers[0]. With answers
    // {Retry, Fail}, error 1 gets Retry, error 2 gets Fail and error 3, past the list, gets Fail
    // too, which ends a retry loop. Clearing raised starts again at the first answer.
    static pc::CriticalAction Handle(void* context, const pc::CriticalErrorInfo& info) {
        auto* self = static_cast<CriticalRecorder*>(context);
        self->raised.push_back(info);
        const size_t n = self->raised.size();
        return n <= self->answers.size() ? self->answers[n - 1] : pc::CriticalAction::Fail;
    }
};

class LinuxFiles : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        m.SetCriticalErrorHandler(pc::CriticalErrorHandler{&CriticalRecorder::Handle, &critical});
    }
    // Returns r.value even when the open failed, and then it is an error code and no handle. The
    // check is an EXPECT because a fatal assertion cannot stand in a function that returns a
    // value.
    uint16_t OpenOk(const std::string& path, uint8_t access) {
        const pc::DosResult r = dos.Open(path.c_str(), access);
        EXPECT_TRUE(r.ok) << path << " error " << r.value;
        return static_cast<uint16_t>(r.value);
    }
    // For calls made on the fixture's own dos. A result from a second LinuxDos has to go through
    // the form below, since each object is asked for its own extended error.
    void ExpectError(const pc::DosResult& r, uint16_t code) { ExpectError(dos, r, code); }
    static void ExpectError(LinuxDos& from, const pc::DosResult& r, uint16_t code) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, code);
        EXPECT_EQ(from.ExtendedError().code, code);
    }

    // The order of these members matters: dos is built from m and dir, so both come before it.
    // They are destroyed in reverse, so dos is gone before the directory is removed.
    TempDirectory dir;
    pc::sim::SimMachine m;
    CriticalRecorder critical;
    LinuxDos dos{m, dir.Path().string()};
};

// The position goes 11 after the write, 11 at the end, 5 after moving back 6, and 11 again after
// reading the 6 bytes left. Asking for 16 bytes there is no error: the count is merely short, and
// 0 at the end of the file.
TEST_F(LinuxFiles, CreateWriteSeekReadAndCutAtThePosition) {
    const std::string path = dir / "HX16.LAP";
    const pc::DosResult created = dos.CreateNew(path.c_str(), 0);
    ASSERT_TRUE(created.ok);
    const auto handle = static_cast<uint16_t>(created.value);
    EXPECT_GE(handle, LinuxDos::kFirstHandle);
    EXPECT_EQ(dos.Write(handle, "hello world", 11).value, 11u);
    EXPECT_EQ(dos.Seek(handle, 0, pc::SeekOrigin::End).value, 11u);
    EXPECT_EQ(dos.Seek(handle, -6, pc::SeekOrigin::Current).value, 5u);
    char buffer[16] = {};
    EXPECT_EQ(dos.Read(handle, buffer, 16).value, 6u);  // to the end of the file
    EXPECT_EQ(std::string(buffer, 6), " world");
    EXPECT_EQ(dos.Read(handle, buffer, 16).value, 0u);
    EXPECT_EQ(dos.Seek(handle, 5, pc::SeekOrigin::Start).value, 5u);
    // A write of no bytes sets the file's length to the position, here cutting 11 bytes to 5. No
    // data is read, so the buffer may be null.
    EXPECT_TRUE(dos.Write(handle, nullptr, 0).ok);
    EXPECT_TRUE(dos.Close(handle).ok);
    EXPECT_EQ(ReadAll(path), "hello");
    // 80 is DOS's "file exists". The refusal must leave the file as it was and use up no handle,
    // as the next check shows.
    ExpectError(dos.CreateNew(path.c_str(), 0), 80);
    EXPECT_EQ(dos.OpenHandles(), 0);
}

struct PathCase {
    const char* name;
    const char* relative;
    uint16_t code;
};

class MissingPaths : public LinuxFiles, public ::testing::WithParamInterface<PathCase> {};

// DOS tells a missing last name (2) from a missing directory on the way to it (3). Open and Delete
// have to agree on which one it is.
TEST_P(MissingPaths, NameFileOrPathNotFound) {
    const std::string path = dir / GetParam().relative;
    ExpectError(dos.Open(path.c_str(), pc::kAccessReadWriteDenyAll), GetParam().code);
    EXPECT_EQ(dos.ExtendedError().errorClass, 8);
    ExpectError(dos.Delete(path.c_str()), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingPaths,
                         ::testing::Values(PathCase{"File", "HX16.CAL", 2}, PathCase{"Directory", "gone/HX16.CAL", 3},
                                           PathCase{"FileAsDirectory", "plain/HX16.CAL", 3}),
                         test_names::ByName{});

// On Linux a plain open() of a directory fails only when writing is asked for. The read-only case
// therefore passes only if the kind of file is checked as well.
TEST_F(LinuxFiles, ADirectoryIsNotAFile) {
    fs::create_directory(dir.Path() / "HX16.PRN");
    ExpectError(dos.Open((dir / "HX16.PRN").c_str(), pc::kAccessReadDenyWrite), 5);
    ExpectError(dos.Open((dir / "HX16.PRN").c_str(), pc::kAccessReadWriteDenyAll), 5);
}

TEST_F(LinuxFiles, ASecondOpenOfALockedFileIsASharingViolation) {
    const std::string path = dir / "HX16.CAL";
    WriteAll(path, std::string(64, '\0'));
    // Both objects live in one process, so a hold has to belong to the open file. Classic fcntl
    // record locks belong to the process and would not conflict here.
    LinuxDos other{m, dir.Path().string()};  // a second copy of the program
    const uint16_t held = OpenOk(path, pc::kAccessReadWriteDenyAll);
    ExpectError(other, other.Open(path.c_str(), pc::kAccessReadWriteDenyAll), 32);
    EXPECT_EQ(other.ExtendedError().errorClass, 10);
    ExpectError(other, other.Open(path.c_str(), pc::kAccessReadDenyWrite), 32);
    // Linux itself lets an open file be unlinked, so the denial has to come from looking for a
    // hold before deleting; the next check proves that the name survived.
    ExpectError(other, other.Delete(path.c_str()), 32);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(dos.Close(held).ok);

    // Readers share; a writer waits for them all.
    const uint16_t reader = OpenOk(path, pc::kAccessReadDenyWrite);
    const pc::DosResult second = other.Open(path.c_str(), pc::kAccessReadDenyWrite);
    EXPECT_TRUE(second.ok);
    // The refusal also applies within one copy: dos holds one of the two read opens itself and
    // still may not open the file for writing.
    ExpectError(dos.Open(path.c_str(), pc::kAccessReadWriteDenyAll), 32);
    EXPECT_TRUE(dos.Close(reader).ok);
    EXPECT_TRUE(other.Close(static_cast<uint16_t>(second.value)).ok);
    EXPECT_TRUE(other.Delete(path.c_str()).ok);
    EXPECT_FALSE(fs::exists(path));
}

// What can lie at a data file's name, planted by someone else.
enum class Planted : uint8_t { Regular, Fifo, Directory, LinkToFile, LinkToDevice, DanglingLink };
struct PlantedCase {
    const char* name;
    const char* file;
    Planted kind;
};

class PlantedFiles : public LinuxFiles, public ::testing::WithParamInterface<PlantedCase> {
public:
    // Plants the kind at the name; the target of a link is "victim".
    void Plant(const std::string& path) {
        switch (GetParam().kind) {
        case Planted::Regular: WriteAll(path, "record"); break;
        // Nothing opens the other end, so a plain read-only open would wait here indefinitely. A
        // fatal failure returns from Plant only, not from the test.
        case Planted::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Planted::Directory: fs::create_directory(path); break;
        case Planted::LinkToFile: fs::create_symlink(dir / "victim", path); break;
        case Planted::LinkToDevice: fs::create_symlink("/dev/null", path); break;
        // The target is left missing on purpose: a create that followed the link would make it,
        // and the test looks for that name at the end.
        case Planted::DanglingLink: fs::create_symlink(dir / "victim-not-there", path); break;
        }
    }
};

TEST_P(PlantedFiles, OnlyARegularFileOpensAndNoCallBlocksOrWritesThroughALink) {
    const std::string path = dir / GetParam().file;
    // Written in every case, linked or not, so that the same check of its contents can close each
    // run.
    WriteAll(dir / "victim", "victim");
    Plant(path);
    const bool regular = GetParam().kind == Planted::Regular;
    const auto start = std::chrono::steady_clock::now();
    // The byte 0x90 is read only with deny-all sharing: the low bits 000 ask for reading, bits 4
    // to 6 hold 001 for deny-all, and bit 7 keeps the handle from being inherited. It is spelled
    // as uint8_t so that the list has one element type.
    for (const uint8_t access : {pc::kAccessReadDenyWrite, pc::kAccessReadWriteDenyAll, uint8_t{0x90}}) {
        const pc::DosResult opened = dos.Open(path.c_str(), access);
        if (regular) {
            ASSERT_TRUE(opened.ok);
            // Closed on each pass, because a hold left over from one access mode would turn the
            // next open into a sharing violation.
            EXPECT_TRUE(dos.Close(static_cast<uint16_t>(opened.value)).ok);
        } else {
            // Refused as DOS refuses a device as a data file.
            ExpectError(opened, 5);
            EXPECT_EQ(dos.ExtendedError().errorClass, 3);
        }
    }
    // Creating over the name never follows it either.
    const pc::DosResult created = dos.CreateNew(path.c_str(), 0);
    // Whatever lies at the name counts as existing, a dangling link included, so the answer is 80
    // in every case, the regular file too.
    ExpectError(created, 80);
    // Bounds the three opens and the create together. The steady clock is used because a change of
    // the system time does not move it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(ReadAll(dir / "victim"), "victim");
    EXPECT_FALSE(fs::exists(dir / "victim-not-there"));
    EXPECT_EQ(dos.OpenHandles(), 0);
}

// LapRegular is the control: without it, code that refused every open would pass the whole suite.
INSTANTIATE_TEST_SUITE_P(Kinds, PlantedFiles,
                         ::testing::Values(PlantedCase{"LapRegular", "HX16.LAP", Planted::Regular},
                                           PlantedCase{"LapFifo", "HX16.LAP", Planted::Fifo},
                                           PlantedCase{"CalFifo", "HX16.CAL", Planted::Fifo},
                                           PlantedCase{"JnlFifo", "HX16.JNL", Planted::Fifo},
                                           PlantedCase{"SavFifo", "HX16.SAV", Planted::Fifo},
                                           PlantedCase{"SwhDirectory", "HX16.SWH", Planted::Directory},
                                           PlantedCase{"LapLink", "HX16.LAP", Planted::LinkToFile},
                                           PlantedCase{"PrnLink", "HX16.PRN", Planted::LinkToFile},
                                           PlantedCase{"SavLink", "HX16.SAV", Planted::LinkToFile},
                                           PlantedCase{"CalLinkToDevice", "HX16.CAL", Planted::LinkToDevice},
                                           PlantedCase{"LapDanglingLink", "HX16.LAP", Planted::DanglingLink}),
                         test_names::ByName{});

// These are named directly, with no link between, and both are normally open to all users, so
// error 5 here speaks of the kind of file and not of its permissions.
TEST_F(LinuxFiles, ADeviceIsNotADataFile) {
    ExpectError(dos.Open("/dev/null", pc::kAccessReadDenyWrite), 5);
    ExpectError(dos.Open("/dev/zero", pc::kAccessReadWriteDenyAll), 5);
    EXPECT_EQ(dos.OpenHandles(), 0);
}

TEST_F(LinuxFiles, ACopyHoldingAFileDeniesItToTheOtherUntilItHasDeletedIt) {
    // One copy prints the lap file (held deny-all, read only) while a second
    // copy tries to file a record: it cannot add one until the first has
    // deleted the file, and then meets no file, so creates a new one.
    const std::string path = dir / "HX16.LAP";
    WriteAll(path, "printed");
    LinuxDos other{m, dir.Path().string()};
    const uint16_t held = OpenOk(path, 0x90);
    ExpectError(other, other.Open(path.c_str(), pc::kAccessReadWriteDenyAll), 32);
    ExpectError(other, other.Open(path.c_str(), 0x90), 32);  // nor print it a second time
    ExpectError(other, other.Delete(path.c_str()), 32);
    // The file is deleted while still held and closed afterwards. Closed first, it would lie
    // unheld for a moment and the other copy could open it and add a record that the delete then
    // loses.
    EXPECT_TRUE(dos.Delete(path.c_str()).ok);  // its own hold does not stop it
    EXPECT_TRUE(dos.Close(held).ok);
    // Error 2 and not 32: the name went with the delete, so the other copy knows that it must
    // create a new file.
    ExpectError(other, other.Open(path.c_str(), pc::kAccessReadWriteDenyAll), 2);
    EXPECT_EQ(dos.OpenHandles(), 0);
    EXPECT_EQ(other.OpenHandles(), 0);
}

// Another copy starting while this one creates a file (a run's journal)
// never finds the new name unheld: the file is locked before its name
// appears. A second copy watches the name as fast as it can through many
// creations; and the name, once taken, is refused to a second create, with
// no other name left behind.
TEST_F(LinuxFiles, ANewFileIsHeldFromTheMomentItsNameAppears) {
    const std::string path = dir / "HX16.R01";
    std::atomic<bool> done{false};
    // seenUnheld counts opens that succeeded, each a look at the name with no hold on it; seen
    // counts those refused with 32. A look that finds no file counts in neither.
    std::atomic<int> seenUnheld{0}, seen{0};
    std::thread watcher([&] {
        LinuxDos other{m, dir.Path().string()};
        while (!done.load()) {
            // Read-write with deny-all is the strictest request, so it succeeds only when nobody
            // else has the file open through these services.
            const pc::DosResult r = other.Open(path.c_str(), pc::kAccessReadWriteDenyAll);
            if (r.ok) {
                ++seenUnheld;
                (void)other.Close(static_cast<uint16_t>(r.value));
            } else if (r.value == 32) {
                ++seen;
            }
        }
    });
    for (int i = 0; i < 2'000; ++i) {
        const pc::DosResult created = dos.CreateNew(path.c_str(), 0);
        ASSERT_TRUE(created.ok) << i;
        ExpectError(dos.CreateNew(path.c_str(), 0), 80);  // the name is taken
        // Deleting before closing is essential to the test: after a close the name would rightly
        // be unheld, and the watcher would count it as a failure.
        ASSERT_TRUE(dos.Delete(path.c_str()).ok);
        ASSERT_TRUE(dos.Close(static_cast<uint16_t>(created.value)).ok);
    }
    // The watcher loops until this is set, so it has to come before the join.
    done.store(true);
    watcher.join();
    EXPECT_EQ(seenUnheld.load(), 0) << "of " << seen.load() << " looks at the name while it was held";
    // Guards against an empty success: had the watcher never met the name, zero unheld looks would
    // prove nothing.
    EXPECT_GT(seen.load(), 0);  // the watcher did find the name
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) ++entries;
    // Every created file was deleted, so an entry still here would be a working name left by a
    // create, whether it succeeded or was refused.
    EXPECT_EQ(entries, 0u);
}

TEST_F(LinuxFiles, AShareableHoldDoesNotLetTheHolderDeleteItUnderAnotherReader) {
    const std::string path = dir / "HX16.LAP";
    WriteAll(path, "x");
    LinuxDos other{m, dir.Path().string()};
    const uint16_t mine = OpenOk(path, pc::kAccessReadDenyWrite);
    const pc::DosResult theirs = other.Open(path.c_str(), pc::kAccessReadDenyWrite);
    ASSERT_TRUE(theirs.ok);
    // A holder may delete under its own deny-all hold, as nobody else can have the file open. A
    // deny-write hold gives no such assurance: the other reader is still there, so the answer is
    // 32.
    ExpectError(dos.Delete(path.c_str()), 32);
    EXPECT_TRUE(dos.Close(mine).ok);
    EXPECT_TRUE(other.Close(static_cast<uint16_t>(theirs.value)).ok);
}

TEST_F(LinuxFiles, HandlesNotOpenedHereAreInvalid) {
    // The numbers 0, 1 and 2 are open descriptors of this process, so a handle passed straight to
    // close() would succeed and shut the test's own output. It has to be looked up among the
    // handles opened here first.
    for (uint16_t handle : {0, 1, 2, 4, 5, 99}) {
        ExpectError(dos.Close(handle), 6);
        // Reading no bytes into a null buffer still has to fail: the handle is checked before the
        // count.
        ExpectError(dos.Read(handle, nullptr, 0), 6);
    }
    EXPECT_NE(::fcntl(1, F_GETFD), -1);  // standard output is still open
}

TEST_F(LinuxFiles, RunningOutOfHandlesIsError4) {
    const std::string path = dir / "HX16.LAP";
    WriteAll(path, "x");
    std::vector<uint16_t> handles;
    // In 0x40 the sharing bits are 100, deny none, and the access bits 000, read. The opens
    // therefore do not conflict with each other, and only the number of handles can refuse the
    // next one.
    for (int i = 0; i < LinuxDos::kMaxHandles; ++i) handles.push_back(OpenOk(path, 0x40));  // deny none
    ExpectError(dos.Open(path.c_str(), 0x40), 4);
    for (uint16_t h : handles) EXPECT_TRUE(dos.Close(h).ok);
    EXPECT_EQ(dos.OpenHandles(), 0);
}

struct DirectoryCase {
    const char* program;
    const char* posix;
};

class DirectoryForms : public ::testing::TestWithParam<DirectoryCase> {};

// The conversion works on the text alone, without a LinuxDos or an existing directory. A drive
// letter and its colon go, backslashes become slashes, and a leading slash is added where there is
// none, so "C:\home/user" gives "/home/user". Letter case is kept, and an empty string gives the
// root.
TEST_P(DirectoryForms, BecomeAbsolutePosixPaths) {
    EXPECT_EQ(LinuxDos::PosixDirectory(GetParam().program), GetParam().posix);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryForms,
                         ::testing::Values(DirectoryCase{"home/user/work", "/home/user/work"},
                                           DirectoryCase{"/home/user", "/home/user"},
                                           DirectoryCase{"C:\\home/user", "/home/user"}, DirectoryCase{"C:\\", "/"},
                                           DirectoryCase{"", "/"}, DirectoryCase{"c:\\TMP\\HX", "/TMP/HX"}));

TEST_F(LinuxFiles, SetDirectoryChangesTheWorkingDirectory) {
    // The working directory belongs to the whole process, so it is put back at the end; otherwise
    // later tests would run in a directory that this fixture has removed.
    const fs::path before = fs::current_path();
    fs::create_directory(dir.Path() / "sub");
    // Dropping the leading slash and adding the drive gives the mixed form: /tmp/x/sub becomes
    // C:\tmp/x/sub.
    const std::string programForm = "C:\\" + (dir.Path() / "sub").string().substr(1);
    EXPECT_TRUE(dos.SetDirectory(programForm.c_str()).ok);
    // The system reports the working directory with its links resolved, so the expected path is
    // resolved too, in case the temporary directory is reached through a link.
    EXPECT_EQ(fs::current_path(), fs::canonical(dir.Path() / "sub"));
    ExpectError(dos.SetDirectory((dir / "missing").c_str()), 3);
    fs::current_path(before);
}

TEST_F(LinuxFiles, FreeSpaceIsMeasuredOnTheDataDirectory) {
    const pc::DosResult free = dos.FreeDiskSpace();
    EXPECT_TRUE(free.ok);
    EXPECT_GT(free.value, 0u);
    // Constructing on a missing directory is allowed; the fault shows only when the space is asked
    // for, as 15, DOS's "invalid drive".
    LinuxDos gone{m, dir / "missing"};
    ExpectError(gone, gone.FreeDiskSpace(), 15);
}

TEST_F(LinuxFiles, AReadOnlyDirectoryDeniesCreation) {
    if (::geteuid() == 0) GTEST_SKIP() << "root is not refused by permission bits";
    // This replaces the permissions, leaving out write. Read and search remain, so the name can
    // still be looked up and it is the creation that is refused.
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    ExpectError(dos.CreateNew((dir / "HX16.CAL").c_str(), 0), 5);
    EXPECT_EQ(dos.ExtendedError().errorClass, 3);
}

// A small tmpfs mounted for one test; skipped where mounting is not allowed.
class MountedFiles : public LinuxFiles {
public:
    bool Mount(const char* options) {
        mountPoint = dir.Path() / "mnt";
        fs::create_directory(mountPoint);
        // The outcome is kept so that TearDown unmounts only what was really mounted.
        mounted = ::mount("hx16test", mountPoint.c_str(), "tmpfs", 0, options) == 0;
        return mounted;
    }
    // A remount sets the flags anew, so passing 0 drops MS_RDONLY and makes the file system
    // writable again. The size is repeated in the options to keep it.
    bool Remount(unsigned long flags, const char* options) {
        return ::mount("hx16test", mountPoint.c_str(), "tmpfs", MS_REMOUNT | flags, options) == 0;
    }
    void TearDown() override {
        // This runs before the fixture's members are destroyed, so the directory is removed with
        // the mount already off it. MNT_DETACH takes the mount away even if a failed test left a
        // file open on it.
        if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    fs::path mountPoint;
    bool mounted = false;
};

TEST_F(MountedFiles, AWriteProtectedFileSystemRaisesTheCriticalErrorAndRetryRepeats) {
    if (!Mount("size=64k")) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const std::string path = (mountPoint / "HX16.CAL").string();
    WriteAll(path, "old");
    if (!Remount(MS_RDONLY, "size=64k")) GTEST_SKIP() << "remounting read-only is not permitted here";

    critical.answers = {pc::CriticalAction::Retry, pc::CriticalAction::Fail};
    // The first fault is answered Retry and the call repeats; the second is answered Fail, and the
    // call returns 83, DOS's code for a failed critical error.
    ExpectError(dos.CreateNew((mountPoint / "HX16.LAP").c_str(), 0), 83);
    ASSERT_EQ(critical.raised.size(), 2u);  // the retry met the same fault
    // Code 0 is DOS's "write protected". In the next value, 0x05, bit 0 is set for a write and
    // bits 1 and 2 hold 2 for the directory area: 1 + 4. Drives count from A as 0, so drive 2 is
    // C.
    EXPECT_EQ(critical.raised[0].errorCode, 0);
    EXPECT_EQ(critical.raised[0].errorInfo, 0x05);  // disk, write, directory area
    EXPECT_EQ(critical.raised[0].drive, 2);

    // Retry once the disk is writable again lets the call go through.
    critical.raised.clear();
    critical.answers = {pc::CriticalAction::Retry};
    // The lambda captures nothing, so it converts to the plain function pointer, and the fixture
    // comes in through the context. It makes the disk writable before answering Retry, so the
    // second attempt succeeds and only one error is recorded.
    m.SetCriticalErrorHandler(pc::CriticalErrorHandler{[](void* context, const pc::CriticalErrorInfo& info) {
                                                           auto* self = static_cast<MountedFiles*>(context);
                                                           self->critical.raised.push_back(info);
                                                           self->Remount(0, "size=64k");
                                                           return pc::CriticalAction::Retry;
                                                       },
                                                       this});
    const pc::DosResult opened = dos.Open(path.c_str(), pc::kAccessReadWriteDenyAll);
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(critical.raised.size(), 1u);
    EXPECT_TRUE(dos.Close(static_cast<uint16_t>(opened.value)).ok);
}

// The checked calls over the real files.
class LinuxFilesMachine : public pc::sim::SimMachine {
public:
    explicit LinuxFilesMachine(const std::string& directory) : files(*this, directory) {}
    // Replaces the simulated machine's file services, so that code asking the machine for DOS gets
    // the real files.
    pc::DosServices& Dos() override { return files; }
    LinuxDos files;
};

TEST_F(MountedFiles, AFullFileSystemIsDiskFullAndTheFileKeepsItsLength) {
    if (!Mount("size=64k")) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const std::string path = (mountPoint / "HX16.LAP").string();
    WriteAll(path, std::string(100, 'a'));
    // Fill the rest of the file system.
    {
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Up to 64 blocks of 4096 bytes are 256 KiB, four times the file system's size, so the
        // stream fails and ends the loop before the count does. Leaving the block closes the file,
        // which keeps the space it took.
        for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size());
    }

    // The stack has a machine and file services of its own on the mounted directory; the fixture's
    // m and dos take no part from here on.
    test_stack::DosStack<LinuxFilesMachine, HelpServices> stack(mountPoint.string());
    stack.screen.DetectVideo(stack.info, false);
    LinuxFilesMachine& machine = stack.m;
    dosio::DosIo& checked = stack.dos;

    uint16_t handle = 0;
    ASSERT_EQ(checked.OpenFile(path.c_str(), pc::kAccessReadWriteDenyAll, handle), dosio::CallOutcome::Ok);
    uint32_t position = 0;
    ASSERT_EQ(checked.MoveFilePointer(handle, 0, pc::SeekOrigin::End, position), dosio::CallOutcome::Ok);
    std::string message;
    // Queued before the write, because WriteFile will not return until its message is answered.
    // The script first copies the message from the screen, then presses Enter; the other way round
    // the text could be gone. The ten cells are the nine letters and blank of "Disk Full" and one
    // blank after it.
    machine.Call([&] { message = machine.RowText(14).substr(25, 10); }).Key(pc::keys::kEnter);
    // The 100 bytes already there leave 3,996 free in the file's first 4096-byte page, so part of
    // this record can still be written on a full disk. The last check shows that such a part is
    // cut off again and the file ends at 100 bytes.
    const std::string record(8'327, 'r');
    dosio::CallOutcome outcome = dosio::CallOutcome::Ok;
    ASSERT_TRUE(machine.RunUntilScriptEnd(
        [&] { outcome = checked.WriteFile(handle, record.data(), static_cast<uint16_t>(record.size())); }));
    EXPECT_EQ(outcome, dosio::CallOutcome::Failed);
    EXPECT_EQ(message, "Disk Full ");
    EXPECT_EQ(checked.CloseFile(handle), dosio::CallOutcome::Ok);
    EXPECT_EQ(ReadAll(path), std::string(100, 'a'));
}

}  // namespace
}  // namespace dosio_test
