// The configuration window's direct actions: the connection test and the PPEKK console, the
// exception mode, the bill-intake card handlers, the eKasa import and write, the receipt layout and
// tenders, and the expert card.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "adapter/Wrapper.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "ekasa/Auth.h"
#include "ekasa/Pkcs12Certificate.h"
#include "model/TolmarModel.h"
#include "platform/ClassLibraryException.h"
#include "platform/Files.h"
#include "ui/config/ConfigRules.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/ErrorUi.h"
#include "ui/widgets/MainThread.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/ReceiptRunPress.h"
#include "ui/widgets/Styles.h"

namespace {

using Rights = AppConfig::User::Rights;

// Translated at each call, so the text follows the language in force when the message is shown.
std::string stillSaving() { return Lang::translate("stillSaving", "Please wait until saving is finished"); }

void message(const std::string& text) { dialogsLocator->showMessage(text); }

// Reads a widget, so it belongs on the main thread; the workers below get copies of the texts
// taken before they start.
std::string text(const QLineEdit* edit) { return fromQString(edit->text()); }

// Meant for a worker's catch block. Whatever showError throws ends here, so the steps after the
// call, such as stopping the animation and enabling the switch again, still run.
void showWorkerError(std::exception_ptr error) noexcept
{
    try {
        ErrorUi::showError(error);
    } catch (...) {
    }
}

/// The file filter the window's one open dialog holds; the eKasa pickers change it.
std::string openDialogFilter = ConfigRules::kAllFilesFilter;

}  // namespace

// ----- connection card -----

