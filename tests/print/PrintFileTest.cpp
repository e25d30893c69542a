// F7: printing HX16.PRN two images a page, the stop keys and the Quit bar,
// the page pause, the control-character table.
#include <algorithm>

#include "CaseNames.h"
#include "PrintFixture.h"

namespace print_test {
namespace {

using pc::sim::Ms;
using pc::sim::Seconds;

// Screen cells of the progress box's Quit bar and the pause box's Continue bar.
constexpr int kQuitRow = print::Printer::kProgressTop + 8, kQuitColumn = print::Printer::kProgressLeft + 12;
constexpr int kContinueRow = print::Printer::kPauseTop + 3, kContinueColumn = print::Printer::kPauseLeft + 5;

std::string Images(int count) {
    std::string file;
    for (int n = 1; n <= count; ++n) file += Image(n);
    return file;
}

class PrintFileTest : public PrintFixture {
protected:
    // Runs F7 to its end with the script given so far.
    void PrintFile() {
        before = m.Dump();
        m.Wait(kJobTime).Call([] {});
        ASSERT_TRUE(Run([&] { printer.PrintScreenImageFile(); })) << "F7 still waiting at the end of the script";
    }
    // Everything F7 changed for its duration is as it was, the box is gone.
    void ExpectFinished() {
        EXPECT_TRUE(flags.f6Permission);
        EXPECT_TRUE(flags.f7Permission);
        EXPECT_TRUE(flags.notPrinting);
        EXPECT_STREQ(flags.currentFileName, "HX16.CAL");
        EXPECT_FALSE(printer.ProgressOpen());
        EXPECT_EQ(m.Dump(), before);
        EXPECT_EQ(m.FileSystem().OpenHandles(), 0);
    }
    std::string before;
};

struct PagesCase {
    int images;
    const char* pages;  // image numbers, '|' for a form feed
};

class PrintFilePages : public PrintFileTest, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(PrintFilePages, PrintsTwoImagesAPageAndDeletesTheFile) {
    const PagesCase& c = GetParam();
    m.FileSystem().PutFile(kPrnPath, Images(c.images));
    PrintFile();
    std::string expected;
    for (const char* p = c.pages; *p != '\0'; ++p) expected += *p == '|' ? std::string("\f") : PrintedImage(*p - '0');
    EXPECT_EQ(Printed(), expected);
    EXPECT_FALSE(m.FileSystem().Exists(kPrnPath));
    ExpectFinished();
}

INSTANTIATE_TEST_SUITE_P(Counts, PrintFilePages,
                         ::testing::Values(PagesCase{3, "12|3|"}, PagesCase{1, "1|"}, PagesCase{2, "12|"},
                                           PagesCase{4, "12|34|"}, PagesCase{0, ""}));

TEST_F(PrintFileTest, ControlCodesPrintThroughTheTableAndBoxCharactersAsTheyAre) {
    std::string row0;
    for (int code = 0; code < 0x20; ++code) row0.push_back(static_cast<char>(code));
    row0 += "\xDA\xC4\xBF\x10 Go \x11\xFE";
    std::string image = Image(1);
    image.replace(0, row0.size(), row0);
    m.FileSystem().PutFile(kPrnPath, image);
    PrintFile();

    // 00..1F: blanks except the arrows 10h 11h 18h 19h 1Ah 1Bh 1Eh 1Fh.
    std::string printedRow0 = "                ><      UD><  UD";
    printedRow0 += "\xDA\xC4\xBF> Go <\xFE";
    std::string expected = PrintedImage(1);
    expected.replace(5, printedRow0.size(), printedRow0);
    EXPECT_EQ(Printed(), expected + "\f");
}

TEST(PrintableChar, TranslatesOnlyTheControlRange) {
    const struct {
        uint8_t code, printed;
    } cases[] = {{0x10, '>'}, {0x1A, '>'}, {0x11, '<'},  {0x1B, '<'},  {0x18, 'U'}, {0x1E, 'U'},
                 {0x19, 'D'}, {0x1F, 'D'}, {0x00, ' '},  {0x0D, ' '},  {0x0A, ' '}, {0x0C, ' '},
                 {0x20, ' '}, {0x41, 'A'}, {0x7F, 0x7F}, {0xB3, 0xB3}, {0xFF, 0xFF}};
    for (const auto& c : cases) EXPECT_EQ(print::PrintableChar(c.code), c.printed) << int{c.code};
}

struct StopCase {
    const char* name;
    // Scripts the stop; mark runs just before the event that stops.
    std::function<void(pc::sim::SimMachine&, std::function<void()> mark)> stop;
    // Characters that go out between the mark and the stop: up to the next
    // pass of the input wait, which delivers the stopping event and stops
    // before the next character.
    size_t afterMark;
};

class PrintFileStop : public PrintFileTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PrintFileStop, StopsAtOnceAndKeepsTheFile) {
    const std::string file = Images(3);
    m.FileSystem().PutFile(kPrnPath, file);
    m.Wait(Ms(300));
    size_t printedAtStop = 0;
    GetParam().stop(m, [&] { printedAtStop = Printed().size(); });
    PrintFile();

