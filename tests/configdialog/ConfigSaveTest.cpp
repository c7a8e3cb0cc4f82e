// Saving the configuration and the VAT rates.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include "tests/configdialog/ConfigDialogSupport.h"

namespace configtest {
namespace {

// Fills fields on several cards, saves once and then follows the values to the three places they
// end up: the application's configuration, the adapter's own configuration and the file on disk.
TEST_F(ConfigDialogTest, SaveCommitsEveryCardAndWritesTheFiles)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.editBillPath->setText(QStringLiteral("/in/R*.txt"));
    f.editTcpServerPort->setText(QStringLiteral("12345"));
    f.swUseTcp->setChecked(true);
    f.editTcpIpv4->setText(QStringLiteral("10.0.0.2"));
    f.btnAddIpClick();
    f.editTcpIpv4->setText(QStringLiteral("10.0.0.1"));
    f.btnAddIpClick();
    // Row 1 is the address added second, 10.0.0.1. The map compared below sorts by address, so
    // that peer comes first there, with false.
    f.listViewTcpServer->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    f.editPlat[1]->setText(QStringLiteral("Karta"));
    f.editPlat[2]->clear();  // an empty tender keeps the configured name
    f.memoCustomFooter->setPlainText(QStringLiteral("Dakujeme\nDovidenia"));
    f.editOutWidth->setText(QStringLiteral("48"));
    f.editBcParams->setText(QStringLiteral("0x02,0x00"));
    f.editMailPass->setText(q(u"tajné"));
    f.editTcpReadTime->setText(QStringLiteral("4000"));
    f.swIsGraphicHeader->setChecked(true);
    f.editHttpResTime->setText(QStringLiteral("3000"));
    f.swDebug->setChecked(true);
    // Copied before the save, so the check on tender 2 compares with the old name and not with
    // whatever the save left.
    const std::string keptTender = config().tenders[2];

    save();
    const AppConfig& c = config();
    EXPECT_EQ(c.paths.inputPath, "/in/R*.txt");
    // Nobody types the prefix: the save derives it from the input path, where /in/R*.txt gives R.
    EXPECT_EQ(c.timerListener.prefix, "R");
    EXPECT_EQ(c.tcpListener.getPort(), 12345);
    EXPECT_EQ(c.listenerType, 1);
    EXPECT_EQ(c.tcpListener.getPeers(), (std::map<std::string, bool>{{"10.0.0.1", false}, {"10.0.0.2", true}}));
    EXPECT_EQ(c.tenders[1], "Karta");
    EXPECT_EQ(c.tenders[2], keptTender);
    // The edit separates lines with a bare line feed; the configuration holds carriage return and
    // line feed.
    EXPECT_EQ(c.footer, "Dakujeme\r\nDovidenia");
    EXPECT_EQ(c.outWidth, 48);
    EXPECT_EQ(c.emailPass, "tajn\xE9");
    EXPECT_EQ(c.responseTimeout, 3000);
    EXPECT_TRUE(c.debug);
    const Qorv::Config& adapter = Qorv::Config::instance();
    // The two bytes typed aren't the four needed, so the whole default set is stored instead of a
    // partly filled one.
    EXPECT_EQ(adapter.barcodeParams, (std::array<int32_t, 4>{2, 0, 50, 3}));
    EXPECT_EQ(adapter.readTimeout, 4000u);
    EXPECT_EQ(adapter.graphicHeader, 1);

    // Written, owner-only, with the password scrambled.
    const std::string written = folder.read("config.ini");
    EXPECT_NE(written.find("12345"), std::string::npos);
    EXPECT_EQ(written.find("tajn\xE9"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("config.ini").c_str(), &status), 0);
    // The mask 077 covers the rights of group and others, so a file of mode 0600 gives 0 and one
    // of 0644 gives 044.
    EXPECT_EQ(status.st_mode & 077, 0u);