void TformConfig::btnTestSerialClick()
{
    // Tests the connection with the values on the card. Input is checked and copied on the main
    // thread, deviceWorker then applies it to the model and queries the device, and onMainThread
    // brings the result back to the memo.
    if (!model || !allowed(&Rights::connection))
        return;
    // The exception switch uses deviceWorker too, so a click during its job, or during a save, is
    // turned away instead of starting a second job.
    if (saveWorker.busy() || deviceWorker.busy()) {
        message(stillSaving());
        return;
    }
    if (comboComPort->currentIndex() < 0) {
        message("Please set COM PORT");
        return;
    }
    if (editTcpIp->text().isEmpty()) {
        message("Please set IP Address");
        return;
    }
    // During a receipt run the press is kept and the lambda repeats it later from the top, so
    // rights, busy state and fields are all read afresh. This stands before the controls are
    // disabled; returning after that point would leave them disabled.
    if (keptForReceiptRun(model, "btnTestSerial", this, [this] { btnTestSerialClick(); }))
        return;
    btnTestSerial->setEnabled(false);
    panelQorv->setEnabled(false);
    // All four numbers are parsed before the worker starts. One bad field, say "9600x" as the baud
    // rate, ends the test with no setting changed.
    int32_t baud = 0, connTimeout = 0, readTimeout = 0, startupDelay = 0;
    try {
        baud = ConfigRules::strToInt(fromQString(comboBaud->currentText()));
        connTimeout = ConfigRules::strToInt(text(editTcpConTime));
        readTimeout = ConfigRules::strToInt(text(editTcpReadTime));
        startupDelay = ConfigRules::strToInt(text(editStartUpDelay));
    } catch (const platform::Exception&) {
        message("Given value is not an integer");
        // The worker that normally enables these controls has not been started on this path, so it
        // is done by hand.
        btnTestSerial->setEnabled(true);
        panelQorv->setEnabled(true);
        return;
    }
    // From here on the worker sees only these copies; the lambda captures them by value, so edits
    // made while the test runs do not affect it.
    const bool graphic = swIsGraphicHeader->isChecked();
    // The worker's other inputs are read here too, not while the main thread runs on.
    const std::string host = text(editTcpIp);
    const bool local = chbLocalHost->isChecked();
    const std::string port = fromQString(comboComPort->currentText());
    const std::string printer = fromQString(comboPrinterType->currentText());
    memoQorvBottom->clear();
    addLine(memoQorvBottom, QStringLiteral("Komunikujem s PPEK..."));
    animate(toQString(Lang::translate("testingPpek", "Testing QORV PPEKK")));

    // Nothing may leave this function as an exception: failures become the text in error, and an
    // empty error stands for success.
    deviceWorker.start([=, this] {
        Qorv::FmInfo info;
        std::string error;
        try {
            // The model gets its settings first and getFmInfo comes last, since its answer decides
            // the test. A throw at one step skips the later ones, but values already handed to the
            // model are not taken back.
            model->setConnection(host, connTimeout, local);
            model->setPCHDU(port, baud);
            // The combo's text is the key into the printer table. A text not listed there throws,
            // and the message with the unknown name ends up in the memo like a device error.
            const auto found = ConfigRules::printerTypes().find(printer);
            if (found == ConfigRules::printerTypes().end())
                throw std::runtime_error(Lang::translate("unknownPrinterType", "Unknown printer type: ") + printer);
            model->setPrinterType(found->second);
            model->setSMTP();
            info = model->getFmInfo();
            Qorv::Wrapper& adapter = Qorv::Wrapper::instance();
            // Taken only after the device query has returned and held to the end of the try block,
            // so the four settings change together under the adapter's lock. A failed query never
            // gets here and leaves them as they were.
            const auto lock = adapter.lock();
            Qorv::Config& settings = Qorv::Config::instance();
            settings.configured = true;
            settings.readTimeout = static_cast<uint32_t>(readTimeout);
            settings.startupDelay = static_cast<uint32_t>(startupDelay);
            settings.graphicHeader = graphic ? 1 : 0;
        } catch (const std::exception& e) {
            // Drops any partly filled answer; the memo then shows the error alone.
            info = Qorv::FmInfo();
            error = e.what();
            // An exception with an empty text would otherwise look like success below, so it is
            // given one.
            if (error.empty())
                error = "UNKNOWN ERROR";
        } catch (...) {
            info = Qorv::FmInfo();
            error = "UNKNOWN ERROR";
        }
        try {
            // info and error are locals of the worker passed by reference, so this relies on
            // onMainThread having finished the function before it returns.
            onMainThread([this, &info, &error] {
                memoQorvBottom->clear();
                // An error takes precedence. Without one, the serial number "X" means that the
                // device answered but has no identity yet: the test counts as passed and the memo
                // says that the authentication and identification data are missing.
                if (!error.empty()) {
                    addLine(memoQorvBottom, toQString(error));
                } else if (info.serialNumber != "X") {
                    addLine(memoQorvBottom, toQString("CHDU Serial number: " + info.serialNumber));
                    addLine(memoQorvBottom, toQString("ICO: " + info.ico));
                    addLine(memoQorvBottom, toQString("DIC: " + info.dic));
                    addLine(memoQorvBottom, toQString("KP: " + info.kp));
                    addLine(memoQorvBottom, toQString("ICDPH: " + info.icDph));
                } else {
                    addLine(memoQorvBottom, toQString("Test úspešný,chýbajú autentifikacne a identifikacne udaje"));
                }
                btnTestSerial->setEnabled(true);
                panelQorv->setEnabled(true);
                // A device without identity data also counts as success here, because only error
                // is looked at.
                if (error.empty())
                    showSaved();
            });
        } catch (...) {
        }
        // Outside the try block, so the animation ends even if updating the window failed.
        stopAnimation();
    });
}

// Sends the chosen console command and lists the answer, one field to a line. It runs on the main
// thread, so the window waits for the device. A press kept during a receipt run sends whatever
// command the combo shows when it is repeated.
void TformConfig::btnSendQorvCmdClick()
{
    if (!model || !allowed(&Rights::connection))
        return;
    if (comboQorvCommand->currentIndex() < 0)
        return;
    memoQorvBottom->clear();
    // Only the console's own table reaches the device.
    const auto found = ConfigRules::qorvCommands().find(fromQString(comboQorvCommand->currentText()));
    if (found == ConfigRules::qorvCommands().end())
        return;
    if (keptForReceiptRun(model, "btnSendQorvCmd", this, [this] { btnSendQorvCmdClick(); }))
        return;
    // The fields are fetched as a whole before the first line is added, so a command that fails
    // leaves the memo empty and shows only the message.
    try {
        for (const std::string& field : Qorv::Wrapper::instance().getVarWrapper().getFields(found->second.c_str()))
            addLine(memoQorvBottom, toQString(field));
    } catch (const std::exception& e) {
        message(e.what());
    }
}

