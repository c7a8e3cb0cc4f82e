#pragma once
// The run of one fiscal receipt, from its record's write to the end of its bill (or, at a start,
// from the record found to its settling). Its states, and what moves between them:
//
//   stored      the sale row is stored, pending; nothing is sent. A receipt that the bill's readiness
//               check found open (no record of ours on disk) is cancelled now, with no mark: another
//               till's, or one a bill of this program told -10290 left open; the number is read
//               after it, both numbers logged.
//   recorded    the record is durable ("o": its closing not sent) with the module's number before
//               the receipt; from here a frame may go. A receipt found open at the opening is
//               cancelled (logged with both numbers), the number read again and the record written
//               anew before the opening is repeated. An opening unanswered is read: a receipt open
//               is this one only where none was open at the readiness check (else it is cancelled,
//               "x" first, and the bill is not registered); nothing open, it goes again.
//   open        the opening went out. The run sends each frame itself, once on every link; the
//               adapter reports each one (done, refused with the state, no answer, another error
//               byte) and neither cancels nor repeats it, nor any question of the run. A close ends
//               the run before the next frame (the record and the start settle it). An item
//               unanswered, or refused for the state, is read: a receipt of ours still open is
//               cancelled ("x" first), and the bill is not registered; an item refused with no
//               receipt open takes the correction road, whose reads find nothing registered.
//   closing     the mark "s" is durable, then the closing frame goes. No mark, no closing: the open
//               receipt is cancelled (its "x" first) or, without that mark either, held. Its answer
//               lost while our receipt is still open at the recorded number: sent once more; any
//               other state, or that one failing too, is the reads' (unanswered).
//   answered    the closing answered done (its first send, or the repeat after a lost answer): "c"
//               (acknowledged, no more). Registered once the module's number moved past the recorded
//               one. Our receipt still open at the recorded number: read again over the closing's
//               answer window, then the closing goes once more (its answer marks nothing, and no new
//               window opens) and the reads decide as for one unanswered; the recorded number with
//               nothing open: held as not known. Once a cancel of ours was sent ("x"), "c" proves
//               nothing: the reads judge as for a closing unanswered.
//   refused     a 52 on the closing's only frame, on every link: "n" as soon as it is read (before
//               the state read that follows, a close asked or not), judged as a closing not sent:
//               our open receipt cancelled ("x" first); the recorded number, or the next one with the
//               recorded receipt's uid (a cancel numbered), not registered; any other number not
//               known (a module may register a closing, then refuse it). "n" not made: judged as
//               another error byte. Another error byte: the one document correction (sent once),
//               then the reads, whatever the correction answers.
//   unanswered  the closing's answer not read whole: the reads decide with judgeReceipt, every
//               cancel after its "x", the number read again after an acknowledged cancel.
//   registered  read back (its number the module's), journalled (the number read again after the
//               entry), its sale made final; another uid's row met means not known.
//   held        not known: the record stays with "h" until the user's switch-on; a start shows the
//               hold again and sends nothing.
//   heldUnread  registered but not read back: held the same way, the receipt shown without its uid.
//   unstored    registered, its sale not made final in the sales database: its record stays for the
//               next settling (the switch-on, the wait for the module, a start), which writes it.
//   kept        the bill told not registered and its record stays for the next settling: its sale
//               row not deleted ("d"), or its status not written ("w").
//   told        the bill was told, or its record settled; a record that cannot be removed gets "t",
//               and no start tells it again.
//   left        a close left the receipt to the next start; its record stays.
//   damaged     the record found at a start was damaged (kept aside): the user, told, ends the hold.
//
// A move the phases do not allow is a fault of the program: the receipt is held as not known, with
// its box, in every build. A record found at a start resumes the run at the phase its marks tell, and
// the start settles it through the same run (settle). The run is the model's one receipt: it holds
// the receipt's record-level facts across its bill's end until the record is settled, and answers
// the model's one question about it (hold: is intake held for it, and what ends that).
//
// While a run owns a receipt, a request of anyone else that could reach the module (the window's
// menu items and buttons) waits for the run's end, one per item, so that nothing but the run acts on
// its receipt; once a close is asked no such request runs any more. The adapter cancels no receipt
// for another caller meanwhile, nor while a record of a receipt is kept (see Wrapper::setCancelCheck).
//
// Threads: any. The actions kept for the run's end run on the main loop (posted), or inline on the
// thread that ends the run when there is no main loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "model/InputFileRecord.h"
#include "model/ReceiptHost.h"
#include "model/ReceiptRecord.h"

