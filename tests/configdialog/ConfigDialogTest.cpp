// The window, its loaders, log-in and rights.
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QAbstractItemView>
#include <QTest>

#include <set>

#include "common/Lang.h"
#include "tests/configdialog/ConfigDialogSupport.h"
#include "ui/widgets/Styles.h"

namespace configtest {
namespace {

// isVisibleTo() judges the panel as if the window were shown, so this also works on a window that
// was not opened.
bool loginInFront(TformConfig& form) { return form.panelLogin->isVisibleTo(&form); }

TEST_F(ConfigDialogTest, MadeBehindItsLogInWithItsListsDefaultsAndCaptions)
{
    // No start() here: without model and simulator the window must still build its lists, defaults
    // and captions.
    makeForm();
    TformConfig& f = *form;
    EXPECT_TRUE(loginInFront(f));
    EXPECT_EQ(f.comboPrinterType->currentText(), "11. SPP310");
    EXPECT_EQ(f.comboQorvCommand->currentText(), "1. (F11) Read status");
    EXPECT_EQ(f.cpanelConfig->currentWidget(), f.cardFiles);
    EXPECT_EQ(f.lastAddressEdit, f.editTcpIpv4);

    // An emptied numeric edit gets its default back; one not in the table gets "0".
    const std::pair<QLineEdit*, const char*> defaults[] = {
        {f.editTcpServerPort, "12000"}, {f.editTcpMaxTimeout, "0"}, {f.editTcpReadTime, "15000"},
        {f.editDph[2], "0"},            {f.editStartUpDelay, "0"},  {f.editMailPort, "587"}};
    // Calls the handler for leaving an edit directly, so no focus or active window is needed.
    for (const auto& [edit, text] : defaults) {
        edit->clear();
        f.editTcpPortExit(edit);
        EXPECT_EQ(edit->text().toStdString(), text) << edit->objectName().toStdString();
    }
    f.editTcpServerPort->setText(QStringLiteral(" "));
    // A single space counts as content, so no default replaces it.
    f.editTcpPortExit(f.editTcpServerPort);
    EXPECT_EQ(f.editTcpServerPort->text(), " ");
    // The digits-only edits refuse typing, not texts the program sets.
    f.editOutWidth->setText(QStringLiteral("12345"));
    EXPECT_EQ(f.editOutWidth->text(), "12345");
    EXPECT_FALSE(f.editOutWidth->hasAcceptableInput());

    // Captions: the component name where the language file has no key, two own defaults.
    folder.write("EN.lang", "[TRANSLATION]\r\nlabelLogin=Log in\r\nbtnExpert=Expert mode\r\neditDph1=Basic\r\n");
    // The language is set after the window was built, so the captions have to follow on the
    // existing window.
    Lang::setLanguage("EN");
    EXPECT_EQ(f.findChild<QLabel*>("labelLogin")->text(), "Log in");
    EXPECT_EQ(f.labelWrongPass->text(), "labelWrongPass");
    EXPECT_EQ(f.btnExpert->text(), "Expert mode");
    EXPECT_EQ(f.btnSaveConfig->text(), "btnSaveConfig");
    EXPECT_EQ(f.chbLocalHost->text(), "Localhost");
    EXPECT_EQ(f.findChild<QLabel*>("labelQorvReadTout")->text(), "Read timeout");
    // The key editDph1 supplies the text of a label here, so the label is searched by its text
    // among the children of panelDph.
    bool basicLabel = false;
    for (QLabel* label : f.panelDph->findChildren<QLabel*>())
        basicLabel = basicLabel || label->text() == "Basic";
    EXPECT_TRUE(basicLabel);
}

TEST_F(ConfigDialogTest, FirstShowFillsTheCardsFromTheConfigurationAndTheDevice)
{
    // What is set up to this test's show() has to be in place by then, because the cards are
    // filled at the first showing.
    config().tcpListener.peers() = {{"192.168.1.9", true}, {"192.168.1.10", false}};
    config().listenerType = 1;
    config().header = "Riadok 1\r\nRiadok 2\r\nRiadok 3";
    config().setIdentHeader("Firma s.r.o.\r\nHlavna 12");
    folder.write("EN.lang", "[TRANSLATION]\r\n");
    folder.write("SK.lang", "[TRANSLATION]\r\n");
    config().lang = "EN";
    // The field after the semicolon is what the window shows: "0;23" puts 23 into editDph[0], and
    // "0;Cash" puts Cash into editPlat[8].
    options.variables["121"] = "0;23";
    options.variables["E7G"] = "0;Cash";
    // The value 6 of printerType is not the number in the list: the combo then shows "03.
    // TMT88III".
    start({{"GENERAL", {{"printerType", "6"}, {"barcodeParams", "0x80,0x00,0x32,0x03"}}},
           {"COM", {{"port", "/dev/ttyUSB0"}, {"baud", "9600"}}}});
    show();
    TformConfig& f = *form;

    EXPECT_EQ(f.editBillPath->text().toStdString(), config().paths.inputPath);
    EXPECT_EQ(f.editTcpServerAddress->text(), "192.168.7.7");
    EXPECT_TRUE(f.swUseTcp->isChecked());
    ASSERT_EQ(f.listViewTcpServer->topLevelItemCount(), 2);
    EXPECT_EQ(f.listViewTcpServer->topLevelItem(0)->text(1), "192.168.1.10");
    EXPECT_EQ(f.listViewTcpServer->topLevelItem(0)->text(0), "Nie");
    EXPECT_EQ(f.listViewTcpServer->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(f.listViewTcpServer->topLevelItem(1)->text(0), q(u"Áno"));
    EXPECT_EQ(f.listViewTcpServer->topLevelItem(1)->checkState(0), Qt::Checked);

    EXPECT_EQ(f.comboPrinterType->currentText(), "03. TMT88III");
    EXPECT_EQ(f.comboBaud->currentText(), "115200");
    EXPECT_EQ(f.comboComPort->currentText(), "/dev/ttyUSB0");
    EXPECT_EQ(f.comboLang->count(), 2);
    EXPECT_EQ(f.comboLang->currentText(), "EN");

    // Read from the device on the load worker.
    EXPECT_EQ(f.editDph[0]->text(), "23");
    EXPECT_EQ(f.labelVatState->text(), q(u"Načítané z CHDU"));
    EXPECT_EQ(f.labelTenderState->text(), q(u"Načítané z CHDU"));
    EXPECT_EQ(f.editPlat[8]->text(), "Cash");
    // isHidden() reads the label's own state, so the check holds whichever card is in front.
    EXPECT_TRUE(f.labelPayerLoad->isHidden());
    EXPECT_TRUE(f.swPayer->isChecked());  // "151" element 3 is 0
    EXPECT_EQ(f.editBcParams->text(), "0x80,0x00,0x32,0x03");
    EXPECT_EQ(f.memoCustomHeader->blockCount(), 3);
    EXPECT_EQ(TformConfig::memoText(f.memoHead), "Firma s.r.o.\r\nHlavna 12");
    EXPECT_TRUE(f.panelConfig->isEnabled());

    // A later showing loads nothing again.
    config().tcpListener.setPort(1234);
    f.reject();
    show();
    EXPECT_EQ(f.editTcpServerPort->text(), "12000");
}

TEST_F(ConfigDialogTest, PrinterOfflineGivesTheConfiguredRatesNamesAndPayer)
{
    // With this answer the printer counts as offline although the simulator runs, so the load
    // falls back to the configuration: 20 and 10 for the rates, config().tenders for the names,
    // and both state labels name the ini file as the source.
    options.variables["F92"] = "0;0;0;0;0;0;0";
    start();
    show();
    TformConfig& f = *form;
    EXPECT_EQ(f.editDph[0]->text(), "20");
    EXPECT_EQ(f.editDph[1]->text(), "10");
    EXPECT_EQ(f.labelVatState->text(), q(u"Načítané z ini súboru"));
    EXPECT_EQ(f.labelTenderState->text(), q(u"Načítané z ini súboru"));
    EXPECT_EQ(fromQString(f.editPlat[8]->text()), config().tenders[8]);
    EXPECT_EQ(fromQString(f.editPlat[0]->text()), config().tenders[0]);
    // Hidden after a load from the device, shown after this fallback.
    EXPECT_FALSE(f.labelPayerLoad->isHidden());
    EXPECT_EQ(f.editOutWidth->text(), QString::number(config().outWidth));
}

TEST_F(ConfigDialogTest, LogInAppliesTheUsersRights)
{
    start();
    show();
    TformConfig& f = *form;
    // A refused log-in stays at the log-in panel and keeps the typed password, while a successful
    // one empties the edit.
    logIn(u"Admin", u"zle");
    EXPECT_EQ(f.loggedUser, nullptr);
    EXPECT_FALSE(f.labelWrongPass->isHidden());
    EXPECT_TRUE(loginInFront(f));
    EXPECT_EQ(f.editLoginPass->text(), "zle");

    // The digest is taken over the Windows-1250 bytes: 'ž' is 0x9E.
    logIn(u"Manager", u"ž");
    // loggedUser points into config().users itself, not at a copy, so replacing or resizing that
    // list would leave it dangling.
    ASSERT_EQ(f.loggedUser, &config().users[1]);
    EXPECT_FALSE(loginInFront(f));
    EXPECT_TRUE(f.labelWrongPass->isHidden());
    EXPECT_TRUE(f.editLoginPass->text().isEmpty());
    // e-mail and lx5200 only: the VAT card opens, its VAT panel does not.
    EXPECT_TRUE(f.btnDphEmail->isEnabled());
    EXPECT_TRUE(f.cardDphEmail->isEnabled());
    EXPECT_FALSE(f.panelDph->isEnabled());
    EXPECT_TRUE(f.gbEmail->isEnabled());
    EXPECT_TRUE(f.btnLx5200->isEnabled());
    for (QToolButton* closed : {f.btnListener, f.btnConnection, f.btnEKasa, f.btnUser, f.btnExpert})
        EXPECT_FALSE(closed->isEnabled()) << closed->objectName().toStdString();
    EXPECT_FALSE(f.cardExpert->isEnabled());

    // An empty password matches the digest of an empty text; Enter in the password logs in.
    f.reject();
    f.show();
    f.comboLoginName->setCurrentIndex(2);
    f.editLoginPass->clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent straight to the edit, so the test does not depend on the window having the focus.
    QCoreApplication::sendEvent(f.editLoginPass, &enter);
    EXPECT_EQ(f.loggedUser, &config().users[2]);
}

TEST_F(ConfigDialogTest, TheSwitchesThatOnlyShowAStateStayDisabledAfterTheLogIn)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    // A child of a disabled card reports disabled as well, so the cards have to be open for the
    // checks below to say something about the switches themselves.
    ASSERT_TRUE(f.cardIdId->isEnabled());
    ASSERT_TRUE(f.cardExpert->isEnabled());
    for (QCheckBox* display : {f.swTest, f.swPayer, f.swPortable, f.swCalcSum, f.swSkuba}) {
        EXPECT_FALSE(display->isEnabled()) << display->objectName().toStdString();
        const bool state = display->isChecked();
        QTest::mouseClick(display, Qt::LeftButton);
        EXPECT_EQ(display->isChecked(), state) << display->objectName().toStdString();
    }
    // Under every style they and their captions are drawn otherwise than live controls, and what
    // they show stays there: a ticked switch is drawn otherwise than an unticked one, and the
    // caption's text is drawn (more than its background and an edge).
    const auto colours = [](const QImage& image) {
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y));
        return seen.size();
    };
    const std::pair<QCheckBox*, const char*> shown[] = {
        {f.swTest, "labelTest"}, {f.swPayer, "labelPayer"}, {f.swPortable, "labelPortable"}};
    // A style acts on the whole application, so the system style is put back at the end for the
    // tests that follow.
    for (const std::string& style : Styles::names()) {
        ASSERT_TRUE(Styles::trySetStyle(style, dialogs));
        for (const auto& [display, captionName] : shown) {
            auto* caption = f.findChild<QLabel*>(QString::fromLatin1(captionName));
            ASSERT_NE(caption, nullptr) << captionName;
            EXPECT_FALSE(caption->isEnabled()) << captionName;
            // Its card and sub-card in sight.
            for (QWidget* w = display; w->parentWidget(); w = w->parentWidget())
                if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
                    stack->setCurrentWidget(w);
            const bool state = display->isChecked();
            // Indexed by the tick: [0] unticked, [1] ticked, both taken while disabled.
            QImage readOnlySwitch[2];
            for (bool ticked : {false, true}) {
                display->setChecked(ticked);
                // The disabled look is pictured first and then compared with the enabled look at
                // the same tick, so a difference comes from the enabled state and not from the
                // tick.
                const QImage readOnly[] = {display->grab().toImage(), caption->grab().toImage()};
                readOnlySwitch[ticked] = readOnly[0];
                EXPECT_GT(colours(readOnly[1]), 2u) << style << ": " << captionName;
                display->setEnabled(true);
                caption->setEnabled(true);
                EXPECT_NE(display->grab().toImage(), readOnly[0]) << style << ": " << captionName << ticked;
                EXPECT_NE(caption->grab().toImage(), readOnly[1]) << style << ": " << captionName;
                // Back to disabled before the next tick, whose first pictures must again show the
                // read-only look.
                display->setEnabled(false);
                caption->setEnabled(false);
            }
            // A style that drops the mark from a disabled switch could pass the checks above but
            // fails here.
            EXPECT_NE(readOnlySwitch[0], readOnlySwitch[1]) << style << ": " << captionName;
            display->setChecked(state);
        }
    }
    ASSERT_TRUE(Styles::trySetStyle(Styles::kSystemStyle, dialogs));
}

