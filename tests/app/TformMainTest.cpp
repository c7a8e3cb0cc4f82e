/*
 * Drives the main window without a user: workers or the main thread call its methods, and the
 * tests read back its controls, the recorded boxes, the recorded tray and the collected exit
 * codes. Several tests walk the path of a bill, which is start, infoCallback or error, then end.
 * Others build the window afresh under different styles and fonts and judge it by its pixels.
 * Style, palette, clock hook and configuration are shared by the process, so a test that changes
 * them has to put them back. Calls made on a worker need the main thread to keep serving its loop
 * until the worker is done.
 */
#include "app/TformMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "app/ActivityIndicator.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "config/AppConfig.h"
#include "model/be/FullInfo.h"
#include "ui/widgets/QtMainLoop.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/Styles.h"

#include <sys/stat.h>
#include "tests/support/CutControls.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/RecordingTray.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/StyleSweep.h"

namespace {

using namespace std::chrono_literals;

QtMainLoop& loop() { return static_cast<QtMainLoop&>(platform::MainLoop::current()); }

// Common ground for the tests: scripted boxes, a recording tray and a window built on that tray.
// The exit hook writes the code into `exits` instead of ending the process, so a test can go on
// after a fatal error and look at what happened.
class TformMainTest : public ::testing::Test {
protected:
    TformMainTest() : scope(dialogs) {
        TformMain::setExitForTests([this](int code) { exits.push_back(code); });
    }
    // The hooks are static and outlive the fixture. One captures `this`, and the clock set by a
    // test captures a local variable of that test, so both are cleared before another window can
    // call them.
    ~TformMainTest() override {
        TformMain::setExitForTests({});
        TformMain::setClockForTests({});
    }

    // Runs `work` on a worker while the main thread serves it in a nested loop.
    void fromWorker(const std::function<void()>& work) {
        // Atomic because the worker writes it while the main thread keeps reading it in the wait.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        // A plain join here would block the main thread, and work that waits for that thread would
        // never finish. The nested loop serves such calls, and the join after it merely collects a
        // thread that is already at its end.
        loop().waitUntil([&] { return done.load(); });
        worker.join();
    }

    // The order of these members matters. The window holds on to the tray and uses the dialogs put
    // in place by the scope, so it is built after them and, as members are destroyed in reverse,
    // goes before them.
    ProgramFolder folder;
    ScriptedDialogs dialogs;
    DialogsScope scope;
    RecordingTray tray;
    TformMain form{tray};
    std::vector<int> exits;
};

// Counts the paint events of one window and its controls.
class PaintCounter : public QObject {
public:
    // Installed on the application, not on the window, because a filter on the window would miss
    // the paint events sent to its child controls.
    explicit PaintCounter(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Painting in other windows is not counted: the receiver must be the window itself or one
        // of its descendants.
        if (event->type() == QEvent::Paint && widget && (widget == &window_ || window_.isAncestorOf(widget)))
            ++paints;
        // False lets the event go on to its receiver, so counting does not change what is painted.
        return false;
    }
    int paints = 0;

private:
    QWidget& window_;
};

TEST_F(TformMainTest, NothingIsPaintedOffscreenWhereNobodySeesIt)
{
    form.loading = true;  // the activation of the window shown starts no loader here
    form.show();
    PaintCounter counter(form);
    // One bill from beginning to end, with default-built info. Events are processed both before
    // and after the end, so that an update still waiting in the queue would be painted and counted
    // here and not after the check.
    const auto bill = [&] {
        form.start();
        form.infoCallback({});
        loop().waitUntil([] { return true; });
        QCoreApplication::processEvents();
        form.end();
        QCoreApplication::processEvents();
    };
    bill();
    EXPECT_EQ(counter.paints, 0);
    // Minimised it stays so; the controls changed all the same.
    form.appEventsMinimize();
    bill();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(fromQString(form.editBl->text()), "00000");
    form.loading = false;
}

TEST_F(TformMainTest, NoticesQuestionsAndBalloons)
{
    fromWorker([&] { form.notify("Prosím nakonfigurujte pripojenie na QORVU"); });
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Prosím nakonfigurujte pripojenie na QORVU");
    EXPECT_EQ(dialogs.boxes[0].caption, "ZR7700S");
    EXPECT_EQ(dialogs.boxes[0].flags, 0x1030u);

    // The scripted answers are used up one per box. Just Yes turns into true; Cancel counts as a
    // refusal in the same way as No.
    dialogs.answers = {BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Cancel};
    std::vector<bool> answers;
    fromWorker([&] {
        for (int i = 0; i < 3; ++i)
            answers.push_back(form.ask("Opakovať?"));
    });
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(dialogs.boxes.back().caption, "ZR7700");
    EXPECT_EQ(dialogs.boxes.back().flags, 0x1033u);

    // This notice goes to the tray as a balloon and opens no box, so the caller has nothing to
    // wait for.
    form.asyncNotify("mail failed");
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].title, "ZR7700 Notification");
    EXPECT_EQ(tray.balloons[0].text, "mail failed");

    // A second call on a window already sent away gives a balloon too: one from the notice above
    // and two from here make three, and index 2 is the last.
    form.appEventsMinimize();
    form.appEventsMinimize();
    ASSERT_EQ(tray.balloons.size(), 3u);
    EXPECT_EQ(tray.balloons[2].title, "ZR 7700");
    EXPECT_EQ(tray.balloons[2].text, "App runs in background");
}

