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

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/FmException.h"
#include "config/AppConfig.h"
#include "intake/BillListener.h"
#include "intake/BillLoader.h"
#include "intake/Email.h"
#include "intake/Streams.h"
#include "model/InputFileRecord.h"
#include "model/ReceiptHost.h"
#include "model/ReceiptRecord.h"
#include "model/ReceiptRun.h"
#include "model/WindowMessages.h"
#include "model/be/FullInfo.h"
#include "platform/Descriptor.h"
#include "platform/MessageChannel.h"

class SummaryService;
struct Interval;
struct EmailPicture;
struct SaleRecord;

namespace EKasa {
class Auth;
class Location;
class Receipt;
}  // namespace EKasa

namespace Qorv {
class InvalidResponseError;
class ClosingUnconfirmedError;
class Wrapper;
struct FmInfo;
using PPEKState = int32_t;
}  // namespace Qorv

namespace platform {
class Timer;
}  // namespace platform

namespace tolmar::pn8100::bll {

using be::FullInfo;

using InfoCallback = std::function<void(const FullInfo&)>;
using LocationCallback = std::function<void(const EKasa::Location&)>;
using BillCallback = dal::BillCallback;
using ListenerErrorCallback = dal::ListenerErrorCallback;

/// The time-out question of the readiness probe.
extern const char* const kProbeTimeoutQuestion;

/// How long the eKasa certificate is still valid.
struct CertificateValidity {
    /// Whole days until 00:00 of the expiry date; 0 in states 2 and 3.
    int32_t daysLeft = 0;
    /// 0 more than 31 days left, 1 from 1 to 31 days, 2 expired or no calendar date, 3 the expiry
    /// text is not 8 characters long.
    int32_t state = 0;
};

/// The model keeps no authentication data: always empty.
std::unique_ptr<EKasa::Auth> clearPointer();

class TolmarModel : private ReceiptHost {
public:
    /// Throws FmException -1101 when another copy runs under the title (it is brought to the front) or
    /// in the program folder, whatever its runtime folder; -1102 when a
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
    /// listener, the e-mail sender and the sales database. Intake stays off afterwards. False,
    /// logged, when a close was asked before the wait ended: nothing was committed or written.
    bool reloadConfiguration(const std::function<void()>& commit = {});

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
    /// Switches intake on (by the accepting rule) or off: the user's switch, or the start's. A
    /// switch-on settles a record left under way first and ends a damaged record's hold. While a
    /// worker runs it takes effect when the worker has ended: intake then follows the error
    /// report's switch (the main window's, by the error's kind) or else the bill's outcome, and a
    /// switch-off by anyone else holds. A switch made while the settling of a record reports its
    /// error is left to the settling's outcome.
    void setAccepting(bool on);
    /// The user's switch-on (the menu item "Pripojenie tlačiarne"): as setAccepting(true), but a
    /// record to settle is settled on the worker's thread, as the probes of the wait for the module
    /// settle it; intake stays off until that settling decides, and intakeChanged tells its end.
    /// Main thread.
    void switchOnByUser();
    /// The switch an error report makes (the main window's, after its error box): as
    /// setAccepting, but it never settles a record nor ends a record's hold; only the user's
    /// switch-on or a restart does.
    void setAcceptingAfterError(bool on);
    bool isAccepting() const { return accepting_.load(); }
    /// Intake as switched and not held, whatever message mode's rule makes of it (the tray
    /// shows it); false while a bill is in hand, and while the input path is refused for another
    /// user's link (no bill can be taken from it).
    bool isIntakeOn() const { return intakeOn_.load() && !inputPathRefused_.load(); }
    /// A receipt's hold (its record left to the next start or damaged, its outcome not known, the list
    /// of undeleted inputs unreadable): intake waits for the user's switch-on or a restart. Any thread.
    bool receiptHeld() const { return receiptRun_->hold() != RecordHold::none || inputListHeld_.load(); }
    /// The last settling met the hold its record carried before this start (shown again from the
    /// record alone), not one it made itself. Any thread.
    bool keptHoldMet() const { return receiptRun_->keptHoldMet(); }
    /// A window's request that can reach the module, one per `key` (see ReceiptRunGate::admit):
    /// `now` while no receipt's run owns a receipt (the caller goes on), else kept for the run's end
    /// (on the main loop), or nothing once a close is asked.
    ReceiptRunGate::Admission afterReceiptRun(const std::string& key, std::function<void()> action) {
        return receiptRunGate_.admit(key, std::move(action));
    }
    /// True while a receipt's run owns it. Any thread.
    bool receiptRunOwned() const { return receiptRunGate_.owned(); }
    /// A receipt's run owns its receipt, or a receipt's record is kept (left for the start, held, or
    /// being settled): no cancel but that run's, after its mark, may go. Any thread.
    bool receiptUnderWay() const { return receiptRunGate_.owned() || receiptRun_->record().has_value(); }
    /// The listener's error callback: -1103 with its text to the user interface.
    void onListenerError(const FmException& error);
    /// Message mode: takes the bill waiting in the input file for the window `answerWindow`, which
    /// gets the outcome. False when it was not taken.
    bool takeWindowMessageBill(platform::WindowHandle answerWindow);

