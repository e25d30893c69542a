// The global function keys: their conditions and actions, the screen image
// saved by F6 from any waiting screen, the palette and cursor keys, and the
// timer-tick and Print Screen hooks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "print/ScreenImage.h"
#include "shell/FunctionKeysFixture.h"
#include "shell/MainMenu.h"

namespace shell_test {
namespace {

using pc::keys::kEsc;
using pc::keys::kF1;
using pc::keys::kF10;
using pc::keys::kF2;
using pc::keys::kF4;
using pc::keys::kF5;
using pc::keys::kF6;
using pc::keys::kF7;
using pc::keys::kF8;
using pc::keys::kF9;

// Checks the function keys in two ways: scripted key presses played through the input wait, and
// direct calls to keys.FunctionKey for conditions, palette and cursor. A script is queued on the
// machine first and runs when RunScreen is called, so flags and host fields must be set before
// that call. The recording host logs each upward call as text; here its save callback also writes
// a real image file, which lets tests compare bytes on the simulated disk. The hook tests advance
// the machine without an input wait, so that timer ticks and Print Screen are seen on their own.
class FunctionKeysTest : public FunctionKeysFixture {
protected:
    // The base SetUp comes first because it wires the services and installs the hooks. The save
    // callback then runs inside the host's SaveScreenImage, after "save" has been recorded.
    void SetUp() override {
        FunctionKeysFixture::SetUp();
        host.onSave = [&] { print::SaveScreenImage(dos, flags, kPrnPath); };
    }
    // A missing file counts as 0 bytes, so a size check fails cleanly when nothing was saved.
    size_t PrnSize() { return m.FileSystem().Exists(kPrnPath) ? m.FileSystem().FileBytes(kPrnPath).size() : 0; }
    // The screen's text as an image is made of it: rows of 80 bytes and CR LF.
    std::string ScreenText() {
        std::string text;
        for (int row = 0; row < pc::kRows; ++row) text += m.RowText(row) + "\r\n";
        return text;
    }
};

// ---- F6 and the screen image file ----

TEST_F(FunctionKeysTest, F6WithoutItsPermissionDoesNothing) {
    flags.f6Permission = false;  // as on the Time screen
    m.Key(kF6).Wait(Ms(100));
    RunScreen();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(m.FileSystem().Exists(kPrnPath));
}

TEST_F(FunctionKeysTest, F6AppendsAnImageOfTheScreen) {
    screen.PutString("\x10 Horologix \xFE 16 \x11", nullptr, 12, 30, 0x1F, 0x0F);
    // Taken before the script runs, so the expected text does not depend on anything the key press
    // itself might draw.
    const std::string expected = ScreenText();
    m.Key(kF6).Wait(Ms(100));
    RunScreen();
    ASSERT_EQ(PrnSize(), print::kImageBytes);
    EXPECT_EQ(m.FileSystem().FileBytes(kPrnPath), expected);
    EXPECT_TRUE(flags.f6Permission);
    // Saving works on HX16.PRN, yet the current file name must read HX16.CAL once the save is
    // over.
    EXPECT_STREQ(flags.currentFileName, "HX16.CAL");
}

// One image is 25 rows of 80 characters plus CR LF, 25 * 82 = 2,050 bytes. Three presses must
// append rather than overwrite: 3 * 2,050 = 6,150.
TEST_F(FunctionKeysTest, ThreeF6GiveThreeImages) {
    m.Key(kF6).Wait(Ms(100)).Key(kF6).Wait(Ms(100)).Key(kF6).Wait(Ms(100));
    RunScreen();
    EXPECT_EQ(PrnSize(), 6'150u);
}

TEST_F(FunctionKeysTest, F6InsideQuickHelpSavesTheHelpBoxAndF7DoesNothing) {
    std::string shown;
    // The expected text is captured from within the script, while the pager is up; after Esc the
    // box would no longer be there to compare with.
    m.Key(kF1).Wait(Ms(100)).Call([&] { shown = ScreenText(); });
    m.Key(kF6).Wait(Ms(100)).Key(kF7).Wait(Ms(100)).Key(kEsc).Wait(Ms(100));
    RunScreen();
    ASSERT_EQ(PrnSize(), print::kImageBytes);
    const std::string image = m.FileSystem().FileBytes(kPrnPath);
    EXPECT_EQ(image, shown);
    EXPECT_NE(image.find("QUICK HELP REFERENCE SYSTEM"), std::string::npos);
    // F7 is pressed while the pager is still open, so a print request would have been recorded
    // before Esc.
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "print images"), 0);
}

TEST_F(FunctionKeysTest, F6DuringACriticalErrorDoesNothing) {
    flags.criticalErrorInProgress = true;
    m.Key(kF6).Wait(Ms(100));
    RunScreen();
    EXPECT_FALSE(m.FileSystem().Exists(kPrnPath));
}

// ---- Which keys act, and when ----

struct KeyCase {
    const char* name;
    uint16_t key;
    uint16_t selected;
    // A plain function pointer, so the lambdas in the table cannot capture; whatever a case
    // changes must be reached through the two arguments.
    void (*setUp)(screen::SharedFlags& flags, FakeHost& host);
    // The exact host calls in order; an empty list means that the key must not reach the host at
    // all.
    std::vector<std::string> calls;
};

void Nothing(screen::SharedFlags&, FakeHost&) {}

class FunctionKeyConditions : public FunctionKeysFixture, public ::testing::WithParamInterface<KeyCase> {};

// The key goes straight to FunctionKey with no script or input wait. The case's setUp runs after
// the selected item is set, so it has the last word, and with no save callback F6 is recorded
// without writing a file.
TEST_P(FunctionKeyConditions, CallsTheHostOnlyWhenAllowed) {
    host.selected = GetParam().selected;
    host.onSave = nullptr;
    GetParam().setUp(flags, host);
    keys.FunctionKey(GetParam().key);
    EXPECT_EQ(host.calls, GetParam().calls);
}

// A refused case changes one condition against a case that acts, so a failure points to that
// condition. F8 also depends on the selected item: the Lap Timer prints laps, Game Split prints
// splits and the Up Timer does nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, FunctionKeyConditions,
    ::testing::Values(
        KeyCase{"F7Prints", kF7, 7, Nothing, {"print images"}},
        KeyCase{"F7WithoutF7Permission", kF7, 7, [](auto& f, auto&) { f.f7Permission = false; }, {}},
        KeyCase{"F7WithoutF6Permission", kF7, 7, [](auto& f, auto&) { f.f6Permission = false; }, {}},
        KeyCase{"F7WhilePrinting", kF7, 7, [](auto& f, auto&) { f.notPrinting = false; }, {}},
        KeyCase{"F7InACriticalError", kF7, 7, [](auto& f, auto&) { f.criticalErrorInProgress = true; }, {}},
        KeyCase{"F6InAnErrorScreen", kF6, 7, [](auto& f, auto&) { f.errorScreenOpen = true; }, {"save"}},
        KeyCase{"F8OnTheLapTimer", kF8, shell::kItemLapTimer, Nothing, {"print laps"}},
        KeyCase{"F8OnGameSplit", kF8, shell::kItemGameSplit, Nothing, {"print splits"}},
        KeyCase{"F8OnTheUpTimer", kF8, shell::kItemUpTimer, Nothing, {}},
        KeyCase{"F8WhileTheLapTimerIsBusy",
                kF8,
                shell::kItemLapTimer,
                [](auto& f, auto&) { f.lapSplitPrintingAllowed = false; },
                {}},
        KeyCase{"F8WithoutF6Permission", kF8, shell::kItemLapTimer, [](auto& f, auto&) { f.f6Permission = false; }, {}},
        KeyCase{"F8WhilePrinting", kF8, shell::kItemGameSplit, [](auto& f, auto&) { f.notPrinting = false; }, {}},
        KeyCase{"F9Asks", kF9, shell::kItemAbout, Nothing, {"question"}},
        KeyCase{"F9OnTheTimeScreen", kF9, shell::kItemTime, [](auto&, auto& h) { h.timeScreen = true; }, {}},
        KeyCase{"F9WithoutTheIntercept", kF9, shell::kItemAbout, [](auto&, auto& h) { h.intercept = false; }, {}},
        KeyCase{"F9WithThePrinterErrorUp",
                kF9,
                shell::kItemAbout,
                [](auto& f, auto&) { f.printerErrorScreenUp = true; },
                {}},
        KeyCase{"F9InQuickHelp", kF9, shell::kItemAbout, [](auto& f, auto&) { f.quickHelpOpen = true; }, {}},
        KeyCase{"F9WhilePrinting", kF9, shell::kItemAbout, [](auto& f, auto&) { f.notPrinting = false; }, {}},
        KeyCase{"F9WithoutF7Permission", kF9, shell::kItemAbout, [](auto& f, auto&) { f.f7Permission = false; }, {}},
        KeyCase{"F1InAnErrorScreen", kF1, shell::kItemAbout, [](auto& f, auto&) { f.errorScreenOpen = true; }, {}},
        KeyCase{"F1InQuickHelp", kF1, shell::kItemAbout, [](auto& f, auto&) { f.quickHelpOpen = true; }, {}},
        KeyCase{"NotAFunctionKey", 0x1E61, shell::kItemAbout, Nothing, {}}),
    test_names::ByName{});

