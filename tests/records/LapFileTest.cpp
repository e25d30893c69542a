// The lap file: File appends whole records (creating the file after the
// disk-space check), Prt File prints every whole record and deletes the
// file, a partial record at the end keeps it; the names on the progress box
// and the error screens; the under-way mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

#include "print/PrintFixture.h"
#include "screen/Dialogs.h"
#include "records/LapRecord.h"
#include "records/RecordFile.h"

namespace {

using core::TimeValue;
using pc::sim::Ms;
using pc::sim::Seconds;
using records::LapRecord;
using records::RecordFileOutcome;

// The full path goes to the simulated disk; the bare name HX16.LAP is given separately in File()
// and is what the boxes and error screens are expected to show.
constexpr const char* kLapPath = "C:\\HX16\\HX16.LAP";
// Time values count tenths of a nanosecond, so 10,000,000,000 units make one second.
constexpr TimeValue kSecond = 10'000'000'000ULL;

// A record whose laps last `seconds` each; its event names it.
LapRecord Laps(uint16_t laps, uint64_t seconds, const std::string& event) {
    // The caller must keep `laps` below the number of table entries and the event within the event
    // field: neither loop nor copy checks a bound.
    LapRecord record;
    // The table holds running totals, not lap lengths: Laps(3, 60, ...) gives entries 0, 60, 120
    // and 180 seconds. Entry 0 must stay 0, as the record check refuses anything else there.
    for (uint16_t n = 1; n <= laps; ++n) record.table[n] = record.table[n - 1u] + seconds * kSecond;
    // The counter is one more than the number of laps: 40 laps store 41, and a record without laps
    // stores 1, the lowest value the record check accepts.
    record.counter = static_cast<uint16_t>(laps + 1);
    record.lapMoment = record.table[laps];
    std::copy(event.begin(), event.end(), record.eventText.begin());
    record.eventLength = static_cast<uint16_t>(event.size());
    record.SetStart("04 JUL 1995", "12:00:01.00");
    return record;
}

// Gives the serialised record as a string, so that a whole file can be built with + and compared
// with FileBytes in one step.
std::string Bytes(const LapRecord& record) {
    const records::LapRecordBytes bytes = records::SerializeLapRecord(record);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Fixture for the lap file. Script steps queue up one after another, each Wait counting from the
// step before, and are played while Run executes the operation. A test therefore queues its key
// presses and screen captures first and calls Append or PrintFile last.
class LapFileTest : public print_test::PrintFixture {
protected:
    // Builds a new RecordFile for each call, so nothing passes from one operation to the next
    // except through the disk, the flags and the devices. HX16.LAP is the name shown when the file
    // is filed or printed, "  LAPS" the one shown by Report. The last argument is the check that
    // decides whether a record read back is sound.
    records::RecordFile File() {
        return records::RecordFile(
            records::RecordFileSpec{records::kLapRecordSize, kLapPath, "HX16.LAP", "  LAPS", records::IsLapRecordBytes},
            dos, printer, input, separators);
    }
    pc::sim::SimDos& Files() { return m.FileSystem(); }

    RecordFileOutcome Append(const LapRecord& record) {
        // Starts as Refused so that a test expecting Done or Failed cannot pass unless the
        // operation really ran and set it.
        RecordFileOutcome outcome = RecordFileOutcome::Refused;
        // The empty step only lengthens the script, leaving the operation ten more seconds after
        // whatever the test queued before.
        m.Wait(Seconds(10)).Call([] {});
        EXPECT_TRUE(Run([&] {
            const records::LapRecordBytes bytes = records::SerializeLapRecord(record);
            outcome = File().Append(bytes);
        }));
        return outcome;
    }
    // Prt File into held; the file's records printed as lap reports.
    records::PrintFileResult PrintFile(LapRecord& held) {
        records::PrintFileResult result;
        m.Wait(print_test::kJobTime).Call([] {});
        EXPECT_TRUE(Run([&] {
            records::LapRecordBytes buffer{};
            // The callback runs for each sound record in file order and overwrites `held`, which
            // is how the last one read ends up there. Its return value matters: PrintLapReport
            // gives false when the user stops the print, and the file is then kept.
            result = File().PrintFile(buffer, [&](std::span<const uint8_t> bytes) {
                // ParseLapRecord takes a span of fixed length, so the length is stated here; the
                // bytes handed over must be at least one whole record.
                held = records::ParseLapRecord(
                    std::span<const uint8_t, records::kLapRecordSize>(bytes.data(), records::kLapRecordSize));
                return records::PrintLapReport(printer, held, separators);
            });
        }));
        return result;
    }
    // Prints the record alone on a second machine, so that the expected bytes don't mix with those
    // of the machine under test. Since the same PrintLapReport makes both sides, comparisons with
    // it prove which reports were printed and in what order, not that their layout is right.
    std::string ReportOf(const LapRecord& record) {
        // The machine is declared first because the screen, input, DOS and printer below are all
        // built on it.
        pc::sim::SimMachine other;
        screen::Screen otherScreen{other};
        screen::SharedFlags otherFlags;
        screen::Services otherServices;
        screen::Input otherInput{other, otherScreen, otherServices, otherFlags};
        dosio::DosIo otherDos{other, otherInput, exit};
        print::Printer otherPrinter{other, otherInput, otherDos};
        other.Wait(print_test::kJobTime).Call([] {});
        other.RunUntilScriptEnd([&] { records::PrintLapReport(otherPrinter, record, separators); });
        return other.PrinterDevice().Bytes();
    }
    // What the error screen shows: its message and its file name.
    void CaptureError(std::string& message, std::string& fileName) {
        // The step runs later, inside the operation, and writes through references: both strings
        // must outlive that run and hold nothing useful before it.
        m.Wait(Ms(100)).Call([&] {
            message = Cells(14, 25, 40);
            fileName = Cells(11, 25, 8);
        });
        // Leaves the error screen once it has been read, so that the operation can return its
        // outcome.
        m.Key(pc::keys::kEsc);
    }
    // The state to be found after every operation that was allowed to start, whether it succeeded,
    // failed or was stopped: no job marked as running, both function keys permitted, the current
    // file name no longer the lap file's, and no handle left open.
    void ExpectMarkCleared() {
        EXPECT_TRUE(flags.notPrinting.load());
        EXPECT_TRUE(flags.f6Permission);
        EXPECT_TRUE(flags.f7Permission);
        EXPECT_STREQ(flags.currentFileName, "HX16.CAL");
        EXPECT_EQ(Files().OpenHandles(), 0);
    }
    core::Separators separators;
};

TEST_F(LapFileTest, FilingTwiceAppendsTwoIdenticalRecordsToANewFile) {
    const LapRecord record = Laps(40, 61, "Mile relay");
    EXPECT_EQ(Append(record), RecordFileOutcome::Done);
    // The first call had to create the file; this one finds it and must write after the existing
    // record instead of over it.
    EXPECT_EQ(Append(record), RecordFileOutcome::Done);
    EXPECT_EQ(Files().FileBytes(kLapPath), Bytes(record) + Bytes(record));
    ExpectMarkCleared();
}

TEST_F(LapFileTest, ARecordWithoutLapsIsFiledAllTheSame) {
    LapRecord record = Laps(0, 0, "False start");
    record.lapMoment = 0;
    EXPECT_EQ(Append(record), RecordFileOutcome::Done);
    EXPECT_EQ(Files().FileBytes(kLapPath), Bytes(record));
}

TEST_F(LapFileTest, TooLittleSpaceForANewFileReports249AndCreatesNothing) {
    // One byte less than the 8,327 a single record takes.
    Files().SetFreeSpace(8'326);
    std::string message, fileName;
    CaptureError(message, fileName);
    EXPECT_EQ(Append(Laps(3, 60, "x")), RecordFileOutcome::Failed);
    EXPECT_EQ(message, "Insufficient Space on Disk for Procedure");
    EXPECT_EQ(fileName, "HX16.LAP");
    EXPECT_FALSE(Files().Exists(kLapPath));
    ExpectMarkCleared();
}

TEST_F(LapFileTest, AFullDiskWhileFilingLeavesTheFileAsItWas) {
    const std::string before = Bytes(Laps(5, 60, "first"));
    Files().PutFile(kLapPath, before);
    // Cuts the write off after 4,000 of the record's 8,327 bytes, so part of the second record has
    // already reached the file when the disk is full.
    Files().ShortWrite(4'000);
    std::string message, fileName;
    CaptureError(message, fileName);
    EXPECT_EQ(Append(Laps(6, 60, "second")), RecordFileOutcome::Failed);
    // Cells returns the full 40 cells with whatever follows the message, hence the comparison of
    // its first nine characters only.
    EXPECT_EQ(message.substr(0, 9), "Disk Full");
    EXPECT_EQ(fileName, "HX16.LAP");
    // The 4,000 bytes must be taken off again: left in place, they would count as a partial record
    // and keep a later Prt File from deleting the file.
    EXPECT_EQ(Files().FileBytes(kLapPath), before);
    ExpectMarkCleared();
}

TEST_F(LapFileTest, PrtFilePrintsEveryRecordWithItsOwnPagesThenDeletesTheFile) {
    // The middle record has 80 laps because a page holds 72: it needs two pages, which shows that
    // page numbers start afresh with each record.
    const LapRecord a = Laps(3, 60, "first"), b = Laps(80, 30, "second"), c = Laps(1, 5, "third");
    Files().PutFile(kLapPath, Bytes(a) + Bytes(b) + Bytes(c));
    std::string boxName;
    // Reads the name 50 ms into the job, while the progress box is still on the screen.
    m.Wait(Ms(50)).Call(
        [&] { boxName = Cells(print::Printer::kProgressTop + 4, print::Printer::kProgressLeft + 14, 8); });
    LapRecord held;
    const records::PrintFileResult result = PrintFile(held);
    EXPECT_EQ(result.outcome, RecordFileOutcome::Done);
    EXPECT_EQ(result.recordsPrinted, 3u);
    EXPECT_EQ(boxName, "HX16.LAP");
    // Three reports, each numbering its own pages: 1 of 1, 1 of 2, 2 of 2, 1 of 1.
    EXPECT_EQ(Printed(), ReportOf(a) + ReportOf(b) + ReportOf(c));
    EXPECT_NE(ReportOf(b).find("Page  2 of  2"), std::string::npos);
    EXPECT_FALSE(Files().Exists(kLapPath));
    // The last record read stays held.
    EXPECT_EQ(held, c);
    ExpectMarkCleared();

    // A second Prt File finds no file and prints nothing.
    std::string message, fileName;
    CaptureError(message, fileName);
    EXPECT_EQ(PrintFile(held).outcome, RecordFileOutcome::Failed);
    EXPECT_EQ(message.substr(0, 14), "File Not Found");
    EXPECT_EQ(fileName, "HX16.LAP");
    // Printed() holds everything since the start of the test, so an unchanged value means the
    // second attempt sent nothing.
    EXPECT_EQ(Printed(), ReportOf(a) + ReportOf(b) + ReportOf(c));
    ExpectMarkCleared();
}

TEST_F(LapFileTest, APartialRecordAtTheEndKeepsTheFileAndSaysSo) {
    const LapRecord a = Laps(2, 60, "whole");
    // 8,327 + 1,234 = 9,561 bytes: one whole record to print and 1,234 bytes that cannot make
    // another.
    const std::string file = Bytes(a) + Bytes(a).substr(0, 1'234);
    Files().PutFile(kLapPath, file);
    std::string text, title;
    // The message box is up once the print has ended; Continue closes it.
    m.Wait(Seconds(600)).Call([&] {
        title = Cells(screen::kDialogTop + 2, screen::kDialogLeft + 1, 34);
        text = Cells(screen::kDialogTop + 4, screen::kDialogLeft + 2, 32);
    });
    m.Type("c");
    // Taken before the run and compared afterwards, to show that the progress and message boxes
    // put back the cells they covered.
    const std::string screenBefore = m.Dump();
    LapRecord held;
    const records::PrintFileResult result = PrintFile(held);
    EXPECT_EQ(result.outcome, RecordFileOutcome::PartialRecord);
    EXPECT_EQ(result.recordsPrinted, 1u);
    EXPECT_EQ(result.trailingBytes, 1'234);
    EXPECT_EQ(Printed(), ReportOf(a));
    EXPECT_EQ(Files().FileBytes(kLapPath), file);
    EXPECT_NE(title.find("HX16.LAP Not Deleted"), std::string::npos) << title;
    EXPECT_EQ(text, "The last 1,234 bytes of the file");
    EXPECT_EQ(m.Dump(), screenBefore);
    ExpectMarkCleared();
}

TEST_F(LapFileTest, AStoppedPrintKeepsTheFile) {
    const std::string file = Bytes(Laps(60, 60, "a")) + Bytes(Laps(60, 60, "b"));
    Files().PutFile(kLapPath, file);
    // Half a second is early enough to fall within the first report; the size comparison at the
    // end confirms it, as less than one report came out.
    m.Wait(Ms(500)).Type("q");
    LapRecord held;
    EXPECT_EQ(PrintFile(held).outcome, RecordFileOutcome::Stopped);
    EXPECT_EQ(Files().FileBytes(kLapPath), file);
    EXPECT_LT(Printed().size(), ReportOf(Laps(60, 60, "a")).size());
    ExpectMarkCleared();
}

TEST_F(LapFileTest, ReportShowsItsOwnNameAndPrintsTheHeldRecord) {
    const LapRecord record = Laps(4, 60, "held");
    std::string boxName;
    m.Wait(Ms(50)).Call(
        [&] { boxName = Cells(print::Printer::kProgressTop + 4, print::Printer::kProgressLeft + 14, 6); });
    m.Wait(print_test::kJobTime).Call([] {});
    RecordFileOutcome outcome = RecordFileOutcome::Refused;
    // No lap file was put on the disk, yet the outcome is Done: Report prints what the callback
    // prints and does not need the file.
    ASSERT_TRUE(
        Run([&] { outcome = File().Report([&] { return records::PrintLapReport(printer, record, separators); }); }));
    EXPECT_EQ(outcome, RecordFileOutcome::Done);
    EXPECT_EQ(boxName, "  LAPS");
    EXPECT_EQ(Printed(), ReportOf(record));
    EXPECT_FALSE(printer.ProgressOpen());
    ExpectMarkCleared();
}

TEST_F(LapFileTest, NothingStartsWhileAnotherOperationIsUnderWay) {
    Files().PutFile(kLapPath, Bytes(Laps(2, 60, "kept")));
    // Sets the mark by hand, as if another operation were running.
    flags.notPrinting.store(false);
    LapRecord held;
    EXPECT_EQ(Append(Laps(1, 1, "x")), RecordFileOutcome::Refused);
    EXPECT_EQ(PrintFile(held).outcome, RecordFileOutcome::Refused);
    bool printed = false;
    // The callback records that it was called, so the check below shows that a refused Report
    // doesn't even start printing.
    EXPECT_EQ(File().Report([&] { return printed = true; }), RecordFileOutcome::Refused);
    EXPECT_FALSE(printed);
    EXPECT_EQ(Files().FileBytes(kLapPath), Bytes(Laps(2, 60, "kept")));
    EXPECT_EQ(Printed(), "");
    // The mark belongs to the other operation, so a refusal must leave it set; that is why
    // ExpectMarkCleared is not used here.
    EXPECT_FALSE(flags.notPrinting.load());
}

// ---- Two copies of the program on one disk ----

class TwoCopiesTest : public LapFileTest {
protected:
    // Both machines now see the same files, so a file put through Files() can be opened, locked or
    // deleted through Second().
    void SetUp() override { second.FileSystem().ShareDiskWith(Files()); }
    pc::sim::SimDos& Second() { return second.FileSystem(); }
    pc::sim::SimMachine second;  // the other copy: only its DOS is used
};

TEST_F(TwoCopiesTest, ARecordTheOtherCopyFilesDuringPrtFileIsNeitherPrintedTwiceNorDeleted) {
    const LapRecord a = Laps(3, 60, "first"), b = Laps(80, 30, "second");
    Files().PutFile(kLapPath, Bytes(a) + Bytes(b));
    // While the print runs the other copy can neither add to the file, nor
    // print it, nor delete it.
    pc::DosResult append{}, print{}, erase{};
    m.Wait(print_test::kJobTime).Call([] {});
    records::PrintFileResult result;
    EXPECT_TRUE(Run([&] {
        records::LapRecordBytes buffer{};
        result = File().PrintFile(buffer, [&](std::span<const uint8_t> bytes) {
            // Tried from inside the callback, when a record has been read but the file is not
            // finished with. This happens for both records, and the results kept are those of the
            // second.
            append = Second().Open(kLapPath, pc::kAccessReadWriteDenyAll);
            print = Second().Open(kLapPath, 0x90);
            erase = Second().Delete(kLapPath);
            const LapRecord record =
                records::ParseLapRecord(std::span<const uint8_t, records::kLapRecordSize>(bytes.data(), bytes.size()));
            return records::PrintLapReport(printer, record, separators);
        });
    }));
    EXPECT_EQ(result.outcome, RecordFileOutcome::Done);
    for (const pc::DosResult& r : {append, print, erase}) {
        EXPECT_FALSE(r.ok);
        // The same value for all three shows that they were refused for the same reason.
        EXPECT_EQ(r.value, 32u);
    }
    EXPECT_EQ(Printed(), ReportOf(a) + ReportOf(b));
    EXPECT_FALSE(Files().Exists(kLapPath));
    // A refused open must not leave a handle behind in the other copy.
    EXPECT_EQ(Second().OpenHandles(), 0);
}

TEST_F(TwoCopiesTest, FileWaitsWithABoxWhileTheOtherCopyPrintsAndThenFilesItsRecord) {
    const LapRecord mine = Laps(2, 10, "mine");
    Files().PutFile(kLapPath, Bytes(Laps(1, 1, "theirs")));
    // The other copy holds the file (its Prt File) for 12 s, then deletes it.
    const pc::DosResult held = Second().Open(kLapPath, 0x90);
    ASSERT_TRUE(held.ok);
    std::string title, why;
    m.Wait(Seconds(2)).Call([&] {
        title = Cells(screen::kDialogTop + 2, screen::kDialogLeft + 1, 34);
        // The sentence runs over two rows of the box, 28 cells and then 27, and is joined here
        // with the blank that the line break replaced.
        why = Cells(screen::kDialogTop + 4, screen::kDialogLeft + 2, 28) + " " +
              Cells(screen::kDialogTop + 5, screen::kDialogLeft + 2, 27);
    });
    m.Wait(Seconds(10)).Call([&] {
        // Deleted before the handle is closed, so there is no moment at which the waiting Append
        // could open the old file and add to it. It finds no file, creates one, and "theirs" is
        // gone from the result.
        Second().Delete(kLapPath);
        Second().Close(static_cast<uint16_t>(held.value));
    });
    const std::string screenBefore = m.Dump();
    EXPECT_EQ(Append(mine), RecordFileOutcome::Done);
    EXPECT_NE(title.find("HX16.LAP"), std::string::npos) << title;
    EXPECT_EQ(why, "is in use by another copy of the program. Waiting for it");
    EXPECT_EQ(Files().FileBytes(kLapPath), Bytes(mine));
    EXPECT_EQ(m.Dump(), screenBefore);
    ExpectMarkCleared();
}

TEST_F(TwoCopiesTest, FileGivesUpAfterThirtySecondsWithTheSharingViolationAndChangesNothing) {
    const std::string theirs = Bytes(Laps(1, 1, "theirs"));
    Files().PutFile(kLapPath, theirs);
    const pc::DosResult held = Second().Open(kLapPath, 0x90);
    ASSERT_TRUE(held.ok);
    std::string message, fileName;
    m.Wait(Seconds(29)).Call([&] { message = Cells(14, 25, 40); });
    EXPECT_NE(message.substr(0, 17), "Sharing Violation");
    // Together with the 29 seconds above and the 100 ms in CaptureError, the error screen is read
    // at 31.1 seconds, just after the wait has run out.
    m.Wait(Seconds(2));
    CaptureError(message, fileName);
    m.Wait(Seconds(10)).Call([] {});
    RecordFileOutcome outcome = RecordFileOutcome::Refused;
    EXPECT_TRUE(Run([&] {
        const records::LapRecordBytes bytes = records::SerializeLapRecord(Laps(2, 2, "mine"));
        outcome = File().Append(bytes);
    }));
    EXPECT_EQ(outcome, RecordFileOutcome::Failed);
    EXPECT_EQ(message.substr(0, 17), "Sharing Violation");
    EXPECT_EQ(Files().FileBytes(kLapPath), theirs);
    Second().Close(static_cast<uint16_t>(held.value));
    ExpectMarkCleared();
}

// ---- Damaged records (the export's checks) ----

TEST_F(LapFileTest, PrtFilePrintsTheSoundRecordsNamesTheDamagedOneAndKeepsTheFile) {
    const LapRecord a = Laps(3, 60, "first"), c = Laps(2, 5, "third");
    std::string damaged = Bytes(Laps(3, 60, "second"));
    // The counter is stored low byte first, so these two bytes make 0x7FFF, or 32,767, against a
    // highest valid value of 1,025.
    damaged[records::lap_offsets::kCounter] = '\xFF';  // the counter far out of range
    damaged[records::lap_offsets::kCounter + 1] = '\x7F';
    // The damaged record stands between two sound ones, so the print has to carry on past it to
    // reach the third.
    const std::string file = Bytes(a) + damaged + Bytes(c);
    Files().PutFile(kLapPath, file);
    std::string title, text;
    m.Wait(Seconds(600)).Call([&] {
        title = Cells(screen::kDialogTop + 2, screen::kDialogLeft + 1, 34);
        text = Cells(screen::kDialogTop + 4, screen::kDialogLeft + 2, 32);
    });
    m.Type("c");
    LapRecord held;
    const records::PrintFileResult result = PrintFile(held);
    EXPECT_EQ(result.outcome, RecordFileOutcome::Damaged);
    EXPECT_EQ(result.recordsPrinted, 2u);
    EXPECT_EQ(result.recordsDamaged, 1u);
    // Records are counted from 1, as in the text of the box.
    EXPECT_EQ(result.firstDamaged, 2u);
    EXPECT_EQ(Printed(), ReportOf(a) + ReportOf(c));
    EXPECT_EQ(held, c);  // a damaged record is never held, so Report cannot print it
    EXPECT_EQ(Files().FileBytes(kLapPath), file);
    EXPECT_NE(title.find("HX16.LAP Not Deleted"), std::string::npos) << title;
    EXPECT_EQ(text, "Record 2 is damaged and         ");
    ExpectMarkCleared();
}

TEST_F(LapFileTest, TheRecordCheckRefusesACounterOutOfRangeAndAnyOtherSize) {
    struct Case {
        uint16_t counter;
        bool sound;
    };
    // The valid range is 1 to 1,025, both ends included: 1 means no laps and 1,025 means 1,024
    // laps, the whole table.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{4, true}, Case{uint16_t{records::kLapTableEntries}, true},
                         Case{uint16_t{records::kLapTableEntries + 1}, false}, Case{0xFFFF, false}}) {
        // All table entries are 0 in this record, so a counter of 4 reads as three laps of no time
        // and only the counter decides the result.
        records::LapRecordBytes bytes = records::SerializeLapRecord(Laps(0, 0, "x"));
        bytes[records::lap_offsets::kCounter] = static_cast<uint8_t>(c.counter);
        bytes[records::lap_offsets::kCounter + 1] = static_cast<uint8_t>(c.counter >> 8);
        EXPECT_EQ(records::IsLapRecordBytes(bytes), c.sound) << c.counter;
    }
    const records::LapRecordBytes sound = records::SerializeLapRecord(Laps(3, 60, "ok"));
    EXPECT_TRUE(records::IsLapRecordBytes(sound));
    // The first 100 bytes of a sound record are refused for their length alone.
    EXPECT_FALSE(records::IsLapRecordBytes(std::span(sound).first(100)));
}

// Every field the program writes within its bounds, one byte or entry at a
// time out of them: a record of 3 laps (table entries 0 to 3 set) whose
// event text fills 2 of its 78 bytes.
TEST_F(LapFileTest, TheRecordCheckRefusesEachFieldOutsideWhatTheProgramWrites) {
    namespace off = records::lap_offsets;
    auto put16 = [](records::LapRecordBytes& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Clears all eight bytes of entry n before setting the lowest, so the entry becomes exactly
    // `low` whatever it held.
    auto entry = [](records::LapRecordBytes& b, size_t n, uint8_t low) {
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(off::kTable + 8 * n), 8, 0);
        b[off::kTable + 8 * n] = low;
    };
    struct Case {
        const char* what;
        std::function<void(records::LapRecordBytes&)> change;
        bool sound;
    };
    // The sound cases mark the edges of what is allowed: equal neighbouring entries pass, as does
    // an event length of 78 where 79 fails. Entry 1,024 must be 0 because three laps use only
    // entries 0 to 3. The last three cases overwrite the 0 byte that ends a text field; the byte
    // just before the date, for example, closes the event text.
    const Case cases[] = {
        {"as filed", [](records::LapRecordBytes&) {}, true},
        {"a lap of no time (two equal entries)",
         [&](auto& b) { std::copy_n(b.begin() + off::kTable + 8, 8, b.begin() + off::kTable + 16); }, true},
        {"the start entry not 0", [&](auto& b) { entry(b, 0, 1); }, false},
        {"the last entry of the table set", [&](auto& b) { entry(b, records::kLapTableEntries - 1, 1); }, false},
        {"the reserved word set", [&](auto& b) { put16(b, off::kReserved, 1); }, false},
        {"4 fraction digits", [&](auto& b) { put16(b, off::kFractionDigits, 4); }, true},
        {"3 fraction digits", [&](auto& b) { put16(b, off::kFractionDigits, 3); }, false},
        {"0 fraction digits", [&](auto& b) { put16(b, off::kFractionDigits, 0); }, false},
        {"an event text of the whole field", [&](auto& b) { put16(b, off::kEventLength, records::kLapEventWidth); },
         true},
        {"an event text longer than its field",
         [&](auto& b) { put16(b, off::kEventLength, records::kLapEventWidth + 1); }, false},
        {"no 0 byte after the event text", [&](auto& b) { b[off::kStartDate - 1] = 'x'; }, false},
        {"no 0 byte after the date", [&](auto& b) { b[off::kStartTime - 1] = 'x'; }, false},
        {"no 0 byte at the end", [&](auto& b) { b[records::kLapRecordSize - 1] = 'x'; }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a new sound record, so a refusal can come only from that case's
        // own change.
        records::LapRecordBytes bytes = records::SerializeLapRecord(Laps(3, 60, "ok"));
        c.change(bytes);
        EXPECT_EQ(records::IsLapRecordBytes(bytes), c.sound) << c.what;
    }
}

}  // namespace