    /// Settles the fiscal receipt whose record stays (an earlier run's, left by a crash or a power cut
    /// while its bill was in hand, or kept by its bill), through its run (ReceiptRun::settle), after
    /// the hold of a damaged record or list ends. False while the module cannot be reached (the
    /// record stays), while a hold stays, and when the input file cannot be removed (-1104): intake
    /// stays off then (after -1104 until the input folder takes a file again). setAccepting(true)
    /// runs it first; no worker may run.
    bool settleReceiptRecord();

    /// The start found no module answering (or its protected storage marked "X"): intake waits
    /// for it as after a bill's -1008, probing it again and again, and comes back by itself once it
    /// answers. A record from before the start is settled first, by those probes: intake never
    /// comes back before it is settled (a hold it meets stays). Main thread, no worker running.
    void awaitModule();
    /// The start's correction of a document the module may hold, logged in words: false when it
    /// left nothing to correct (corrected, or nothing pending); true when it was refused and invalid
    /// documents remain pending. Nothing is sent while a record from before the start is on disk.
    bool correctAtStart();

    /// True when no worker runs (none was started, or the last one has done its last act).
    bool workerDone() const;
    /// Waits for the worker's done flag, at most `timeout`; true when it is set. Never call it on
    /// the main thread while the worker may wait for the main thread.
    bool waitForWorker(std::chrono::milliseconds timeout);
    /// Marks that the program is closing: waits and retries that would outlast a close end at
    /// their next look (any thread). It is never cleared.
    void requestClose();
    bool closeRequested() const { return closeRequested_.load(); }
    /// True while a receipt record left by an earlier run is being settled (see setAccepting), on
    /// whichever thread; the model must outlive it.
    bool settling() const { return settlingThread_.load() != std::thread::id(); }

    // ----- readiness of the PPEKK -----

    Qorv::PPEKState getQorvState();
    bool checkQorvState();
    bool isReady();
    /// The readiness of a bill about to run: a link an earlier failure closed is opened by this
    /// probe (starting the PPEKK as the settings say), never answered false from that old result.
    /// `logFailure` false: a failed probe is not logged (the wait for the module below).
    bool isReadyForBill(bool logFailure = true);
    /// False without a request while the link is closed; else true when the printer's status says
    /// it is ready. Throws the error of a read that fails (the state's or the status'), logged once.
    bool isPrinterReady();
    /// `error`, thrown by a read of the module, says that the module did not answer it (no answer,
    /// not read whole, the link lost, or an answer of no known form); see Qorv::Wrapper::readUnanswered.
    bool moduleLeftUnanswered(const std::exception& error);
    void ensureOpen();