// A window manager reports the state a window was mapped with some time later (openbox often after
// the program's own change of it): a window mapped minimised is reported minimised once more, and so
// is one the program minimised while it was hidden (acted on after the next map, 4 times in 10).
class LateWindowManager : public QObject {
public:
    explicit LateWindowManager(QWidget& window) : window_(window) { window_.installEventFilter(this); }
    ~LateWindowManager() override { window_.removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // The flag is kept once set, so a later show in the normal state does not cancel a report
        // that is still due.
        if (event->type() == QEvent::Show && !event->spontaneous())  // the program's own show
            mappedMinimised = mappedMinimised || window_.windowState().testFlag(Qt::WindowMinimized);
        // The second way to earn a late report: the program minimises the window while it is
        // hidden, so no show event carries the minimised state at that moment.
        if (event->type() == QEvent::WindowStateChange && !event->spontaneous() && !window_.isVisible() &&
            window_.windowState().testFlag(Qt::WindowMinimized))
            mappedMinimised = true;
        return false;
    }
    void report() {
        // The flag is cleared before the state is set, so one mapping is reported once. The
        // minimised bit is added to the present state, which leaves a maximised bit in place.
        if (std::exchange(mappedMinimised, false))
            window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
        QCoreApplication::processEvents();
    }
    bool mappedMinimised = false;

private:
    QWidget& window_;
};

