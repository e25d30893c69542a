// The keyboard question in the program: at the first start-up on a machine
// that offers the keyboard intercept, and again on F9.
#include <gtest/gtest.h>

#include <string>

#include "CaseNames.h"
#include "TestKeys.h"
#include "shell/ShellFixture.h"
#include "timebase/CalibrationFile.h"

namespace {

using namespace shell_test;
namespace keys = pc::keys;

using test_keys::kKeyLowerO;
using test_keys::kKeyN;
using test_keys::kKeyY;

class KeyboardQuestionTest : public ShellTest {
protected:
    KeyboardQuestionTest() {
        machine.SetKeyIntercept(true);
        machine.MutableFacts().featureByte1 = 0x70;  // RTC, second PIC and the keyboard intercept
    }
    bool QuestionShown() { return Text(9, 41, 19) == "Is this an IBM PS/2" && Text(10, 46, 9) == "Computer?"; }
    uint16_t FileAnswer() {
        const std::string bytes = machine.FileSystem().FileBytes(kCalPath);
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[60]) | static_cast<uint8_t>(bytes[61]) << 8);
    }
};

struct FirstStartCase {
    const char* name;
    uint16_t answerKey;
    bool warning;         // the Warning screen follows
    bool ends;            // the program ends (the question was left)
    uint16_t fileAnswer;  // offset 60 of HX16.CAL afterwards
    timebase::KeyboardPath path;
};
class FirstStart : public KeyboardQuestionTest, public ::testing::WithParamInterface<FirstStartCase> {};

TEST_P(FirstStart, TheAnswerIsWrittenToTheFileOrEscapeEndsTheProgram) {
    const FirstStartCase& c = GetParam();
    bool asked = false, warned = false;
    machine.Wait(Seconds(2)).Call([&] { asked = QuestionShown(); });
    machine.Key(c.answerKey);
    machine.Wait(Ms(50)).Call([&] {
        warned = Text(7 + 1, 31 + 4, 29) == "Since some IBM PS/2 Computers" && Text(3, 23, 12) == "   Warning! ";
    });
    if (c.warning) machine.Key(kKeyLowerO);
    std::optional<int> code;
    machine.Wait(Seconds(1)).Call([] {});
    code = Run();
    EXPECT_TRUE(asked);
    EXPECT_EQ(warned, c.warning);
    EXPECT_EQ(code.has_value(), c.ends);
    if (c.ends) {
        EXPECT_EQ(*code, 0);
    }
    EXPECT_EQ(FileAnswer(), c.fileAnswer);
    if (!c.ends) {
        EXPECT_EQ(app->GetTimeBase().Path(), c.path);
        EXPECT_FALSE(QuestionShown());  // the main screen is back
        EXPECT_FALSE(app->Flags().keyboardQuestionUp);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FirstStart,
    ::testing::Values(FirstStartCase{"Yes", kKeyY, true, false, 0xFFFF, timebase::KeyboardPath::Intercept},
                      FirstStartCase{"No", kKeyN, false, false, 0x0000, timebase::KeyboardPath::Direct},
                      FirstStartCase{"Escape", keys::kEsc, false, true, 0x000F, timebase::KeyboardPath::Direct}),
    test_names::ByName{});

// F9 on another screen asks again; only the answer's bytes of the file
// change, and the screen under the question comes back as it was.
TEST_F(KeyboardQuestionTest, F9ChangesTheAnswerLater) {
    timebase::CalibrationRecord record = timebase::CalibrationRecord::Defaults();
    record.SetLevel(timebase::Precision::Low, timebase::LevelCalibration{1'280'000, 78'125'000, 2'449'903});
    record.SetKeyboardAnswer(0x0000);
    const auto original = record.Serialize();
    machine.FileSystem().PutFile(kCalPath, std::string(original.begin(), original.end()));
    std::string before, after;
    bool onTimeScreen = true, asked = false;
    machine.Wait(Seconds(2)).Key(keys::kF9);  // the Time screen: nothing
    machine.Wait(Ms(50)).Call([&] { onTimeScreen = QuestionShown(); });
    machine.Key(keys::kDown);  // Calibrate
    machine.Wait(Ms(100)).Call([&] { before = machine.Dump(); });
    machine.Key(keys::kF9);
    machine.Wait(Ms(50)).Call([&] { asked = QuestionShown(); });
    machine.Key(keys::kF9).Wait(Ms(50));                // not asked over itself
    machine.Key(kKeyY).Wait(Ms(50)).Key(keys::kEnter);  // Yes, then Ok
    machine.Wait(Ms(50)).Call([&] { after = machine.Dump(); });
    RunFor(Ms(100));
    EXPECT_FALSE(onTimeScreen);
    EXPECT_TRUE(asked);
    EXPECT_EQ(after, before);
    const std::string bytes = machine.FileSystem().FileBytes(kCalPath);
    std::string expected(original.begin(), original.end());
    expected[60] = expected[61] = '\xFF';
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(app->GetTimeBase().Path(), timebase::KeyboardPath::Intercept);
}

TEST_F(KeyboardQuestionTest, WithoutTheInterceptF9DoesNothing) {
    machine.SetKeyIntercept(false);
    machine.MutableFacts().featureByte1 = 0x60;
    bool asked = true;
    machine.Wait(Seconds(2)).Key(keys::kDown).Wait(Ms(100)).Key(keys::kF9);
    machine.Wait(Ms(50)).Call([&] { asked = QuestionShown(); });
    RunFor(Ms(100));
    EXPECT_FALSE(asked);
    EXPECT_EQ(FileAnswer(), 0x000F);  // unchanged until the next save
}

}  // namespace