    /// How long one wait of the probe lasts: the read time-out plus 5000 ms, plus the start-up
    /// delay on the first probe of the model and on a probe that opens the link.
    static std::chrono::milliseconds probeTimeout(uint32_t readTimeout, uint32_t startupDelay, bool firstProbe);

    // ----- snapshot -----

    FullInfo refreshInfo(bool force);
    /// refreshInfo for the windows: what "info.txt" shows, so while a hold's state is kept, that
    /// state (with the link's state as just read), not the module's last receipt.
    FullInfo refreshShownInfo(bool force);
    void setState(int16_t code);

    // ----- sales database -----

    /// Opens the sales database (salesDatabasePath) and keeps it; a failure is logged and leaves
    /// the one open before, or none. Once opened, the box of a receipt not stored may come again.
    void openSalesDatabase();
    /// openSalesDatabase when no database is open (none could be opened, or one was closed after a
    /// failure of its file); the box of a receipt not stored then comes again only once a sale is
    /// stored.
    void openMissingSalesDatabase();
    /// The open sales database, or null; the pointer keeps it alive while the caller uses it.
    std::shared_ptr<SummaryService> salesDatabase() const;

    // ----- stored sales and their synchronisation with the fiscal module -----
    // Database failures are logged and give the neutral answer (0, nothing, ""); adapter errors
    // pass. Worker thread, or the main thread for tryCorrectReceipt and synchronizeDatabase.

    /// Stores the current fiscal bill as a pending sale, marked as not sent; its id, 0 in test
    /// mode, kUnstoredSale when the database is missing or refused it.
    int32_t storeSale();
    /// Clears the not-sent mark of sale `id` once its receipt's record is written; false (logged)
    /// when the sale cannot be marked (nothing may be sent then).
    bool markSaleSent(int32_t id);
    /// Deletes the sales still marked as not sent: no frame of their receipts went out. Only
    /// while no receipt is under way.
    void deleteUnsentSales();
    /// Writes the fiscal module's data of a registered receipt into the stored sale `id`; false
    /// (logged) when the database refused it. For kUnstoredSale and a registered receipt (state 1)
    /// the receipt is reported as not stored (reportUnstoredSale).
    bool updateStoredSale(int32_t id, const FullInfo& info);
    /// True when the uid of the receipt read back is held by a sale row other than `id`: that receipt
    /// is not this sale's. A database that cannot tell leaves it to the update (false, logged).
    bool saleUidHeldByAnother(int32_t id, const FullInfo& info);
    /// False (logged) when the database refused the delete.
    bool deleteSale(int32_t id);
    /// The newest stored sale when it is not final, else 0.
    int32_t lastSaleId();
    std::string readSaleOkp(int32_t id);
    /// Runs the document correction; true when invalid documents remain pending.
    bool tryCorrectReceipt();
    /// Makes the pending sales final with the receipt ids the fiscal module holds. Throws
    /// std::runtime_error while invalid documents are pending; a lost link (Qorv::TcpError) ends
    /// it, the rows handled before keep their new state.
    void synchronizeDatabase();

    // ----- device operations -----
    // Each makes sure the link is open, and after an invalid state while a receipt is open logs
    // it, cancels the receipt and runs once more (unless a receipt's run owns it or its record is
    // kept: see receiptUnderWay); other adapter errors are logged and passed on.
    // Any thread; no lock of the model's.

    /// Pulses both cash-drawer outputs.
    void openDrawer();
    bool isVatPayer();
    /// The document correction with the given text.
    void opravaDokladu(const std::string& errCode);
    void setV48(bool flag);
    /// The eleven texts of the protected storage's information (B11).
    std::array<std::string, 11> getChduInfo();
    /// The certificate's expiry date as "ddmmyyyy".
    std::string getCertificateExpiry();
    /// Throws std::invalid_argument / std::out_of_range when a part of the date holds no number.
    CertificateValidity getCertificateValidity();
    /// The printer's online flag; false after a logged adapter error.
    bool isPrinterOnline();
    /// The library's version number; no device request.
    std::string getLibraryVersion();
    std::string getFirmwareLevel();
    std::string getSoftwareName();
    /// Prints a copy of the last receipt (the link is not opened first).
    void repeatParagon();
    Qorv::FmInfo getFmInfo();
    /// VAT rates of levels A to E.
    std::array<uint16_t, 5> getVatRates();
    /// Documents not yet sent.
    int32_t getOfflineCount();
    /// Text of the last receipt, in the program's code page.
    std::string getLastParagon();
    /// The journal record of receipt `receiptSn`, in the program's code page.
    std::string getJournal(const std::string& receiptSn);
    void printJournal(const std::string& receiptSn);

