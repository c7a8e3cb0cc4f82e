// Construction, initialisation, destruction and reconfiguration of the model.

#include "model/TolmarModel.h"

#include <cerrno>
#include <thread>

#include "adapter/QorvConfig.h"
#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "db/SummaryService.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/Paths.h"
#include "platform/SharedLibrary.h"
#include "platform/SystemError.h"

namespace tolmar::pn8100::bll {

namespace {

std::mutex cryptoNamesMutex;
std::string cryptoLibrary = ZR_CRYPTO_LIBRARY;
std::string sslLibrary = ZR_SSL_LIBRARY;

// The sender of the configuration's e-mail settings; a close ends a send under way.
std::unique_ptr<dal::IEmail> emailOf(const AppConfig& config, const TolmarModel& model) {
    dal::EmailSettings settings = dal::EmailSettings::fromConfiguration(config);
    settings.stop = [&model] { return model.closeRequested(); };
    return dal::createEmail(settings);
}

}  // namespace

void TolmarModel::setCryptoLibrariesForTests(std::string crypto, std::string ssl) {
    std::lock_guard<std::mutex> lock(cryptoNamesMutex);
    cryptoLibrary = crypto.empty() ? ZR_CRYPTO_LIBRARY : std::move(crypto);
    sslLibrary = ssl.empty() ? ZR_SSL_LIBRARY : std::move(ssl);
}

TolmarModel::TolmarModel(InfoCallback infoCallback)
    : adapter_(nullptr),
      config_(&globalConfiguration()),
      undeletable_(InputFileRecord::defaultPath(), DeferLoad{}) {
    dal::buildEscapeReplacements(replacements_);
    infoCallback_ = std::move(infoCallback);
    loadEscapeReplacements();
    try {
        activateRunningInstance();
        lockProgramFolder();
        // The records are the running copy's own: a second copy never reads, renames or rewrites them.
        undeletable_.load();
        // Either record unknown: bills that ran may run again, so intake waits for the user.
        inputListHeld_ = undeletable_.unreadable();
        // No other copy writes now: what a stopped write left in the folders of the status files
        // and of the program's own files goes (temporary names only, never a link's target).
        platform::removeTemporaryFiles(config_->paths.infoPath);
        platform::removeTemporaryFiles(getAppFolder());
        // The adapter's settings are first loaded (and their file rewritten) only past the check:
        // a second copy leaves the running copy's "qorvcfg.ini" alone, also at its exit.
        adapter_ = &Qorv::Wrapper::instance();
        // A record from before the start is settled before any bill is taken.
        ReceiptHost& host = *this;
        receiptRun_ = std::make_unique<ReceiptRun>(receiptRunGate_, host, *adapter_, ReceiptRecord::defaultPath());
        receiptRun_->loadRecord();
        if (!loadCryptoLibraries()) throw std::logic_error("unreachable");
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
        throw;
    }
    email_ = emailOf(*config_, *this);
    messageId_ = platform::registerMessage(config_->idMessage);
    if (config_->appDelay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(config_->appDelay));
    try {
        createListener();
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
        uiLocator->error(std::current_exception());
    }
    // Last: a constructor that throws leaves the adapter no check over a model that is gone.
    adapter_->setCloseCheck([this] { return closeRequested(); });
    adapter_->setCancelCheck([this] { return !receiptUnderWay(); });
    adapter_->setRecordCheck([this] { return receiptRun_->record().has_value(); });
}

TolmarModel::~TolmarModel() {
    std::unique_ptr<platform::Timer> moduleProbe;
    {
        std::unique_lock<std::mutex> lock(workerMutex_);
        workerFinished_.wait(lock, [this] { return workerDone_; });
        waitingForModule_ = false;
        moduleProbe = std::move(moduleProbe_);
    }
    moduleProbe.reset();  // stopped outside the lock, which a tick under way takes
    if (worker_.joinable()) worker_.join();
    listener_.reset();
    loader_.reset();
    fileLoader_ = nullptr;
    locationCallback = nullptr;
    infoCallback_ = nullptr;
    receiptRunGate_.close();
    if (adapter_) {
        adapter_->setCloseCheck(nullptr);
        adapter_->setCancelCheck(nullptr);
        adapter_->setRecordCheck(nullptr);
    }
    std::lock_guard<std::mutex> lock(salesMutex_);
    salesDatabase_.reset();
}

std::exception_ptr TolmarModel::init() {
    if (!config_->accessControl) return nullptr;
    try {
        files_.checkDirectoryAccess();
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
        return std::current_exception();
    }
    return nullptr;
}

void TolmarModel::loadEscapeReplacements() {
    const AppConfig::PrinterSequences& sequences = config_->printerSequences;
    dal::setEscZReplacement(replacements_, toTildeHex(hexListToBytes(sequences.drawer)));
    dal::setEscHReplacement(replacements_, toTildeHex(hexListToBytes(sequences.highFont)));
    dal::setEscBReplacement(replacements_, toTildeHex(hexListToBytes(sequences.boldFont)));
    dal::setEscNReplacement(replacements_, toTildeHex(hexListToBytes(sequences.normalFont)));
}

void TolmarModel::activateRunningInstance() {
    appWindow_ = std::make_unique<platform::MessageEndpoint>(
        [this](const platform::WindowMessage& message) { dispatchWindowMessage(message); }, platform::MainLoop::current());
    appWindow_->setBurstHandler([this](std::size_t dropped) { endMessageBurst(dropped); });
    instanceLock_ = platform::InstanceLock::acquire(config_->idApp, appWindow_->handle());
    if (!instanceLock_) throw FmException(-1101, "Aplikácia je už spustená");
}

void TolmarModel::lockProgramFolder() {
    // Copies with other runtime folders (another user's, a service's) would settle the same record.
    const std::string path = platform::joinPath(getAppFolder(), "zr7700s.lock");
    switch (platform::lockFile(path, programFolderLock_)) {
    case platform::FileLock::Taken: return;
    case platform::FileLock::Held: throw FmException(-1101, "Aplikácia je už spustená");
    case platform::FileLock::Unusable:
        // Neither opened nor made (a folder this copy may not write): a lone copy runs as without it.
        logLocator->log(-999, "Lock file '" + path + "' cannot be opened: " + platform::systemErrorText(errno) +
                                  "; a copy started with another runtime folder is not refused");
        return;
    }
}

bool TolmarModel::loadCryptoLibraries() {
    std::string names[2];
    {
        std::lock_guard<std::mutex> lock(cryptoNamesMutex);
        names[0] = cryptoLibrary;
        names[1] = sslLibrary;
    }
    for (const std::string& name : names)
        if (!platform::loadSystemLibrary(name)) throw FmException(-1102, "Chyba knižnice '" + name + "'");
    return true;
}

void TolmarModel::createListener() {
    std::unique_ptr<dal::IBillListener> listener = dal::createBillListener(config_->listenerConfig());
    listener->billCallback = [this](std::unique_ptr<dal::IBillLoader> loader) { return onBill(std::move(loader)); };
    listener->errorCallback = [this](const FmException& error) { onListenerError(error); };
    listener->skipFile = [this](const std::string& path) { return undeletable_.skip(path); };
    listener->writableCallback = [this] { onInputFolderWritable(); };
    listener->reachCallback = [this](const std::optional<platform::ForeignLink>& refused) { onInputPathReach(refused); };
    listener->answerAtStop = [this](const std::string& bill) { return answerAtStop(bill); };
    std::lock_guard<std::mutex> lock(workerMutex_);
    listener_ = std::move(listener);
    if (!moduleProbe_) {
        moduleProbe_ = std::make_unique<platform::Timer>();
        moduleProbe_->setInterval(moduleWait());
        moduleProbe_->setCallback([this] { onModuleProbeDue(); });
    }
    applyAccepting(accepting_.load());
}

bool TolmarModel::reloadConfiguration(const std::function<void()>& commit) {
    struct Release {
        TolmarModel* model;
        ~Release() {
            std::lock_guard<std::mutex> lock(model->workerMutex_);
            --model->intakeHeld_;
        }
    };
    bool closing = false;
    {
        std::unique_lock<std::mutex> lock(workerMutex_);
        ++intakeHeld_;
        applyAccepting(false);
        // The bill in hand finishes first; its worker may need the main thread meanwhile, which
        // keeps running its loop, so this thread only waits for the flag. A close ends the wait.
        workerFinished_.wait(lock, [this] { return workerDone_ || closeRequested(); });
        closing = closeRequested();
    }
    const Release release{this};
    if (closing) {
        logLocator->log(-999, "The configuration is not saved: the program is closing");
        return false;
    }

    if (commit) commit();
    config_->save();
    {
        auto adapterLock = adapter_->lock();
        adapter_->config->save();
    }
    // A listener may be handing a bill to the main thread: destroy it without holding the lock.
    std::unique_ptr<dal::IBillListener> old;
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        old = std::move(listener_);
    }
    old.reset();
    loadEscapeReplacements();
    try {
        createListener();
        email_ = emailOf(*config_, *this);
        openSalesDatabase();
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
        uiLocator->error(std::current_exception());
    }
    return true;
}

