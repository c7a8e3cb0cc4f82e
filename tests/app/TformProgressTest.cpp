/*
 * Runs the progress window through start, progressMade and end, and reads its child widgets after
 * each call. The fixture replaces the enableForms callback with one that records its argument, so
 * a full operation must leave exactly false, then true. Calls outside an operation must leave
 * labels and record alone. The later tests cover suspension, reports from a second thread, and the
 * global locator that hands out the current notifier.
 */
#include "app/TformProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/ActivityIndicator.h"
#include "ui/widgets/QtMainLoop.h"
#include "ui/widgets/QtText.h"

namespace {

class TformProgressTest : public ::testing::Test {
protected:
    TformProgressTest() {
        form.enableForms = [this](bool on) { enables.push_back(on); };
    }
    std::string count() const { return fromQString(form.labelCount->text()); }

    TformProgress form;
    std::vector<bool> enables;
};

TEST_F(TformProgressTest, StartShowsTheOperationAndDisablesTheOtherWindows)
{
    EXPECT_FALSE(form.isVisible());
    form.start("Odosielanie", "Pripájam", 8);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(fromQString(form.labelName->text()), "Odosielanie");
    EXPECT_EQ(fromQString(form.labelState->text()), "Pripájam");
    EXPECT_EQ(count(), "0/8");
    EXPECT_EQ(form.progBar->value(), 0);
    EXPECT_EQ(form.progBar->maximum(), 8);
    EXPECT_TRUE(form.indicator->animate());
    EXPECT_TRUE(form.btnSuspend->isEnabled());
    EXPECT_EQ(enables, (std::vector<bool>{false}));

    // A second start changes nothing.
    form.start("Iné", "x", 3);
    EXPECT_EQ(fromQString(form.labelName->text()), "Odosielanie");
    EXPECT_EQ(count(), "0/8");

    // The count label takes the done value as given, so one call with 8 jumps from 0/8 to 8/8.
    form.progressMade("hotovo", 8);
    EXPECT_EQ(count(), "8/8");
    form.end("ignored");
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.indicator->animate());
    EXPECT_EQ(enables, (std::vector<bool>{false, true}));
}

TEST_F(TformProgressTest, ProgressAndEndOutsideAnOperationDoNothing)
{
    form.progressMade("x", 3);
    form.end("x");
    EXPECT_EQ(count(), "0/8");  // the design caption
    EXPECT_TRUE(enables.empty());
    form.start("n", "s", 4);
    form.end("");
    // The operation is already over, so the count must stay at 0/4 and the second end must not
    // record another true.
    form.progressMade("after", 2);
    form.end("");
    EXPECT_EQ(count(), "0/4");
    EXPECT_EQ(enables, (std::vector<bool>{false, true}));
}

TEST_F(TformProgressTest, BarFollowsTheCallsNotTheDoneValue)
{
    form.start("n", "s", 6);
    // A done value of -1 replaces only the state text; the count keeps its last value.
    form.progressMade("only text", -1);
    EXPECT_EQ(fromQString(form.labelState->text()), "only text");
    EXPECT_EQ(count(), "0/6");
    form.progressMade("zero", 0);
    EXPECT_EQ(form.progBar->value(), 0);
    // Five calls with the same done value move the bar five steps, while the count stays at 3/6.
    for (int i = 0; i < 5; ++i)
        form.progressMade("three", 3);
    EXPECT_EQ(form.progBar->value(), 5);
    EXPECT_EQ(count(), "3/6");
    // This is the sixth step of six, so the next call finds the bar full.
    form.progressMade("six", 3);
    form.progressMade("past the end", 3);  // starts over from the minimum
    EXPECT_EQ(form.progBar->value(), 0);
}

TEST_F(TformProgressTest, SuspendLastsUntilTheNextStart)
{
    form.start("n", "s", 2);
    EXPECT_FALSE(form.isSuspended());
    QTest::mouseClick(form.btnSuspend, Qt::LeftButton);
    EXPECT_TRUE(form.isSuspended());
    EXPECT_FALSE(form.btnSuspend->isEnabled());
    EXPECT_EQ(fromQString(form.btnSuspend->text()), "Ruším...");
    EXPECT_TRUE(form.isVisible());  // open until the operation ends
    form.end("");
    // Ending does not clear the request, so the code that ran the operation can still ask
    // afterwards whether it was suspended.
    EXPECT_TRUE(form.isSuspended());
    form.start("n", "s", 2);
    EXPECT_FALSE(form.isSuspended());
    EXPECT_TRUE(form.btnSuspend->isEnabled());
    EXPECT_EQ(fromQString(form.btnSuspend->text()), "Prerušiť");
}

TEST_F(TformProgressTest, AReportingThreadWaitsForEachStep)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        form.start("n", "s", 3);
        form.progressMade("one", 1);
        // The step has run when progressMade returned.
        EXPECT_EQ(form.progBar->value(), 1);
        form.end("");
        done = true;
    });
    // The main thread has to keep handling events here: the worker's calls wait for their steps to
    // run, so joining at once would block both threads.
    static_cast<QtMainLoop&>(platform::MainLoop::current()).waitUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(count(), "1/3");
    EXPECT_EQ(enables, (std::vector<bool>{false, true}));
}

TEST(ProgressLocator, StartsWithTheNullNotifier)
{
    // Kept so that the last check can show that installing null brings back this same object.
    ProgressNotifier& notifier = progressLocator.get();
    notifier.start("n", "s", 1);
    notifier.progressMade("s", 1);
    notifier.end("");
    EXPECT_FALSE(notifier.isSuspended());
    TformProgress form;
    progressLocator.install(&form);
    EXPECT_EQ(&progressLocator.get(), static_cast<ProgressNotifier*>(&form));
    // Uninstalls the form before it goes out of scope; otherwise the global locator would keep a
    // dangling pointer.
    progressLocator.install(nullptr);
    EXPECT_EQ(&progressLocator.get(), &notifier);
}

}  // namespace