    EXPECT_FALSE(f.labelSaved->isHidden());
    EXPECT_TRUE(f.timerImg->isActive());
    EXPECT_EQ(f.timerImg->interval(), 3000);
    // Calls the timer's handler directly, so the test needn't wait out the 3000 ms.
    f.timerImgTimer();
    EXPECT_TRUE(f.labelSaved->isHidden());
    EXPECT_TRUE(f.btnSaveConfig->isEnabled());
    EXPECT_EQ(f.btnSaveConfig->text(), "Save configuration");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(enabledCalls.size(), 1u);
    EXPECT_EQ(infos.size(), 1u);
}

// One unreadable number stops the whole save. The fields around it hold good values on purpose:
// the width would show a commit made before the failure, the port one made after it.
TEST_F(ConfigDialogTest, AFailedConversionCommitsNothingAndIsNotReportedAsSaved)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    const int16_t width = config().outWidth;
    const std::string before = folder.exists("config.ini") ? folder.read("config.ini") : std::string();
    f.editOutWidth->setText(QStringLiteral("48"));            // converts, in the first card saved
    f.editMailPort->setText(QStringLiteral("58x"));           // pasted: no number
    f.editTcpServerPort->setText(QStringLiteral("12345"));    // a later card
    f.swDebug->setChecked(!config().debug);

    save();
    EXPECT_EQ(config().outWidth, width);
    // 12000 is the port from before the save; 12345 here would mean a later card had been
    // committed.
    EXPECT_EQ(config().tcpListener.getPort(), 12000);
    EXPECT_NE(config().debug, f.swDebug->isChecked());
    EXPECT_EQ(folder.exists("config.ini") ? folder.read("config.ini") : std::string(), before);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("58x"), std::string::npos);
    EXPECT_TRUE(f.labelSaved->isHidden());
    EXPECT_TRUE(f.btnSaveConfig->isEnabled());
    // A successful save also leaves one entry in each of these two lists, so their length doesn't
    // tell the outcomes apart; the message box and the hidden label do.
    EXPECT_EQ(enabledCalls, (std::vector<bool>{false}));
    EXPECT_EQ(infos, (std::vector<std::string>{"empty"}));
}

// This card is the exception to the all-or-nothing save. Its settings are taken in order, so the
// read timeout before the bad number is stored, while the connection timeout, startup delay and
// graphic header keep their old values. The save goes on to other cards and still reports success.
TEST_F(ConfigDialogTest, TheConnectionCardKeepsItsSettingsFromAFailingNumberOn)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    const Qorv::Config& adapter = Qorv::Config::instance();
    const uint32_t connTimeout = adapter.connTimeout;
    const uint32_t startupDelay = adapter.startupDelay;
    f.editTcpReadTime->setText(QStringLiteral("4000"));
    f.editTcpConTime->setText(QStringLiteral("x"));
    f.editStartUpDelay->setText(QStringLiteral("100"));
    f.swIsGraphicHeader->setChecked(true);
    f.editHttpResTime->setText(QStringLiteral("3000"));  // a later card still saved

    save();
    EXPECT_EQ(adapter.readTimeout, 4000u);
    EXPECT_EQ(adapter.connTimeout, connTimeout);
    EXPECT_EQ(adapter.startupDelay, startupDelay);
    EXPECT_EQ(adapter.graphicHeader, 0);
    EXPECT_EQ(config().responseTimeout, 3000);
    EXPECT_FALSE(f.labelSaved->isHidden());
}

TEST_F(ConfigDialogTest, TheLocalStartBoxShowsTheConfiguredFlagAgainAfterASaveThatDoesNotTakeIt)
{
    start();
    for (const bool configured : {true, false}) {
        SCOPED_TRACE(configured);
        // The adapter configuration is one shared instance, so the flag is set before the new form
        // reads it. Running both values shows that the box returns to the configured state and not
        // to a fixed one.
        Qorv::Config::instance().localhost = configured;
        makeForm();
        form->setModel(model.get());
        showAsAdmin();
        TformConfig& f = *form;
        ASSERT_EQ(f.chbLocalHost->isChecked(), configured);
        f.chbLocalHost->setChecked(!configured);
        save();
        EXPECT_FALSE(f.labelSaved->isHidden());
        EXPECT_EQ(Qorv::Config::instance().localhost, configured);
        EXPECT_EQ(f.chbLocalHost->isChecked(), configured);
        form.reset();
    }
}

