// The direct actions of the cards: connection test and console, exception mode, users, expert,
// bill intake, eKasa import, receipt layout and tenders.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "tests/configdialog/ConfigDialogSupport.h"
#include "tests/support/EKasaXmlFixture.h"
#include "tests/support/Pkcs12Fixture.h"
#include "ui/widgets/Styles.h"

namespace configtest {
namespace {

// An empty memo gives a list with one empty line, not an empty list.
QStringList lines(const QPlainTextEdit* memo) { return memo->toPlainText().split(u'\n'); }

// Goes from missing input over a bad number and an unknown printer to a test that succeeds. The
// order matters, because each step keeps the fields set by the ones before it.
TEST_F(ConfigDialogTest, ConnectionTestAppliesTheCardAndShowsTheModulesIdentity)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.btnConnection->click();
    // Index -1 means that no port is chosen; the test then ends with a message before the device
    // is used.
    f.comboComPort->setCurrentIndex(-1);
    f.btnTestSerialClick();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Please set COM PORT"}));

    f.comboComPortEnter();
    f.comboComPort->setCurrentIndex(0);
    f.editTcpConTime->setText(QStringLiteral("7x"));
    f.btnTestSerialClick();
    EXPECT_EQ(dialogs.messages.back(), "Given value is not an integer");
    // The panel is still enabled, so the bad number stopped the test before any work on the device
    // began.
    EXPECT_TRUE(f.panelQorv->isEnabled());

    // A printer entry typed by hand ends the test after the link and the port were applied.
    f.editTcpConTime->setText(QStringLiteral("3000"));
    f.editTcpReadTime->setText(QStringLiteral("4000"));
    f.comboPrinterType->setEditText(QStringLiteral("12. XYZ"));
    f.btnTestSerialClick();
    EXPECT_FALSE(f.panelQorv->isEnabled());
    // The work runs in the background, so its results may be read only once deviceBusy() is false.
    ASSERT_TRUE(runUntil([&] { return !f.deviceBusy(); }));
    EXPECT_EQ(lines(f.memoQorvBottom), QStringList{"Unknown printer type: 12. XYZ"});
    EXPECT_FALSE(Qorv::Config::instance().configured);
    EXPECT_TRUE(f.labelSaved->isHidden());
    EXPECT_TRUE(f.panelQorv->isEnabled());

    f.comboPrinterType->setCurrentIndex(f.comboPrinterType->findText("03. TMT88III"));
    f.btnTestSerialClick();
    ASSERT_TRUE(runUntil([&] { return !f.deviceBusy(); }));
    EXPECT_EQ(lines(f.memoQorvBottom),
              (QStringList{"CHDU Serial number: 1234567890123456", "ICO: 12345678", "DIC: 2012345678",
                           "KP: 88812345678900001", "ICDPH: SK2012345678"}));
    const Qorv::Config& adapter = Qorv::Config::instance();
    EXPECT_TRUE(adapter.configured);
    // The value of the read timeout field, not the 3000 entered as connection timeout.
    EXPECT_EQ(adapter.readTimeout, 4000u);
    // The adapter's number for this printer is 6, not the 03 at the start of the entry.
    EXPECT_EQ(adapter.printerType, 6);
    EXPECT_EQ(adapter.port, "/dev/ttyUSB0");
    EXPECT_FALSE(f.labelSaved->isHidden());