namespace tolmar::pn8100::bll {

class ReceiptRunGate {
public:
    /// Marks a run as owning its receipt for its lifetime.
    class Owner {
    public:
        explicit Owner(ReceiptRunGate& gate);
        ~Owner();
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;

    private:
        ReceiptRunGate& gate_;
    };

    /// What the gate made of an action it was asked about.
    enum class Admission {
        now,      // no run owns a receipt: nothing is kept, the caller goes on at once
        kept,     // kept for the run's end (or one of its key is kept already)
        closing,  // a close is asked: nothing runs
    };

    ReceiptRunGate();

    /// True while a run owns a receipt.
    bool owned() const;
    /// While a run owns a receipt, keeps `action` until the run ends, one per `key` (a second one of a
    /// key kept already is dropped). When it runs it asks the gate again: a run begun meanwhile keeps
    /// it anew, and a close asked meanwhile drops it. Keeps and runs nothing otherwise.
    Admission admit(const std::string& key, std::function<void()> action);
    /// A close is asked: the kept actions are dropped and none is kept or run any more.
    void close();

private:
    struct State;
    static Admission admit(const std::shared_ptr<State>& state, const std::string& key,
                           std::function<void()> action);
    void end();

    // Shared with the kept actions posted at a run's end, which may run after the gate is gone.
    std::shared_ptr<State> state_;
};

/// A receipt number as the snapshot holds it (digits only); -1 when it holds none.
int64_t receiptNumberOf(const std::string& digits);
/// True when `number` can be the module's receipt right after the receipt `recorded`.
bool isNextReceipt(int64_t recorded, int64_t number);

/// What the module holds says of a receipt begun while its last receipt was `recorded`.
enum class ReceiptVerdict {
    registered,        // the next number (unanswered closing: its data must agree too)
    registeredUnread,  // the closing was answered, the number is past the next: its data cannot be read
    notRegistered,
    oursMayBeOpen,     // the recorded number with a receipt open: cancel it, or send the closing again
    unknown,
};
/// The one rule: `last` and `open` as read now; `closingSent` (it may have gone out) and
/// `closingAnswered` (acknowledged) as known of the receipt. An acknowledged closing is registered
/// only once the number moved past the recorded one: at the recorded number with a receipt open it
/// may still be ours, with none open it is not known. ReceiptRun::readOutcome applies it.
ReceiptVerdict judgeReceipt(int64_t recorded, int64_t last, bool open, bool closingSent, bool closingAnswered);

/// The phases of a receipt's run (the states above). Moves are checked; the record's marks mirror
/// them: closing after "s", answered after "c", refused after "n", held after "h", kept after "d" or
/// "w", told once the record is gone or marked "t".
enum class ReceiptPhase {
    stored,
    recorded,
    open,
    closing,
    answered,
    refused,
    unanswered,
    registered,
    unstored,
    held,
    heldUnread,
    kept,
    told,
    left,
    damaged,
};

/// What a receipt's record holds of intake, and what ends it (ReceiptRun::hold).
enum class RecordHold {
    none,      // nothing: intake goes by its switch
    settles,   // a record stays for its settling: the next switch-on, or the wait for the module, settles it
    user,      // held: only the user's switch-on ends it (its record goes)
    damaged,   // the record found was damaged: the user, told first, ends the hold
};

/// The name of a phase, for the log.
const char* phaseName(ReceiptPhase phase);
/// True when a run may move from `from` to `to`.
bool mayMove(ReceiptPhase from, ReceiptPhase to);

/// One fiscal receipt's run: from its record's write to its settling, live (a bill's receipt) or
/// resumed (a record found at a start), the model's one receipt. It owns the receipt's facts
/// (`underWay`: the number before it, whether its opening went out, which the adapter reads only while
/// the run sends the receipt's frames; the record's entry and marks; the record-level facts that
/// outlive the bill: the hold, the telling, the settling's waits). Its phase decides. Once its frames
/// went it decides the receipt's outcome from what the module holds, and alone cancels it; its host
/// (the model) carries out what it decides. It owns the gate while it acts: a bill's receipt, or a
/// settling. A run made with the gate alone only sends frames, and owns the gate for its life.
class ReceiptRun {
public:
    /// What the run asks of its bill while it sends the frames.
    struct Steps {
        /// The module's last receipt number before the receipt, read: the record is written with
        /// it (again after a cancel at the opening). What it throws ends the run, nothing sent.
        std::function<void(int64_t lastNumber)> record;
        /// Right before the closing; what it throws ends the run with the closing not sent.
        std::function<void()> beforeClosing;
        /// The mark every cancel inside the record needs first; false: no cancel.
        std::function<bool()> markCancel;
        /// A close is asked: no frame goes after the one under way.
        std::function<bool()> closing;
        /// The mark of the closing's refusal ("n"), made as soon as it is read; false: not made.
        std::function<bool()> markRefused;
        /// A receipt was open at the bill's readiness probe, and no record is on disk: it is no
        /// receipt of this run, and is cancelled before the record is written.
        bool openAtProbe = false;
    };

