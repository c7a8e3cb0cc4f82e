// The tray menu of the main window and its commands.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>

#include <ctime>

#include "adapter/Wrapper.h"
#include "app/TformMain.h"
#include "app/Tray.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "common/LocalTime.h"
#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "model/TolmarModel.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/ErrorUi.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/ReceiptRunPress.h"
#include "ui/windows/TFormPrehlad.h"
#include "ui/windows/TformInfo.h"
#include "ui/windows/TformLocation.h"
#include "ui/windows/TformMincovka.h"
#include "ui/windows/TformOperations.h"

#ifndef ZR_MAKER_ADDRESS
// A build may define either macro itself; these values apply only when it does not.
#define ZR_MAKER_ADDRESS "www.zr7700.sk"
#endif
#ifndef ZR_PORTAL_HOST
#define ZR_PORTAL_HOST "ekasa.financnasprava.sk"
#endif

const char* const TformMain::kMakerAddress = ZR_MAKER_ADDRESS;
const char* const TformMain::kPortalHost = ZR_PORTAL_HOST;

namespace {

const char* const kServiceNotice =
    "Záleží nám na bezchybnej funkčnosti\r\nVašej registračnej pokladnice.\r\nODPORÚČAME VYKONÁVANIE "
    "PRAVIDELNÝCH\r\nPROFILAKTICKÝCH PREHLIADOK eKASY.\r\n\n*** Vaša servisná organizácia ***\r\n\n";

// How often a close that waits for a box's caller or a settling looks again.
constexpr std::chrono::milliseconds kCloseRetry{20};

}  // namespace