    // A serial number "X": no identity yet.
    sim->setVariable("E31", "0;X;;;;");
    f.btnTestSerialClick();
    ASSERT_TRUE(runUntil([&] { return !f.deviceBusy(); }));
    EXPECT_EQ(lines(f.memoQorvBottom), QStringList{q(u"Test úspešný,chýbajú autentifikacne a identifikacne udaje")});
}

TEST_F(ConfigDialogTest, NothingStartsOnTheDeviceWhileTheLoadWorkerRuns)
{
    start();
    // The slow answers keep the worker started by showing the window busy while the clicks below
    // are made.
    sim->delay(100ms);
    form->show();
    ASSERT_TRUE(form->deviceBusy());
    form->loggedUser = &config().users[0];  // logged in during an earlier showing
    form->comboComPortEnter();
    form->comboComPort->setCurrentIndex(0);
    form->btnTestSerialClick();
    form->swException->setChecked(true);
    // Two refusals, one for the connection test and one for the switch. The switch is also turned
    // back, so it does not show a mode that was not requested.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Please wait until saving is finished",
                                                          "Please wait until saving is finished"}));
    EXPECT_FALSE(form->swException->isChecked());
    ASSERT_TRUE(runUntil([&] { return !form->deviceBusy(); }));
    sim->clearFaults();
    // The echo of the turned-back switch is used up: the next change is the user's.
    sim->clearFrames();
    form->swException->setChecked(true);
    // The switch stays disabled while the request runs, which keeps a second change from
    // overtaking the first.
    EXPECT_FALSE(form->swException->isEnabled());
    ASSERT_TRUE(runUntil([&] { return !form->deviceBusy(); }));
    EXPECT_TRUE(form->swException->isChecked());
    EXPECT_TRUE(form->swException->isEnabled());
    // The frames were cleared just before, so commands found here belong to this change and show
    // that it was not taken for an echo.
    EXPECT_FALSE(commands().empty());
}

TEST_F(ConfigDialogTest, AFailedExceptionModeRequestTurnsTheSwitchBack)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    sim->refuse(fmsim::kErrValue, std::nullopt, -1);
    f.swException->setChecked(true);
    ASSERT_TRUE(runUntil([&] { return !f.deviceBusy(); }));
    EXPECT_FALSE(f.swException->isChecked());
    EXPECT_TRUE(f.swException->isEnabled());
    // One box for the failed request; the count is still 1 after the successful one below.
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    // Turning the switch back in code is a change too and must not count as the user's. A mark
    // left standing here would swallow the user's next change.
    EXPECT_FALSE(f.exceptionEcho);

    sim->clearFaults();
    f.swException->setChecked(true);
    ASSERT_TRUE(runUntil([&] { return !f.deviceBusy(); }));
    EXPECT_TRUE(f.swException->isChecked());
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(ConfigDialogTest, UsersCardEditsTheWorkingCopyOnly)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.btnUser->click();
    // A user chosen by typing shows that user's rights like one chosen from the list.
    f.comboUserName->setEditText(QStringLiteral("Manager"));
    // Setting the text in code does not move the focus, so the handler for leaving the field is
    // called directly.
    f.comboLoginNameExit(f.comboUserName);
    EXPECT_EQ(f.comboUserName->currentIndex(), 1);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(f.rightSwitches[k]->isChecked(), k == 4 || k == 8) << k;
    f.comboUserName->setEditText(QStringLiteral("Nobody"));
    f.comboLoginNameExit(f.comboUserName);
    // An unknown name falls back to the user shown before, so later edits still belong to a
    // definite user.
    EXPECT_EQ(f.comboUserName->currentIndex(), 1);

    f.editUserPass->setText(QStringLiteral("nove"));
    f.editUserPassExit();
    EXPECT_EQ(f.userCopies[1].pass, OpenSSL::sha256Base64("nove"));
    // The stored configuration keeps its old digest until the save; the new one exists in the copy
    // alone.
    EXPECT_EQ(config().users[1].pass, OpenSSL::sha256Base64("\x9E"));

    // During a save a right switch shows no state that is not stored, a password is refused.
    sim->delay(100ms);
    f.btnSaveConfigClick();
    ASSERT_TRUE(f.isSaving());
    f.swConnectionMouseDown();
    f.rightSwitches[0]->setChecked(true);
    EXPECT_FALSE(f.rightSwitches[0]->isChecked());
    EXPECT_FALSE(f.userCopies[1].rights.listener);
    f.editUserPass->setText(QStringLiteral("jine"));
    f.editUserPassExit();
    // There is a single message: the switch goes back silently, while the typed password is
    // refused openly.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Please wait until saving is finished"}));
    ASSERT_TRUE(runUntil([&] { return !f.isSaving(); }));
    // The save stores "nove", entered before it began, and not "jine", which was refused while it
    // ran.
    EXPECT_EQ(config().users[1].pass, OpenSSL::sha256Base64("nove"));
}