// Brings the window into each state a user can leave it in, double-clicks the tray icon and then
// lets the late window manager speak. The window must end up visible and not minimised, and
// maximised just where it was so before.
TEST_F(TformMainTest, ADoubleClickOnTheTrayIconShowsTheWindowRestored)
{
    form.loading = true;  // the activation of the window shown starts no loader here
    LateWindowManager windowManager(form);
    const struct {
        const char* name;
        std::function<void()> before;
        bool maximised;  // and stays so
    } cases[] = {
        {"sent to the tray", [&] { form.show(); form.appEventsMinimize(); }, false},
        {"maximised, then sent to the tray", [&] { form.showMaximized(); form.appEventsMinimize(); }, true},
        {"minimised on the task bar", [&] { tray.isAvailable = false; form.show(); form.appEventsMinimize(); }, false},
        {"hidden", [&] { form.hide(); }, false},
        {"shown", [&] { form.showNormal(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The task bar case switches the tray off, and window state and pending report carry over
        // too, so all three are reset before the next case.
        tray.isAvailable = true;
        form.setWindowState(Qt::WindowNoState);
        windowManager.mappedMinimised = false;
        c.before();
        QCoreApplication::processEvents();
        // Counted after the case has been set up, since sending the window to the tray shows a
        // balloon of its own. From here on the number must not grow.
        const std::size_t balloons = tray.balloons.size();
        tray.click(TrayClick::Double);
        QCoreApplication::processEvents();
        // Reported after the click on purpose. If the window had been mapped minimised by the
        // click, this would minimise it again and the checks below would fail.
        windowManager.report();
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.isMinimized());
        EXPECT_EQ(form.isMaximized(), c.maximised);
        EXPECT_EQ(tray.balloons.size(), balloons);  // not sent back to the tray
    }
    form.loading = false;
}

TEST_F(TformMainTest, ErrorsByKind)
{
    // A plain standard error: the error box, intake on.
    form.error(std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "disk full");
    EXPECT_EQ(dialogs.boxes[0].caption, "ZR7700S Error");
    EXPECT_EQ(tray.image, 0);

    // A critical code: the box, then intake stopped and the red image, kept by the end.
    fromWorker([&] {
        form.start();
        form.error(std::make_exception_ptr(FmException(-1008, "critical")));
        form.end();
    });
    EXPECT_EQ(dialogs.boxes.back().text, "critical");
    EXPECT_EQ(tray.image, 1);

    // The start script missing, PPEKK on another machine: its notice, intake stopped.
    Qorv::Config::instance().localhost = false;
    form.error(std::make_exception_ptr(Qorv::BatError("Start bat responded with error: 2")));
    EXPECT_EQ(dialogs.boxes.back().text, "Please run EKasaPPEKK.bat on remote machine");
    EXPECT_EQ(tray.image, 1);

    // An empty pointer shows nothing.
    const std::size_t boxes = dialogs.boxes.size();
    form.error(nullptr);
    EXPECT_EQ(dialogs.boxes.size(), boxes);
    // The errors above may stop the intake, yet they leave the program running, so the exit hook
    // has not been called.
    EXPECT_TRUE(exits.empty());
}

// Runs the three fatal codes through one window. Comparing the whole vector of exits checks two
// things at once: the code, and that the exit was asked for exactly once.
TEST_F(TformMainTest, FatalCodesEndTheProgram)
{
    struct Case {
        int16_t code;
        bool box;
        int exitCode;
    };
    // A crypto library that cannot be loaded is a failure (1); another copy and a listener
    // error end as before (0), the listener error without a box.
    const Case cases[] = {{-1101, true, 0}, {-1102, true, 1}, {-1103, false, 0}};
    for (const Case& c : cases) {
        // Both recorders live as long as the fixture, so without clearing them a box or an exit of
        // the previous case would be counted again.
        dialogs.boxes.clear();
        exits.clear();
        form.error(std::make_exception_ptr(FmException(c.code, "fatal text")));
        EXPECT_EQ(exits, std::vector<int>{c.exitCode}) << c.code;
        EXPECT_EQ(dialogs.boxes.size(), c.box ? 1u : 0u) << c.code;
        if (c.box) {
            EXPECT_EQ(dialogs.boxes[0].text, "fatal text");
            EXPECT_EQ(dialogs.boxes[0].caption, "ZR7700S Error");
            EXPECT_EQ(dialogs.boxes[0].flags, 0x1010u);
        }
    }
}

// With `loading` set, an error is stored in loadError and no box is opened. The later error
// replaces the earlier one: after -1007 and then -1008, the stored one carries -1008.
TEST_F(TformMainTest, ErrorsWhileLoadingAreKeptNotShown)
{
    form.loading = true;
    form.error(std::make_exception_ptr(FmException(-1007, "first")));
    form.error(std::make_exception_ptr(FmException(-1008, "second")));
    EXPECT_TRUE(dialogs.boxes.empty());
    form.loading = false;
    ASSERT_TRUE(form.loadError);
    // The inner catch checks the code and throws the exception on, so that the macro around it can
    // check the type as well.
    EXPECT_THROW(
        try { std::rethrow_exception(form.loadError); } catch (const FmException& e) {
            EXPECT_EQ(e.code(), -1008);
            throw;
        },
        FmException);
}

TEST_F(TformMainTest, BusyMarkingAndTheClock)
{
    form.loading = true;  // the activation of the window shown starts no loader here
    form.show();
    QWidget other;
    other.show();
    // Further windows that start and end switch together with the main one. They are held as plain
    // pointers to locals of this test.
    form.otherForms = {&other};
    fromWorker([&] { EXPECT_TRUE(form.start()); });
    EXPECT_EQ(tray.image, 2);
    EXPECT_FALSE(form.isEnabled());
    EXPECT_FALSE(other.isEnabled());
    for (QAction* item : form.popupMenuTray->actions())
        EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(fromQString(form.labelProcess->text()), "Receipt is being proccessed");
    EXPECT_TRUE(form.indicatorProcess->animate());
    // The clock writes its label while the main thread serves it.
    loop().waitUntil([&] { return form.labelTimer->text() != QStringLiteral("00:00"); });
    fromWorker([&] { form.end(); });
    EXPECT_EQ(tray.image, 0);
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_TRUE(form.labelProcess->text().isEmpty());
    EXPECT_FALSE(form.indicatorProcess->animate());
    // A stopped clock writes no more.
    const QString last = form.labelTimer->text();
    // The loop is served for 150 ms, so a clock write that was still queued or a timer still
    // running would show up in the label before it is compared.
    const auto until = std::chrono::steady_clock::now() + 150ms;
    loop().waitUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(form.labelTimer->text(), last);
    form.loading = false;
}

// A window that is not visible, or is minimised, is not switched at once. It takes the state of
// the most recent call when it can be seen again, while visible windows and the tray menu follow
// immediately.
TEST_F(TformMainTest, AWindowNobodySeesIsSwitchedWhenItIsShownAgain)
{
    form.loading = true;  // the activation of the window shown starts no loader here
    QWidget shown, hidden, minimised;
    shown.show();
    minimised.showMinimized();
    form.otherForms = {&shown, &hidden, &minimised};
    const auto trayItemsEnabled = [&](bool enabled) {
        for (QAction* item : form.popupMenuTray->actions())
            if (item->isEnabled() != enabled)
                return false;
        return true;
    };
    // The main window has not been shown yet, so at this point it counts among the unseen ones
    // along with `hidden` and `minimised`.
    form.enableForms(false);
    EXPECT_FALSE(shown.isEnabled());
    EXPECT_TRUE(trayItemsEnabled(false));
    // The cast gives the list one element type, as the main window is of a derived class and the
    // others are plain QWidget objects.
    for (QWidget* unseen : {static_cast<QWidget*>(&form), &hidden, &minimised})
        EXPECT_TRUE(unseen->isEnabled()) << unseen->objectName().toStdString();
    // Shown or restored, each takes the state of the last call.
    form.show();
    hidden.show();
    minimised.setWindowState(Qt::WindowNoState);
    for (QWidget* seen : {static_cast<QWidget*>(&form), &hidden, &minimised})
        EXPECT_FALSE(seen->isEnabled()) << seen->objectName().toStdString();
    // Hidden again, a window keeps its state through the next switches, then takes the last one.
    hidden.hide();
    form.enableForms(true);
    form.enableForms(false);
    form.enableForms(true);
    // The main window is visible by now and has followed all three calls, ending enabled, whereas
    // `hidden` still carries the state from before it was hidden.
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(trayItemsEnabled(true));
    EXPECT_FALSE(hidden.isEnabled());
    hidden.show();
    EXPECT_TRUE(hidden.isEnabled());
    form.loading = false;
}

TEST_F(TformMainTest, ClockTextHasNoPadding)
{
    // Whole seconds, a colon, then the remaining milliseconds without leading zeros: 2050 ms is 2
    // and 50, 2500 ms is 2 and 500. Seconds are not carried into minutes, so 75003 ms gives 75:3.
    EXPECT_EQ(TformMain::clockText(200ms), "0:200");
    EXPECT_EQ(TformMain::clockText(2050ms), "2:50");
    EXPECT_EQ(TformMain::clockText(2500ms), "2:500");
    EXPECT_EQ(TformMain::clockText(75003ms), "75:3");
}

TEST_F(TformMainTest, CertificateIsCheckedAgainAfter25Hours)
{
    auto now = std::chrono::system_clock::now();
    // The hook captures `now` by reference, so adding to the variable moves the window's clock
    // without any waiting.
    TformMain::setClockForTests([&] { return now; });
    const auto start = now;
    form.certificateCheckedAt = now;
    // 24 h 59 min is still too early, so end() leaves the time of the last check alone. One minute
    // more makes exactly 25 h, which is enough: the limit itself counts as due, and the new time
    // is stored.
    now += 24h + 59min;
    form.end();
    EXPECT_EQ(form.certificateCheckedAt, start);
    now += 1min;
    form.end();
    EXPECT_EQ(form.certificateCheckedAt, now);
}

TEST_F(TformMainTest, CaptionsFollowTheLanguage)
{
    form.applyLanguage();
    // Menu items are looked up by object name, which stays the same in all languages. The name has
    // to exist, since the result is used without a null check.
    const auto caption = [&](const char* name) {
        return fromQString(form.popupMenuTray->findChild<QAction*>(QString::fromLatin1(name))->text());
    };
    EXPECT_EQ(caption("Konfigurcia1"), "Configuration");
    // The numbers in object names and captions differ: PRG1 carries the caption PRG0, and PRG31
    // carries PRG2.
    EXPECT_EQ(caption("PRG1"), "PRG0");
    EXPECT_EQ(caption("PRG31"), "PRG2");
    EXPECT_EQ(fromQString(form.Label1->text()), "Conn:");
    folder.write("DE.lang", "[TRANSLATION]\r\ntrayConfig=Einstellungen\r\n");
    Lang::setLanguage("DE");
    // applyLanguage is not called a second time; setting the language is enough to bring the new
    // caption to the menu.
    EXPECT_EQ(caption("Konfigurcia1"), "Einstellungen");
    // DE.lang holds a single key, so this label's text comes from elsewhere. Just its beginning is
    // compared, as the rest is not fixed by this test.
    EXPECT_TRUE(fromQString(form.labelListener->text()).starts_with("TCP Server: "));
}

TEST_F(TformMainTest, TheInfoPanelShowsASnapshot)
{
    // These rows pin the rounding. The seven- and eight-digit figures keep eight significant
    // digits, so 1234567.891 becomes 1234567.90 and 12345678.4 becomes 12345678.00, while the
    // nine-digit one keeps its cents and ends in .13.
    const struct {
        double amount;
        const char* text;
    } amounts[] = {{1234.5, "1234.50"},     {-3, "-3.00"},           {0, "0.00"},
                   {1234567.891, "1234567.90"}, {12345678.4, "12345678.00"}, {123456789.126, "123456789.13"}};
    for (const auto& a : amounts)
        EXPECT_EQ(TformMain::amountText(a.amount), a.text) << a.amount;

    tolmar::pn8100::be::FullInfo info;
    info.receiptId = "OFFLINE";
    info.monthNumber = "00042";
    info.receiptNumber = "00000000042";
    info.grossRate1 = 12.5;
    info.vatAmount1 = 2.08;
    info.dateText = "16.12.2026";
    info.connectionState = 0;
    // Called from a worker here and from the main thread further down; the controls must show the
    // values after either call.
    fromWorker([&] { form.infoCallback(info); });
    EXPECT_EQ(fromQString(form.editUid->text()), "OFFLINE");
    EXPECT_EQ(fromQString(form.editBl->text()), "00042");
    EXPECT_EQ(fromQString(form.editDoklNum->text()), "00000000042");
    EXPECT_EQ(fromQString(form.editObrat1->text()), "12.50");
    EXPECT_EQ(fromQString(form.editDph1->text()), "2.08");
    // This amount was not set in the info, so it shows as zero with two decimals and not as an
    // empty field.
    EXPECT_EQ(fromQString(form.editOsl->text()), "0.00");
    EXPECT_EQ(fromQString(form.Edit_datum->text()), "16.12.2026");
    EXPECT_EQ(fromQString(form.StatusBar1[1]->text()), "NO PRINTER");
    info.connectionState = 1;
    form.infoCallback(info);
    EXPECT_EQ(fromQString(form.StatusBar1[1]->text()), "Connected");
}

TEST_F(TformMainTest, TheInfoPanelShowsEveryValueWholeAtItsSizeAlsoAtALargerDesktopFont)
{
    // Remembered before the sweep changes the font, because the exact window size below holds at
    // this point size alone.
    const QFont standard = QApplication::font();
    const std::string longUid = "O-0F3A9C6E21B54D7A8E9F0C1D2B3A4E5F6";  // 34 characters
    // The working look, shown, with every row the window has.
    const auto checkWindow = [&](int points) {
        // The fixture's window was built before the sweep began. A new one per pass is laid out
        // from the start with the style and font in force.
        RecordingTray ownTray;
        TformMain window{ownTray};
        window.loading = true;  // the activation of the window shown starts no loader here
        window.panelWelcome->hide();
        const std::initializer_list<QWidget*> working = {window.panelTop, window.panelMain, window.panelBottom,
                                                         window.labelTimer};
        for (QWidget* panel : working)
            panel->show();
        tolmar::pn8100::be::FullInfo info;
        info.receiptId = longUid;
        info.monthNumber = "00042";
        info.receiptNumber = "00000000042";
        info.grossRate1 = 99999.99;
        info.vatAmount1 = 9999.99;
        info.dateText = "28.12.2026";
        info.timeText = "23:59";
        window.infoCallback(info);
        window.show();
        QCoreApplication::processEvents();
        // The window fits what it holds, also while a bill shows its indicator.
        const QSize fitting = window.layout()->totalMinimumSize();
        EXPECT_TRUE(window.width() >= fitting.width() && window.height() >= fitting.height());
        window.indicatorProcess->show();
        QCoreApplication::processEvents();
        // The indicator must not ask for more room: if the minimum grew when it appeared, the
        // window would no longer fit its contents during a bill.
        EXPECT_EQ(window.layout()->totalMinimumSize(), fitting);
        if (points == standard.pointSize()) {
            EXPECT_EQ(window.size(), QSize(230, 410));
        }
        std::vector<std::string> cut = cutControls(&window);
        std::erase(cut, "editUid \"" + longUid + "\"");  // in a smaller font, below
        EXPECT_EQ(cut, std::vector<std::string>{});
        // The UID whole in its tool tip, and in a font that fits when the panel's is too large.
        EXPECT_EQ(window.editUid->toolTip(), window.editUid->text());
        EXPECT_TRUE(cutcontrols::showsWhole(window.editUid));
        // The 34 characters do not fit at the panel's font size, so the field takes a smaller one
        // of its own.
        EXPECT_LT(window.editUid->font().pointSize(), window.panelMain->font().pointSize());
        info.receiptId = "OFFLINE";
        window.infoCallback(info);
        EXPECT_EQ(window.editUid->toolTip(), "OFFLINE");
        // A short text after the long one must bring the panel's size back; a font that was merely
        // ever reduced would stay small here.
        EXPECT_EQ(window.editUid->font().pointSize(), window.panelMain->font().pointSize());
        window.loading = false;
    };
    stylesweep::underEveryStyleAt({0, 12}, dialogs, [&](int points) {
        checkWindow(points);
    });
}

// Whether some pixel of the field's text area has `colour` (give or take the blending's rounding).
bool drawnIn(QLineEdit* field, const QColor& colour)
{
    // Three pixels are cut off on each side, so that a frame or focus line of the same colour is
    // not taken for text.
    const QImage image = field->grab(field->rect().adjusted(3, 3, -3, -3)).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 2 && std::abs(c.green() - colour.green()) <= 2 &&
                std::abs(c.blue() - colour.blue()) <= 2)
                return true;
        }
    return false;
}