    // Stopped within the first image, at the pass that saw the event.
    EXPECT_GT(printedAtStop, 100u);
    const std::string after = Printed().substr(printedAtStop);
    EXPECT_EQ(after.size() - static_cast<size_t>(std::count_if(after.begin(), after.end(),
                                                               [](char c) { return c == '\r' || c == '\n'; })),
              GetParam().afterMark);
    EXPECT_LT(Printed().size(), PrintedImage(1).size());
    EXPECT_EQ(Printed(), PrintedImage(1).substr(0, Printed().size()));
    EXPECT_EQ(m.FileSystem().FileBytes(kPrnPath), file);
    ExpectFinished();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PrintFileStop,
    ::testing::Values(
        StopCase{"q", [](pc::sim::SimMachine& m, auto mark) { m.Call(mark).Type("q"); }, print::kPollInterval},
        StopCase{"Q", [](pc::sim::SimMachine& m, auto mark) { m.Call(mark).Type("Q"); }, print::kPollInterval},
        StopCase{"Esc", [](pc::sim::SimMachine& m, auto mark) { m.Call(mark).Key(pc::keys::kEsc); },
                 print::kPollInterval},
        StopCase{"Enter", [](pc::sim::SimMachine& m, auto mark) { m.Call(mark).Key(pc::keys::kEnter); },
                 print::kPollInterval},
        // While the button is down every character polls.
        StopCase{"QuitBar",
                 [](pc::sim::SimMachine& m, auto mark) {
                     m.MousePress(kQuitRow, kQuitColumn + 11).Wait(Ms(50));
                     m.Call(mark).MouseRelease(kQuitRow, kQuitColumn + 11);
                 },
                 1}),
    test_names::ByName{});

TEST_F(PrintFileTest, OtherKeysAndAReleaseOffTheQuitBarDoNotStop) {
    m.FileSystem().PutFile(kPrnPath, Images(1));
    m.Wait(Ms(100)).Type("x").Key(pc::keys::kUp).Key(0x1000);  // Alt-Q: no character
    m.Wait(Ms(100)).Click(kQuitRow, kQuitColumn + 12);         // just right of the bar
    // A press on the bar shows it pressed; dragged off and released, nothing fires.
    m.Wait(Ms(100)).MousePress(kQuitRow, kQuitColumn);
    m.Wait(Ms(100)).Call([&] { EXPECT_EQ(m.At(kQuitRow + 1, kQuitColumn + 1).attr & 0x0F, 0x08); });
    m.MouseMove(kQuitRow + 1, kQuitColumn).Wait(Ms(100)).MouseRelease(kQuitRow + 1, kQuitColumn);
    m.Wait(Ms(100)).Call([&] { EXPECT_EQ(m.At(kQuitRow + 1, kQuitColumn + 1).attr & 0x0F, 0x00); });
    PrintFile();
    EXPECT_EQ(Printed(), PrintedImage(1) + "\f");
    ExpectFinished();
}

TEST_F(PrintFileTest, ProgressBoxNamesTheFileWhilePrinting) {
    m.FileSystem().PutFile(kPrnPath, Images(1));
    m.Wait(Ms(100)).Call([&] {
        EXPECT_GT(Printed().size(), 0u);
        EXPECT_LT(Printed().size(), 1000u);
        EXPECT_EQ(Cells(print::Printer::kProgressTop + 2, print::Printer::kProgressLeft + 12, 12), "Printing  Of");
        EXPECT_EQ(Cells(print::Printer::kProgressTop + 4, print::Printer::kProgressLeft + 14, 8), "HX16.PRN");
        EXPECT_EQ(Cells(print::Printer::kProgressTop + 6, print::Printer::kProgressLeft + 12, 12), "In  Progress");
        EXPECT_EQ(Cells(kQuitRow, kQuitColumn, 12), "    Quit    ");
        EXPECT_EQ(m.At(kQuitRow, kQuitColumn + 4).attr, 0x1E);  // the Hot Key
        EXPECT_EQ(m.At(kQuitRow, kQuitColumn + 5).attr, 0x1F);
        EXPECT_STREQ(flags.currentFileName, "HX16.PRN");
        EXPECT_FALSE(flags.f6Permission);
        EXPECT_FALSE(flags.f7Permission);
        EXPECT_FALSE(flags.notPrinting);
    });
    PrintFile();
    ExpectFinished();
}

TEST_F(PrintFileTest, PauseSwitchStopsAfterEachFormFeedUntilContinue) {
    printer.Configure(kPrnPath, true);
    m.FileSystem().PutFile(kPrnPath, Images(4));
    const std::string page1 = PrintedImage(1) + PrintedImage(2) + "\f";
    const std::string page2 = PrintedImage(3) + PrintedImage(4) + "\f";
    auto expectPaused = [&](const std::string& printed, int beeps) {
        EXPECT_EQ(Printed(), printed);
        EXPECT_EQ(Cells(print::Printer::kPauseTop + 1, print::Printer::kPauseLeft + 3, 16), "Printing Paused.");
        EXPECT_EQ(Cells(kContinueRow, kContinueColumn, 12), "  Continue  ");
        EXPECT_EQ(services.beeps, beeps);
    };
    m.Wait(Seconds(400)).Call([&] { expectPaused(page1, 1); });
    // Esc, Q and other keys do not go on.
    m.Wait(Seconds(1)).Key(pc::keys::kEsc).Type("qx").Key(pc::keys::kEnter);
    m.Wait(Seconds(1)).Call([&] { expectPaused(page1, 1); });
    m.Type("c");
    m.Wait(Seconds(400)).Call([&] { expectPaused(page1 + page2, 2); });
    m.Wait(Seconds(1)).Click(kContinueRow, kContinueColumn + 11);
    PrintFile();
    EXPECT_EQ(Printed(), page1 + page2);
    EXPECT_EQ(services.beeps, 2);
    EXPECT_FALSE(m.FileSystem().Exists(kPrnPath));
    ExpectFinished();
}

// The beep sounds with the pause box already on the screen: a Continue
// typed while it sounds is the user's answer to the box and counts (what
// was typed before the box appeared is still discarded).
TEST_F(PrintFileTest, AContinueTypedWhileThePauseBeepSoundsCounts) {
    printer.Configure(kPrnPath, true);
    m.FileSystem().PutFile(kPrnPath, Images(4));
    services.onBeep = [&] {
        // The three tones take three timer ticks; C comes in the middle.
        const pc::Nanos start = m.Now();
        while (m.Now() < start + Ms(60)) m.Advance();
        m.DeliverKey(pc::KeyStroke{pc::scan::kScanC, static_cast<uint16_t>((pc::scan::kScanC << 8) | 'c')}, m.Now());
        while (m.Now() < start + Ms(165)) m.Advance();
    };
    PrintFile();
    EXPECT_EQ(Printed(), PrintedImage(1) + PrintedImage(2) + "\f" + PrintedImage(3) + PrintedImage(4) + "\f");
    EXPECT_EQ(services.beeps, 2);
    ExpectFinished();
}

TEST_F(PrintFileTest, MissingFileShowsFileNotFoundForOpenFile) {
    m.Wait(Seconds(1)).Call([&] {
        const std::string screenText = m.Dump();
        EXPECT_NE(screenText.find("Open File"), std::string::npos);
        EXPECT_NE(screenText.find("File Not Found"), std::string::npos);
        EXPECT_NE(screenText.find("HX16.PRN"), std::string::npos);
    });
    m.Key(pc::keys::kEsc);
    PrintFile();
    EXPECT_EQ(Printed(), "");
    ExpectFinished();
}

TEST_F(PrintFileTest, CancelInThePrinterErrorScreenKeepsTheFile) {
    const std::string file = Images(2);
    m.FileSystem().PutFile(kPrnPath, file);
    StatusByBytesPrinted([](size_t printed) { return printed >= 3000 ? uint8_t{0x00} : kReady; });
    m.Wait(Seconds(300)).Call([&] { EXPECT_EQ(PersMessage().find("NOT SELECTED"), 13u); });
    m.Type("c");
    PrintFile();
    EXPECT_EQ(Printed(), (PrintedImage(1) + PrintedImage(2)).substr(0, 3000));
    EXPECT_EQ(m.FileSystem().FileBytes(kPrnPath), file);
    ExpectFinished();
}

TEST_F(PrintFileTest, NotRunWithoutPermissionOrWhilePrinting) {
    m.FileSystem().PutFile(kPrnPath, Images(1));
    const struct {
        bool f6, f7, notPrinting, criticalError;
    } cases[] = {
        {false, true, true, false}, {true, false, true, false}, {true, true, false, false}, {true, true, true, true}};
    for (const auto& c : cases) {
        flags.f6Permission = c.f6;
        flags.f7Permission = c.f7;
        flags.notPrinting = c.notPrinting;
        flags.criticalErrorInProgress = c.criticalError;
        printer.PrintScreenImageFile();
        EXPECT_EQ(Printed(), "");
        EXPECT_FALSE(printer.ProgressOpen());
    }
    EXPECT_TRUE(m.FileSystem().Exists(kPrnPath));
}

}  // namespace
}  // namespace print_test
