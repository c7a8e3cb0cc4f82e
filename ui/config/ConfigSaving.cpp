// Saving the configuration window. The click reads every control into a staging copy on the main
// thread; the save worker converts the copy card by card (a conversion error stops it before
// anything changed) and the model commits the converted values while no bill runs, then writes the
// files.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <optional>

#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "model/TolmarModel.h"
#include "platform/ClassLibraryException.h"
#include "ui/config/ConfigRules.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/ErrorUi.h"
#include "ui/widgets/MainThread.h"
#include "ui/widgets/QtText.h"

/// The texts and states of every saved control, taken on the main thread.
struct ConfigStaging {
    // receipt layout
    AppConfig::PrinterSequences sequences;
    std::string footer;
    std::string header;
    std::array<std::string, 9> tenders;
    std::string sumStr;
    std::string outWidth;
    std::string sumOutWidth;
    std::string barcode;
    // e-mail
    std::string mailHost;
    std::string mailPort;
    std::string mailTime;
    std::string mailUser;
    std::string mailPass;
    // expert
    bool accessControl = false;
    bool deleteControl = false;
    bool billCopy = false;
    bool currencies = false;
    bool showMsg = false;
    bool debug = false;
    bool deas = false;
    bool skuba = false;
    bool calcSum = false;
    int priority = 1;
    std::optional<std::string> lang;
    // intake
    std::string billPath;
    std::string outPath;
    std::string infoPath;
    std::string pollInterval;
    bool del = false;
    bool release = false;
    bool copy = false;
    bool removeInfo = false;
    std::string delay;
    std::string tcpPort;
    std::string tcpMaxTimeout;
    bool filterTcp = false;
    std::string tcpRead;
    bool welcome = false;
    bool useTcp = false;
    std::vector<std::pair<std::string, bool>> peers;
    bool useWinMsg = false;
    std::string msgId;
    std::string appId;
    // connection
    std::string readTime;
    std::string conTime;
    std::string startupDelay;
    bool graphicHeader = false;
    // eKasa
    bool exception = false;
    std::string responseTime;
    std::string certPass;
    bool offlineMessages = false;
    // users
    std::array<AppConfig::User, 3> users;
};