TEST_F(TformMainTest, TheInfoPanelsFiguresKeepTheNormalTextColourUnderEveryStyle)
{
    form.panelMain->show();
    // The window is not shown in this test, so its layouts are run by hand; otherwise the field
    // might not have its final size when it is grabbed.
    form.layout()->activate();
    form.panelMain->layout()->activate();
    const QString figure = QStringLiteral("12345.00");
    form.editObrat1->setText(figure);
    // Also while a bill disables the whole window.
    const auto expectDrawnIn = [&](const QColor& text, const std::string& look) {
        // The field is itself disabled, which would normally give its text the disabled colour. It
        // has to keep the normal one, whether the window around it is enabled or not.
        ASSERT_FALSE(form.editObrat1->isEnabled());
        for (bool window : {true, false}) {
            form.QWidget::setEnabled(window);
            EXPECT_TRUE(drawnIn(form.editObrat1, text)) << look << (window ? "" : ", window disabled");
        }
        form.QWidget::setEnabled(true);
    };
    // The desktop's colours changed after the window was built.
    ASSERT_TRUE(Styles::trySetStyle(Styles::kSystemStyle, dialogs));
    const QPalette desktop = QApplication::palette();
    QPalette changed = desktop;
    const QColor text(0x80, 0x20, 0x10);
    // The disabled group is left as it was. A field that took its text colour from there would not
    // show the new colour and would fail.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        changed.setColor(group, QPalette::Text, text);
    QApplication::setPalette(changed);
    QCoreApplication::processEvents();  // the change reaches the widgets posted
    expectDrawnIn(text, "another application palette");
    QApplication::setPalette(desktop);
    QCoreApplication::processEvents();
    for (const std::string& style : Styles::names()) {
        ASSERT_TRUE(Styles::trySetStyle(style, dialogs));
        QLineEdit normal(figure);
        // A widget that was never shown has not yet been polished by the style. Without this call
        // the palette read next could lack the colours of the style sheet.
        normal.ensurePolished();
        expectDrawnIn(normal.palette().color(QPalette::Active, QPalette::Text), style);
    }
    ASSERT_TRUE(Styles::trySetStyle(Styles::kSystemStyle, dialogs));
}