    /// What the module holds says of the receipt (see readOutcome).
    enum class Outcome {
        registered,
        registeredUnread,  // the closing was answered, and the module's last receipt is past the next one
        notRegistered,
        unknown,
        oursOpen,          // the closing was answered, and our receipt is still open at the recorded number
    };
    struct Reading {
        Outcome outcome;
        int64_t moduleLast;  // the module's last receipt number, as read
    };

    /// Thrown before the closing when its mark cannot be made durable: the closing is not sent.
    struct ClosingNotMarked {};

    explicit ReceiptRun(ReceiptRunGate& gate);
    /// The model's receipt, its record kept at `recordPath` (read by loadRecord).
    ReceiptRun(ReceiptRunGate& gate, ReceiptHost& host, Qorv::Wrapper& adapter, std::string recordPath);
    ~ReceiptRun();

    // ----- the record -----
    /// Reads the record a run before the start left (see ReceiptRecord), once, before any other use:
    /// a record found resumes the run, a damaged one holds it.
    void loadRecord();
    /// The record's entry; none when there is none.
    std::optional<ReceiptInProgress> record() const;
    /// Writes this receipt's record, durably, before its first frame (again after a cancel at the
    /// opening); false when it could not be written.
    bool writeRecord(const ReceiptInProgress& entry);
    /// The record written goes: its sale could not be marked sent, nothing of it was sent.
    void dropRecord();
    // This receipt's marks, each made durable before (or after) its step; false (logged) when not.
    bool markClosingSent();
    bool markCancelSent();
    bool markClosingRefused();
    bool markClosingAnswered();
    bool markFileRemoved();
    bool markJournalled();

    ReceiptPhase phase() const { return phase_.load(); }
    /// Moves to `next`. A move the phases do not allow holds the receipt as not known, with its box;
    /// a run made with the gate alone throws std::logic_error instead.
    void enter(ReceiptPhase next);
    /// A record found at a start (or met again by a settling): the run takes its facts, and the phase
    /// its marks tell.
    void resume(const ReceiptInProgress& record);
    /// The record found at the start was damaged and set aside: held until the user, told, ends it.
    void resumeDamaged();

    /// A bill's receipt from its start to its bill's end: the run begins anew (its record before was
    /// settled) and owns the gate; at its end the run is ended (ended), unless its bill still owes
    /// the telling of a receipt found not registered (told).
    class Live {
    public:
        explicit Live(ReceiptRun& run);
        ~Live();
        Live(const Live&) = delete;
        Live& operator=(const Live&) = delete;