TEST_F(ConfigDialogTest, TestModeFollowsTheFlagNotTheCaption)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.btnExpert->click();
    EXPECT_EQ(f.btnSetTest->text(), "Set test mode");
    EXPECT_FALSE(f.swTest->isChecked());
    // A command bill switched test mode on behind the window's back; the caption is stale.
    model->setConfigFlag(true);
    // The flag is already on while the caption still offers to set it. The click has to switch
    // test mode off; going by the caption would set it a second time.
    f.btnSetTestClick();
    EXPECT_FALSE(model->getConfigFlag());
    EXPECT_EQ(f.btnSetTest->text(), "Set test mode");
    // Even a meaningless caption must not matter: the flag is off, so the click turns it on and
    // the caption is written anew.
    f.btnSetTest->setText(QStringLiteral("anything"));
    f.btnSetTestClick();
    EXPECT_TRUE(model->getConfigFlag());
    EXPECT_EQ(f.btnSetTest->text(), "Cancel test mode");
    EXPECT_TRUE(f.swTest->isChecked());
}

TEST_F(ConfigDialogTest, StyleChangesOnlyWhenAnEntryIsChosen)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.btnExpert->click();
    f.comboStyle->setEditText(QStringLiteral("Sk"));  // typing
    EXPECT_TRUE(f.isVisible());
    f.comboStyle->setCurrentIndex(f.comboStyle->findText("Sky"));
    // In Qt, setCurrentIndex does not emit activated; that signal stands for a choice made by the
    // user, so the test sends it itself.
    emit f.comboStyle->activated(f.comboStyle->currentIndex());
    // Choosing an entry closes the window, which is why typing alone must not count as a choice.
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Styles::activeStyleName(), "Sky");
}

TEST_F(ConfigDialogTest, ReceiptCorrectionAndErrorCode)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    sim->setVariable("B51", "0;46;x");
    f.btnGetErrCodeClick();
    EXPECT_EQ(f.editFixReceipt->text(), "0;46;x");
    sim->clearFrames();
    // The escape ends before 'p', which is no hexadecimal digit, so the text holds the control
    // character 0x1B followed by a letter.
    f.editFixReceipt->setText(QStringLiteral("12\x1Bp"));
    f.btnFixReceiptClick();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"The text contains characters that are not allowed"}));
    // The frames were cleared after the error code was read, so an empty list means that the
    // refused text did not reach the device.
    EXPECT_TRUE(commands().empty());
}

TEST_F(ConfigDialogTest, ConsoleReadsTheVariableOfItsTableOnly)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.btnSendQorvCmdClick();
    EXPECT_EQ(lines(f.memoQorvBottom), (QStringList{"0", "1", "0", "0", "0", "0", "0", "121"}));
    sim->clearFrames();
    // The simulator can answer B51, as the receipt test shows, but a name typed by hand that is
    // not in the console's table is not sent.
    f.comboQorvCommand->setEditText(QStringLiteral("B51"));
    f.btnSendQorvCmdClick();
    EXPECT_TRUE(f.memoQorvBottom->toPlainText().isEmpty());
    EXPECT_TRUE(commands().empty());
    f.editTcpIp->setText(QStringLiteral("LocalHost.example:30000"));
    f.chbLocalHost->setChecked(false);
    f.editTcpIpExit();
    // The local host is recognised in spite of the capitals and the text that follows the name.
    EXPECT_TRUE(f.chbLocalHost->isChecked());
}