namespace {

using ConfigRules::strToInt;
using ConfigRules::strToUInt;

/// What a saver leaves to be applied once every saver has converted its card.
using CommitSteps = std::vector<std::function<void(AppConfig&, Qorv::Config&)>>;

std::string text(const QLineEdit* edit) { return fromQString(edit->text()); }

void saveLx5200Card(const ConfigStaging& s, CommitSteps& steps)
{
    const auto outWidth = static_cast<int16_t>(strToInt(s.outWidth));
    const auto sumOutWidth = static_cast<int16_t>(strToInt(s.sumOutWidth));
    std::optional<std::array<int32_t, 4>> barcode;
    if (!s.barcode.empty())
        barcode = ConfigRules::barcodeParams(s.barcode);
    steps.push_back([s, outWidth, sumOutWidth, barcode](AppConfig& config, Qorv::Config& adapter) {
        config.printerSequences = s.sequences;
        config.footer = s.footer;
        config.header = s.header;
        for (std::size_t k = 0; k < s.tenders.size(); ++k)
            if (!s.tenders[k].empty())
                config.tenders[k] = s.tenders[k];
        config.sumStr = s.sumStr;
        config.outWidth = outWidth;
        config.sumOutWidth = sumOutWidth;
        if (barcode)
            adapter.barcodeParams = *barcode;
    });
}

void saveEmailSettings(const ConfigStaging& s, CommitSteps& steps)
{
    const uint32_t port = strToUInt(s.mailPort);
    const uint32_t timeout = strToUInt(s.mailTime);
    steps.push_back([s, port, timeout](AppConfig& config, Qorv::Config&) {
        config.emailHost = s.mailHost;
        config.emailPort = static_cast<int32_t>(port);
        config.emailTimeout = static_cast<int32_t>(timeout);
        config.emailUser = s.mailUser;
        config.emailPass = s.mailPass;
    });
}

void saveExpertCard(const ConfigStaging& s, CommitSteps& steps)
{
    steps.push_back([s](AppConfig& config, Qorv::Config&) {
        config.accessControl = s.accessControl;
        config.deleteControl = s.deleteControl;
        config.billCopy = s.billCopy;
        config.current = s.currencies;
        config.showErrors = s.showMsg;
        config.debug = s.debug;
        config.useDeas = s.deas;
        config.useSkuba = s.skuba;
        config.calcSum = s.calcSum;
        config.appPriority = s.priority;
        if (s.lang)
            config.lang = *s.lang;
    });
}

void saveIntakeCards(const ConfigStaging& s, CommitSteps& steps)
{
    const int32_t interval = strToInt(s.pollInterval);
    const int32_t delay = strToInt(s.delay);
    const int32_t port = strToInt(s.tcpPort);
    const int32_t disconnect = strToInt(s.tcpMaxTimeout);
    const int32_t readTimeout = strToInt(s.tcpRead);
    steps.push_back([s, interval, delay, port, disconnect, readTimeout](AppConfig& config, Qorv::Config&) {
        config.paths.inputPath = s.billPath;
        config.timerListener.prefix = ConfigRules::inputPrefix(s.billPath);
        config.paths.outPath = s.outPath;
        config.paths.infoPath = s.infoPath;
        config.timerListener.interval = interval;
        config.billDelete = s.del;
        config.billRelease = s.release;
        config.saveToJournal = s.copy;
        config.deleteInfo = s.removeInfo;
        config.appDelay = delay;
        TcpListenerConfig& tcp = config.tcpListener;
        tcp.setPort(port);
        tcp.setDisconnectTime(disconnect);
        tcp.setFiltering(s.filterTcp);
        tcp.setReadTimeout(readTimeout);
        tcp.welcome = s.welcome;
        config.listenerType = s.useTcp ? 1 : 0;
        tcp.peers().clear();
        for (const auto& [address, allowed] : s.peers)
            tcp.addPeer(address, allowed);
        config.useMessages = s.useWinMsg;
        config.idMessage = s.msgId;
        config.idApp = s.appId;
    });
}

void saveConnectionCard(const ConfigStaging& s, CommitSteps& steps)
{
    // A conversion error here is swallowed: the settings from the failing one on stay as they are.
    std::vector<uint32_t> values;
    try {
        for (const std::string* field : {&s.readTime, &s.conTime, &s.startupDelay})
            values.push_back(static_cast<uint32_t>(strToInt(*field)));
    } catch (const platform::Exception&) {
    }
    const bool complete = values.size() == 3;
    steps.push_back([values, complete, graphic = s.graphicHeader](AppConfig&, Qorv::Config& adapter) {
        uint32_t* const targets[] = {&adapter.readTimeout, &adapter.connTimeout, &adapter.startupDelay};
        for (std::size_t k = 0; k < values.size(); ++k)
            *targets[k] = values[k];
        if (complete)
            adapter.graphicHeader = graphic ? 1 : 0;
    });
}

void saveEkasaCard(const ConfigStaging& s, CommitSteps& steps)
{
    const int32_t responseTimeout = strToInt(s.responseTime);
    steps.push_back([s, responseTimeout](AppConfig& config, Qorv::Config&) {
        config.exception = s.exception;
        config.responseTimeout = responseTimeout;
        config.eetPassword = s.certPass;
        config.offlineMessage = s.offlineMessages;
    });
}

void saveUsers(const ConfigStaging& s, CommitSteps& steps)
{
    steps.push_back([users = s.users](AppConfig& config, Qorv::Config&) {
        for (std::size_t k = 0; k < users.size(); ++k)
            config.users[k] = users[k];
    });
}

/// Shows a save's error; the conversion error (no standard exception) with its own message.
void showSaveError(std::exception_ptr error) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const platform::Exception& e) {
            ErrorUi::show(ErrorUi::owner(), e.message());
        } catch (...) {
            ErrorUi::showError(error);
        }
    } catch (...) {
    }
}

}  // namespace