    private:
        ReceiptRun& run_;
    };
    /// The bill's receipt ends: a run not held, kept nor left to the next start is told, its record
    /// removed (marked "t" when it stays). A receipt found not registered waits for told. Never throws.
    void ended() noexcept;
    /// The bill found not registered was told (`statusWritten`: its status reached the point-of-sale
    /// program) or not: its record goes; or, its sale row kept, stays marked "d"; or, not told, stays
    /// marked "w" for the next settling to tell it. Nothing when no telling is awaited.
    void told(bool statusWritten);

    /// Whether intake is held for this receipt, and what ends that. Any thread.
    RecordHold hold() const;
    /// The snapshot shows the receipt this run registered (registered, or held as registered).
    bool receiptShown() const;

    /// Reads the number, records it and sends the frames one at a time, under the adapter's lock.
    /// Throws the adapter's error where the receipt ends: ReceiptCancelledError (nothing
    /// registered), ClosingUnconfirmedError (the closing's outcome is the reads'), ClosingRefusedError,
    /// InvalidStateError, or the request's own error.
    void send(Qorv::Wrapper& adapter, std::vector<Qorv::ReceiptFrame>& frames, const Steps& steps);
    /// Sends the closing once more, after an acknowledgement the module's reads contradict (our
    /// receipt still open at the recorded number past the closing's answer window). Its answer, a
    /// refusal included, marks and decides nothing: the reads that follow decide.
    void sendClosingAgain();

    // ----- the outcome, read from what the module holds -----
    /// Decides `receipt` from the module's state and last number read on a link in step, by
    /// judgeReceipt; a receipt found registered without an answered closing must also have data of
    /// the module's form (isThisReceiptsData). A receipt open at the recorded number is cancelled
    /// (never after a close is asked), its cancel marked first; after an acknowledged cancel the
    /// number read again decides: the recorded one, or the next with the recorded receipt's uid,
    /// notRegistered; the next with another uid registered; else unknown. `confirm`: a notRegistered
    /// answer rests on two reads on fresh links that agree. `waitWhileOpen`: an answered closing's
    /// receipt open at the recorded number is told as oursOpen, not cancelled.
    /// Throws Qorv::Error when a read fails or nothing decisive came: read again.
    Reading readOutcome(ReceiptInProgress& receipt, bool confirm, bool waitWhileOpen = false);
    /// Runs `read`, a read of the receipt's outcome or data, until it succeeds: after each adapter
    /// error over a new link, after a pause; only the first failure is logged. False when a close
    /// was asked before it succeeded. `registered`, when given, holds the receipt's number once the
    /// module's reads found it moved past the recorded one: a failure after that shows it without
    /// its uid (never before). `unreadAnswers`: when the same answer of no known form came on two
    /// fresh links, the reads stop (false) and it names both answers.
    bool readUntilAnswered(const std::function<void()>& read, const std::optional<int64_t>* registered = nullptr,
                           std::string* unreadAnswers = nullptr);
    /// readOutcome until it answers; a close meanwhile leaves the bill to the next start. An unknown
    /// outcome, or answers of no known form twice, hold the bill (its file kept aside).
    Reading decideOutcome(ReceiptInProgress receipt, bool confirm);
    /// The record of the receipt under way, as the live road knows it (its marks tell the closing).
    ReceiptInProgress underWayRecord() const;