    // ----- operations of the configuration dialog -----

    /// Names of payment types 1 to 9.
    std::array<std::string, 9> getPaymentNames();
    void setPaymentNames(const std::array<std::string, 9>& names, bool cash);
    /// Sends the rates (each capped at 80) and, when sent, keeps them as the configuration's.
    void setVatRates(const std::array<uint16_t, 5>& rates);
    void setPrinterType(int32_t type);
    /// Sends the e-mail settings to the fiscal module.
    void setSMTP();
    /// The PCHDU interface: port name and baud rate ("/dev/ttyUSB0", 115200).
    void setPCHDU(const std::string& address, int32_t port);
    /// Sets the adapter's start-locally switch, then links to `host` anew.
    void setConnection(const std::string& host, int32_t connTimeout, bool startLocally);
    /// Writes the eKasa authentication and identity into the protected storage and takes the
    /// identity's header. Adapter errors end as FmException -1123 with their text.
    void writeEkasaIdentity(const std::string& authPath, const std::string& identPath, const EKasa::Auth& auth);
    /// Version of the protected storage (second text of B11).
    std::string getChduVersion();
    void sendUnsentSFPacket();
    void printUnsentSFPacket();
    /// The configuration's user of that name when the password matches, else null. Logs nothing.
    const AppConfig::User* checkLogin(const std::u16string& name, const std::u16string& password);
    /// The test-mode switch, in memory.
    void setConfigFlag(bool on);
    bool getConfigFlag() const;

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
    /// The hook for every message the application window takes (main thread): turns a close
    /// command into a minimise command; in message mode serves the channel's requests, answering
    /// by posting to the window the request names or the registered client. `handled` tells
    /// whether the message was the channel's. Throws FmException -1004 when the message cannot be
    /// registered; a failed device read of request 3 leaves it without an answer.
    void onWindowMessage(MSG& message, bool& handled);
    /// Longest wait of a state request for a bill being taken.
    static constexpr std::chrono::milliseconds kStateWaitLimit{1000};
    /// Longest time the state requests of one burst share one snapshot reading.
    static constexpr std::chrono::milliseconds kStateBurstLimit{1000};

    // ----- reports and command answers (reports/) -----

    /// Reports: with `fmOnly` the fiscal module prints its own report; otherwise the summary of the
    /// sales database is printed (the daily form also sends the module's daily request).
    void printDailyReport(bool fmOnly);
    void printIntermediateReport(bool fmOnly);
    void printMonthlyReport(bool fmOnly);
    void printReport(const Interval& interval, bool fmOnly);
    /// Prints the text as one non-fiscal document, one request per LF-separated line.
    void printNonFiscalText(const std::string& text);
    /// The answer of a command bill's query; adapter response errors give the empty text.
    std::string buildJsonReport(const dal::BillCommand& command);
    /// When the TCP bill server stops (a close, new settings), the answer (written and to be sent) to
    /// a bill its last client sent while intake was off: the question of a bill's outcome (ESC !I)
    /// is answered from the status as it stands, anything else gets nothing. When a close left that
    /// client's bill to the next start the status is still the one before it: the question gets
    /// nothing either (one -999 entry names it), and is asked again after the start. None for a bill
    /// that is no such question.
    std::optional<std::string> answerAtStop(const std::string& bill);
    /// The answer of the question of a bill's outcome (ESC !I) from the status as it stands, written
    /// into its answer file; what goes back to the sender.
    std::string answerFromStatus(const dal::BillCommand& command);
    /// A close ended the readiness probe of the question in hand: one without an input file is
    /// answered from the status as it stands when it asks for a bill's outcome (ESC !I), else gets
    /// nothing; one from a file is left to the next start with its file. Nothing else is told.
    /// Throws BillLeftToTheStart.
    [[noreturn]] void leaveQuestionAtClose();
    /// Writes the answer into the file its command selects (nothing for other commands).
    void writeAnswer(const dal::BillCommand& command, const std::string& answer);
    void writeNumberAnswer(const std::string& answer);
    void writeBoolAnswer(const std::string& answer);
    /// Builds the location bill and hands it to onBill; whether it was taken. Free texts of the
    /// location holding ESC, control bytes, '^' or '~' are refused with -553.
    bool sendLocationBill(const EKasa::Location* location);