TEST_F(FunctionKeysTest, F1LightsHelpAndRedrawsTheGaugesAfterwards) {
    host.selected = shell::kItemTime;
    host.timeScreen = true;
    // A copy made while the pager is open separates the calls made on opening from those made on
    // closing.
    std::vector<std::string> whileOpen;
    m.Key(kF1).Wait(Ms(100)).Call([&] { whileOpen = host.calls; }).Key(kEsc).Wait(Ms(100));
    RunScreen();
    EXPECT_EQ(whileOpen, (std::vector<std::string>{"inactive 0", "active 9"}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"inactive 0", "active 9", "inactive 9", "active 0", "gauges"}));
}

TEST_F(FunctionKeysTest, F1LeavesTheGaugesUnderAPrinterErrorScreen) {
    host.selected = shell::kItemTime;
    host.timeScreen = true;
    flags.printerErrorScreenUp = true;
    m.Key(kF1).Wait(Ms(100)).Key(kEsc).Wait(Ms(100));
    RunScreen();
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "gauges"), 0);
    // The menu highlight returning to item 0 shows that the pager did open and close, so the
    // missing gauges call is not just an ignored F1.
    EXPECT_EQ(host.calls.back(), "active 0");
}

// ---- Palette and cursor ----

std::array<pc::Rgb6, 256> Dac(pc::sim::SimMachine& m) {
    std::array<pc::Rgb6, 256> dac{};
    for (int i = 0; i < 256; ++i) dac[i] = m.ReadDac(static_cast<uint8_t>(i));
    return dac;
}