    // ----- the roads after the frames -----
    /// The closing's only frame refused for the state and marked (Qorv::ClosingRefusedError): judged
    /// as not sent: an open receipt of ours is cancelled and the bill is told not registered. Any
    /// other failure is returned as it is.
    std::exception_ptr judgeRefusedClosing(std::exception_ptr failure);
    /// The closing unanswered and not read after it: the reads decide. Null when registered (its
    /// number in `number`), else the not-registered error.
    std::exception_ptr readClosingOutcome(const Qorv::ClosingUnconfirmedError& error, std::optional<int64_t>& number);
    /// A receipt's failure by the link (lost, unanswered, the PPEKK not reached again) as the cancel
    /// that ends a receipt whose closing never went out (-10290); others as they are.
    std::exception_ptr unansweredAsCancelled(std::exception_ptr failure) const;
    /// After ClosingNotMarked: the reads cancel the open receipt (its cancel marked first, else the
    /// hold), and FmException -999 tells the bill as not registered.
    [[noreturn]] void endUnmarkedClosing();
    /// The document correction after a refused receipt (none for an answer not read whole); a close
    /// meanwhile leaves the bill to the next start. The module's outcome, read after it, decides
    /// once the closing may have gone: registered returns (`number` read), not registered deletes
    /// the sale and throws the refusal, unknown holds. `closingSent`: the closing may have gone.
    void correct(const Qorv::InvalidResponseError& error, int32_t previousId, bool closingSent,
                 std::optional<int64_t>& number);
    /// A close asked inside the receipt ends its bill here: its record (when written) and its input
    /// file stay for the next start.
    [[noreturn]] void leaveToTheStart();
    /// The registered receipt read back, and its journal entry when `journal` (checked against the
    /// module's number read after it). `number`: the module's number of the receipt, once read.
    struct ReadBack {
        FullInfo info;
        std::string entry;
        std::exception_ptr infoFileFailure;
    };
    /// None when the bill ended in a hold of a registered receipt or a close left it to the next
    /// start; a receipt not registered after all throws ReceiptCancelledError (its sale deleted),
    /// one not known holds.
    std::optional<ReadBack> readBack(std::optional<int64_t> number, bool journal);
    /// The registered receipt's sale was not made final: its record stays for the next settling,
    /// which writes it; told (the error log, standard error, a box).
    void keepUnstoredSale(const FullInfo& info);

    // ----- the holds and the telling -----
    /// The sale of a receipt not registered goes now; its record goes, or takes its mark, once the
    /// bill's status is written (told).
    void tellNotRegistered(int32_t saleId);
    /// The hold for a receipt whose outcome is not known (both numbers, the bill's file or, without
    /// one, how the bill came and its amount; the sale kept; the bill's own input file, while still
    /// the one its loader read, kept aside and never run again; info.txt and ESC !I never
    /// "registered"). `unreadAnswers`, when given, names two answers of no known form read in place
    /// of the number. Throws the host's held bill.
    [[noreturn]] void holdUnknown(int64_t moduleLast, const std::string& inputPath,
                                  const std::string& unreadAnswers = std::string());
    /// A registered receipt whose data cannot be read back (the module's last receipt is `last`, or
    /// `last` names answers of no known form): shown without its uid, told, intake held.
    void holdUnread(int64_t number, const std::string& last, bool unreadAnswers = false);

    // ----- the settling of a record at a start, a switch-on or the wait for the module -----
    /// What a settling left of intake.
    enum class Settled {
        intake,      // the record is settled (or none was kept): intake may go on
        fileStayed,  // settled, but the registered receipt's input file stayed: intake waits for the folder
        waits,       // not settled (the module unanswered, a hold, the sale not stored): intake stays off
    };
    /// Settles the receipt whose record stays (from before the start, or kept or left by its bill):
    /// a hold shown already ends (its record goes); a record told already goes; the sale of one told
    /// not registered goes; one whose telling is owed is told; a held one is shown again, nothing
    /// sent. Else the module's state decides by readOutcome's rule: registered, its input file (the
    /// same file) is removed without running, its pending sale made final from that receipt and
    /// journalled, and "info.txt" shows that receipt; not registered, a receipt open at the recorded
    /// number is cancelled, the sale deleted, and the bill runs normally (one without a file to run
    /// is told); otherwise held. The module unanswered: the reads wait for it (waitsForModule). The
    /// record's lock is the caller's.
    Settled settle();
    /// A start no module answered, with a record to settle: its box says that its bill waits.
    void awaitModule(const Qorv::Error& error);
    /// The settling's reads wait for the module: its probes read again each second.
    bool waitsForModule() const { return waitsForModule_.load(); }
    /// The user's switch-off ends that wait: the next switch-on settles anew.
    void stopWaiting() { waitsForModule_ = false; }
    /// The start's settling met a hold its record carried on disk before the start.
    bool keptHoldMet() const { return keptHoldMet_.load(); }
    /// The damaged record's hold: its text for the box, while the hold is not shown yet (none once
    /// shown, or for another hold); shown marks it shown, and the next switch-on ends it.
    std::optional<Lang::Text> damagedText() const;
    void damagedShown() { holdShown_ = true; }
    /// The user switched intake on after the damaged record's box: its hold ends.
    void endDamaged();