void TformConfig::btnSaveConfigClick()
{
    if (!model || !loggedUser)
        return;
    saveWorker.wait();
    editUserPass->clear();
    btnSaveConfig->setText(toQString(Lang::translate("detecting", "Detecting..")));
    btnSaveConfig->setEnabled(false);
    if (mainWindow.setTrayImage)
        mainWindow.setTrayImage(0);

    // Every control is read here, on the main thread, before the worker converts anything.
    auto s = std::make_shared<ConfigStaging>();
    s->sequences = {text(editInitSeq), text(editNormalFont), text(editHighFont), text(editBoldFont), text(editOpenDrw)};
    s->footer = memoText(memoCustomFooter);
    s->header = memoText(memoCustomHeader);
    for (std::size_t k = 0; k < s->tenders.size(); ++k)
        s->tenders[k] = text(editPlat[k]);
    s->sumStr = text(editSumaStr);
    s->outWidth = text(editOutWidth);
    s->sumOutWidth = text(editSumOutWidth);
    s->barcode = text(editBcParams);
    s->mailHost = text(editMailHost);
    s->mailPort = text(editMailPort);
    s->mailTime = text(editMailTime);
    s->mailUser = text(editMailUser);
    s->mailPass = text(editMailPass);
    s->accessControl = swAccessControl->isChecked();
    s->deleteControl = swDeleteControl->isChecked();
    s->billCopy = swBillCopy->isChecked();
    s->currencies = swCurrencies->isChecked();
    s->showMsg = swShowMsg->isChecked();
    s->debug = swDebug->isChecked();
    s->deas = swDeas->isChecked();
    s->skuba = swSkuba->isChecked();
    s->calcSum = swCalcSum->isChecked();
    s->priority = rgroupPriority->checkedId() < 0 ? globalConfiguration().appPriority : rgroupPriority->checkedId();
    if (comboLang->currentIndex() >= 0)
        s->lang = fromQString(comboLang->currentText());
    s->billPath = text(editBillPath);
    s->outPath = text(editOutputPath);
    s->infoPath = text(editInfoPath);
    s->pollInterval = text(editPTlac);
    s->del = swDel->isChecked();
    s->release = swRelease->isChecked();
    s->copy = swCopy->isChecked();
    s->removeInfo = swRemoveInfo->isChecked();
    s->delay = text(editDelay);
    s->tcpPort = text(editTcpServerPort);
    s->tcpMaxTimeout = text(editTcpMaxTimeout);
    s->filterTcp = swFilterTcp->isChecked();
    s->tcpRead = text(editTcpServerRead);
    s->welcome = swTcpWelcome->isChecked();
    s->useTcp = swUseTcp->isChecked();
    for (int k = 0; k < listViewTcpServer->topLevelItemCount(); ++k) {
        const QTreeWidgetItem* row = listViewTcpServer->topLevelItem(k);
        s->peers.emplace_back(fromQString(row->text(1)), row->checkState(0) == Qt::Checked);
    }
    s->useWinMsg = swUseWinMsg->isChecked();
    s->msgId = text(editMsgId);
    s->appId = text(editAppId);
    s->readTime = text(editTcpReadTime);
    s->conTime = text(editTcpConTime);
    s->startupDelay = text(editStartUpDelay);
    s->graphicHeader = swIsGraphicHeader->isChecked();
    s->exception = swException->isChecked();
    s->responseTime = text(editHttpResTime);
    s->certPass = text(editCertPass);
    s->offlineMessages = swOfflineMsgs->isChecked();
    s->users = userCopies;

    saveWorker.start([this, s] { saveWorkerBody(s); });
}

void TformConfig::saveWorkerBody(std::shared_ptr<ConfigStaging> staging)
{
    bool saved = false;
    try {
        CommitSteps steps;
        saveLx5200Card(*staging, steps);
        saveEmailSettings(*staging, steps);
        saveExpertCard(*staging, steps);
        saveIntakeCards(*staging, steps);
        saveConnectionCard(*staging, steps);
        saveEkasaCard(*staging, steps);
        saveUsers(*staging, steps);
        model->reloadConfiguration([&steps] {
            AppConfig& config = globalConfiguration();
            Qorv::Wrapper& adapter = Qorv::Wrapper::instance();
            const auto lock = adapter.lock();
            for (const auto& step : steps)
                step(config, Qorv::Config::instance());
        });
        loadUsers();
        const tolmar::pn8100::be::FullInfo info = model->refreshInfo(false);
        if (mainWindow.infoCallback)
            mainWindow.infoCallback(info);
        if (mainWindow.setEnabled)
            mainWindow.setEnabled(info.hasData());
        saved = true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            if (mainWindow.setEnabled)
                mainWindow.setEnabled(false);
            if (mainWindow.infoCallback)
                mainWindow.infoCallback(tolmar::pn8100::be::FullInfo());
        } catch (...) {
        }
        showSaveError(error);
    }
    try {
        onMainThread([this, saved] {
            btnSaveConfig->setText(toQString(Lang::translate("btnSaveConfig", "Save configuration")));
            btnSaveConfig->setEnabled(true);
            clearFocus();
            if (loggedUser)
                applyRights(*loggedUser);
            if (saved)
                showSaved();
        });
    } catch (...) {
    }
}

// ----- VAT rates -----

void TformConfig::btnSaveDphClick()
{
    if (!model || !allowed(&AppConfig::User::Rights::dph))
        return;
    btnSaveDph->setEnabled(false);
    try {
        saveVatRates();
    } catch (...) {
        btnSaveDph->setEnabled(true);
        throw;
    }
    btnSaveDph->setEnabled(true);
}

void TformConfig::saveVatRates()
{
    std::array<uint16_t, 5> rates{};
    for (std::size_t k = 0; k < rates.size(); ++k)
        rates[k] = static_cast<uint16_t>(strToInt(text(editDph[k])));
    try {
        model->setVatRates(rates);
        showSaved();
    } catch (const Qorv::Error&) {
        ErrorUi::showError(std::current_exception());
    }
    loadDphCard(true);
}

void TformConfig::editTcpPortExit(QLineEdit* sender)
{
    if (!sender || !sender->text().isEmpty())
        return;
    const auto found = editDefaults.find(sender);
    sender->setText(QString::number(found == editDefaults.end() ? 0 : found->second));
}