TEST_F(ConfigDialogTest, LeavingTheEmptiedPasswordKeepsItEmptyForTheNextOpening)
{
    start();
    TformConfig& f = *form;
    // The second opening shows the harm of a filled-in default: keyClicks() adds to what is in the
    // edit, so a "0" left over from the first opening would give "0tajne" and the log-in would
    // fail.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        show();
        f.activateWindow();
        // Keyboard focus is given to an edit only in an active window, so the test waits for that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        f.comboLoginName->setCurrentIndex(0);
        f.editLoginPass->setFocus();
        QTest::keyClicks(f.editLoginPass, QStringLiteral("tajne"));
        QTest::keyClick(f.editLoginPass, Qt::Key_Return);
        ASSERT_EQ(f.loggedUser, &config().users[0]);
        f.editLoginPass->setFocus();
        f.btnSaveConfig->setFocus();  // the emptied password edit loses the focus
        EXPECT_EQ(f.editLoginPass->text(), "");
        f.reject();
    }
    // The numeric edits still get their defaults when left empty.
    show();
    logIn(u"Admin", u"tajne");
    f.btnConnection->click();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // Here the defaults come from real focus changes, not from a direct call of editTcpPortExit().
    for (QLineEdit* edit : {f.editTcpConTime, f.editStartUpDelay}) {
        edit->setFocus();
        edit->clear();
        f.comboComPort->setFocus();
    }
    EXPECT_EQ(f.editTcpConTime->text(), "5000");
    EXPECT_EQ(f.editStartUpDelay->text(), "0");
}

