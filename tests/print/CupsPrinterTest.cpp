// The cups: printer backend against a queue of the test's own: one job per
// print job, handed over whole when the job ends and never when it is
// abandoned; the text as UTF-8 with the box characters kept; the queue's
// state as the printer conditions the error screen names; and the print
// jobs of the program (Print Screen, F7) ending their jobs through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PrintFixture.h"
#include "pc/linux/CupsQueue.h"
#include "pc/linux/LinuxPrinter.h"

namespace print_test {
namespace {

using pc::linux_machine::LinuxPrinter;
using pc::linux_machine::QueueState;
using pc::linux_machine::QueueStateOf;
using pc::sim::Ms;
using pc::sim::Seconds;
using print::PrinterCondition;

// What the scheduler would hold; the queue below reports to it.
struct Scheduler {
    QueueState state = QueueState::Ready;
    bool takesJobs = true;
    int stateQueries = 0;
    std::vector<std::string> jobs;  // the text of each job taken
};

class FakeQueue : public pc::linux_machine::PrintQueue {
public:
    explicit FakeQueue(Scheduler& scheduler) : scheduler_(scheduler) {}
    QueueState State() override {
        ++scheduler_.stateQueries;
        return scheduler_.state;
    }
    bool Submit(const std::string& title, const std::string& text) override {
        EXPECT_EQ(title, "Horologix \u25A0 16");
        if (!scheduler_.takesJobs) return false;
        scheduler_.jobs.push_back(text);
        return true;
    }

private:
    Scheduler& scheduler_;
};

bool Ready(uint8_t status) { return print::PrinterReady(status); }

void SendAll(LinuxPrinter& printer, const std::string& bytes) {
    for (char c : bytes) {
        ASSERT_TRUE(Ready(printer.Status()));
        ASSERT_TRUE(Ready(printer.Send(static_cast<uint8_t>(c))));
    }
}

class CupsBackend : public ::testing::Test {
protected:
    Scheduler scheduler;
    LinuxPrinter printer{"cups:pdf", "/nowhere/", std::make_unique<FakeQueue>(scheduler)};
};

TEST_F(CupsBackend, SettingNamesTheQueueOrTheDefaultDestination) {
    EXPECT_EQ(printer.Kind(), LinuxPrinter::Backend::Cups);
    EXPECT_EQ(printer.Path(), "pdf");
    LinuxPrinter byDefault("cups:", "/nowhere/", std::make_unique<FakeQueue>(scheduler));
    EXPECT_EQ(byDefault.Kind(), LinuxPrinter::Backend::Cups);
    EXPECT_EQ(byDefault.Path(), "");
}

TEST_F(CupsBackend, QueueStatesReadAsTheConditionsTheErrorScreenNames) {
    const struct {
        QueueState state;
        PrinterCondition condition;
    } cases[] = {
        {QueueState::Ready, PrinterCondition::None},          {QueueState::Missing, PrinterCondition::NotSelected},
        {QueueState::Stopped, PrinterCondition::NotSelected}, {QueueState::MediaEmpty, PrinterCondition::OutOfPaper},
        {QueueState::Error, PrinterCondition::IoError},
    };
    for (const auto& c : cases) {
        scheduler.state = c.state;
        const uint8_t status = printer.Status();
        EXPECT_EQ(print::ConditionOf(status), c.condition) << static_cast<int>(c.state);
        EXPECT_EQ(Ready(status), c.condition == PrinterCondition::None) << static_cast<int>(c.state);
        printer.AbandonJob();
    }
}

TEST(CupsQueueState, FromTheSchedulersAttributes) {
    const struct {
        const char* state;
        const char* reasons;
        const char* accepting;
        QueueState expected;
    } cases[] = {
        {"3", "none", "true", QueueState::Ready},
        {"4", "", "true", QueueState::Ready},
        {"3", "offline-report,cups-waiting-for-job-completed", "true", QueueState::Ready},
        {"5", "paused", "true", QueueState::Stopped},
        {"3", "none", "false", QueueState::Stopped},
        {"4", "media-empty-error", "true", QueueState::MediaEmpty},
        {"5", "paused,media-empty-warning", "true", QueueState::MediaEmpty},
        {"3", "media-empty", "true", QueueState::MediaEmpty},
        {"3", "media-empty-report", "true", QueueState::Ready},  // information only
        {"3", "media-needed-warning,toner-low-report", "true", QueueState::Ready},
        {"4", "toner-empty-warning,door-open-error", "true", QueueState::Error},
        {"5", "other-error", "true", QueueState::Stopped},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueueStateOf(c.state, c.reasons, c.accepting), c.expected) << c.state << " " << c.reasons;
    }
}

TEST_F(CupsBackend, AJobIsHandedOverWholeWhenItEndsAsUtf8Text) {
    SendAll(printer, std::string("\r\n\xC9\xCD\xBB Box\r\n\xB3\xDB\xB0\x10\x00\xFF\t|\f", 20));
    EXPECT_TRUE(scheduler.jobs.empty());  // nothing goes before the job ends
    EXPECT_TRUE(Ready(printer.FinishJob()));
    ASSERT_EQ(scheduler.jobs.size(), 1u);
    EXPECT_EQ(scheduler.jobs[0], "\r\n╔═╗ Box\r\n│█░► \u00A0\t|\f");

    // The next job is a job of its own; one that sent nothing is no job.
    SendAll(printer, "Two\f");
    EXPECT_TRUE(Ready(printer.FinishJob()));
    EXPECT_TRUE(Ready(printer.FinishJob()));
    ASSERT_EQ(scheduler.jobs.size(), 2u);
    EXPECT_EQ(scheduler.jobs[1], "Two\f");
}

TEST_F(CupsBackend, AnAbandonedJobIsNeverHandedOver) {
    SendAll(printer, "half a pa");
    printer.AbandonJob();
    SendAll(printer, "whole\f");
    printer.FinishJob();
    EXPECT_EQ(scheduler.jobs, std::vector<std::string>{"whole\f"});
}

TEST_F(CupsBackend, AJobNotTakenIsKeptUntilItIsTakenOrAbandoned) {
    SendAll(printer, "report\f");
    // Refused while the queue reads ready: an I/O error.
    scheduler.takesJobs = false;
    EXPECT_EQ(print::ConditionOf(printer.FinishJob()), PrinterCondition::IoError);
    // Stopped since the job began: the job is not handed to a queue that
    // would only hold it.
    scheduler.takesJobs = true;
    scheduler.state = QueueState::Stopped;
    EXPECT_EQ(print::ConditionOf(printer.FinishJob()), PrinterCondition::NotSelected);
    EXPECT_TRUE(scheduler.jobs.empty());
    scheduler.state = QueueState::Ready;
    EXPECT_TRUE(Ready(printer.FinishJob()));
    EXPECT_EQ(scheduler.jobs, std::vector<std::string>{"report\f"});
}

TEST_F(CupsBackend, TheQueueIsAskedWhenAJobStartsAndAgainWhileItIsNotReady) {
    SendAll(printer, "abc");
    EXPECT_EQ(scheduler.stateQueries, 1);
    printer.FinishJob();
    const int afterFirstJob = scheduler.stateQueries;
    scheduler.state = QueueState::Missing;
    EXPECT_FALSE(Ready(printer.Status()));
    EXPECT_FALSE(Ready(printer.Status()));  // the user's Retry asks again
    scheduler.state = QueueState::Ready;
    EXPECT_TRUE(Ready(printer.Status()));
    EXPECT_EQ(scheduler.stateQueries, afterFirstJob + 3);
}

// ---- The program's print jobs on a cups: printer ----

// The simulated machine with its LPT1 replaced by a cups: printer.
class CupsSimMachine : public pc::sim::SimMachine {
public:
    pc::PrinterPort& Printer() override { return cups; }
    Scheduler scheduler;
    LinuxPrinter cups{"cups:", "/nowhere/", std::make_unique<FakeQueue>(scheduler)};
};

class CupsPrintJobs : public BasicPrintFixture<CupsSimMachine> {
protected:
    Scheduler& Cups() { return m.scheduler; }
    void PrintFile() {
        m.Wait(kJobTime).Call([] {});
        ASSERT_TRUE(Run([&] { printer.PrintScreenImageFile(); }));
    }
    static std::string Images(int count) {
        std::string file;
        for (int n = 1; n <= count; ++n) file += Image(n);
        return file;
    }
};

TEST_F(CupsPrintJobs, PrintScreenIsOneJobAndAMissingQueueCancelledIsNone) {
    m.Video()[0].ch = 0xC9;
    m.Video()[1].ch = 0xCD;
    // First with the queue missing: the error screen says so, Cancel ends
    // the job and nothing reaches the queue.
    Cups().state = QueueState::Missing;
    m.Wait(Ms(100)).PrintScreenKey();
    m.Wait(Seconds(1)).Call([&] {
        EXPECT_TRUE(PersShown());
        EXPECT_EQ(PersMessage().find("NOT SELECTED"), 13u);
    });
    m.Type("c").Wait(Seconds(1)).Call([&] {
        EXPECT_FALSE(PersShown());
        EXPECT_TRUE(Cups().jobs.empty());
        Cups().state = QueueState::Ready;
    });
    m.PrintScreenKey().Wait(Seconds(1)).Call([] {});
    IdleThroughScript();

    ASSERT_EQ(Cups().jobs.size(), 1u);
    const std::string& job = Cups().jobs[0];
    EXPECT_EQ(job.substr(0, 11), "\r\n\n\n\n╔═");
    EXPECT_EQ(job.size(), 5 + 25 * 82 + 5 + 4u);  // two box characters of three bytes
    EXPECT_EQ(job.substr(job.size() - 7), "\r\n\r\n\n\n\n");
}

TEST_F(CupsPrintJobs, F7IsOneJobAndTheFileGoesOnlyOnceItIsTaken) {
    m.FileSystem().PutFile(kPrnPath, Images(3));
    // Refused at the end: the error screen shows it, Cancel keeps the file.
    Cups().takesJobs = false;
    m.Wait(kJobTime).Call([&] {
        EXPECT_EQ(PersMessage().find("I/O ERROR"), 12u);
        EXPECT_TRUE(m.FileSystem().Exists(kPrnPath));
    });
    m.Type("c");
    PrintFile();
    EXPECT_TRUE(Cups().jobs.empty());
    EXPECT_TRUE(m.FileSystem().Exists(kPrnPath));

    // Refused, then Retry once it takes jobs: one job of the three images.
    m.Wait(kJobTime).Call([&] {
        EXPECT_TRUE(PersShown());
        Cups().takesJobs = true;
    });
    m.Type("r");
    PrintFile();
    ASSERT_EQ(Cups().jobs.size(), 1u);
    EXPECT_EQ(Cups().jobs[0], PrintedImage(1) + PrintedImage(2) + "\f" + PrintedImage(3) + "\f");
    EXPECT_FALSE(m.FileSystem().Exists(kPrnPath));
}

TEST_F(CupsPrintJobs, F7StoppedWithQLeavesNoJob) {
    const std::string file = Images(3);
    m.FileSystem().PutFile(kPrnPath, file);
    m.Wait(Ms(300)).Type("q");
    PrintFile();
    EXPECT_TRUE(Cups().jobs.empty());
    EXPECT_EQ(m.FileSystem().FileBytes(kPrnPath), file);
    // Printed again in full, it is one job without the stopped one's bytes.
    PrintFile();
    ASSERT_EQ(Cups().jobs.size(), 1u);
    EXPECT_EQ(Cups().jobs[0].substr(0, PrintedImage(1).size()), PrintedImage(1));
}

}  // namespace
}  // namespace print_test