    Qorv::ReceiptUnderWay underWay;
    /// The pending sale row of the receipt.
    int32_t saleId = 0;
    /// When the module answered the closing as done (its first send, or the run's own repeat after a
    /// lost answer).
    std::chrono::steady_clock::time_point closingAnsweredAt{};
    /// The closing's answer, or a read after it, failed: the reads that follow are quiet, the failure
    /// logged once, and the read-back checks the module's number first.
    bool closingReadFailed = false;

    /// What a record's hold asks the user to use: the menu item as the built-in captions name it.
    static constexpr const char* kSwitchOn = "switch intake on with the menu item \"Connect Printer\"";
    /// What a bill whose receipt could not be recorded or marked is told: nothing of it is registered.
    static Lang::Text unregisteredSaleText();

    /// How long our receipt open at the recorded number after its closing's answer is waited for
    /// before the closing goes once more (0: the default).
    static void setClosingAnswerWindowForTests(std::chrono::milliseconds window);

private:
    // Thrown by a forbidden move inside the frames (under the adapter's lock): held once it is let go.
    struct ForbiddenMove {};
    // Thrown by a hold at a settling: the settling ends there.
    struct HeldAtSettling {};

    void sendFrames(Qorv::Wrapper& adapter, std::vector<Qorv::ReceiptFrame>& frames, const Steps& steps);
    void open(Qorv::Wrapper& adapter, Qorv::Wrapper::ReceiptScope& scope, Qorv::ReceiptFrame& frame,
              const Steps& steps);
    void sendInside(Qorv::Wrapper& adapter, Qorv::ReceiptFrame& frame, const Steps& steps);
    void cancelBeforeTheOpening(Qorv::Wrapper& adapter, Qorv::Wrapper::ReceiptScope& scope);
    void close(Qorv::Wrapper& adapter, Qorv::ReceiptFrame& frame, const Steps& steps);
    /// Inside the handler of `cause`: cancels our open receipt after its mark, then throws
    /// ReceiptCancelledError; without the mark, `cause` goes on as it is (the receipt stays open).
    [[noreturn]] void cancel(Qorv::Wrapper& adapter, const Qorv::InvalidResponseError& cause, const Steps& steps);
    /// A move the phases do not allow: the receipt is held as not known.
    void holdForbidden();

    /// The module's last receipt `number` is the recorded receipt's: its data of the module's form
    /// and, after a cancel was sent, another uid (or OKP) than the recorded receipt's.
    bool isThisReceiptsData(const ReceiptInProgress& receipt, int64_t number);
    /// The module's receipt `number` (its data of the module's form) has a uid (an OKP offline) other
    /// than the recorded receipt's; none when that uid is not known.
    std::optional<bool> isAnotherReceipt(const ReceiptInProgress& receipt, int64_t number);
    /// The outcome after an answered closing, read while the read-back failed: our receipt open at
    /// the recorded number is waited for, then the closing sent once more.
    Reading readAnsweredOutcome();
    /// The record is kept until the user's switch-on, also across a restart (see ReceiptRecord):
    /// `registered`: held as registered and not read back; else as not known, and a record whose
    /// closing was answered is written anew without that mark (a start shows it as not known).
    void keepHeld(bool registered);
    /// Tells and marks the hold of a receipt whose outcome is not known.
    void tellUnknown(int64_t moduleLast, const std::string& inputPath, const std::string& unreadAnswers);
    /// How the bill came and its amount, for a hold's box of a bill without an input file.
    Lang::Text billOrigin();