TEST_F(TformMainTest, TheInfoPanelsCaptionsAndTheBillsIndicatorReadAtFourAndAHalfToOneUnderEveryStyle)
{
    // Relative luminance as WCAG defines it: each channel is made linear, then weighted, green
    // most. Black gives 0 and white 1.
    const auto luminance = [](QRgb pixel) {
        const auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
    };
    // The highest contrast of any pixel of `control` against the window around it, as drawn in the
    // window (its corner pixel is the window's background).
    const auto contrast = [&](QWidget* control) {
        // Grabbed through the window and not from the control, so that the background is the one
        // the user sees behind the caption.
        const QImage image = form.grab(QRect(control->mapTo(&form, QPoint(0, 0)), control->size())).toImage();
        const double background = luminance(image.pixel(0, 0));
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const double l = luminance(image.pixel(x, y));
                // WCAG contrast, lighter over darker with 0.05 added to both: white on black gives
                // 1.05 / 0.05 = 21, equal colours give 1. The best pixel counts, since the
                // smoothed edges of letters are blends with less contrast.
                best = std::max(best, (std::max(l, background) + 0.05) / (std::min(l, background) + 0.05));
            }
        return best;
    };
    form.panelMain->show();
    form.panelBottom->show();
    // The bill's indicator as a bill shows it: its caption, the spinner and the clock under it.
    form.labelProcess->setText(QStringLiteral("Doklad sa spracúva"));
    form.indicatorProcess->show();
    form.indicatorProcess->setAnimate(true);
    form.labelTimer->show();
    std::vector<QWidget*> shown = {form.labelProcess, form.indicatorProcess, form.labelTimer};
    for (const char* name : {"Label1", "labelRec", "labelRecId", "labelDate", "Label14", "Label15", "Label16",
                             "Label17", "Label18", "Label2"})
        shown.push_back(form.panelMain->findChild<QLabel*>(QString::fromLatin1(name)));
    stylesweep::underEveryStyleAt({0}, dialogs, [&](int) {
        // The window is never shown here, and a new style can change sizes, so positions are
        // worked out again before the grabs.
        for (QWidget* laidOut : {static_cast<QWidget*>(&form), form.panelMain, form.panelBottom})
            laidOut->layout()->activate();
        // Also while a bill disables the whole window.
        for (bool window : {true, false}) {
            form.QWidget::setEnabled(window);
            for (QWidget* control : shown) {
                // A caption that findChild did not find is in the list as a null pointer, and this
                // stops the check before it is used.
                ASSERT_NE(control, nullptr);
                EXPECT_GE(contrast(control), 4.5) << control->objectName().toStdString()
                                                  << (window ? "" : ", window disabled");
            }
        }
        form.QWidget::setEnabled(true);
    });
    form.indicatorProcess->setAnimate(false);
}