    // ----- read by the windows -----

    const dal::EscapeReplacementMap& escapeReplacements() const { return replacements_; }
    bool hasListener() const { return listener_ != nullptr; }
    dal::IBillListener* listener() const { return listener_.get(); }

    LocationCallback locationCallback;
    /// Called when intake changed by itself: at the end of a bill's worker (on the worker, with
    /// the worker's lock held: it must not wait for another thread) and when the input folder
    /// took a test file again after an input file could not be removed (-1104, main thread).
    std::function<void()> intakeChanged;

    // ----- seams for tests -----

    /// Library names loadCryptoLibraries loads, in order (the build's sonames by default).
    static void setCryptoLibrariesForTests(std::string crypto, std::string ssl);
    /// Ends the program after the user gave up waiting for the PPEKK (default std::_Exit(1)).
    static void setExitForTests(std::function<void(int)> exit);
    /// Replaces the probe's wait (zero restores the settings' time-out).
    static void setProbeTimeoutForTests(std::chrono::milliseconds timeout);
    /// Replaces the pause between the probes while intake waits for the module (zero restores it).
    static void setModuleWaitForTests(std::chrono::milliseconds pause);

private:
    friend class ModelInternals;

    // readiness: the state probe whatever the link's state (an adapter error logged, false), and
    // the protected storage's record (B11) not marked "X"
    bool probeQorvState(bool logFailure = true);
    bool storageReady(bool logFailure = true);

    // construction steps
    void loadEscapeReplacements();
    void activateRunningInstance();
    void lockProgramFolder();
    bool loadCryptoLibraries();
    void createListener();
    void dispatchWindowMessage(const platform::WindowMessage& message);