    // The settling's roads (settle), each given the record found.
    /// The module's state decides the record's receipt (readOutcome), a close ending the reads.
    Settled settleRead(const ReceiptInProgress& record);
    /// The recorded receipt is registered: its file, sale, journal and snapshot; false on -1104
    /// (`fileStayed`). `saleStored` is false when its pending sale could not be made final (the
    /// record is kept). `number`: the module's number of the receipt, as the decision read it.
    bool finishRecorded(const ReceiptInProgress& record, int64_t number, bool& saleStored, bool& fileStayed);
    /// The recorded receipt is not registered: its pending sale goes; its bill runs again from its
    /// input file when that may still be there, or one without a file (none, removed by the program,
    /// or gone from its reachable folder) is told as a receipt cancelled under way is (-10290),
    /// unless its own bill told it already. False when its sale could not be deleted or its telling
    /// not written: the record stays.
    bool settleUnregistered(const ReceiptInProgress& record);
    /// The recorded receipt's outcome is not known (the module's last receipt is `moduleLast`, or
    /// `unreadAnswers` in no known form): held with its record kept until the user switches intake on.
    void holdRecorded(const ReceiptInProgress& record, int64_t moduleLast, const std::string& unreadAnswers = {});
    /// A record held before the start: its hold is shown again from the record alone, with nothing
    /// sent to the module, until the user switches intake on.
    void holdKept(const ReceiptInProgress& record);
    /// The settling's reads met no answer in a form the module gives (`error`): told once (the error
    /// log and a box), and read again over a new link by the probes; the same answer of no known form
    /// twice holds the record. A close ends the reads: the record stays.
    void awaitModule(const ReceiptInProgress& record, const Qorv::Error& error);
    /// The recorded bill's input file, which never runs again: removed, or remembered unless removed
    /// now or by the program before (the record marks it). Where it stands: Gone once removed, for a
    /// bill without a file, and for one missing from its proven own folder (remembered, untold).
    InputFileRecord::Whereabouts removeRecordedFile(const ReceiptInProgress& record);
    /// The settled record goes (told): `intake` returned.
    bool endRecord(bool intake);
    /// The user's switch-on ends a hold: its record goes; one that cannot be removed is told, false.
    bool endHeldRecord();
    /// Marks the record as owing its bill's telling: kept until a settling can tell it.
    void oweTelling(int32_t saleId);

    std::optional<ReceiptRunGate::Owner> owner_;
    ReceiptRunGate& gate_;
    ReceiptHost* host_ = nullptr;
    Qorv::Wrapper* adapter_ = nullptr;
    // The receipt's record, the model's run's own (none for a run that only sends frames).
    std::unique_ptr<ReceiptRecord> record_;
    std::atomic<ReceiptPhase> phase_{ReceiptPhase::stored};
    // A settling is under way (settle): holds end it, and a bill without a file is the record's.
    bool settling_ = false;
    // The frames are sent, under the adapter's lock.
    bool sending_ = false;
    // The record stays after its bill, or was found at the start: the settling's to settle.
    std::atomic<bool> recordKept_{false};
    // The hold's box was shown: the user's switch-on ends it.
    std::atomic<bool> holdShown_{false};
    std::function<void()> closingFrame_;
    bool openAtProbe_ = false;
    // The sale whose bill waits to be told not registered (told), and whether its row went.
    int32_t awaitedTelling_ = 0;
    bool awaitedRowDeleted_ = false;
    // The sale whose bill was told not registered and whose row stayed: its settling tells nothing again.
    std::atomic<int32_t> toldSale_{0};
    // The settling met no answer: the probes of the wait for the module read again.
    std::atomic<bool> waitsForModule_{false};
    // The settling's last answer of no known form (variable, answer).
    std::optional<std::pair<std::string, std::string>> settlingForm_;
    std::atomic<bool> keptHoldMet_{false};
};

}  // namespace tolmar::pn8100::bll