TEST_F(TformMainTest, TheMenuButtonsArrowLeavesItsCaptionClearAtEverySize)
{
    // The pixels of the button that differ from its face without caption and menu.
    const auto ink = [](QToolButton* button, const QImage& face) {
        // Compared pixel by pixel with `face`, so both images must have the same size; the caller
        // fixes the button's size for that.
        const QImage image = button->grab().toImage();
        std::vector<QPoint> points;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != face.pixel(x, y))
                    points.emplace_back(x, y);
        return points;
    };
    const QFont standard = QApplication::font();
    stylesweep::underEveryStyleAt({0, 14}, dialogs, [&](int) {
        RecordingTray ownTray;
        TformMain window{ownTray};
        window.loading = true;  // the activation of the window shown starts no loader here
        window.panelWelcome->hide();
        window.panelTop->show();
        QToolButton* button = window.btnMenu;
        button->setText(QStringLiteral("Ponuka"));
        window.show();
        QCoreApplication::processEvents();
        // Taking away caption and menu changes the size the button asks for. Fixing it now keeps
        // the images below comparable, at the size it has in the shown window.
        button->setFixedSize(button->size());
        QMenu* menu = button->menu();
        // The button does not own its menu, so it can be detached and put back later through the
        // saved pointer.
        button->setMenu(nullptr);
        button->setText(QString());
        // The bare face, with neither caption nor menu. Adding just the caption and then just the
        // menu gives the pixels that belong to each alone.
        const QImage face = button->grab().toImage();
        button->setText(QStringLiteral("Ponuka"));
        const std::vector<QPoint> caption = ink(button, face);
        button->setText(QString());
        button->setMenu(menu);
        const std::vector<QPoint> arrow = ink(button, face);
        button->setText(QStringLiteral("Ponuka"));
        // With no caption or no arrow pixels the comparison below would have nothing to compare
        // and would pass, so both sets must hold something.
        ASSERT_FALSE(caption.empty());
        ASSERT_FALSE(arrow.empty());
        // Not a pixel of the arrow on or beside one of the caption's.
        bool touching = false;
        // Neighbours count, diagonals too: an arrow pixel at (50, 10) touches a caption pixel at
        // (49, 11), but not one at (48, 10).
        for (const QPoint& a : arrow)
            for (const QPoint& c : caption)
                touching = touching || (std::abs(a.x() - c.x()) <= 1 && std::abs(a.y() - c.y()) <= 1);
        EXPECT_FALSE(touching);
        window.loading = false;
    });
}

