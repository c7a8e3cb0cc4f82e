#pragma once
// The business model: takes each bill a listener, the message channel or a window hands it and
// processes the bills one at a time on a worker thread of its own; keeps the status snapshot and
// its info file; reaches the fiscal module through the adapter.
//
// Threads: the constructor, init and the first snapshot read run on the loader thread;
// reloadConfiguration on the configuration dialog's save worker; onBill, setAccepting, rejectBill,
// registerWindowMessage and the destructor on the main thread; everything of one bill on the
// worker. The main thread never waits for a worker that may be waiting for it: it joins the worker
// only once the worker's last act (the done flag) is over. Destroy the model on the main thread
// after workerDone() is true (the shell runs its loop until then) or after the loop has stopped.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/FmException.h"
#include "intake/BillListener.h"
#include "intake/BillLoader.h"
#include "intake/Email.h"
#include "intake/Streams.h"
#include "model/InputFileRecord.h"
#include "model/be/FullInfo.h"
#include "platform/MessageChannel.h"

class AppConfig;
class SummaryService;

namespace EKasa {
class Location;
}

namespace Qorv {
class Wrapper;
using PPEKState = int32_t;
}  // namespace Qorv

namespace tolmar::pn8100::bll {

using be::FullInfo;

using InfoCallback = std::function<void(const FullInfo&)>;
using LocationCallback = std::function<void(const EKasa::Location&)>;
using BillCallback = dal::BillCallback;
using ListenerErrorCallback = dal::ListenerErrorCallback;

/// The time-out question of the readiness probe.
extern const char* const kProbeTimeoutQuestion;

class TolmarModel {
public:
    /// Throws FmException -1101 when another copy runs (it is brought to the front), -1102 when a
    /// crypto library cannot be loaded; other failures of its steps as they come.
    explicit TolmarModel(InfoCallback infoCallback);
    /// Waits for the worker's done flag and joins it; see the thread rule above.
    ~TolmarModel();
    TolmarModel(const TolmarModel&) = delete;
    TolmarModel& operator=(const TolmarModel&) = delete;

    /// The folder check of "accessControl": empty, or the logged FmException that stopped it.
    std::exception_ptr init();

    /// Applies a configuration the dialog has changed: stops intake, waits for the bill in hand,
    /// runs `commit` (when given), writes "config.ini" and the adapter's settings, then renews the
    /// listener, the e-mail sender and the sales database. Intake stays off afterwards.
    void reloadConfiguration(const std::function<void()>& commit = {});

    /// Registers the message of `name` (default "MESSAGES"/"idMessage") and gives the application
    /// window the title `title` (default "MESSAGES"/"idApp"); returns the message number.
    uint32_t registerWindowMessage(const char* name = nullptr, const char* title = nullptr);

    // ----- the road of a bill -----

    /// Takes the loader when accepting and no worker is busy, and starts a worker for it; false
    /// when the loader was not taken (it is then left to the caller). Main thread.
    bool onBill(std::unique_ptr<dal::IBillLoader> loader);
    /// A bill text made by a window, handed to onBill; false when it was not taken.
    bool onBillText(const std::string& text);
    /// Drops the bill in hand after the user declined to retry a failed status read.
    void rejectBill(const std::exception& error);
    /// Switches intake on (by the accepting rule) or off.
    void setAccepting(bool on);
    bool isAccepting() const { return accepting_.load(); }
    /// The listener's error callback: -1103 with its text to the user interface.
    void onListenerError(const FmException& error);
    /// Message mode: takes the bill waiting in the input file for the window `answerWindow`, which
    /// gets the outcome. False when it was not taken.
    bool takeWindowMessageBill(platform::WindowHandle answerWindow);

    /// True when no worker runs (none was started, or the last one has done its last act).
    bool workerDone() const;
    /// Waits for the worker's done flag, at most `timeout`; true when it is set. Never call it on
    /// the main thread while the worker may wait for the main thread.
    bool waitForWorker(std::chrono::milliseconds timeout);

    // ----- readiness of the PPEKK -----

    Qorv::PPEKState getQorvState();
    bool checkQorvState();
    bool isReady();
    bool isPrinterReady();
    void ensureOpen();

    /// How long one wait of the probe lasts: the read time-out plus 5000 ms, plus the start-up
    /// delay on the first probe of the model.
    static std::chrono::milliseconds probeTimeout(uint32_t readTimeout, uint32_t startupDelay, bool firstProbe);

    // ----- snapshot -----

    FullInfo refreshInfo(bool force);
    void setState(int16_t code);

    // ----- sales database -----