// Ticks the local host box when the address contains a loopback name or number, in upper or lower
// case. The box is only ever set here; typing another address does not clear it.
void TformConfig::editTcpIpExit()
{
    const QString address = editTcpIp->text();
    if (address.toLower().contains(QStringLiteral("localhost")) || address.contains(QStringLiteral("127.0.0.1")))
        chbLocalHost->setChecked(true);
}

// ----- exception mode -----

void TformConfig::swExceptionClick()
{
    // The handler's own setChecked calls come back here as a change. The flag marks one such
    // change and is used up by it, so each raised flag must be followed by exactly one run of this
    // handler, or the next real click would be swallowed.
    if (exceptionEcho) {
        exceptionEcho = false;
        return;
    }
    // The switch has already moved when this handler runs, so a refused click has to be undone.
    // The flag goes up before setChecked, because the handler may run again inside that call;
    // negating the current position makes sure there is a change.
    auto putBack = [this] {
        exceptionEcho = true;
        swException->setChecked(!swException->isChecked());
    };
    if (!model || !allowed(&Rights::ekasa)) {
        putBack();
        return;
    }
    if (deviceWorker.busy()) {
        message(stillSaving());
        putBack();
        return;
    }
    // Kept: the switch's position when the run has ended is the one set.
    if (keptForReceiptRun(model, "swException", this, [this] { swExceptionClick(); }))
        return;
    animate(toQString(Lang::translate("settingException", "Setting Exception")));
    swException->setEnabled(false);
    // The switch already stands at the wanted position, so its state is the mode to set. It is
    // read here because the worker must not touch widgets.
    const bool on = swException->isChecked();
    // The switch stays disabled until the worker is done, which keeps its position equal to the
    // mode being set. If setV48 throws, the error is shown first and the switch goes back
    // afterwards.
    deviceWorker.start([this, on] {
        bool succeeded = false;
        try {
            model->setV48(on);
            succeeded = true;
        } catch (...) {
            showWorkerError(std::current_exception());
        }
        stopAnimation();
        try {
            onMainThread([this, succeeded] {
                if (!succeeded) {
                    // Back to the mode the device kept; the echo swallows this change.
                    exceptionEcho = true;
                    swException->setChecked(!swException->isChecked());
                }
                // Runs after success and failure alike, and after the switch was put back, so the
                // user cannot click in between.
                swException->setEnabled(true);
            });
        } catch (...) {
        }
    });
}

// ----- bill intake cards -----

void TformConfig::btnTcpServerClick(QToolButton* sender)
{
    // The button's "tag" property holds the index of the page to show. A button without that
    // property gives 0, the first page.
    if (sender)
        cpanelFiles->setCurrentIndex(sender->property("tag").toInt());
}

// Lets the user pick the bill path, starting in the folder part of the present one. If nothing is
// chosen, the field keeps its text; the other pickers on this card do the same.
void TformConfig::btnInputDialClick()
{
    if (!allowed(&Rights::listener))
        return;
    const auto chosen = dialogsLocator->openFileName(Lang::translate("inputPathDialName", "Input path"),
                                                     openDialogFilter, ConfigRules::folderPart(text(editBillPath)));
    if (chosen)
        editBillPath->setText(toQString(*chosen));
}

void TformConfig::btnOutputDialClick()
{
    if (!allowed(&Rights::listener))
        return;
    const auto chosen = dialogsLocator->openFileName(Lang::translate("outputPathDialName", "Input path"),
                                                     openDialogFilter, text(editOutputPath));
    if (chosen)
        editOutputPath->setText(toQString(*chosen));
}

