#include "app/Program.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <clocale>
#include <optional>

#include "app/ProgressNotifier.h"
#include "app/TformMain.h"
#include "app/TformProgress.h"
#include "app/Tray.h"
#include "common/FileLog.h"
#include "common/IniFile.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "platform/MessageChannel.h"
#include "platform/Paths.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtMainLoop.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/QtTranslation.h"
#include "ui/widgets/Styles.h"
#include "ui/windows/TFormPrehlad.h"
#include "ui/windows/TFormWebInfo.h"
#include "ui/windows/TformInfo.h"
#include "ui/windows/TformLocation.h"
#include "ui/windows/TformMincovka.h"
#include "ui/windows/TformOperations.h"

ProgramWindows::ProgramWindows()
    : tray(std::make_unique<QtTray>()),
      formMain(std::make_unique<TformMain>(*tray)),
      formMincovka(std::make_unique<TformMincovka>()),
      formInfo(std::make_unique<TformInfo>()),
      formOperations(std::make_unique<TformOperations>()),
      formConfig(std::make_unique<TformConfig>()),
      formLocation(std::make_unique<TformLocation>()),
      formProgress(std::make_unique<TformProgress>()),
      FormPrehlad(std::make_unique<TFormPrehlad>()),
      FormWebInfo(std::make_unique<TFormWebInfo>())
{
    formMain->otherForms = {formMincovka.get(), formInfo.get(), formOperations.get(), formConfig.get(),
                            formLocation.get()};
    formMain->windows = {formConfig.get(),    formLocation.get(), formOperations.get(), formMincovka.get(),
                         formInfo.get(),      FormPrehlad.get(),  formProgress.get()};
    formMain->locationSaveButton = formLocation->btnSave;
    formProgress->enableForms = [this](bool on) { formMain->enableForms(on); };
    connectConfigToMain(*formConfig, *formMain);
}

void connectConfigToMain(TformConfig& config, TformMain& main)
{
    TformMain* ownerWindow = &main;
    config.mainWindow.animate = [ownerWindow](const QString& text) { ownerWindow->animate(text); };
    config.mainWindow.stopAnimation = [ownerWindow] { ownerWindow->stopAnimation(); };
    // A save switches intake as an error box does: a receipt's hold stays until the user's switch-on.
    config.mainWindow.setEnabled = [ownerWindow](bool on) { ownerWindow->setEnabledAfterError(on); };
    config.mainWindow.infoCallback = [ownerWindow](const tolmar::pn8100::be::FullInfo& info) {
        ownerWindow->infoCallback(info);
    };
    // Called on the main thread when a save starts.
    config.mainWindow.setTrayImage = [ownerWindow](int index) { ownerWindow->setTrayImage(index); };
}

ProgramWindows::~ProgramWindows()
{
    // The other windows go first (each waits for its own workers): the main window's close no
    // longer reaches them.
    formMain->windows = {};
    formMain->otherForms.clear();
    formProgress->enableForms = nullptr;
    progressLocator.install(nullptr);
}

namespace {

// The stop signals' pipe: the handler writes 1 into it, the end of StopSignals a 0.
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void applyStyle(IniFile& styleFile)
{
    const std::string name = styleFile.getString("STYLE", "style", Styles::kDefaultStyle);
    if (!Styles::trySetStyle(name, dialogsLocator.get()))
        return;  // the active style stays; its name is stored at the end
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop)
{
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return;
    // The handler never blocks; the watcher does, reading.
    ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    watcher_ = std::thread([onStop = std::move(onStop)] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(signalPipe[0], &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || byte == 0)
                return;
            onStop();
        }
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

StopSignals::~StopSignals()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    if (watcher_.joinable()) {
        const char end = 0;
        while (::write(signalPipe[1], &end, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
        }
        watcher_.join();
    }
    for (int& end : signalPipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

int runProgram(int argc, char** argv)
{
    QApplication application(argc, argv);
    setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("ZR7700S"));
    QtMainLoop loop;
    platform::CurrentLoopScope loopScope(loop);

    int exitCode = 0;
    {
        // Destroyed in reverse: the windows, the error log, then the style document (which
        // rewrites "style.ini").
        std::optional<IniFile> styleFile;
        std::unique_ptr<FileLog> fileLog;
        std::unique_ptr<ProgramWindows> windows;
        auto qtTranslation = std::make_shared<QtTranslation>();
        Lang::addObserver(qtTranslation);
        try {
            // The message channel and the one-copy lock live in the runtime folder: one that is
            // not the user's own stops the start (the check throws with the reason) before any
            // file of the program is made.
            platform::runtimeFolder();
            styleFile.emplace(platform::joinPath(getAppFolder(), "style.ini"));
            applyStyle(*styleFile);
            windows = std::make_unique<ProgramWindows>();
            fileLog = std::make_unique<FileLog>(platform::joinPath(getAppFolder(), FileLog::fileName));
            logLocator.install(fileLog.get());
            AppConfig& config = globalConfiguration(std::make_shared<FileConfigStorage>(
                platform::joinPath(getAppFolder(), FileConfigStorage::fileName)));
            config.load();
            Lang::setLanguage(config.lang);

            TformMain* formMain = windows->formMain.get();
            formMain->onClosed = [] { QCoreApplication::quit(); };
            formMain->endHoldAtStart = QCoreApplication::arguments().contains(QStringLiteral("--end-hold"));
            StopSignals stopSignals([formMain] { formMain->stopSignalled(); });
            formMain->show();
            formMain->activateWindow();
            // The offscreen platform activates no window: the first activation runs from the loop.
            QTimer::singleShot(0, formMain, [formMain] { runHandler([formMain] { formMain->FormActivate(); }); });
            application.exec();

            styleFile->setValue("STYLE", "style", Styles::activeStyleName());
            config.save();
        } catch (const std::exception& e) {
            dialogsLocator->showMessage(e.what());
            exitCode = 1;
        } catch (...) {
            dialogsLocator->showMessage("");
            exitCode = 1;
        }
        Lang::removeObserver(qtTranslation);
        // No call may reach the main thread any more; the windows' threads end with them.
        loop.stop();
        windows.reset();
        // The log locator lets go of the file log before it is destroyed.
        logLocator.install(nullptr);
        fileLog.reset();
    }
    return exitCode;
}