TEST_F(FunctionKeysTest, F5ThenF4RestoresTheColours) {
    const auto before = Dac(m);
    keys.FunctionKey(kF5);
    // Without this check the test would also pass if both keys did nothing.
    EXPECT_NE(Dac(m), before);
    EXPECT_EQ(m.ReadDac(0x3F), (pc::Rgb6{0, 0, 0}));
    keys.FunctionKey(kF4);
    EXPECT_EQ(Dac(m), before);
}

TEST_F(FunctionKeysTest, F5ThenF2BrightensFromBlack) {
    const auto before = Dac(m);
    keys.FunctionKey(kF5);
    keys.FunctionKey(kF2);
    // One step up from black: only a full 63 component still shows, as 1; a
    // component that was off stays off.
    EXPECT_EQ(m.ReadDac(0x3F), (pc::Rgb6{1, 1, 1}));
    // For example, a register that held (42, 42, 63) is expected to read (0, 0, 1) after F5 and
    // F2.
    auto oneAboveBlack = [](uint8_t v) { return static_cast<uint8_t>(v == 63 ? 1 : 0); };
    for (int i = 0; i < 256; ++i) {
        const pc::Rgb6& was = before[static_cast<size_t>(i)];
        EXPECT_EQ(m.ReadDac(static_cast<uint8_t>(i)),
                  (pc::Rgb6{oneAboveBlack(was.r), oneAboveBlack(was.g), oneAboveBlack(was.b)}))
            << "colour register " << i;
    }
}

