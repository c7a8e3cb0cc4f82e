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
//   answered    the closing answered done: "c" (acknowledged, no more). Registered once the module's
//               number moved past the recorded one. Our receipt still open at the recorded number:
//               read again over the closing's answer window, then the closing goes once more (its
//               answer marks nothing) and the reads decide as for one unanswered; the recorded
//               number with nothing open: held as not known.
//   refused     a 52 on the closing's only frame, on every link: "n" as soon as it is read (before
//               the state read that follows, a close asked or not), judged as a closing not sent;
//               our open receipt cancelled ("x" first); not registered. "n" not made: judged as
//               another error byte. Another error byte: the one document correction (sent once),
//               then the reads, whatever the correction answers.
//   unanswered  the closing's answer not read whole: the reads decide with judgeReceipt, every
//               cancel after its "x", the number read again after an acknowledged cancel.
//   registered  read back (its number the module's), journalled (the number read again after the
//               entry), its sale made final; another uid's row met means not known.
//   held        not known, or registered but not read back: the record stays with "h" until the
//               user's switch-on; a start shows the hold again and sends nothing.
//   told        the bill was told; a record that cannot be removed gets "t", and no start tells it
//               again; one told not registered whose sale row could not be deleted gets "d", and a
//               start deletes the row and tells nothing.
//
// While a run owns a receipt, a request of anyone else that could reach the module (the window's
// menu items and buttons) waits for the run's end, one per item, so that nothing but the run acts on
// its receipt; once a close is asked no such request runs any more. The adapter cancels no receipt
// for another caller meanwhile, nor while a record of a receipt is kept (see Wrapper::setCancelCheck).
//
// Threads: any. The actions kept for the run's end run on the main loop (posted), or inline on the
// thread that ends the run when there is no main loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"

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

/// One fiscal receipt's run. It owns the receipt's facts (`underWay`: the number before it, whether
/// its opening went out; the record's marks tell the rest), which the adapter reads only while the
/// run sends the receipt's frames, and holds the gate for its whole life.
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

    explicit ReceiptRun(ReceiptRunGate& gate) : owner_(gate) {}

    /// Reads the number, records it and sends the frames one at a time, under the adapter's lock.
    /// Throws the adapter's error where the receipt ends: ReceiptCancelledError (nothing
    /// registered), ClosingUnconfirmedError (the closing's outcome is the reads'), ClosingRefusedError,
    /// InvalidStateError, or the request's own error.
    void send(Qorv::Wrapper& adapter, std::vector<Qorv::ReceiptFrame>& frames, const Steps& steps);

    /// Sends the closing once more, after an acknowledgement the module's reads contradict (our
    /// receipt still open at the recorded number past the closing's answer window). Its answer, a
    /// refusal included, marks and decides nothing: the reads that follow decide.
    void sendClosingAgain(Qorv::Wrapper& adapter);

    Qorv::ReceiptUnderWay underWay;
    /// The closing went a second time (the run's own repeat after a lost answer, or sendClosingAgain).
    bool closingSentAgain = false;
    /// When the module answered the closing as done.
    std::chrono::steady_clock::time_point closingAnsweredAt{};
    /// The closing's answer, or a read after it, failed: the reads that follow are quiet, the failure
    /// logged once, and the read-back checks the module's number first.
    bool closingReadFailed = false;

private:
    void open(Qorv::Wrapper& adapter, Qorv::Wrapper::ReceiptScope& scope, Qorv::ReceiptFrame& frame,
              const Steps& steps);
    void sendInside(Qorv::Wrapper& adapter, Qorv::ReceiptFrame& frame, const Steps& steps);
    void cancelBeforeTheOpening(Qorv::Wrapper& adapter, Qorv::Wrapper::ReceiptScope& scope);
    void close(Qorv::Wrapper& adapter, Qorv::ReceiptFrame& frame, const Steps& steps);
    /// Inside the handler of `cause`: cancels our open receipt after its mark, then throws
    /// ReceiptCancelledError; without the mark, `cause` goes on as it is (the receipt stays open).
    [[noreturn]] void cancel(Qorv::Wrapper& adapter, const Qorv::InvalidResponseError& cause, const Steps& steps);

    ReceiptRunGate::Owner owner_;
    std::function<void()> closingFrame_;
    bool openAtProbe_ = false;
};

}  // namespace tolmar::pn8100::bll