// Builds the tray menu once, with object names that other code relies on. For the commands that
// can wait for a receipt run, the item name here is the same string their click method passes to
// keptForReceiptRun, so rename both together.
void TformMain::buildMenu()
{
    popupMenuTray = new QMenu(this);
    popupMenuTray->setObjectName(QStringLiteral("popupMenuTray"));
    // The name goes to the menu's action and the name plus "Menu" to the menu itself.
    // menuItemExternPrgClick finds its submenu by that second form.
    const auto submenu = [&](const char* name, const char* caption) {
        QMenu* menu = popupMenuTray->addMenu(toQString(caption));
        menu->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    // A negative tag means the action carries no data.
    const auto item = [&](QMenu* menu, const char* name, const char* caption, auto work, int tag = -1) {
        QAction* action = menuItem(name, caption, menu);
        if (tag >= 0)
            action->setData(tag);
        connect(action, &QAction::triggered, this, handler(work));
        return action;
    };
    QMenu* qorv = submenu("QORV1", "QORV");
    item(qorv, "Zruparagon1", "Zruš paragon", [this] { Zruparagon1Click(); });
    item(qorv, "STOPPPEKK1", "STOP PPEKK", [this] { STOPPPEKK1Click(); });
    item(qorv, "mitemPrintOff", "Vytlačenie dokladov", [this] { mitemPrintOffClick(); });
    item(qorv, "mitemSendOff", "Odoslanie dokladov", [this] { mitemSendOffClick(); });
    item(qorv, "Synchronize1", "Synchronize", [this] { Synchronize1Click(); });
    item(qorv, "OpravaDokladu1", "Oprava Dokladu", [this] { OpravaDokladu1Click(); });
    item(popupMenuTray, "Servisnpodpora1", "Servisná podpora", [this] { Servisnpodpora1Click(); });
    item(popupMenuTray, "Info1", "Info", [this] { openWindow(windows.info, false); });
    QMenu* programs = submenu("menuItemExternPrg", "Extern PRG");
    // Refreshing on aboutToShow makes the enabled items follow the configuration as it is at each
    // opening.
    connect(programs, &QMenu::aboutToShow, this, handler([this] { menuItemExternPrgClick(); }));
    static const char* const programNames[] = {"PRG1", "PRG21", "PRG31"};
    static const char* const programCaptions[] = {"PRG1", "PRG2", "PRG3"};
    // The tag, not the name, is the index into extProg: the item named PRG21 has tag 1 and starts
    // the second configured program.
    for (int tag = 0; tag < 3; ++tag) {
        QAction* action = menuItem(programNames[tag], programCaptions[tag], programs);
        action->setData(tag);
        // The action pointer is captured by value because the variable ends with each turn of the
        // loop; the shared click method reads the tag from it.
        connect(action, &QAction::triggered, this, handler([this, action] { PRG1Click(action); }));
    }
    popupMenuTray->addSeparator()->setObjectName(QStringLiteral("N1"));
    QMenu* ekasa = submenu("EKasa1", "E-Kasa");
    item(ekasa, "Poloha1", "Poloha", [this] { openWindow(windows.location, false); });
    item(ekasa, "Overeniedokladu1", "Overenie dokladu", [this] { Overeniedokladu1Click(); });
    item(ekasa, "CHDUInfo1", "CHDU Info", [this] { CHDUInfo1Click(); });
    popupMenuTray->addSeparator()->setObjectName(QStringLiteral("N2"));
    item(popupMenuTray, "PripojenieLX52001", "Pripojenie tlačiarne", [this] { PripojenieLX52001Click(); });
    QMenu* reports = submenu("menuItemReports", "Uzávierky");
    item(reports, "menuItemXReport", "Priebežná", [this] { menuItemXReportClick(); });
    item(reports, "menuItemDailyReport", "Denná", [this] { menuItemDailyReportClick(); });
    item(reports, "menuItemMonthlyReport", "Mesačná", [this] { menuItemMonthlyReportClick(); });
    QMenu* cash = submenu("Hotovostnopercie1", "Hotovostné operácie");
    static const char* const cashNames[] = {"Vklad1", "Vber1", "hradafaktry1", "Stornofaktry1"};
    static const char* const cashCaptions[] = {"Vklad", "Výber", "Úhrada faktúry", "Storno faktúry"};
    // The tag is what Vklad1Click hands to showOperation: 0 for Vklad, 1 for Výber, 2 for Úhrada
    // faktúry and 3 for Storno faktúry. Reordering these arrays changes which operation opens.
    for (int tag = 0; tag < 4; ++tag) {
        QAction* action = menuItem(cashNames[tag], cashCaptions[tag], cash);
        action->setData(tag);
        connect(action, &QAction::triggered, this, handler([this, action] { Vklad1Click(action); }));
    }
    item(cash, "Mincovka1", "Mincovka", [this] { openWindow(windows.mincovka, false); });
    item(popupMenuTray, "menuItemPrehlady", "Hotovostné Prehľady",
         [this] { openWindow(windows.prehlad, false); });
    item(popupMenuTray, "Kpiaposledndoklad1", "Kópia posledného dokladu", [this] { Kpiaposledndoklad1Click(); });
    item(popupMenuTray, "Otvoreniezsuvky1", "Otvorenie zásuvky", [this] { Otvoreniezsuvky1Click(); });
    item(popupMenuTray, "Ukon1", "Ukončenie aplikácie ZR7700S", [this] { BitBtnCloseClick(); });
    popupMenuTray->addSeparator()->setObjectName(QStringLiteral("N3"));
    item(popupMenuTray, "Konfigurcia1", "Konfigurácia",
         [this] { openWindow(windows.config, true); });
}

// ----- windows, pages, programs -----

void TformMain::trayIconDblClick()
{
    // Restored before it is shown: a window shown minimised is reported minimised by the window
    // manager some time later, which sends it back to the tray.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TformMain::openWindow(QWidget* window, bool showMainFirst)
{
    // This comes before the checks, so the main window is brought up even when loading or a close
    // then stops the requested window from opening.
    if (showMainFirst)
        trayIconDblClick();
    if (loading || closeAsked_ || !window)
        return;
    // A window already on screen is restored and focused instead of being run a second time.
    if (window->isVisible()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->activateWindow();
        window->setFocus();
        return;
    }
    // exec runs a nested event loop, so this method returns only once the dialog has closed.
    // Ukon1Click has to reckon with such a loop further down the stack.
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->exec();
}

// Shared by the four cash operations, which differ only in the tag on the action. If the window is
// already open it is just brought forward, and the new tag is not passed on.
void TformMain::Vklad1Click(QAction* item)
{
    if (!item || !windows.operations || closeAsked_)
        return;
    auto* window = windows.operations;
    if (window->isVisible()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->activateWindow();
        return;
    }
    window->showOperation(item->data().toInt());
}

std::string TformMain::serviceText()
{
    std::string text = std::string("\r\n") + kServiceNotice + "\r\n";
    std::string organisation;
    // The organisation's text is optional: when service.org cannot be read or is empty, the fixed
    // notice is shown alone.
    if (platform::readFile(platform::joinPath(getAppFolder(), "service.org"), organisation,
                           platform::LinkRule::OwnOnly) &&
        !organisation.empty())
        text += organisation + "\r\n";
    return text;
}

void TformMain::Servisnpodpora1Click()
{
    dialogsLocator->messageBox(serviceText(), "ZR8800 Service", BoxFlags::Ok | BoxFlags::IconInformation);
}

void TformMain::linkTolmarClick() { platform::openWithDesktop(std::string("https://") + kMakerAddress); }

void TformMain::Overeniedokladu1Click() { platform::openWithDesktop(std::string("https://") + kPortalHost + "/#!/check"); }

void TformMain::menuItemExternPrgClick()
{
    const AppConfig& config = globalConfiguration();
    // The name must match what submenu() produced in buildMenu, since the result is used without a
    // null check.
    for (QAction* action : popupMenuTray->findChild<QMenu*>(QStringLiteral("menuItemExternPrgMenu"))->actions()) {
        const int tag = action->data().toInt();
        // The range test keeps the index within the three paths used here; an item without a
        // configured path is greyed out.
        if (tag >= 0 && tag <= 2)
            action->setEnabled(!config.extProg[static_cast<std::size_t>(tag)].empty());
    }
}

void TformMain::PRG1Click(QAction* item)
{
    // The tag indexes extProg directly, so a value outside 0 to 2 has to be turned away first.
    if (!item || item->data().toInt() > 2 || item->data().toInt() < 0)
        return;
    const std::string path = globalConfiguration().extProg[static_cast<std::size_t>(item->data().toInt())];
    if (path.empty()) {
        dialogsLocator->showMessage("There is no path defined for PROGRAM: " + fromQString(item->text()));
        return;
    }
    if (!platform::fileExists(path)) {
        dialogsLocator->showMessage("File: '" + path + "' does not exist");
        return;
    }
    // One path, never split: an executable runs with no arguments, another file opens with the
    // desktop's program.
    if (platform::isExecutableFile(path))
        platform::startProcess({path});
    else
        platform::openWithDesktop(path);
}

// ----- minimise and close -----

void TformMain::BitBtnCloseClick()
{
    // The second button, No, is the default, so pressing Enter does not end the application.
    const int answer = dialogsLocator->messageBox(
        "Ukončiť aplikáciu tlačového manažéra?\r\n!!! bločky nebude možné ďalej tlačiť !!!", "ZR7700S",
        BoxFlags::YesNo | BoxFlags::IconQuestion | BoxFlags::DefaultSecond);
    if (answer == BoxAnswer::Yes)
        Ukon1Click();
}

// Ends the application by one of three ways: during loading the request is only recorded, with
// something still open on the stack it is tried again later, and otherwise the window closes now.
void TformMain::Ukon1Click()
{
    // Loading cannot be stopped halfway: the close is carried out once it has ended.
    if (loading || loaderRunning()) {
        markClose();
        dialogsLocator->endBoxes();
        closeRequested_ = true;
        return;
    }
    // A box's caller, a modal window or a settling may be further down this stack and would be
    // left with no model: the boxes end with their default answers, the modal windows close, and
    // the close comes once they returned.
    if (dialogsLocator->boxOpen() || modalWindowOpen() || (model && model->settling())) {
        // The nested loops can return only after this method has, so it asks them to end and
        // leaves instead of waiting here.
        markClose();
        dialogsLocator->endBoxes();
        closeModalWindows();
        // Each retry starts Ukon1Click from the top and checks every condition again, 20 ms apart,
        // until the stack is clear. With this as context, the timer does not fire into a destroyed
        // window, and runHandler keeps exceptions out of the event loop.
        QTimer::singleShot(kCloseRetry, this, [this] { runHandler([this] { Ukon1Click(); }); });
        return;
    }
    // The flag is up just for the duration of close(), which marks this close as one that came
    // through here.
    closing_ = true;
    close();
    closing_ = false;
}

bool TformMain::modalWindowOpen() { return QApplication::activeModalWidget() != nullptr; }

void TformMain::closeModalWindows()
{
    // Each returns from its exec once this close has unwound; a window's close waits for its save.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden and non-modal windows do not hold up the close and are left alone.
        if (!window->isVisible() || !window->isModal())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
    }
}

// ----- device commands -----

bool TformMain::refusedWhileSaving()
{
    // Besides answering, this shows the user why the command is refused, so callers simply return
    // on true.
    if (windows.config && windows.config->isSaving()) {
        dialogsLocator->messageBox(Lang::translate("stillSaving", "Please wait until saving is finished"), "ZR7700",
                                   BoxFlags::Ok | BoxFlags::IconInformation | BoxFlags::SystemModal);
        return true;
    }
    return false;
}

void TformMain::Kpiaposledndoklad1Click()
{
    // True means the command has been dealt with for now and the click must do nothing more. The
    // whole method is handed over as the work to run, so a later run makes the checks below
    // afresh.
    if (keptForReceiptRun("Kpiaposledndoklad1", &TformMain::Kpiaposledndoklad1Click))
        return;
    if (refusedWhileSaving() || !model || loading)
        return;
    try {
        model->repeatParagon();
    } catch (const FmException&) {
        error(std::current_exception());
    }
}

void TformMain::PripojenieLX52001Click()
{
    // A switch-on pressed while a settling's box is open is left to that settling's outcome, as the
    // model leaves it: never kept to end the hold that box tells of.
    if (model && model->settling())
        return;
    if (keptForReceiptRun("PripojenieLX52001", &TformMain::PripojenieLX52001Click))
        return;
    if (refusedWhileSaving() || !model || loading)
        return;
    // A box of the check (the PPEKK not answering, the readiness question) lets a bill begin: the gate
    // is asked again between the check's steps and after it, and a switch-on kept then runs whole at
    // the bill's end.
    const auto keptMeanwhile = [this] {
        return keptForReceiptRun("PripojenieLX52001", &TformMain::PripojenieLX52001Click);
    };
    // The check receives the gate as a callback for use between its steps. If it returns false,
    // the short circuit skips the second question, so nothing is kept from here after a failed
    // check.
    if (!checkConnection(keptMeanwhile) || keptMeanwhile())
        return;
    // The tray shows intake on only once the model has switched it on (setEnabled): a hold's box
    // opens before.
    trayIcon.showBalloon(Lang::translate("trayConnecting", "Printer Connection"),
                         Lang::translate("printerConnected", "Printer Connected"));
    // A failed refresh is reported but does not stop the switch-on: the two calls after the catch
    // still run, the database being opened before intake is switched on.
    try {
        infoCallback(model->refreshShownInfo(true));
    } catch (const FmException&) {
        error(std::current_exception());
    }
    model->openSalesDatabase();
    switchOnByUser();
}

void TformMain::Otvoreniezsuvky1Click()
{
    if (keptForReceiptRun("Otvoreniezsuvky1", &TformMain::Otvoreniezsuvky1Click))
        return;
    if (refusedWhileSaving() || !model || loading)
        return;
    // No local catch here, so a failure to open the drawer passes to the caller.
    model->openDrawer();
}

void TformMain::mitemPrintOffClick()
{
    if (keptForReceiptRun("mitemPrintOff", &TformMain::mitemPrintOffClick))
        return;
    if (refusedWhileSaving() || !model || loading)
        return;
    try {
        // Failures of the two offline commands, printing and sending, are shown through
        // ErrorUi::showError instead of the window's own error().
        model->printUnsentSFPacket();
    } catch (const std::exception&) {
        ErrorUi::showError(std::current_exception());
    }
}

void TformMain::mitemSendOffClick()
{
    if (keptForReceiptRun("mitemSendOff", &TformMain::mitemSendOffClick))
        return;
    if (refusedWhileSaving() || !model || loading)
        return;
    try {
        model->sendUnsentSFPacket();
    } catch (const std::exception&) {
        ErrorUi::showError(std::current_exception());
    }
}

void TformMain::CHDUInfo1Click()
{
    if (keptForReceiptRun("CHDUInfo1", &TformMain::CHDUInfo1Click))
        return;
    if (refusedWhileSaving() || !model || loading)
        return;
    try {
        // Elements 3 and 4 of the result are not shown. The box opens after the last device query,
        // so a failure in any of them gives an error message and no half-filled text.
        const auto chdu = model->getChduInfo();
        std::string text = "name:\t\t" + chdu[0] + "\r\n" + "version:\t\t" + chdu[1] + "\r\n" + "last receipt:\t" +
                           chdu[2] + "\r\n" + "capacity:\t\t" + chdu[5] + "\r\n" + "free capacity:\t" + chdu[6];
        text += "\r\nSN:\t\t" + model->getFmInfo().serialNumber;
        text += "\r\nOffline count:\t" + decimalText(model->getOfflineCount());
        dialogsLocator->showMessage(text);
    } catch (...) {
        error(std::current_exception());
    }
}

void TformMain::Zruparagon1Click()
{
    // The receipt under way, or one whose record is kept, is its run's to cancel, after its mark.
    if (refusedForReceiptRun(model.get(), true))
        return;
    // Goes straight to the shared adapter instance and not through the model, so no check for a
    // loaded model follows the gate.
    Qorv::Wrapper::instance().cancelParagon();
}

bool TformMain::keptForReceiptRun(const char* item, void (TformMain::*handler)())
{
    // Binds the click method to this window so that it can be run later. The leading :: is needed
    // because this member hides the free function of the same name.
    return ::keptForReceiptRun(model.get(), item, this, [this, handler] { (this->*handler)(); });
}

void TformMain::STOPPPEKK1Click() { Qorv::Wrapper::stopPartnerClient(); }

// One place for the model check and the error display of the three reports; the caller chooses the
// report by passing a pointer to the model's method, which is called with true.
void TformMain::printModuleReport(void (tolmar::pn8100::bll::TolmarModel::*print)(bool))
{
    if (!model || loading)
        return;
    try {
        (model.get()->*print)(true);
    } catch (const std::exception&) {
        error(std::current_exception());
    }
}

void TformMain::menuItemXReportClick()
{
    if (keptForReceiptRun("menuItemXReport", &TformMain::menuItemXReportClick))
        return;
    printModuleReport(&tolmar::pn8100::bll::TolmarModel::printIntermediateReport);
}

void TformMain::menuItemDailyReportClick()
{
    if (keptForReceiptRun("menuItemDailyReport", &TformMain::menuItemDailyReportClick))
        return;
    const int answer = dialogsLocator->messageBox("Prajete vykonať dennú uzávierku ?", "ZR7700S",
                                                  BoxFlags::YesNo | BoxFlags::IconWarning | BoxFlags::DefaultSecond);
    // Anything but No goes on. The default button is No, so a box ended with its default answer by
    // a close does not start the report.
    if (answer == BoxAnswer::No)
        return;
    // Only the printing is wrapped, not the whole click, which is why a kept report does not put
    // the question again.
    const auto report = [this] { printModuleReport(&tolmar::pn8100::bll::TolmarModel::printDailyReport); };
    // A bill may have begun while the question was open, or a close been asked: the gate is asked
    // again, and a report kept then runs at the bill's end without asking again.
    if (!::keptForReceiptRun(model.get(), "menuItemDailyReport", this, report))
        report();
}

void TformMain::menuItemMonthlyReportClick()
{
    if (keptForReceiptRun("menuItemMonthlyReport", &TformMain::menuItemMonthlyReportClick))
        return;
    printModuleReport(&tolmar::pn8100::bll::TolmarModel::printMonthlyReport);
}

void TformMain::Synchronize1Click()
{
    if (keptForReceiptRun("Synchronize1", &TformMain::Synchronize1Click))
        return;
    if (!model || loading)
        return;
    // True stops the synchronisation and tells the user to correct the receipt first.
    if (model->tryCorrectReceipt()) {
        dialogsLocator->showMessage("Vykonajte opravu dokladu pred synchronizáciou");
        return;
    }
    try {
        model->synchronizeDatabase();
    } catch (const std::exception&) {
        error(std::current_exception());
        // Without this return the message of completion would also follow a failed
        // synchronisation.
        return;
    }
    dialogsLocator->showMessage("Synchronizácia dokončená");
}

void TformMain::OpravaDokladu1Click()
{
    // The correction acts on the receipt under way: refused during its run, never kept.
    if (refusedForReceiptRun(model.get()))
        return;
    if (!model)
        return;
    try {
        model->opravaDokladu("");
    } catch (const std::exception&) {
    }
    // Runs whether or not the call above threw. The first attempt that succeeds returns, and a
    // second one takes the time anew, so its text may differ.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            const std::tm now = localTimeNow();
            char text[32];
            // Day, month, four-digit year, hours, minutes and seconds make 14 characters, which
            // fit the buffer with the terminator. The returned length, which excludes the
            // terminator, sets the size of the string.
            const std::size_t n = std::strftime(text, sizeof text, "%d%m%Y%H%M%S", &now);
            model->opravaDokladu(std::string(text, n));
            return;
        } catch (const std::exception&) {
        }
    }
}