TEST_F(FunctionKeysTest, F10TogglesTheLaptopCursorAndBack) {
    uint8_t start = 0, end = 0;
    keys.FunctionKey(kF10);
    m.GetCursorShape(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 13);  // the end line found at start-up
    keys.FunctionKey(kF10);
    m.GetCursorShape(start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 7);
}

// ---- The hooks ----

TEST_F(FunctionKeysTest, TickHandlerCountsChainsAndEndsThePause) {
    // SetUp has already hooked the tick. The hooks are taken out and put back around the counting
    // handler so that it becomes the previous handler they chain to; setting the vector on top
    // would replace the hook instead.
    keys.RemoveTickAndPrintScreenHooks();
    int previousCalls = 0;
    m.SetVector(pc::kVecTimerTick, pc::InterruptHandler{[](void* c) { ++*static_cast<int*>(c); }, &previousCalls});
    keys.InstallTickAndPrintScreenHooks();
    flags.generalTickCount.store(0);
    // Starts near the top of a byte to cover the wrap: 10 ticks take 250 to 260, which is stored
    // as 4.
    flags.clockUpdateCount.store(250);
    m.SetPaused(true);
    m.Wait(Ms(550)).Call([] {});
    m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    });
    EXPECT_FALSE(m.KeyboardPaused());
    // The PC timer ticks about every 54.9 ms, so 550 ms holds 10 ticks.
    EXPECT_GE(previousCalls, 10);
    EXPECT_EQ(flags.generalTickCount.load(), previousCalls);
    EXPECT_EQ(flags.clockUpdateCount.load(), static_cast<uint8_t>(250 + previousCalls));
}

// Each vector is judged by itself. The tick vector now belongs to another handler, and restoring
// it would cut that handler off; Print Screen is still ours and goes back.
TEST_F(FunctionKeysTest, RemovingLeavesAVectorTakenOverSince) {
    const pc::InterruptHandler ourPrintScreen = m.GetVector(pc::kVecPrintScreen);
    const pc::InterruptHandler other{[](void*) {}, nullptr};
    m.SetVector(pc::kVecTimerTick, other);
    keys.RemoveTickAndPrintScreenHooks();
    EXPECT_EQ(m.GetVector(pc::kVecTimerTick), other);
    EXPECT_NE(m.GetVector(pc::kVecPrintScreen), ourPrintScreen);  // the one found at start-up again
}

struct PrintScreenCase {
    const char* name;
    bool printing;
    bool printerErrorUp;
    bool requested;
};

class PrintScreenHook : public FunctionKeysFixture, public ::testing::WithParamInterface<PrintScreenCase> {};

TEST_P(PrintScreenHook, RequestsOnlyWhenNothingPrints) {
    // The flag has the opposite sense to the case's field, hence the negation.
    flags.notPrinting = !GetParam().printing;
    flags.printerErrorScreenUp = GetParam().printerErrorUp;
    m.PrintScreenKey().Wait(Ms(10)).Call([] {});
    m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    });
    // The hook's result is read from a request flag; no printing is expected from the interrupt
    // itself here.
    EXPECT_EQ(flags.printScreenRequested.load(), GetParam().requested);
}

// Each refusing case raises one condition alone, so either is enough to block the request.
INSTANTIATE_TEST_SUITE_P(Hook, PrintScreenHook,
                         ::testing::Values(PrintScreenCase{"Idle", false, false, true},
                                           PrintScreenCase{"WhilePrinting", true, false, false},
                                           PrintScreenCase{"PrinterErrorUp", false, true, false}),
                         test_names::ByName{});

}  // namespace
}  // namespace shell_test