TEST_F(ConfigDialogTest, APortChosenWithTheMouseStaysChosen)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.btnConnection->click();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // Starts with nothing chosen, so the port found at the end has to come from the click.
    f.comboComPort->setCurrentIndex(-1);
    f.comboComPort->setFocus();
    ASSERT_EQ(f.comboComPort->findText("/dev/ttyUSB0"), 0);
    f.comboComPort->showPopup();
    QAbstractItemView* list = f.comboComPort->view();
    // The popup is a window of its own; the test waits until it is exposed before it works out
    // where the row lies.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    // The popup closes through the event loop, which runUntil() keeps running. Pending events are
    // handled after that, so that a late reset of the choice would still show.
    ASSERT_TRUE(runUntil([&] { return !list->window()->isVisible(); }, 2s));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.comboComPort->currentText(), "/dev/ttyUSB0");
    f.editTcpIp->clear();  // stops the test before any link is made
    f.btnTestSerialClick();
    // The one message is about the address and none is about the port, so the chosen port was
    // accepted.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Please set IP Address"}));
}

TEST_F(ConfigDialogTest, EveryActionChecksTheLoggedInUsersOwnRight)
{
    start();
    show();
    TformConfig& f = *form;
    // Drops the frames of the load, so commands() below counts what the actions send.
    sim->clearFrames();
    // Nobody logged in: disabled controls are no guard, the actions refuse themselves.
    f.editTcpIpv4->setText(QStringLiteral("10.0.0.1"));
    f.btnAddIpClick();
    f.btnTestDrawerClick();
    // The save is refused before a worker starts, so isSaving() is false at once.
    f.btnSaveConfigClick();
    EXPECT_FALSE(f.isSaving());
    EXPECT_EQ(f.listViewTcpServer->topLevelItemCount(), 0);

    logIn(u"Manager", u"ž");  // neither listener nor expert nor connection
    f.btnAddIpClick();
    f.btnTestDrawerClick();
    f.btnSendQorvCmdClick();
    f.editFixReceipt->setText(QStringLiteral("1"));
    f.btnFixReceiptClick();
    EXPECT_EQ(f.listViewTcpServer->topLevelItemCount(), 0);
    EXPECT_TRUE(f.memoQorvBottom->toPlainText().isEmpty());
    EXPECT_TRUE(commands().empty());
    // A refusal is silent: no frame, no list row and no message.
    EXPECT_TRUE(dialogs.messages.empty());

    f.reject();
    f.show();
    logIn(u"Admin", u"tajne");
    // The same call with the address typed at the start now adds a row, which shows that the
    // refusals came from the missing right and not from the input.
    f.btnAddIpClick();
    EXPECT_EQ(f.listViewTcpServer->topLevelItemCount(), 1);
}

TEST_F(ConfigDialogTest, EscapeClosesAndTheNextShowingStartsAtTheLogIn)
{
    folder.write("EN.lang", "[TRANSLATION]\r\n");
    folder.write("SK.lang", "[TRANSLATION]\r\n");
    // Both the configuration and Lang start at SK, so the return from EN after closing is visible.
    config().lang = "SK";
    Lang::setLanguage("SK");
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.comboLang->setCurrentIndex(f.comboLang->findText("EN"));
    f.comboLangSelect();
    EXPECT_EQ(Lang::currentLanguage(), "EN");
    f.btnExpert->click();
    EXPECT_EQ(f.cpanelConfig->currentWidget(), f.cardExpert);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&f, &escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Lang::currentLanguage(), "SK");  // the preview is undone
    show();
    EXPECT_TRUE(loginInFront(f));
    EXPECT_EQ(f.comboLoginName->currentText(), "Admin");
    // The expert card that was in front at closing is not kept.
    EXPECT_EQ(f.cpanelConfig->currentWidget(), f.cardFiles);
}

}  // namespace
}  // namespace configtest