    // the worker
    /// onBill; `fromWindow`: the bill was made in one of the program's windows.
    bool takeBill(std::unique_ptr<dal::IBillLoader> loader, bool fromWindow);
    void processBillOnWorker();
    void processBill();
    bool loadBill();
    void reportBillError(const std::string& text, int16_t code, std::exception_ptr error);
    /// The folder listener found the input folder writable again (main thread).
    void onInputFolderWritable();
    /// While intake waits for the module (waitingForModule_): starts the next probe on the
    /// worker's thread (main thread), unless a bill or a probe is under way or a close was asked.
    void onModuleProbeDue();
    /// Starts probeModuleForIntake on the worker's thread (worker mutex held, no worker under way).
    void startProbe();
    /// The worker's job of that wait: one probe; intake goes on when the module answers. While a
    /// record from before the start is on disk the probe is its settling.
    void probeModuleForIntake();
    static std::chrono::milliseconds moduleWait();
    /// Starts the next probe of the wait for the module (worker mutex held): each second while a
    /// record's settling waits, else moduleWait().
    void armModuleProbe();
    /// The listener's input path is refused for another user's link (`refused`), or reachable
    /// again: a box names the link once, and intake shows off meanwhile.
    void onInputPathReach(const std::optional<platform::ForeignLink>& refused);
    /// setState that keeps the uid and number of the receipt the snapshot shows.
    void setStateKeepingReceipt(int16_t code);
    void setReportingError(bool on);
    void answerFailedBill();
    void finishWorker(bool recompute);
    /// setAccepting and setAcceptingAfterError; `settle`: a switch-on may settle a record.
    void switchIntake(bool on, bool settle);
    /// The accepting rule; false while intake is held.
    bool acceptingRule() const;
    /// A receipt's record stays for its settling or the user (the record's half of receiptHeld).
    bool recordKept() const;
    /// Only the user's switch-on ends the hold: a held receipt, a damaged record or list.
    bool heldForUser() const;
    /// A reconfiguration or a record left under way holds intake.
    bool intakeHeld() const;
    /// Accepting by the rule (or false), the listener resumed or paused to match. Worker mutex held.
    void applyAccepting(bool on);
    /// Removes the input file; a failure is remembered and raised as -1104 when `raise`, else
    /// logged. Without a file loader nothing happens.
    void finishInputFile(bool wait, bool raise);
    /// Removes the input file (waiting by `wait`) from the folder it was read from; false, with the
    /// file remembered as it was read, when it stays there or that folder cannot be reached.
    bool removeInputFile(bool wait);
    /// The input file of a loader that read no bill: removed only when it was read and holds no
    /// bill; any other stays for the next scan, told once when it stays so past a minute.
    void leaveUnreadInputFile();
    /// Logs -1104 for the file that stays and keeps intake off after this bill.
    void stopIntakeForUndeletable(const std::string& path);
    bool messageMode() const;
    void postToSender(uint32_t wParam, int64_t lParam);
    void postState(platform::WindowHandle& answerWindow);
    /// The value of a state answer: waits for a bill being taken, then refreshes the snapshot.
    int64_t readStateValue();
    /// The end of a burst of the channel: the next state request reads anew; messages it
    /// dropped give one -999 entry.
    void endMessageBurst(std::size_t dropped);
    void answerRequest(platform::WindowHandle window, uint64_t request, int64_t value);

    // reports and command answers
    std::string receiptNumberArgument() const;
    std::string buildSaleSummaryJson();
    std::string paragonIdAnswer();

    // dispatch targets
    void processFiscalReceipt();
    void processLocationBill();
    void processCommandBill();

    // fiscal receipts
    void registerFiscalReceipt(ReceiptRun& run);
    /// E-mail, journal, sale update, copy and report of a registered receipt, read back by its run.
    /// `number`: the module's number of the receipt, when the decision read it.
    void finishRegisteredReceipt(ReceiptRun& run, const EKasa::Receipt& receipt, int32_t newId,
                                 std::optional<int64_t> number);
    /// Thrown when a close ends a bill inside its receipt: nothing more is sent or changed.
    struct BillLeftToTheStart {};
    /// Thrown when a bill ends in a hold that told the user already (the outcome not known).
    struct BillHeld {};

