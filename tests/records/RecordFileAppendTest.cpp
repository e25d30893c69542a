// File on a record file that ends in part of a record: the new record goes
// after the last whole one and the partial bytes into a file beside it,
// named in a box, on the simulated disk and on real files in a temporary
// directory (with a second copy of the program on it); and File reports a
// record filed only once it is committed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "pc/linux/LinuxDos.h"
#include "print/PrintFixture.h"
#include "records/LapRecord.h"
#include "records/RecordFixtures.h"
#include "records/RecordFile.h"
#include "screen/Dialogs.h"

namespace {

namespace fs = std::filesystem;
using pc::sim::Ms;
using pc::sim::Seconds;
using records::LapRecord;
using records::RecordFileOutcome;

LapRecord Laps(uint16_t laps, const std::string& event) { return record_fixtures::MakeLapRecord(laps, 2, event); }

std::string Bytes(const LapRecord& record) {
    const records::LapRecordBytes bytes = records::SerializeLapRecord(record);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The simulated disk: files by their DOS path.
class SimDisk : public pc::sim::SimMachine {
public:
    std::string Path(const std::string& name) const { return "C:\\HX16\\" + name; }
    void Put(const std::string& name, const std::string& bytes) { FileSystem().PutFile(Path(name), bytes); }
    void Remove(const std::string& name) { FileSystem().RemoveFile(Path(name)); }
    std::optional<std::string> Get(const std::string& name) {
        if (!FileSystem().Exists(Path(name))) return std::nullopt;
        return FileSystem().FileBytes(Path(name));
    }
    // The DOS of a second copy of the program on the same disk.
    pc::DosServices& SecondCopy(pc::sim::SimMachine& other) {
        other.FileSystem().ShareDiskWith(FileSystem());
        return other.FileSystem();
    }
};

// Real files through the Linux DOS layer in a directory of its own.
class RealDisk : public pc::sim::SimMachine {
public:
    RealDisk() : dir_(MakeDirectory()), files_(*this, dir_) {}
    ~RealDisk() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    pc::DosServices& Dos() override { return files_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream out(Path(name), std::ios::binary);
        out << bytes;
    }
    void Remove(const std::string& name) { ::unlink(Path(name).c_str()); }
    std::optional<std::string> Get(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    pc::DosServices& SecondCopy(pc::sim::SimMachine& other) {
        second_ = std::make_unique<pc::linux_machine::LinuxDos>(other, dir_);
        return *second_;
    }

private:
    static std::string MakeDirectory() {
        std::string pattern = (fs::temp_directory_path() / "hx16-append-XXXXXX").string();
        return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    std::string dir_;
    pc::linux_machine::LinuxDos files_;
    std::unique_ptr<pc::linux_machine::LinuxDos> second_;
};

template <class Disk>
class PartialRecordAppend : public print_test::BasicPrintFixture<Disk> {
protected:
    using Base = print_test::BasicPrintFixture<Disk>;
    using Base::dos;
    using Base::input;
    using Base::m;
    using Base::printer;

    records::RecordFile File() {
        return records::RecordFile(records::RecordFileSpec{records::kLapRecordSize, lapPath_.c_str(), "HX16.LAP",
                                                           "  LAPS", records::IsLapRecordBytes},
                                   dos, printer, input, separators);
    }
    // File of the record; box: the text of the box it shows, closed with C.
    RecordFileOutcome Append(const LapRecord& record, std::string* box = nullptr,
                             records::RecordFile::LockWait wait = records::RecordFile::LockWait::Wait) {
        if (box != nullptr) {
            m.Wait(Ms(500)).Call([&] {
                *box = Cells(screen::kDialogTop + 2, screen::kDialogLeft + 1, 34) + "|";
                for (int row = 4; row <= 7; ++row)
                    *box += Cells(screen::kDialogTop + row, screen::kDialogLeft + 2, 32) + "|";
            });
            m.Type("c");
        }
        m.Wait(Seconds(10)).Call([] {});
        RecordFileOutcome outcome = RecordFileOutcome::Refused;
        EXPECT_TRUE(this->Run([&] { outcome = File().Append(records::SerializeLapRecord(record), wait); }));
        return outcome;
    }
    // Prt File: the events of the records printed, in order.
    records::PrintFileResult PrintFile(std::string& events) {
        records::PrintFileResult result;
        m.Wait(print_test::kJobTime).Call([] {});
        EXPECT_TRUE(this->Run([&] {
            records::LapRecordBytes buffer{};
            result = File().PrintFile(buffer, [&](std::span<const uint8_t> bytes) {
                const LapRecord held = records::ParseLapRecord(
                    std::span<const uint8_t, records::kLapRecordSize>(bytes.data(), records::kLapRecordSize));
                events += std::string(held.eventText.data(), held.eventLength) + ";";
                return true;
            });
        }));
        return result;
    }
    std::string Cells(int row, int column, int length) {
        return m.RowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
    }
    static std::string Trim(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

    core::Separators separators;
    std::string lapPath_ = m.Path("HX16.LAP");
};

using Disks = ::testing::Types<SimDisk, RealDisk>;
class DiskNames {
public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimDisk> ? "Simulated" : "LinuxFiles";
    }
};
TYPED_TEST_SUITE(PartialRecordAppend, Disks, DiskNames);

TYPED_TEST(PartialRecordAppend, TheNewRecordFollowsTheLastWholeOneAndPrtFileThenPrintsEveryRecord) {
    auto& m = this->m;
    const LapRecord a = Laps(3, "first"), b = Laps(5, "cut"), c = Laps(2, "new");
    const std::string cut = Bytes(b).substr(0, 1'234);
    m.Put("HX16.LAP", Bytes(a) + cut);
    const std::string screenBefore = m.Dump();
    std::string box;
    ASSERT_EQ(this->Append(c, &box), RecordFileOutcome::Done);
    EXPECT_EQ(m.Get("HX16.LAP"), Bytes(a) + Bytes(c));
    EXPECT_EQ(m.Get("HX16.LAP.P1"), cut);
    EXPECT_EQ(box,
              "     HX16.LAP Partial Record      |The last 1,234 bytes of the file|"
              "were not a whole record; they   |are kept in HX16.LAP.P1, and    |"
              "records go after the whole ones.|");
    EXPECT_EQ(m.Dump(), screenBefore);
    // Every record is whole again: all are printed and the file goes.
    std::string events;
    const records::PrintFileResult printed = this->PrintFile(events);
    EXPECT_EQ(printed.outcome, RecordFileOutcome::Done);
    EXPECT_EQ(events, "first;new;");
    EXPECT_EQ(m.Get("HX16.LAP"), std::nullopt);
    EXPECT_EQ(m.Get("HX16.LAP.P1"), cut);
}

TYPED_TEST(PartialRecordAppend, WhereTheBytesGoDependsOnWhatIsThere) {
    auto& m = this->m;
    const std::string a = Bytes(Laps(1, "a")), c = Bytes(Laps(2, "c"));
    const struct Case {
        const char* name;
        std::string file;   // HX16.LAP before
        bool p1Taken;       // HX16.LAP.P1 there already
        std::string after;  // HX16.LAP after
        const char* aside;  // the file that takes the bytes, none: no box
        std::string kept;
    } cases[] = {
        {"only part of a record", a.substr(0, 100), false, c, "HX16.LAP.P1", a.substr(0, 100)},
        {"the first name taken", a + a.substr(0, 7), true, a + c, "HX16.LAP.P2", a.substr(0, 7)},
        {"one byte short of two", a + a.substr(0, a.size() - 1), false, a + c, "HX16.LAP.P1",
         a.substr(0, a.size() - 1)},
        {"whole records", a + a, false, a + a + c, nullptr, ""},
        {"an empty file", "", false, c, nullptr, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (const char* name : {"HX16.LAP", "HX16.LAP.P1", "HX16.LAP.P2"}) m.Remove(name);
        m.Put("HX16.LAP", k.file);
        if (k.p1Taken) m.Put("HX16.LAP.P1", "theirs");
        std::string box;
        ASSERT_EQ(this->Append(Laps(2, "c"), k.aside != nullptr ? &box : nullptr), RecordFileOutcome::Done);
        EXPECT_EQ(m.Get("HX16.LAP"), k.after);
        if (k.p1Taken) {
            EXPECT_EQ(m.Get("HX16.LAP.P1"), "theirs");
        }
        if (k.aside != nullptr) {
            EXPECT_EQ(m.Get(k.aside), k.kept);
            EXPECT_NE(box.find(std::string("are kept in ") + k.aside), std::string::npos) << box;
        } else {
            EXPECT_EQ(m.Get("HX16.LAP.P1"), std::nullopt);
        }
    }
}

TYPED_TEST(PartialRecordAppend, WithNoNameLeftForTheBytesNothingIsFiledAndNothingChanges) {
    auto& m = this->m;
    const std::string file = Bytes(Laps(1, "a")) + "partial";
    m.Put("HX16.LAP", file);
    for (int n = 1; n <= 9; ++n) m.Put("HX16.LAP.P" + std::to_string(n), "x");
    std::string message;
    m.Wait(Ms(500)).Call([&] { message = this->Cells(14, 25, 19); });
    m.Key(pc::keys::kEsc);
    EXPECT_EQ(this->Append(Laps(2, "c")), RecordFileOutcome::Failed);
    EXPECT_EQ(message, "File Already Exists");
    EXPECT_EQ(m.Get("HX16.LAP"), file);
    EXPECT_EQ(m.Get("HX16.LAP.P9"), "x");
}

TYPED_TEST(PartialRecordAppend, ASecondCopyHoldingTheFileKeepsItAsItIsUntilItLetsGo) {
    auto& m = this->m;
    pc::sim::SimMachine otherMachine;
    pc::DosServices& other = m.SecondCopy(otherMachine);
    const std::string a = Bytes(Laps(1, "a")), cut = Bytes(Laps(4, "b")).substr(0, 50);
    m.Put("HX16.LAP", a + cut);
    // The other copy's Prt File holds the file: a rescue (no one to wait
    // for) fails without touching it or making a file beside it.
    const pc::DosResult held = other.Open(m.Path("HX16.LAP").c_str(), 0x90);
    ASSERT_TRUE(held.ok);
    m.Wait(Ms(500)).Key(pc::keys::kEsc);
    EXPECT_EQ(this->Append(Laps(2, "c"), nullptr, records::RecordFile::LockWait::NoWait), RecordFileOutcome::Failed);
    EXPECT_EQ(m.Get("HX16.LAP"), a + cut);
    EXPECT_EQ(m.Get("HX16.LAP.P1"), std::nullopt);
    ASSERT_TRUE(other.Close(static_cast<uint16_t>(held.value)).ok);

    // Let go, the rescue files after the last whole record; the bytes are
    // named where the rescue's note can say so.
    records::RecordFile file = this->File();
    m.Wait(Seconds(10)).Call([] {});
    RecordFileOutcome outcome = RecordFileOutcome::Refused;
    ASSERT_TRUE(this->Run([&] {
        outcome = file.Append(records::SerializeLapRecord(Laps(2, "c")), records::RecordFile::LockWait::NoWait);
    }));
    EXPECT_EQ(outcome, RecordFileOutcome::Done);
    EXPECT_EQ(file.KeptAside().bytes, 50u);
    EXPECT_EQ(file.KeptAside().fileName, "HX16.LAP.P1");
    EXPECT_EQ(m.Get("HX16.LAP"), a + Bytes(Laps(2, "c")));
    EXPECT_EQ(m.Get("HX16.LAP.P1"), cut);
    // The other copy reads what this one wrote, record by record.
    const pc::DosResult opened = other.Open(m.Path("HX16.LAP").c_str(), 0x90);
    ASSERT_TRUE(opened.ok);
    std::string read(records::kLapRecordSize * 2 + 1, '\0');
    const pc::DosResult got =
        other.Read(static_cast<uint16_t>(opened.value), read.data(), static_cast<uint16_t>(read.size()));
    ASSERT_TRUE(other.Close(static_cast<uint16_t>(opened.value)).ok);
    EXPECT_EQ(got.value, records::kLapRecordSize * 2);
}

// ---- What File reports filed is on the disk ----

class FiledIsCommitted : public PartialRecordAppend<SimDisk> {
protected:
    pc::sim::SimDos& Disk() { return m.FileSystem(); }
};

TEST_F(FiledIsCommitted, ANewFileItsNameAndTheMovedBytesAreCommittedBeforeDone) {
    const std::string a = Bytes(Laps(1, "a")), c = Bytes(Laps(2, "c"));
    ASSERT_EQ(Append(Laps(1, "a")), RecordFileOutcome::Done);
    ASSERT_EQ(Disk().Commits().size(), 1u);
    EXPECT_EQ(Disk().Commits()[0].path, lapPath_);
    EXPECT_EQ(Disk().Commits()[0].bytes, a);
    EXPECT_TRUE(Disk().Commits()[0].directory);  // the new file's name too
    EXPECT_EQ(Disk().DurableBytes(lapPath_), a);

    // Bytes after the record: on the disk beside it before the file is cut.
    m.Put("HX16.LAP", a + "tail");
    std::string box;
    ASSERT_EQ(Append(Laps(2, "c"), &box), RecordFileOutcome::Done);
    ASSERT_EQ(Disk().Commits().size(), 3u);
    EXPECT_EQ(Disk().Commits()[1].path, lapPath_ + ".P1");
    EXPECT_EQ(Disk().Commits()[1].bytes, "tail");
    EXPECT_TRUE(Disk().Commits()[1].directory);
    EXPECT_EQ(Disk().Commits()[2].bytes, a + c);
    EXPECT_EQ(Disk().DurableBytes(lapPath_), a + c);
    EXPECT_EQ(Disk().DurableBytes(lapPath_ + ".P1"), "tail");
}

TEST_F(FiledIsCommitted, ACommitThatFailsIsReportedAndTakesTheRecordBack) {
    const std::string a = Bytes(Laps(1, "a"));
    m.Put("HX16.LAP", a);
    Disk().FailNext(pc::sim::SimCall::Commit, pc::DosError{29, 5, 7, 2});  // Write Fault
    std::string screenText;
    m.Wait(Ms(500)).Call([&] { screenText = m.Dump(); });
    m.Key(pc::keys::kEsc);
    EXPECT_EQ(Append(Laps(2, "c")), RecordFileOutcome::Failed);
    EXPECT_NE(screenText.find("Commit File"), std::string::npos);
    EXPECT_NE(screenText.find("Write Fault"), std::string::npos);
    EXPECT_EQ(m.Get("HX16.LAP"), a);
}

}  // namespace