// Picks a file but stores only its folder, so choosing any file inside the wanted folder will do.
void TformConfig::btnInfoDialClick()
{
    if (!allowed(&Rights::listener))
        return;
    const auto chosen = dialogsLocator->openFileName(Lang::translate("infoPathDialName", "Info path"),
                                                     openDialogFilter, text(editInfoPath));
    if (chosen)
        editInfoPath->setText(toQString(ConfigRules::folderPart(*chosen)));
}

void TformConfig::btnRegisterMsgClick()
{
    if (!model || !allowed(&Rights::listener))
        return;
    // Named strings keep the buffers behind both c_str pointers alive for the whole call.
    const std::string name = text(editMsgId);
    const std::string title = text(editAppId);
    const uint32_t number = model->registerWindowMessage(name.c_str(), title.c_str());
    // Zero is the failure value; any other number is shown to the user.
    if (number != 0)
        message(Lang::translate("msgRegWNum", "Message registered with number:") + std::to_string(number));
    else
        message(Lang::translate("msgFailedToReg", "Message registration failed"));
}

// Adds the typed address to the server list. There are two address fields but one button, so the
// field to use is worked out from their contents, and an address already listed is selected
// instead of being added twice.
void TformConfig::btnAddIpClick()
{
    if (!allowed(&Rights::listener))
        return;
    QLineEdit* source = nullptr;
    // The longer text wins: 11 characters in one field and none in the other picks the first.
    // Equal lengths say nothing, so the field left last decides. With both fields empty the result
    // is an empty text and no row is added.
    if (editTcpIpv6->text().size() == editTcpIpv4->text().size())
        source = lastAddressEdit;
    else
        source = editTcpIpv6->text().size() > editTcpIpv4->text().size() ? editTcpIpv6 : editTcpIpv4;
    // No address field may have been left yet, in which case lastAddressEdit can be null and the
    // address counts as empty.
    const QString address = source ? source->text() : QString();
    if (!address.isEmpty()) {
        QTreeWidgetItem* existing = nullptr;
        // Ignores case, as the hexadecimal letters of an IPv6 address mean the same in both. The
        // loop stops at the first match.
        for (int k = 0; k < listViewTcpServer->topLevelItemCount() && !existing; ++k)
            if (listViewTcpServer->topLevelItem(k)->text(1).compare(address, Qt::CaseInsensitive) == 0)
                existing = listViewTcpServer->topLevelItem(k);
        if (existing) {
            // The fields keep their text here; they are cleared only when a row is really added.
            listViewTcpServer->setCurrentItem(existing);
        } else {
            // Filled in before it joins the list, so these changes raise no item signal. The list
            // owns the row from addTopLevelItem on.
            auto* row = new QTreeWidgetItem;
            row->setText(0, QString::fromUtf16(u"Áno"));
            row->setText(1, address);
            row->setCheckState(0, Qt::Checked);
            listViewTcpServer->addTopLevelItem(row);
            editTcpIpv4->clear();
            editTcpIpv6->clear();
        }
    }
    clearFocus();
}

void TformConfig::btnDeleteIpClick()
{
    if (!allowed(&Rights::listener))
        return;
    // The current row need not be selected, so both are checked: only a row the user sees
    // highlighted is removed. Deleting the item also takes it out of the list.
    if (QTreeWidgetItem* row = listViewTcpServer->currentItem(); row && row->isSelected())
        delete row;
    clearFocus();
}

// Keeps the yes/no caption in column 0 in step with the check box. If the list's change signal
// leads here, setText raises it once more; that second run sets the same text, which Qt does not
// report, and so it ends there.
void TformConfig::listViewTcpServerItemChecked(QTreeWidgetItem* item)
{
    if (item)
        item->setText(0, item->checkState(0) == Qt::Checked ? QString::fromUtf16(u"Áno") : QStringLiteral("Nie"));
}

// Remembers the address field left last, which btnAddIpClick uses to break a tie.
void TformConfig::editTcpIpv6Exit(QLineEdit* sender) { lastAddressEdit = sender; }

// ----- eKasa card -----

void TformConfig::btnEkasaUserClick() { cpanelId->setCurrentIndex(0); }

void TformConfig::btnEkasaImportClick() { cpanelId->setCurrentIndex(1); }