TEST_F(ConfigDialogTest, CloseWaitsForTheSaveWhichCountsAsRunningUntilItsEnd)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    // The device answers slowly, so the save is still running when the window closes.
    sim->delay(100ms);
    f.btnSaveConfigClick();
    EXPECT_TRUE(f.isSaving());
    EXPECT_FALSE(f.btnSaveConfig->isEnabled());
    EXPECT_EQ(f.btnSaveConfig->text(), "Detecting..");
    // Closing blocks until the running save has ended, which is why the flag is already down on
    // the next line without any event loop here.
    f.reject();
    EXPECT_FALSE(f.isSaving());
    EXPECT_TRUE(f.btnSaveConfig->isEnabled());
    // Asks for visibility relative to the form, which holds even while the form itself is closed.
    EXPECT_TRUE(f.panelLogin->isVisibleTo(&f));

    // A second click waits for the first save.
    f.show();
    logIn(u"Admin", u"tajne");
    f.btnSaveConfigClick();
    // This call returns only after the first save is over, and the save seen running below is its
    // own.
    f.btnSaveConfigClick();
    EXPECT_TRUE(f.isSaving());
    // The second save must end before the test does, and before the device's delay is lifted.
    ASSERT_TRUE(runUntil([&] { return !f.isSaving(); }));
    sim->clearFaults();
}

TEST_F(ConfigDialogTest, RightsChangedOnTheUsersCardTakeEffectAfterTheSave)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.btnUser->click();
    EXPECT_EQ(f.comboUserName->currentText(), "Admin");
    QCheckBox* expertRight = f.rightSwitches[7];
    ASSERT_TRUE(expertRight->isChecked());
    // A change by the program is no user's change.
    expertRight->setChecked(false);
    EXPECT_TRUE(f.userCopies[0].rights.expert);
    // Stands for the mouse press that marks the next change as the user's. Without it the box
    // changes but the copy of the rights doesn't, as the check above shows.
    f.swConnectionMouseDown();
    // Puts the tick back first, because setting a box to the state it already has signals no
    // change.
    expertRight->setChecked(true);
    f.swConnectionMouseDown();
    expertRight->setChecked(false);
    EXPECT_FALSE(f.userCopies[0].rights.expert);
    EXPECT_FALSE(f.btnExpert->isEnabled());  // the logged-in user's own right, at once
    // Edits go to the form's copies of the users; the configuration takes them over at the save.
    EXPECT_TRUE(config().users[0].rights.expert);

    save();
    EXPECT_FALSE(config().users[0].rights.expert);
    EXPECT_FALSE(f.btnExpert->isEnabled());
    EXPECT_FALSE(f.cardExpert->isEnabled());
    EXPECT_EQ(f.comboLoginName->currentText(), "Admin");
}

TEST_F(ConfigDialogTest, VatRatesGoToTheDeviceAndTheCardShowsWhatItHolds)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.editDph[0]->setText(QStringLiteral("95"));
    f.editDph[1]->setText(QStringLiteral("12"));
    f.btnSaveDphClick();
    // The device ends up with 80 for rate A, so the field and the configuration show 80 and not
    // the typed 95. The results are checked right after the click, so this save is complete when
    // the call returns.
    EXPECT_EQ(sim->vatRates().at('A').rate, 80);
    EXPECT_EQ(f.editDph[0]->text(), "80");
    EXPECT_EQ(f.editDph[1]->text(), "12");
    EXPECT_EQ(config().getDphRates()[0], 80);
    EXPECT_FALSE(f.labelSaved->isHidden());
    EXPECT_TRUE(f.btnSaveDph->isEnabled());
}

}  // namespace
}  // namespace configtest