    void openSalesDatabase();
    /// The open sales database, or null; the pointer keeps it alive while the caller uses it.
    std::shared_ptr<SummaryService> salesDatabase() const;

    // ----- message channel -----

    /// The application window's handle (the endpoint other programs post to).
    platform::WindowHandle applicationWindow() const;
    uint32_t messageId() const { return messageId_.load(); }
    /// The title the application window carries ("MESSAGES"/"idApp" at construction).
    std::string applicationTitle() const;
    /// Receives every message posted to the application window, on the main thread.
    void setWindowMessageHandler(std::function<void(const platform::WindowMessage&)> handler);
    /// One entry of the message log "debug_msg.txt" (only with "GENERAL"/"debug").
    void logWindowMessage(int32_t wParam, int32_t lParam);

    // ----- read by the windows -----

    const dal::EscapeReplacementMap& escapeReplacements() const { return replacements_; }
    bool hasListener() const { return listener_ != nullptr; }
    dal::IBillListener* listener() const { return listener_.get(); }

    LocationCallback locationCallback;

    // ----- seams for tests -----

    /// Library names loadCryptoLibraries loads, in order (the build's sonames by default).
    static void setCryptoLibrariesForTests(std::string crypto, std::string ssl);
    /// Ends the program after the user gave up waiting for the PPEKK (default std::_Exit(1)).
    static void setExitForTests(std::function<void(int)> exit);
    /// Replaces the probe's wait (zero restores the settings' time-out).
    static void setProbeTimeoutForTests(std::chrono::milliseconds timeout);

private:
    friend class ModelInternals;

    // construction steps
    void loadEscapeReplacements();
    void activateRunningInstance();
    bool loadCryptoLibraries();
    void createListener();
    void dispatchWindowMessage(const platform::WindowMessage& message);

    // the worker
    void processBillOnWorker();
    void processBill();
    bool loadBill();
    void reportBillError(const std::string& text, int16_t code, std::exception_ptr error);
    void answerFailedBill();
    void finishWorker(bool recompute);
    /// The accepting rule; false while a reconfiguration holds intake.
    bool acceptingRule() const;
    /// Accepting by the rule (or false), the listener resumed or paused to match. Worker mutex held.
    void applyAccepting(bool on);
    /// Removes the input file; a failure is remembered and raised as -1104 when `raise`, else
    /// logged. Without a file loader nothing happens.
    void finishInputFile(bool wait, bool raise);
    bool messageMode() const;
    void postToSender(uint32_t wParam, int64_t lParam);

    // dispatch targets
    void processFiscalReceipt();
    void processLocationBill();
    void processCommandBill();

    // snapshot
    void writeInfoFile();
    std::string readLastReceiptNumber();

    FullInfo info_;
    Qorv::Wrapper* adapter_;
    dal::Streams files_;
    AppConfig* config_;
    std::unique_ptr<dal::IBillListener> listener_;
    std::unique_ptr<dal::IBillLoader> loader_;
    std::unique_ptr<dal::IEmail> email_;
    dal::FileBillLoader* fileLoader_ = nullptr;
    std::unique_ptr<dal::Bill> bill_;
    dal::EscapeReplacementMap replacements_;
    std::atomic<uint32_t> messageId_{0};
    std::atomic<platform::WindowHandle> clientWindow_{0};
    std::atomic<platform::WindowHandle> senderWindow_{0};
    std::atomic<bool> accepting_{false};
    std::atomic<bool> firstStateQuery_{true};
    std::thread worker_;
    std::shared_ptr<SummaryService> salesDatabase_;
    InfoCallback infoCallback_;

    // Worker hand-over: onBill, the worker's last act and reloadConfiguration meet here.
    mutable std::mutex workerMutex_;
    std::condition_variable workerFinished_;
    bool workerDone_ = true;
    int intakeHeld_ = 0;
    // The input file of the bill in hand was finished (removed, or found undeletable).
    bool fileFinished_ = false;
    // A removal failed inside the error path: intake stays stopped after this bill.
    bool keepIntakeStopped_ = false;

    // One lock over the snapshot: replacing it, writing "info.txt" and copying it; the parsed bill
    // is replaced under it too, as the snapshot reads it. Never held over a device request or a
    // call of the user interface.
    mutable std::mutex snapshotMutex_;
    // Guards the sales-database pointer (replaced by openSalesDatabase while others use it).
    mutable std::mutex salesMutex_;

    InputFileRecord undeletable_;
    std::unique_ptr<platform::MessageEndpoint> appWindow_;
    std::unique_ptr<platform::InstanceLock> instanceLock_;
    std::function<void(const platform::WindowMessage&)> windowMessageHandler_;
};

}  // namespace tolmar::pn8100::bll