    /// Keeps the record (when written) for the next start and throws BillLeftToTheStart; a bill
    /// without a record or an input file in hand is not run: FmException -1008 tells it.
    [[noreturn]] void leaveBillToTheStart(bool recorded);
    /// "info.txt" and the snapshot show receipt `number` as registered with its uid not yet read
    /// (uid and okp "NONE"), with the amounts of the bill in hand.
    void showReceiptWithoutUid(int64_t number);
    /// A close ended the reads of the registered receipt: its record stays for the next start's
    /// settling. `numberMoved`: the module's number was read past the recorded one.
    void leaveReceiptToTheStart(bool numberMoved) override;
    // What a receipt's run asks of the model besides (see ReceiptHost).
    [[noreturn]] void endHeldBill() override;
    std::string billFile() const override;
    void setBillFileAside(const std::string& path) override;
    Lang::Text billOrigin() override;
    void rememberInputFile(const ReceiptInProgress& record, bool remember) override;
    FullInfo readBackReceipt(int64_t recorded, std::optional<int64_t>* registeredRead,
                             std::exception_ptr& infoFileFailure) override;
    FullInfo readBackRecordedReceipt(int64_t recorded) override;
    void publishInfo(const FullInfo& info) override;
    bool tellState(int16_t code, bool keepingReceipt) override;
    int64_t moduleLastNumber() override;
    bool keepsJournal() const override;
    SaleRecord makeSaleRecord();
    /// The amount a sale of `receipt` is stored with: negative for withdrawals and invoice reversals.
    static double saleAmount(const EKasa::Receipt& receipt);
    /// Opens the sales database and keeps it; false (logged) when it cannot be opened.
    bool openSalesDatabaseFile();
    /// Logs a failure of `database` (after `before`); a fault of its file closes it, so that the next
    /// fiscal receipt opens it again (see SQLite3Error::isFileFault).
    void salesDatabaseFailed(const std::shared_ptr<SummaryService>& database, const std::exception& error,
                             const char* before = "");
    /// The PPEKK's detail code of the last refusal (B51).
    int32_t ppekDetailCode();
    /// Writes the record of the receipt about to start (see ReceiptRecord); FmException -999 when
    /// it cannot be written.
    void writeReceiptRecord(int32_t saleId, int64_t lastNumber);
    /// The hold of a damaged record (the run's) and of an unreadable list of undeleted inputs: told once
    /// in one box, then ended by the user's switch-on; true when none stays.
    bool endDamagedHold();
    /// Appends the module's last receipt (`entry`) to the journal; true once written whole (its run
    /// then marks its record as journalled, so that a kept record does not write it again).
    bool writeJournalEntry(const std::string& entry) override;
    /// What the database that opens holds of the stored sale `id` (above 0); nullopt when that
    /// cannot be read (no database, opened again here when missing, or a failed read).
    std::optional<SaleRow> saleRow(int32_t id) override;
    /// A registered receipt has no sale in the database: the error log and standard error name it
    /// each time, an error box tells the user once until the database opens or stores a sale again.
    void reportUnstoredSale(const FullInfo& info) override;
    void emailDocument(const EmailPicture& picture);
    void kickDrawer();
    /// Runs `call` by the device-operation rule (see the block of device operations).
    template <typename Call>
    auto deviceOperation(Call call, bool openLink = true) -> decltype(call());

    // snapshot
    /// refreshInfo; with `lastReceiptAlone` the module's last receipt is read and taken without
    /// the bill in hand.
    /// `registeredAfter`: the receipt after that number is read back, its answers taken only in the
    /// module's forms; another number (Qorv::ReadAgainError) or form (Qorv::AnswerFormError) fails the read.
    /// While the snapshot is a held bill's (holdSnapshot), a refresh neither takes that bill nor
    /// replaces the snapshot, unless it reads a receipt back (`lastReceiptAlone`, `registeredAfter`).
    FullInfo refresh(bool force, bool lastReceiptAlone, std::optional<int64_t> registeredAfter = std::nullopt,
                     std::optional<int64_t>* registeredRead = nullptr);
    /// The snapshot just written is a held bill's (its outcome not known, or its data not read
    /// back): no read of the module takes that bill's place in it, and the bill in hand is not
    /// taken for a receipt any more, until the next bill writes its own status.
    void holdSnapshot();
    void writeInfoFile();
    std::string readLastReceiptNumber();

    FullInfo info_;
    // See holdSnapshot; both under snapshotMutex_.
    bool snapshotHeld_ = false;
    // The bill in hand is the held one (a flag, not its address: the next bill may get that address).
    bool billHeld_ = false;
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
    // The receipt state the last readiness probe read; -1 when it read none.
    std::atomic<int32_t> probedState_{-1};
    std::atomic<bool> closeRequested_{false};
    std::thread worker_;
    std::shared_ptr<SummaryService> salesDatabase_;
    // The box of a receipt not stored was shown since the database last opened or stored a sale.
    std::atomic<bool> unstoredSaleShown_{false};
    InfoCallback infoCallback_;