TEST_F(TformMainTest, SupportedVersionPairsByTheTableAlone)
{
    const struct {
        const char* ppekk;
        const char* chdu;
        bool supported;
    } cases[] = {{"116", "2.2", true}, {"118", "2.2", false}, {"124", "2.4", true}, {"121", "1.3", true},
                 {"121", "2.3 ", false}, {"115", "2.00", false}, {"121", "", false}};
    // Neither half decides alone: 2.2 is accepted with 116 and refused with 118, and 121 is
    // accepted with 1.3 but refused with an empty second version.
    for (const auto& c : cases)
        EXPECT_EQ(TformMain::isSupportedVersionPair(c.ppekk, c.chdu), c.supported) << c.ppekk << " " << c.chdu;
    // Without a model nothing is asked and nothing shown.
    EXPECT_FALSE(form.checkPpekkChduCombination(true));
    EXPECT_FALSE(form.checkConnection());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(TformMainTest, ServiceNoticeAndOutsidePrograms)
{
    const std::string notice = "\r\nZáleží nám na bezchybnej funkčnosti\r\nVašej registračnej pokladnice.\r\n"
                               "ODPORÚČAME VYKONÁVANIE PRAVIDELNÝCH\r\nPROFILAKTICKÝCH PREHLIADOK eKASY.\r\n\n"
                               "*** Vaša servisná organizácia ***\r\n\n\r\n";
    // Without a service.org file the text is the notice alone. Once the file exists, the click
    // puts its contents and a line end after the notice.
    EXPECT_EQ(TformMain::serviceText(), notice);
    folder.write("service.org", "Servis s.r.o.");
    form.Servisnpodpora1Click();
    EXPECT_EQ(dialogs.boxes.back().text, notice + "Servis s.r.o.\r\n");
    EXPECT_EQ(dialogs.boxes.back().caption, "ZR8800 Service");

    // One path each, never split or parsed by a shell.
    folder.write("run me.sh", "#!/bin/sh\ntouch \"$0.ran\"\n");
    ::chmod(folder.file("run me.sh").c_str(), 0755);
    AppConfig& config = globalConfiguration();
    // One path per menu item, in order: none, one that does not exist, and a script with a space
    // in its name. The first two must each give a message, and the third must run.
    config.extProg = {"", folder.file("missing"), folder.file("run me.sh")};
    form.applyLanguage();
    QAction* items[3];
    const char* names[] = {"PRG1", "PRG21", "PRG31"};
    for (int i = 0; i < 3; ++i)
        items[i] = form.popupMenuTray->findChild<QAction*>(QString::fromLatin1(names[i]));
    for (QAction* item : items)
        form.PRG1Click(item);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"There is no path defined for PROGRAM: PRG0",
                                                          "File: '" + folder.file("missing") + "' does not exist"}));
    // The script runs on its own, so its trace is awaited. It touches its own path with .ran
    // added, and finding that file shows that the name with the space arrived whole.
    loop().waitUntil([&] { return folder.exists("run me.sh.ran"); });
    EXPECT_TRUE(folder.exists("run me.sh.ran"));
    form.menuItemExternPrgClick();
    // An item is switched off for an empty path, not for a missing file: the second one stays
    // enabled and reports the problem when clicked.
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled());
    // The configuration is shared by the process, so the paths are taken out again before other
    // tests use it.
    config.extProg = {};
}