TEST_F(ConfigDialogTest, PeerTableAndPathPickers)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    // Texts of the same length: the entry left last.
    f.editTcpIpv4->setText(QStringLiteral("10.0.0.1"));
    f.editTcpIpv6->setText(QStringLiteral("fe80::1a"));
    // Both fields are filled with 8 characters, so length cannot decide; leaving this field last
    // marks it as the one to add.
    f.editTcpIpv6Exit(f.editTcpIpv6);
    f.btnAddIpClick();
    ASSERT_EQ(f.listViewTcpServer->topLevelItemCount(), 1);
    EXPECT_EQ(f.listViewTcpServer->topLevelItem(0)->text(1), "fe80::1a");
    EXPECT_TRUE(f.editTcpIpv4->text().isEmpty());
    // The same address in capitals selects the row and adds nothing.
    f.editTcpIpv6->setText(QStringLiteral("FE80::1A"));
    f.btnAddIpClick();
    EXPECT_EQ(f.listViewTcpServer->topLevelItemCount(), 1);
    // The text stays in the field when nothing is added, whereas a successful addition clears the
    // fields.
    EXPECT_EQ(f.editTcpIpv6->text(), "FE80::1A");
    f.listViewTcpServer->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(f.listViewTcpServer->topLevelItem(0)->text(0), "Nie");
    f.listViewTcpServer->topLevelItem(0)->setSelected(true);
    f.btnDeleteIpClick();
    EXPECT_EQ(f.listViewTcpServer->topLevelItemCount(), 0);

    // The three answers are used in the order of the clicks below; nullopt stands for a cancelled
    // dialog.
    dialogs.files = {std::string("/var/zr/info/status.txt"), std::nullopt, std::string("/in/R*.txt")};
    f.btnInfoDialClick();
    // A file is picked, but only its folder is kept, with the closing slash. The input path
    // further down keeps the file pattern as well.
    EXPECT_EQ(f.editInfoPath->text(), "/var/zr/info/");
    f.btnOutputDialClick();  // cancelled
    EXPECT_EQ(fromQString(f.editOutputPath->text()), config().paths.outPath);
    f.btnInputDialClick();
    EXPECT_EQ(f.editBillPath->text(), "/in/R*.txt");
}

TEST_F(ConfigDialogTest, SequencesGoToTheEndOfTheMemoEnteredLast)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.memoCustomHeader->setPlainText(QStringLiteral("Hlavicka"));
    f.memoCustomFooter->setPlainText(QStringLiteral("Paticka\n"));
    // Each pair holds an entry's index and the text it should append. Entry 1 takes what stands in
    // the bold font field; the other two append texts of their own.
    const std::pair<int, QString> entries[] = {{1, f.editBoldFont->text()}, {7, QStringLiteral("~1A")},
                                               {4, QStringLiteral("~1B~70~00~14~96")}};
    QString header = f.memoCustomHeader->toPlainText();
    for (const auto& [entry, text] : entries) {
        f.comboCustomSeq->setCurrentIndex(entry);
        f.comboCustomSeqChange();
        // No memo has been entered yet, so the header is the target, and the expected text grows
        // with each round.
        header += text;
        EXPECT_EQ(f.memoCustomHeader->toPlainText(), header) << entry;
    }
    EXPECT_EQ(f.editBoldFont->text(), "0x1B,0x45,0x01");
    f.memoCustomHeaderEnter(f.memoCustomFooter);
    // With the drawer sequence empty, entry 8 has nothing to append and the footer stays
    // unchanged.
    f.editOpenDrw->clear();
    f.comboCustomSeq->setCurrentIndex(8);
    f.comboCustomSeqChange();
    EXPECT_EQ(f.memoCustomFooter->toPlainText(), "Paticka\n");
    f.comboCustomSeq->setCurrentIndex(6);
    f.comboCustomSeqChange();
    // The sequence is added after the closing line break and so begins a line of its own.
    EXPECT_EQ(f.memoCustomFooter->toPlainText(), "Paticka\n~1B~07~14~0A~07");
}

TEST_F(ConfigDialogTest, TendersDefaultThenSetReachTheDevice)
{
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.swRound->setChecked(true);
    f.btnTenderDefaultClick();
    EXPECT_FALSE(f.swRound->isChecked());
    EXPECT_EQ(f.editPlat[8]->text(), q(u"Hotovosť"));
    // A text of one letter is not sent: name 6 on the device is still "Old" further down.
    f.editPlat[5]->setText(QStringLiteral("X"));
    sim->setPaymentName(6, "Old");
    f.btnSetTendersClick();
    const std::map<int, std::string> names = sim->paymentNames();
    EXPECT_EQ(names.at(2), "Karta");
    EXPECT_EQ(names.at(3), "Stravn\xE9 L");
    EXPECT_EQ(names.at(6), "Old");
    // The field with index 8 belongs to payment 16, while the other fields checked here go to
    // index + 1, so payment 9 must not appear. The byte 0x9D is ť in Windows-1250.
    EXPECT_EQ(names.at(16), "Hotovos\x9D");
    EXPECT_EQ(names.at(1), "Uhraden\xE9");
    EXPECT_EQ(names.count(9), 0u);
    EXPECT_FALSE(f.labelSaved->isHidden());
}