// Picks the authentication XML file. The filter is shared with the bill intake pickers, which take
// it as they find it, so it is narrowed to XML for this dialog and then set back to all files.
void TformConfig::btnListAuthClick()
{
    if (!allowed(&Rights::ekasa))
        return;
    openDialogFilter = ConfigRules::kXmlFilter;
    const auto chosen =
        dialogsLocator->openFileName("Cesta k autentifikačnému XML súboru", openDialogFilter, text(editOutputPath));
    if (chosen)
        editAuthPath->setText(toQString(*chosen));
    openDialogFilter = ConfigRules::kAllFilesFilter;
}

void TformConfig::btnListIdentifyClick()
{
    if (!allowed(&Rights::ekasa))
        return;
    openDialogFilter = ConfigRules::kXmlFilter;
    const auto chosen =
        dialogsLocator->openFileName("Cesta k identifikačnému XML súboru", openDialogFilter, text(editOutputPath));
    if (chosen)
        editIdPath->setText(toQString(*chosen));
    clearFocus();
    openDialogFilter = ConfigRules::kAllFilesFilter;
}

// Builds the identity from the two chosen files and the certificate password. The result belongs
// to the caller; null means that it could not be used, and a reason, if there is one, has already
// been shown.
std::unique_ptr<EKasa::Auth> TformConfig::importAuth()
{
    std::string failure;
    std::unique_ptr<EKasa::Auth> result;
    const std::string authPath = text(editAuthPath);
    const std::string identityPath = text(editIdPath);
    if (authPath.empty() || identityPath.empty()) {
        failure = Lang::translate("fillInAuthPath", "Fill in path to auth and id data");
    } else if (!platform::fileExists(authPath) && !platform::fileExists(identityPath)) {
        failure = Lang::translate("invalidFilePath", "File path is invalid");
    } else {
        try {
            // verify writes its reason into failure. The object moves to result only when verify
            // accepts it; otherwise it is destroyed here and null is returned.
            auto auth = std::make_unique<EKasa::Auth>(authPath, identityPath, text(editCertPass));
            if (auth->verify(failure))
                result = std::move(auth);
        } catch (const OpenSSL::X509PasswordException& e) {
            // Puts the cursor where the user has to type; the message then tells a missing
            // password from one that does not match.
            editCertPass->setFocus();
            failure = e.passwordMissing() ? "Zadajte heslo k certifikátu" : "Heslo k certifikátu sa nezhoduje";
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }
    if (!failure.empty())
        message(failure);
    return result;
}

// Loads the imported identity into the card without calling writeEkasaIdentity, which is left to
// btnWriteImportClick.
void TformConfig::btnLoadImportClick()
{
    if (!model || !allowed(&Rights::ekasa))
        return;
    if (isSaving()) {
        message(stillSaving());
        return;
    }
    std::unique_ptr<EKasa::Auth> auth = importAuth();
    // The identity dies when this handler returns, so loadAuth may use the pointer only during the
    // call.
    if (auth)
        loadAuth(auth.get());
    clearFocus();
}

// Imports the identity again and writes it to the device; an earlier load is not needed. Because
// the press is kept before importAuth runs, a repeated press reads the paths, the files and the
// password as they are at that time.
void TformConfig::btnWriteImportClick()
{
    if (!model || !allowed(&Rights::ekasa))
        return;
    if (isSaving()) {
        message(stillSaving());
        return;
    }
    if (keptForReceiptRun(model, "btnWriteImport", this, [this] { btnWriteImportClick(); }))
        return;
    std::unique_ptr<EKasa::Auth> auth = importAuth();
    btnWriteImport->setEnabled(false);
    if (auth) {
        try {
            model->writeEkasaIdentity(text(editAuthPath), text(editIdPath), *auth);
            showSaved();
        } catch (const std::exception&) {
            ErrorUi::showError(std::current_exception());
        }
    } else {
        // importAuth may already have shown the reason; this adds that nothing was written.
        message("Autentifikačné neboli správne naplnené");
    }
    btnWriteImport->setEnabled(true);
    clearFocus();
}

// Passes null instead of an imported identity, so loadAuth runs without the files chosen on the
// card.
void TformConfig::btnRefreshAuthClick()
{
    if (!model || !allowed(&Rights::ekasa))
        return;
    if (isSaving()) {
        message(stillSaving());
        return;
    }
    loadAuth(nullptr);
    clearFocus();
}

void TformConfig::editHttpResTimeExit()
{
    editHttpResTime->setText(toQString(ConfigRules::clampResponseTimeout(text(editHttpResTime))));
}

// ----- receipt layout and tenders -----

void TformConfig::btnHeaderFooterClick(QToolButton* sender)
{
    if (sender)
        cpanelELx5200->setCurrentIndex(sender->property("tag").toInt());
}

// Fills in 40 only when the field was left empty; any other text stays as typed. The sum width
// below works the same way with 32.
void TformConfig::editOutWidthExit(QLineEdit* sender)
{
    if (sender && sender->text().isEmpty())
        sender->setText(QStringLiteral("40"));
}

void TformConfig::editSumOutWidthExit(QLineEdit* sender)
{
    if (sender && sender->text().isEmpty())
        sender->setText(QStringLiteral("32"));
}

// Remembers the memo entered last, as the target for comboCustomSeqChange.
void TformConfig::memoCustomHeaderEnter(QPlainTextEdit* sender) { lastMemo = sender; }

// Adds the chosen control sequence to the end of the memo entered last, not at its cursor, or to
// the custom header if no memo was entered yet.
void TformConfig::comboCustomSeqChange()
{
    if (!allowed(&Rights::lx5200))
        return;
    const int entry = comboCustomSeq->currentIndex();
    if (entry < 0)
        return;
    QPlainTextEdit* target = lastMemo ? lastMemo : memoCustomHeader;
    QString sequence;
    // Entries 0 to 3 and 8 take the text now in their edit fields, so unsaved changes count; every
    // other entry has a fixed sequence.
    switch (entry) {
    case 0: sequence = editNormalFont->text(); break;
    case 1: sequence = editBoldFont->text(); break;
    case 2: sequence = editHighFont->text(); break;
    case 3: sequence = editInitSeq->text(); break;
    case 8: sequence = editOpenDrw->text(); break;
    default: sequence = toQString(ConfigRules::fixedDrawerSequence(entry)); break;
    }
    // setPlainText replaces the whole text, which also resets the memo's undo history.
    target->setPlainText(target->toPlainText() + sequence);
}

// Sends the tender names and the rounding switch to the device. Names are read after the receipt
// run check, so a repeated press sends the fields as they are then.
void TformConfig::btnSetTendersClick()
{
    if (!model || !allowed(&Rights::lx5200))
        return;
    if (keptForReceiptRun(model, "btnSetTenders", this, [this] { btnSetTendersClick(); }))
        return;
    std::array<std::string, 9> names;
    for (std::size_t k = 0; k < 8; ++k)
        names[k] = text(editPlat[k]);
    try {
        model->setPaymentNames(names, swRound->isChecked());
        clearFocus();
        showSaved();
    } catch (const Qorv::Error&) {
        ErrorUi::showError(std::current_exception());
    }
}

// Only fills in the fields; nothing goes to the device until btnSetTendersClick. Entry k belongs
// to the field numbered k + 1, so the last name, at index 8, lands in the ninth field, and
// editPlat must hold at least nine.
void TformConfig::btnTenderDefaultClick()
{
    if (!allowed(&Rights::lx5200))
        return;
    // editPlat1 .. editPlat9
    const std::array<const char16_t*, 9> defaults{u"Uhradené", u"Karta",    u"Stravné L", u"Šeky",    u"Platidlo",
                                                  u"Platidlo", u"Platidlo", u"Platidlo",  u"Hotovosť"};
    for (std::size_t k = 0; k < defaults.size(); ++k)
        editPlat[k]->setText(QString::fromUtf16(defaults[k]));
    swRound->setChecked(false);
}

// ----- expert card -----

void TformConfig::updateTestModeButton()
{
    // Brings the button and the switch in line with the model's flag. The caption names what a
    // click would do, so it is the opposite of the state: flag on shows "Cancel test mode", while
    // swTest shows the flag itself.
    if (isSaving() || !model)
        return;
    const bool on = model->getConfigFlag();
    btnSetTest->setText(toQString(on ? Lang::translate("cancelTestMode", "Cancel test mode")
                                     : Lang::translate("btnSetTest", "Set test mode")));
    swTest->setChecked(on);
}

void TformConfig::btnSetTestClick()
{
    if (!model || !allowed(&Rights::expert))
        return;
    if (isSaving()) {
        message(stillSaving());
        return;
    }
    try {
        // The wanted mode is the opposite of the one in force, whatever the caption says.
        const bool wanted = !model->getConfigFlag();
        model->setConfigFlag(wanted);
        // The flag is read back, because setting it may fail without an exception. For example,
        // off gives wanted = true; if the flag still reads false, the message appears and the
        // button keeps its caption.
        if (model->getConfigFlag() != wanted)
            message("Nepodarilo sa nastaviť test mód");
        else
            updateTestModeButton();
    } catch (const FmException&) {
        ErrorUi::showError(std::current_exception());
    }
    clearFocus();
}

// Opens the cash drawer as a test. Every kind of exception is caught and shown here, so the focus
// is cleared in either case.
void TformConfig::btnTestDrawerClick()
{
    if (!model || !allowed(&Rights::expert))
        return;
    if (isSaving()) {
        message(stillSaving());
        return;
    }
    if (keptForReceiptRun(model, "btnTestDrawer", this, [this] { btnTestDrawerClick(); }))
        return;
    try {
        model->openDrawer();
    } catch (...) {
        ErrorUi::showError(std::current_exception());
    }
    clearFocus();
}

// Applies the chosen style. The window is closed before the style changes, and a failure only
// shows a message; it does not open the window again.
void TformConfig::comboStyleChange()
{
    if (!allowed(&Rights::expert) || comboStyle->currentIndex() < 0)
        return;
    const std::string style = fromQString(comboStyle->currentText());
    try {
        close();
        Styles::trySetStyle(style, dialogsLocator.get());
    } catch (const platform::Exception&) {
        message("Style sa nepodarilo zmeniť");
    }
}

// The visible text of the entry is itself the language name, so the combo's texts must be ones
// that Lang::setLanguage accepts.
void TformConfig::comboLangSelect()
{
    if (!allowed(&Rights::expert) || comboLang->currentIndex() < 0)
        return;
    Lang::setLanguage(fromQString(comboLang->currentText()));
}

// Sends the code in editFixReceipt as a correction of the receipt. btnGetErrCodeClick fills the
// same field with the code read from the device, but it can be typed by hand too.
void TformConfig::btnFixReceiptClick()
{
    if (!model || !allowed(&Rights::expert))
        return;
    const std::string code = text(editFixReceipt);
    // The text goes into a frame field as it is: no control bytes.
    if (ConfigRules::hasControlByte(code)) {
        message(Lang::translate("invalidText", "The text contains characters that are not allowed"));
        return;
    }
    // The correction acts on the receipt under way: refused during its run, never kept.
    if (refusedForReceiptRun(model))
        return;
    try {
        model->opravaDokladu(code);
    } catch (const std::exception& e) {
        message(e.what());
    }
}

// Reads variable B51 from the device into editFixReceipt, replacing what was typed there, ready
// for btnFixReceiptClick.
void TformConfig::btnGetErrCodeClick()
{
    if (!model || !allowed(&Rights::expert))
        return;
    if (keptForReceiptRun(model, "btnGetErrCode", this, [this] { btnGetErrCodeClick(); }))
        return;
    try {
        const std::string answer = Qorv::Wrapper::instance().getVarWrapper().getVariableResultObj("B51");
        editFixReceipt->setText(toQString(answer));
    } catch (const std::exception& e) {
        // The exact cause goes to the log; the user gets only a general message, and the field
        // keeps its old text.
        logLocator->log(-999, e.what());
        message("Nepodarilo sa vyčítať Error Code");
    }
}
