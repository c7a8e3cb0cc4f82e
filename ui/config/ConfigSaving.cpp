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

#include <ctime>
#include <optional>

#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "common/LocalTime.h"
#include "common/Utilities.h"
#include "model/TolmarModel.h"
#include "platform/ClassLibraryException.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "ui/config/ConfigRules.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/ErrorUi.h"
#include "ui/widgets/MainThread.h"
#include "ui/widgets/QtText.h"

/// The texts and states of every saved control, taken on the main thread.
struct ConfigStaging {
    /// The regular controls, in the order of the window's binding table.
    std::vector<ConfigBindings::Value> bound;
    std::array<std::string, 9> tenders;
    std::string barcode;
    int priority = 1;
    std::optional<std::string> lang;
    std::vector<std::pair<std::string, bool>> peers;
    // connection: committed up to the first failing number
    std::string readTime;
    std::string conTime;
    std::string startupDelay;
    bool graphicHeader = false;
    std::array<AppConfig::User, 3> users;
};

namespace {

using ConfigRules::strToInt;

/// What a saver leaves to be applied once every saver has converted its card.
using CommitSteps = std::vector<std::function<void(AppConfig&, Qorv::Config&)>>;

std::string text(const QLineEdit* edit) { return fromQString(edit->text()); }

void saveBoundControls(const std::vector<ConfigBindings::Binding>& table, const ConfigStaging& s,
                       CommitSteps& steps)
{
    steps.push_back([&table, values = ConfigBindings::convert(table, s.bound)](AppConfig& config, Qorv::Config&) {
        ConfigBindings::commit(table, values, config);
        config.timerListener.prefix = ConfigRules::inputPrefix(config.paths.inputPath);
    });
}

void saveLx5200Card(const ConfigStaging& s, CommitSteps& steps)
{
    std::optional<std::array<int32_t, 4>> barcode;
    if (!s.barcode.empty())
        barcode = ConfigRules::barcodeParams(s.barcode);
    steps.push_back([tenders = s.tenders, barcode](AppConfig& config, Qorv::Config& adapter) {
        for (std::size_t k = 0; k < tenders.size(); ++k)
            if (!tenders[k].empty())
                config.tenders[k] = tenders[k];
        if (barcode)
            adapter.barcodeParams = *barcode;
    });
}

void saveExpertCard(const ConfigStaging& s, CommitSteps& steps)
{
    steps.push_back([priority = s.priority, lang = s.lang](AppConfig& config, Qorv::Config&) {
        config.appPriority = priority;
        if (lang)
            config.lang = *lang;
    });
}

void saveTcpPeers(const ConfigStaging& s, CommitSteps& steps)
{
    steps.push_back([peers = s.peers](AppConfig& config, Qorv::Config&) {
        TcpListenerConfig& tcp = config.tcpListener;
        tcp.peers().clear();
        for (const auto& [address, allowed] : peers)
            tcp.addPeer(address, allowed);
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

void saveUsers(const ConfigStaging& s, CommitSteps& steps)
{
    steps.push_back([users = s.users](AppConfig& config, Qorv::Config&) {
        for (std::size_t k = 0; k < users.size(); ++k)
            config.users[k] = users[k];
    });
}

/// Beside the program: a save that a close ended, with its time, told at the next start.
std::string unsavedMark() { return platform::joinPath(getAppFolder(), "configuration_not_saved.txt"); }

void rememberUnsavedSave()
{
    const std::tm now = localTimeNow();
    char text[32];
    const std::size_t size = std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &now);
    platform::writeFileAtomic(unsavedMark(), std::string_view(text, size), std::nullopt, platform::LinkRule::OwnOnly);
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

std::optional<std::string> TformConfig::takeUnsavedNotice()
{
    std::string time;
    if (!platform::readFile(unsavedMark(), time, platform::LinkRule::OwnOnly))
        return std::nullopt;
    platform::removeFile(unsavedMark(), platform::LinkRule::OwnOnly);
    return Lang::translate(Lang::Text{"configurationNotSaved",
                                      "The configuration whose save began at %1 was not saved: the program was closed "
                                      "while the save waited for the bill in hand. Open the configuration, set it "
                                      "again and save it.",
                                      {time}});
}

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
    s->bound = ConfigBindings::read(bindings);
    for (std::size_t k = 0; k < s->tenders.size(); ++k)
        s->tenders[k] = text(editPlat[k]);
    s->barcode = text(editBcParams);
    s->priority = rgroupPriority->checkedId() < 0 ? globalConfiguration().appPriority : rgroupPriority->checkedId();
    if (comboLang->currentIndex() >= 0)
        s->lang = fromQString(comboLang->currentText());
    for (int k = 0; k < listViewTcpServer->topLevelItemCount(); ++k) {
        const QTreeWidgetItem* row = listViewTcpServer->topLevelItem(k);
        s->peers.emplace_back(fromQString(row->text(1)), row->checkState(0) == Qt::Checked);
    }
    s->readTime = text(editTcpReadTime);
    s->conTime = text(editTcpConTime);
    s->startupDelay = text(editStartUpDelay);
    s->graphicHeader = swIsGraphicHeader->isChecked();
    s->users = userCopies;

    saveWorker.start([this, s] { saveWorkerBody(s); });
}

void TformConfig::saveWorkerBody(std::shared_ptr<ConfigStaging> staging)
{
    bool saved = false;
    try {
        CommitSteps steps;
        saveBoundControls(bindings, *staging, steps);
        saveLx5200Card(*staging, steps);
        saveExpertCard(*staging, steps);
        saveTcpPeers(*staging, steps);
        saveConnectionCard(*staging, steps);
        saveUsers(*staging, steps);
        saved = model->reloadConfiguration([&steps] {
            AppConfig& config = globalConfiguration();
            Qorv::Wrapper& adapter = Qorv::Wrapper::instance();
            const auto lock = adapter.lock();
            for (const auto& step : steps)
                step(config, Qorv::Config::instance());
        });
        // A close that came meanwhile leaves intake off and asks the module nothing more; the next
        // start tells that the configuration is not saved.
        if (!saved) {
            rememberUnsavedSave();
        } else {
            loadUsers();
            if (!model->closeRequested()) {
                const tolmar::pn8100::be::FullInfo info = model->refreshInfo(false);
                if (mainWindow.infoCallback)
                    mainWindow.infoCallback(info);
                if (mainWindow.setEnabled)
                    mainWindow.setEnabled(info.hasData());
            }
        }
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
    // The save does not take the local-start flag (the connection test does): the box shows
    // the configured one again.
    bool localhost = false;
    {
        const auto lock = Qorv::Wrapper::instance().lock();
        localhost = Qorv::Config::instance().localhost;
    }
    try {
        onMainThread([this, saved, localhost] {
            chbLocalHost->setChecked(localhost);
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