    // Worker hand-over: onBill, the worker's last act and reloadConfiguration meet here.
    mutable std::mutex workerMutex_;
    std::condition_variable workerFinished_;
    bool workerDone_ = true;
    int intakeHeld_ = 0;
    // The input file of the bill in hand was finished (removed, or found undeletable).
    bool fileFinished_ = false;
    // The bill in hand was made in one of the program's windows (onBillText).
    bool windowBill_ = false;
    // An input file of this bill stayed (-1104): intake stops after it, and the folder listener
    // waits until the input folder takes a test file again.
    bool keepIntakeStopped_ = false;
    // setAccepting during a worker: what the error report asked, and a switch-off by anyone else.
    bool reportingError_ = false;
    std::optional<bool> errorReportIntake_;
    bool switchedOff_ = false;
    // Intake waits for the input folder (see keepIntakeStopped_).
    bool waitingForFolder_ = false;
    // This bill's own readiness probe failed (-1008, not by a close).
    bool moduleLost_ = false;
    // Intake is off only until the module answers a probe again (after moduleLost_); the probes
    // run on the worker's thread, one per tick of moduleProbe_, never beside a bill.
    bool waitingForModule_ = false;
    std::unique_ptr<platform::Timer> moduleProbe_;
    // The snapshot shows the receipt this bill registered.
    bool receiptShown_ = false;
    // The bill in hand is a command bill: it registers no receipt.
    bool commandBill_ = false;
    // The bill in hand is a question (a command bill that is answered): its own failure is no
    // bill's outcome and leaves the status of the last bill as it was.
    bool questionBill_ = false;
    // A close left the last bill's receipt to the next start: the status still shows the bill
    // before it, so a question sent behind it is not answered from the status (answerAtStop).
    std::atomic<bool> billLeftAtClose_{false};
    // Input files that could not be read (held by another program, changing): since when, last
    // seen, and whether it was told. Worker only.
    struct UnreadInputFile {
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::time_point seen;
        bool told = false;
    };
    std::map<std::string, UnreadInputFile> unreadInputFiles_;

    // One lock over the snapshot: replacing it, writing "info.txt" and copying it; the parsed bill
    // is replaced under it too, as the snapshot reads it. Never held over a device request or a
    // call of the user interface.
    mutable std::mutex snapshotMutex_;
    // Guards the sales-database pointer (replaced by openSalesDatabase while others use it).
    mutable std::mutex salesMutex_;

    InputFileRecord undeletable_;
    // Owned by the receipt's run while one runs: others' cancels and corrections wait for its end.
    ReceiptRunGate receiptRunGate_;
    // The model's one receipt, live or resumed, from its record's write to its settling: it holds the
    // receipt's record-level facts (the hold, the telling, the settling's waits).
    std::unique_ptr<ReceiptRun> receiptRun_;
    // The list of undeleted inputs could not be read at the start: intake waits for the user, told
    // once (endDamagedHold).
    std::atomic<bool> inputListHeld_{false};
    std::atomic<bool> inputListShown_{false};
    std::mutex recordMutex_;
    std::atomic<bool> recordFileStayed_{false};  // the settled receipt's input file could not be removed
    std::atomic<bool> settling_{false};
    std::atomic<std::thread::id> settlingThread_{};  // the thread settling the record, while it does
    std::atomic<std::thread::id> probeThread_{};  // the worker's thread while it probes the module
    std::atomic<bool> intakeOn_{false};
    std::atomic<bool> inputPathRefused_{false};
    // A refusal of the input path was shown in a box: the next one is shown once a bill was taken.
    std::atomic<bool> refusalShown_{false};
    // The state answer of the channel's burst being served, and when it was read (main thread).
    std::optional<int64_t> burstState_;
    std::chrono::steady_clock::time_point burstStateAt_;
    std::unique_ptr<platform::MessageEndpoint> appWindow_;
    std::unique_ptr<platform::InstanceLock> instanceLock_;
    platform::Descriptor programFolderLock_;
    std::function<void(const platform::WindowMessage&)> windowMessageHandler_;
};

}  // namespace tolmar::pn8100::bll