class EkasaImportTest : public ConfigDialogTest {
protected:
    // Puts a matching pair of import files into the folder. The password protects the key store
    // inside auth.xml, so a test chooses here which password will later be accepted.
    void writeFiles(const std::string& password) {
        fixture::KeystoreSpec keystore;
        keystore.subject = {{"CN", "Test"}, {"OU", "88812345678900001"}};
        keystore.password = password;
        fixture::AuthXmlSpec auth;
        auth.keystore = fixture::makePkcs12(keystore);
        folder.write("auth.xml", fixture::authXml(auth));
        folder.write("id.xml", fixture::identityXml(fixture::IdentityXmlSpec{}));
    }
};

TEST_F(EkasaImportTest, ImportShowsTheVerifiedDataAndRefusesWhatDoesNotVerify)
{
    writeFiles("heslo");
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.btnEkasaImportClick();
    f.btnLoadImportClick();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Fill in path to auth and id data"}));

    f.editAuthPath->setText(toQString(folder.file("auth.xml")));
    // The password is empty as well, but the missing identity file is reported first; the password
    // is asked for once both files can be read.
    f.editIdPath->setText(toQString(folder.file("missing.xml")));
    f.editCertPass->clear();
    f.btnLoadImportClick();
    // rfind with position 0 looks at the very beginning alone, so this checks how the message
    // starts without fixing the rest.
    EXPECT_EQ(dialogs.messages.back().rfind("Identifika", 0), 0u);

    f.editIdPath->setText(toQString(folder.file("id.xml")));
    f.btnLoadImportClick();
    EXPECT_EQ(dialogs.messages.back(), "Zadajte heslo k certifik\xE1tu");

    f.editCertPass->setText(QStringLiteral("heslo"));
    f.btnLoadImportClick();
    const QStringList shown = lines(f.memoAuth);
    // ASSERT, since front() must not be called on an empty list.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.front(), q(u"Vstupné údaje sú platné"));
    EXPECT_TRUE(shown.contains(QStringLiteral("ICDPH: SK2020123456")));
    EXPECT_TRUE(shown.contains(QStringLiteral("OU 88812345678900001")));
    EXPECT_FALSE(f.memoAuth->toPlainText().contains(QStringLiteral("heslo")));
    EXPECT_TRUE(f.swPayer->isChecked());
    EXPECT_FALSE(f.swPortable->isChecked());
    EXPECT_FALSE(f.memoHead->toPlainText().isEmpty());

    // Refreshing replaces the imported data in both memos, so a failure does not leave old data on
    // display.
    f.btnRefreshAuthClick();
    EXPECT_EQ(lines(f.memoAuth), QStringList{"Auth failed to load"});
    EXPECT_EQ(lines(f.memoHead), QStringList{"Auth failed to load"});
}

TEST_F(EkasaImportTest, WriteGoesToTheDeviceOnlyAfterAnImportThatVerifies)
{
    writeFiles("heslo");
    start();
    showAsAdmin();
    TformConfig& f = *form;
    f.editAuthPath->setText(toQString(folder.file("auth.xml")));
    f.editIdPath->setText(toQString(folder.file("id.xml")));
    f.editCertPass->setText(QStringLiteral("zle"));
    sim->clearFrames();
    f.btnWriteImportClick();
    // The first message gives the reason and the second says that writing was given up because of
    // it.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Heslo k certifik\xE1tu sa nezhoduje",
                                                          "Autentifika\xE8n\xE9 neboli spr\xE1vne naplnen\xE9"}));
    EXPECT_TRUE(commands().empty());
    // The button has to be usable again after the refusal, since the same click is repeated below
    // with the right password.
    EXPECT_TRUE(f.btnWriteImport->isEnabled());

    f.editCertPass->setText(QStringLiteral("heslo"));
    f.btnWriteImportClick();
    EXPECT_FALSE(commands().empty());
    EXPECT_FALSE(f.labelSaved->isHidden());
    // A successful write also fills the identification header of the configuration.
    EXPECT_FALSE(config().getIdentHeader().empty());
}

}  // namespace
}  // namespace configtest
