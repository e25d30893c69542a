// Printer output and the Printer Error Reporting System: the five conditions
// in order, Retry sending the waiting character once, Cancel, Help; the
// deferred Print Screen.
#include "PrintFixture.h"

namespace print_test {
namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
using print::PrinterCondition;

// Row and left-hand columns of the three bars in the error box. The bars start 12 columns apart
// and are 10 cells wide, so a bar's column plus 9 is its last cell.
constexpr int kBarRow = print::Printer::kPersTop + 8;
constexpr int kRetryColumn = print::Printer::kPersLeft + 3;
constexpr int kCancelColumn = print::Printer::kPersLeft + 15;
constexpr int kHelpColumn = print::Printer::kPersLeft + 27;

constexpr uint8_t kNotSelected = 0x00;
// Both ready bits stay set here and in the next constant, so the one fault bit alone has to make
// the printer count as not ready.
constexpr uint8_t kIoError = pc::kPrinterSelected | pc::kPrinterNotBusy | pc::kPrinterIoError;
constexpr uint8_t kOutOfPaper = pc::kPrinterSelected | pc::kPrinterNotBusy | pc::kPrinterOutOfPaper;

// The condition and the readiness are separate answers. In this table a status is ready when it
// has no fault bit and at least one of 0x80, 0x40 and 0x10, so 0x80 alone is ready and yet NOT
// SELECTED. Such a status passes the test before a send and can still bring up the box.
TEST(PrinterStatus, ConditionsInTheirOrderAndReadiness) {
    const struct {
        uint8_t status;
        PrinterCondition condition;
        bool ready;
    } cases[] = {
        {0x90, PrinterCondition::None, true},
        {0xD0, PrinterCondition::None, true},
        {0x91, PrinterCondition::Timeout, false},
        {0xB9, PrinterCondition::Timeout, false},      // time-out comes first
        {0x98, PrinterCondition::IoError, false},      // selected and not busy
        {0x08, PrinterCondition::IoError, false},      // before not selected
        {0x00, PrinterCondition::NotSelected, false},  // switched off
        {0xA0, PrinterCondition::NotSelected, false},  // before out of paper
        {0xB0, PrinterCondition::OutOfPaper, false},
        {0x10, PrinterCondition::Busy, true},  // ready by its bits, yet busy
        {0x80, PrinterCondition::NotSelected, true},
        {0x40, PrinterCondition::NotSelected, true},
    };
    for (const auto& c : cases) {
        // The cast to int makes a failure print the status as a hex number; a uint8_t would be
        // streamed as a character.
        EXPECT_EQ(print::ConditionOf(c.status), c.condition) << std::hex << int{c.status};
        EXPECT_EQ(print::PrinterReady(c.status), c.ready) << std::hex << int{c.status};
    }
}

struct PersCase {
    uint8_t status;
    const char* message;
    // Counted from the box's left edge. It is given for each message because no single centring
    // rule yields them: TIMEOUT, 7 long, starts at 15, while OUT OF PAPER, 12 long, starts at 14.
    int column;
};

class PersConditions : public PrintFixture, public ::testing::WithParamInterface<PersCase> {};

TEST_P(PersConditions, NamesTheConditionAndCancelSendsNothing) {
    const PersCase& c = GetParam();
    SetStatus(c.status);
    const std::string before = m.Dump();
    // If PrintChar returned without a box, the call below might not run and its checks would be
    // skipped without a failure. This flag, tested after the run, catches that.
    bool shown = false;
    m.Wait(Seconds(1)).Call([&] {
        shown = PersShown();
        EXPECT_EQ(Cells(print::Printer::kPersTop + 3, print::Printer::kPersLeft + 9, 21), "Printer [LPT1] Status");
        const std::string message = c.message;
        EXPECT_EQ(
            Cells(print::Printer::kPersTop + 5, print::Printer::kPersLeft + c.column, static_cast<int>(message.size())),
            message);
        EXPECT_EQ(m.At(print::Printer::kPersTop + 5, print::Printer::kPersLeft + c.column).attr, 0x4E);
        EXPECT_EQ(Cells(kBarRow, kRetryColumn, 10), "  Retry   ");
        EXPECT_EQ(Cells(kBarRow, kCancelColumn, 10), "  Cancel  ");
        EXPECT_EQ(Cells(kBarRow, kHelpColumn, 10), "   Help   ");
        // Offset 2 is the R of "  Retry   " and offset 3 the e: the hot letter has an attribute of
        // its own.
        EXPECT_EQ(m.At(kBarRow, kRetryColumn + 2).attr, 0xF4);
        EXPECT_EQ(m.At(kBarRow, kRetryColumn + 3).attr, 0xF1);
        EXPECT_TRUE(flags.printerErrorScreenUp);
        EXPECT_EQ(flags.helpTopic, print::kPrinterErrorHelpTopic);
        // Rows count from 0, so row 25 or more lies below a 25-line screen and the cursor is out
        // of sight.
        EXPECT_GE(m.CursorRow(), 25);
    });
    // Cancel has to follow the checks in the script, since it takes the box down.
    m.Type("c");
    bool sent = true;
    ASSERT_TRUE(Run([&] { sent = printer.PrintChar('A'); }));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(sent);
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(m.Dump(), before);
    // The Print Screen hook refuses requests while this flag is set, so a box that left it set
    // would block Print Screen from then on.
    EXPECT_FALSE(flags.printerErrorScreenUp);
    EXPECT_EQ(flags.helpTopic, 0);
}

INSTANTIATE_TEST_SUITE_P(Five, PersConditions,
                         ::testing::Values(PersCase{0x91, "TIMEOUT", 15}, PersCase{kIoError, "I/O ERROR", 13},
                                           PersCase{kNotSelected, "NOT SELECTED", 14},
                                           PersCase{kOutOfPaper, "OUT OF PAPER", 14},
                                           // Busy and ready by its bits: the send fails, and the box names the
                                           // printer's condition.
                                           PersCase{pc::kPrinterSelected, "BUSY", 17}));

TEST_F(PrintFixture, ReadyPrinterTakesEachCharacterWithoutABox) {
    // Run returns false if the script ends before the body does. This empty call does nothing but
    // keep the script going for ten seconds while the text prints.
    m.Wait(Seconds(10)).Call([] {});
    bool ok = false;
    ASSERT_TRUE(Run([&] { ok = printer.PrintString("AB\x10\xC4") && printer.PrintNewLines(2); }));
    EXPECT_TRUE(ok);
    // PrintNewLines(2) sends one CR and then two LF, not two CR LF pairs.
    EXPECT_EQ(Printed(), "AB\x10\xC4\r\n\n");  // text goes out untranslated
}

// The first Retry finds the printer still off and must lead back to the box without sending. The
// second, typed as a capital, sends the A; the B then follows without another key.
TEST_F(PrintFixture, RetryWhileStillNotSelectedShowsTheBoxAgainThenSendsTheCharacterOnce) {
    SetStatus(kNotSelected);
    m.Wait(Seconds(1)).Type("r");
    m.Wait(Seconds(1)).Call([&] {
        EXPECT_TRUE(PersShown());
        EXPECT_EQ(Printed(), "");
        SetStatus(kReady);
    });
    m.Wait(Seconds(1)).Type("R");
    bool ok = false;
    ASSERT_TRUE(Run([&] { ok = printer.PrintChar('A') && printer.PrintChar('B'); }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Printed(), "AB");
}

// Here the box comes from the failed send and not from the test before it. The character is still
// unsent at that point, so Retry has to send it, and exactly once.
TEST_F(PrintFixture, ByteTheSendDidNotTakeGoesOutAgainAfterRetry) {
    // Ready when tested, switched off at the send (call 1) and after it.
    Device().SetStatusScript([](uint64_t call) { return call == 0 ? kReady : kNotSelected; });
    m.Wait(Seconds(1)).Call([&] {
        // PersMessage starts one cell inside the box's left edge, so a message at box column 14 is
        // found at index 13.
        EXPECT_EQ(PersMessage().find("NOT SELECTED"), 13u);
        // SetStatus also removes the status script, which would otherwise go on answering "not
        // selected" at each later call.
        SetStatus(kReady);
    });
    m.Type("r");
    ASSERT_TRUE(Run([&] { EXPECT_TRUE(printer.PrintChar('A')); }));
    EXPECT_EQ(Printed(), "A");
}

TEST_F(PrintFixture, HelpOpensTopic12AndTheBoxStaysEscIsIgnoredBarsWorkByMouse) {
    SetStatus(kOutOfPaper);
    // A position other than the origin, so that the checks at the end show the box putting the
    // cursor back where it was.
    m.SetCursorPosition(3, 4);
    const std::string before = m.Dump();
    m.Wait(Seconds(1)).Type("h");
    m.Wait(Seconds(1)).Click(kBarRow, kHelpColumn + 9);
    m.Wait(Seconds(1)).Key(pc::keys::kEsc).Key(pc::keys::kEnter).Type("x");
    m.Wait(Seconds(1)).Call([&] {
        EXPECT_EQ(services.helpOpened, 2);
        EXPECT_EQ(services.helpTopic, print::kPrinterErrorHelpTopic);
        EXPECT_TRUE(PersShown());
        // The printer is ready before the mouse is used, so the unsent character below is due to
        // Cancel and not to the printer's state.
        SetStatus(kReady);
    });
    // Pressed on Retry, dragged to Cancel and released there: Cancel.
    m.MousePress(kBarRow, kRetryColumn).Wait(Ms(100)).MouseMove(kBarRow, kCancelColumn + 9);
    m.Wait(Ms(100)).MouseRelease(kBarRow, kCancelColumn + 9);
    bool ok = true;
    ASSERT_TRUE(Run([&] { ok = printer.PrintChar('A'); }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(m.Dump(), before);
    EXPECT_EQ(m.CursorRow(), 3);
    EXPECT_EQ(m.CursorColumn(), 4);
}

TEST_F(PrintFixture, ClickOnRetryGoesOnOnceThePrinterIsReady) {
    SetStatus(kIoError);
    m.Wait(Seconds(1)).Call([&] { SetStatus(kReady); });
    m.Click(kBarRow, kRetryColumn);
    ASSERT_TRUE(Run([&] { EXPECT_TRUE(printer.PrintChar('Z')); }));
    EXPECT_EQ(Printed(), "Z");
}

// A redraw needs the gauges active and Quick Help closed. The loop varies Quick Help with the
// gauges on; the last part has both off and expects no redraw.
TEST_F(PrintFixture, GaugesAreRedrawnAfterTheBoxUnlessQuickHelpIsOpen) {
    int redraws = 0;
    printer.SetGaugeRedraw([&] { ++redraws; });
    for (const bool helpOpen : {false, true}) {
        redraws = 0;
        flags.gaugesActive = true;
        flags.quickHelpOpen = helpOpen;
        SetStatus(kNotSelected);
        m.Wait(Seconds(1)).Type("c");
        ASSERT_TRUE(Run([&] { printer.PrintChar('A'); }));
        EXPECT_EQ(redraws, helpOpen ? 0 : 1);
    }
    flags.gaugesActive = false;
    flags.quickHelpOpen = false;
    SetStatus(kNotSelected);
    m.Wait(Seconds(1)).Type("c");
    redraws = 0;
    ASSERT_TRUE(Run([&] { printer.PrintChar('A'); }));
    EXPECT_EQ(redraws, 0);
}

TEST_F(PrintFixture, CheckPrinterStatusLeavesTheChoiceOrReady) {
    PrintFixture::SetStatus(kReady);
    EXPECT_EQ(printer.CheckPrinterStatus(), print::PersChoice::Ready);
    // CheckPrinterStatus goes by the condition, not by the ready bits, so this status brings up
    // the box. The status does not change before the key, so Retry is handed back to the caller
    // without a new test of the printer.
    SetStatus(pc::kPrinterNotBusy);  // ready by its bits, but not selected
    m.Wait(Seconds(1)).Type("r");
    print::PersChoice choice = print::PersChoice::Ready;
    ASSERT_TRUE(Run([&] { choice = printer.CheckPrinterStatus(); }));
    EXPECT_EQ(choice, print::PersChoice::Retry);
}

struct StringStopCase {
    // A BIOS key code: scan code in the high byte, character in the low one. 0x1071 is q and
    // 0x1051 is Q. Alt-Q has the same scan code but character 0, and does not stop the string.
    uint16_t key;
    bool stops;
};

class PrintStringStop : public PrintFixture, public ::testing::WithParamInterface<StringStopCase> {};

TEST_P(PrintStringStop, EscAndTheQHotKeyEndIt) {
    m.Wait(Ms(100)).Key(GetParam().key);
    // Keeps the script running long enough for the whole string to print when the key does not
    // stop it.
    m.Wait(kJobTime).Call([] {});
    bool ok = false;
    const std::string text(1000, '*');
    ASSERT_TRUE(Run([&] { ok = printer.PrintString(text.c_str()); }));
    EXPECT_EQ(ok, !GetParam().stops);
    if (GetParam().stops) {
        // The key arrives after 100 ms, in the middle of the string: what was sent before it stays
        // printed and the rest is dropped.
        EXPECT_GT(Printed().size(), 0u);
        EXPECT_LT(Printed().size(), text.size());
    } else {
        EXPECT_EQ(Printed(), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PrintStringStop,
                         ::testing::Values(StringStopCase{pc::keys::kEsc, true}, StringStopCase{0x1071, true},
                                           StringStopCase{0x1051, true}, StringStopCase{0x1000, false},  // Alt-Q
                                           StringStopCase{pc::keys::kEnter, false}, StringStopCase{0x2D78, false}));

// ---- Print Screen ----

class PrintScreenTest : public PrintFixture {
protected:
    // The base SetUp comes first, as it detects the video and installs the hook. The rows then
    // cover both sorts of character: arrows and pointers, which the job replaces with > < U D, and
    // box-drawing characters, which it sends unchanged.
    void SetUp() override {
        PrintFixture::SetUp();
        const char* rows[] = {"\x10 Menu \x11", "\xC9\xCD\xBB Box", "", "Third line", "\x18\x19 arrows \x1E\x1F"};
        for (int r = 0; r < 5; ++r) {
            const std::string text = Row80(rows[r]);
            for (int c = 0; c < pc::kColumns; ++c) m.Video()[r * pc::kColumns + c].ch = static_cast<uint8_t>(text[c]);
        }
        for (int r = 5; r < pc::kRows; ++r) {
            for (int c = 0; c < pc::kColumns; ++c) m.Video()[r * pc::kColumns + c].ch = ' ';
        }
        const char* printedRows[] = {"> Menu <", "\xC9\xCD\xBB Box", "", "Third line", "UD arrows UD"};
        // The job's full output: CR and four LF, each row as 80 characters with CR LF (82 bytes),
        // then CR and four LF again.
        expected = "\r\n\n\n\n";
        for (int r = 0; r < pc::kRows; ++r) expected += Row80(r < 5 ? printedRows[r] : "") + "\r\n";
        expected += "\r\n\n\n\n";
    }
    // Holds after a cancelled job as well as a completed one. A test must clear f7Permission
    // before the job; with f6Permission expected true, this shows that each permission gets its
    // earlier value back.
    void ExpectFinished() {
        EXPECT_EQ(printer.BiosPrintScreenStatus(), 0);
        EXPECT_FALSE(flags.printScreenRequested.load());
        EXPECT_TRUE(flags.notPrinting);
        EXPECT_TRUE(flags.f6Permission);
        EXPECT_FALSE(flags.f7Permission);  // as it was
    }
    std::string expected;
};

TEST_F(PrintScreenTest, TheIdlePassPrintsTheScreenTranslated) {
    flags.f7Permission = false;
    m.Wait(Ms(100)).PrintScreenKey().Wait(Seconds(1)).Call([] {});
    IdleThroughScript();
    EXPECT_EQ(Printed(), expected);
    ExpectFinished();
}

TEST_F(PrintScreenTest, TwoPressesBeforeTheJobRunsPrintOnce) {
    flags.f7Permission = false;
    m.Wait(Ms(100)).Call([&] {
        // Both presses come within one call, with no idle pass between them. The request is a flag
        // and not a count, so the second press adds nothing.
        m.GetVector(pc::kVecPrintScreen)();
        m.GetVector(pc::kVecPrintScreen)();
    });
    m.Wait(Seconds(1)).Call([] {});
    IdleThroughScript();
    EXPECT_EQ(Printed(), expected);
    ExpectFinished();
}

TEST_F(PrintScreenTest, NotSelectedMidJobThenRetryPrintsEveryCharacterOnce) {
    flags.f7Permission = false;
    // After 100 bytes the job is in the second row: 5 for the opening, 82 for the first row, then
    // 13 characters.
    StatusByBytesPrinted([](size_t printed) { return printed >= 100 ? kNotSelected : kReady; });
    m.PrintScreenKey();
    m.Wait(Seconds(1)).Call([&] {
        EXPECT_EQ(PersMessage().find("NOT SELECTED"), 13u);
        EXPECT_EQ(Printed(), expected.substr(0, 100));
        // While the box waits the job still counts as running: F6 is withheld and the BIOS status
        // byte reads 1, for in progress.
        EXPECT_FALSE(flags.notPrinting);
        EXPECT_FALSE(flags.f6Permission);
        EXPECT_EQ(printer.BiosPrintScreenStatus(), 1);
        SetStatus(kReady);
    });
    m.Type("r").Wait(Seconds(1)).Call([] {});
    IdleThroughScript();
    EXPECT_EQ(Printed(), expected);
    ExpectFinished();
}

TEST_F(PrintScreenTest, OutOfPaperOnTheThirdLineThenCancelEndsWithoutTheLastLineFeeds) {
    flags.f7Permission = false;
    // CR LF LF LF LF, two lines of 82, then 10 characters of the third.
    const size_t atFault = 5 + 2 * 82 + 10;
    StatusByBytesPrinted([atFault](size_t printed) { return printed >= atFault ? kOutOfPaper : kReady; });
    m.PrintScreenKey();
    m.Wait(Seconds(1)).Call([&] { EXPECT_EQ(PersMessage().find("OUT OF PAPER"), 13u); });
    m.Type("c").Wait(Seconds(1)).Call([] {});
    IdleThroughScript();
    // 5 + 164 + 10 = 179 bytes. Cancel ends the whole job, so neither the rest of the rows nor the
    // closing line feeds follow.
    EXPECT_EQ(Printed(), expected.substr(0, atFault));
    ExpectFinished();
}

TEST_F(PrintScreenTest, TheScreenIsPrintedAsItWasWhenTheJobStarted) {
    flags.f7Permission = false;
    StatusByBytesPrinted([](size_t printed) { return printed >= 50 ? kNotSelected : kReady; });
    m.PrintScreenKey();
    // The box lies over the rows still to print, and the screen changes
    // while it waits.
    m.Wait(Seconds(1)).Call([&] {
        // The first cell of row 4 held 0x18, which prints as U. The X written here must not reach
        // the paper, so the job has to work from a copy taken at its start.
        m.Video()[4 * pc::kColumns].ch = 'X';
        SetStatus(kReady);
    });
    m.Type("r").Wait(Seconds(1)).Call([] {});
    IdleThroughScript();
    EXPECT_EQ(Printed(), expected);
}

TEST_F(PrintScreenTest, NoJobWhilePrintingTheRequestWaits) {
    flags.printScreenRequested.store(true);
    flags.notPrinting = false;
    // Called directly, without the idle pass. With notPrinting false it must return without
    // clearing the request, so that the second call can still serve it.
    printer.PrintScreenJob();
    EXPECT_EQ(Printed(), "");
    EXPECT_TRUE(flags.printScreenRequested.load());  // still pending
    flags.notPrinting = true;
    printer.PrintScreenJob();
    EXPECT_EQ(Printed(), expected);
}

TEST_F(PrintScreenTest, PrintScreenPressedWhileTheBoxIsUpIsNotTaken) {
    // A Print Screen while the box is up is not taken.
    SetStatus(kNotSelected);
    m.Wait(Seconds(1)).PrintScreenKey();
    m.Wait(Seconds(1)).Call([&] { SetStatus(kReady); }).Type("r");
    m.Wait(Seconds(1)).Call([] {});
    ASSERT_TRUE(Run([&] { EXPECT_TRUE(printer.PrintChar('A')); }));
    // The flag alone could also be clear because a job had run and used up the request; the single
    // A printed rules that out.
    EXPECT_FALSE(flags.printScreenRequested.load());
    EXPECT_EQ(Printed(), "A");
}

}  // namespace
}  // namespace print_test