void TolmarModel::requestClose() {
    closeRequested_.store(true);
    // The window's requests kept for a receipt's end run no more.
    receiptRunGate_.close();
    // A configuration save waiting for the bill in hand gives up.
    std::lock_guard<std::mutex> lock(workerMutex_);
    workerFinished_.notify_all();
}

uint32_t TolmarModel::registerWindowMessage(const char* name, const char* title) {
    const uint32_t id = platform::registerMessage(name ? std::string(name) : config_->idMessage);
    messageId_ = id;
    const std::string newTitle = title ? std::string(title) : config_->idApp;
    if (instanceLock_ && !instanceLock_->moveTo(newTitle))
        logLocator->log(-1101, "Title '" + newTitle + "' is held by another copy of the program");
    return id;
}

platform::WindowHandle TolmarModel::applicationWindow() const { return appWindow_ ? appWindow_->handle() : 0; }

std::string TolmarModel::applicationTitle() const { return instanceLock_ ? instanceLock_->title() : std::string(); }

void TolmarModel::setWindowMessageHandler(std::function<void(const platform::WindowMessage&)> handler) {
    windowMessageHandler_ = std::move(handler);
}

void TolmarModel::dispatchWindowMessage(const platform::WindowMessage& message) {
    if (windowMessageHandler_) windowMessageHandler_(message);
}

}  // namespace tolmar::pn8100::bll