TEST_F(TformMainTest, OffscreenBoxesGiveTheirDefaultAnswerWithoutWaiting)
{
    const struct {
        unsigned flags;
        int answer;
    } cases[] = {{BoxFlags::Notice, BoxAnswer::Ok},
                 {BoxFlags::Question, BoxAnswer::No},
                 {BoxFlags::YesNo | BoxFlags::IconQuestion | BoxFlags::DefaultSecond, BoxAnswer::No},
                 {BoxFlags::OkCancel, BoxAnswer::Ok}};
    QtDialogs real;
    for (const auto& c : cases)
        EXPECT_EQ(real.messageBox("text", "caption", c.flags), c.answer) << c.flags;
    // The file dialog does not wait either and returns as if nothing had been chosen.
    EXPECT_FALSE(real.openFileName("title", "All|*.*", folder.path()));
}

// The real boxes at a close: a box that waits for its answer ends when the close comes, with its
// default answer, and every later box takes that answer at once. A box the close leaves open is
// answered after 2 s with another button.
TEST_F(TformMainTest, AtACloseTheRealBoxesEndWithTheirDefaultAnswers)
{
    using namespace std::chrono_literals;
    // `other` is the button the fallback timer presses. Where the box has more than one button, it
    // differs from the default, so a wrong answer shows that the close did not end the box.
    const struct {
        unsigned flags;
        QMessageBox::StandardButton other;
        int answer;
    } cases[] = {{BoxFlags::Notice, QMessageBox::Ok, BoxAnswer::Ok},
                 {BoxFlags::Question, QMessageBox::Yes, BoxAnswer::No},
                 {BoxFlags::YesNo | BoxFlags::IconQuestion | BoxFlags::DefaultSecond, QMessageBox::Yes, BoxAnswer::No},
                 {BoxFlags::OkCancel, QMessageBox::Cancel, BoxAnswer::Ok}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        QtDialogs real;
        // Offscreen boxes would otherwise answer at once, and there would be no open box for the
        // close to end.
        real.setBoxesWaitForTests(true);
        // Receiver for the lambdas below. It is destroyed before `real`, which cuts the
        // connections, so no timer can call into a case that is over.
        QObject context;
        QTimer other;
        QObject::connect(&other, &QTimer::timeout, &context, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(c.other)->click();
        });
        other.start(2s);
        bool openAtTheClose = false;
        // Set up before the box opens, because messageBox does not return until it is answered;
        // the timer fires inside the box's own loop.
        QTimer::singleShot(100ms, &context, [&] {
            openAtTheClose = real.boxOpen();
            real.endBoxes();
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(real.messageBox("text", "caption", c.flags), c.answer);
        EXPECT_TRUE(openAtTheClose);
        EXPECT_FALSE(real.boxOpen());
        EXPECT_EQ(real.messageBox("later", "caption", c.flags), c.answer);
        // The time limit lies below the 2 s of the fallback, so the close must have ended the box.
        // For the notice this is the telling check, as its one button gives Ok either way.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    }
}

}  // namespace
