#include "model/ReceiptRun.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "adapter/QorvErrors.h"
#include "common/Log.h"
#include "platform/MainLoop.h"

namespace tolmar::pn8100::bll {

namespace {

// The opening goes at most this often when its answers are lost and nothing is open after them.
constexpr int kOpeningSends = 3;

// A receipt is open in the module, read on a fresh link (no late answer taken for the read).
bool receiptOpen(Qorv::Wrapper& adapter) {
    adapter.renewLink();
    return adapter.readReceiptState() >= 2;
}

}  // namespace

struct ReceiptRunGate::State {
    std::mutex mutex;
    int owners = 0;
    bool closed = false;
    std::vector<std::pair<std::string, std::function<void()>>> waiting;
};

ReceiptRunGate::ReceiptRunGate() : state_(std::make_shared<State>()) {}

ReceiptRunGate::Owner::Owner(ReceiptRunGate& gate) : gate_(gate) {
    std::lock_guard<std::mutex> lock(gate_.state_->mutex);
    ++gate_.state_->owners;
}

ReceiptRunGate::Owner::~Owner() { gate_.end(); }

bool ReceiptRunGate::owned() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->owners > 0;
}

ReceiptRunGate::Admission ReceiptRunGate::admit(const std::string& key, std::function<void()> action) {
    return admit(state_, key, std::move(action));
}

ReceiptRunGate::Admission ReceiptRunGate::admit(const std::shared_ptr<State>& state, const std::string& key,
                                                std::function<void()> action) {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->closed) return Admission::closing;
    if (state->owners == 0) return Admission::now;
    const bool keptAlready = std::any_of(state->waiting.begin(), state->waiting.end(),
                                         [&](const auto& waiting) { return waiting.first == key; });
    if (!keptAlready) state->waiting.emplace_back(key, std::move(action));
    return Admission::kept;
}

void ReceiptRunGate::close() {
    std::vector<std::pair<std::string, std::function<void()>>> dropped;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->waiting);
}

void ReceiptRunGate::end() {
    std::vector<std::pair<std::string, std::function<void()>>> ready;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (--state_->owners > 0) return;
        ready.swap(state_->waiting);
    }
    platform::MainLoop* loop = platform::MainLoop::currentOrNull();
    for (auto& [key, action] : ready) {
        // Asked again when it runs: another run may own a receipt by then, or a close be asked.
        auto again = [state = state_, key = std::move(key), action = std::move(action)]() mutable {
            if (admit(state, key, action) == Admission::now) action();
        };
        if (loop && !loop->stopped())
            loop->post(std::move(again));
        else if (!loop)
            again();
    }
}

const char* phaseName(ReceiptPhase phase) {
    switch (phase) {
        case ReceiptPhase::stored: return "stored";
        case ReceiptPhase::recorded: return "recorded";
        case ReceiptPhase::open: return "open";
        case ReceiptPhase::closing: return "closing";
        case ReceiptPhase::answered: return "answered";
        case ReceiptPhase::refused: return "refused";
        case ReceiptPhase::unanswered: return "unanswered";
        case ReceiptPhase::registered: return "registered";
        case ReceiptPhase::unstored: return "unstored";
        case ReceiptPhase::held: return "held";
        case ReceiptPhase::heldUnread: return "heldUnread";
        case ReceiptPhase::kept: return "kept";
        case ReceiptPhase::told: return "told";
        case ReceiptPhase::left: return "left";
        case ReceiptPhase::damaged: return "damaged";
    }
    return "?";
}

bool mayMove(ReceiptPhase from, ReceiptPhase to) {
    using P = ReceiptPhase;
    // Every phase before an end may end held, kept, told, or left to the next start.
    const bool ending = to == P::held || to == P::heldUnread || to == P::kept || to == P::told || to == P::left;
    switch (from) {
        case P::stored: return to == P::recorded || to == P::told || to == P::left;
        case P::recorded: return to == P::recorded || to == P::open || ending;
        case P::open: return to == P::recorded || to == P::closing || ending;
        case P::closing:
            return to == P::answered || to == P::refused || to == P::unanswered || to == P::registered || ending;
        case P::answered: return to == P::registered || to == P::unanswered || ending;
        case P::refused: return ending;
        case P::unanswered: return to == P::registered || ending;
        case P::registered: return to == P::unstored || ending;
        case P::unstored: return to == P::told;
        // A hold ends by the user's switch-on; a damaged record's hold the same way.
        case P::held:
        case P::heldUnread:
        case P::damaged: return to == P::told;
        case P::kept: return to == P::told || to == P::held;
        case P::told:
        case P::left: return false;
    }
    return false;
}

ReceiptRun::ReceiptRun(ReceiptRunGate& gate) : gate_(gate) { owner_.emplace(gate); }

ReceiptRun::ReceiptRun(ReceiptRunGate& gate, ReceiptHost& host, Qorv::Wrapper& adapter, std::string recordPath)
    : gate_(gate),
      host_(&host),
      adapter_(&adapter),
      record_(std::make_unique<ReceiptRecord>(std::move(recordPath), DeferLoad{})) {}

ReceiptRun::~ReceiptRun() = default;

void ReceiptRun::loadRecord() {
    record_->load();
    if (record_->wasDamaged())
        resumeDamaged();
    else if (const std::optional<ReceiptInProgress> found = record_->current())
        resume(*found);
}

std::optional<ReceiptInProgress> ReceiptRun::record() const {
    return record_ ? record_->current() : std::nullopt;
}

bool ReceiptRun::writeRecord(const ReceiptInProgress& entry) { return record_->write(entry); }

void ReceiptRun::dropRecord() { record_->remove(); }

bool ReceiptRun::markClosingSent() { return record_->markClosingSent(saleId); }
bool ReceiptRun::markCancelSent() { return record_->markCancelSent(saleId); }
bool ReceiptRun::markClosingRefused() { return record_->markClosingRefused(saleId); }
bool ReceiptRun::markClosingAnswered() { return record_->markClosingAnswered(saleId); }
bool ReceiptRun::markFileRemoved() { return record_->markFileRemoved(saleId); }
bool ReceiptRun::markJournalled() { return record_->markJournalled(saleId); }

void ReceiptRun::enter(ReceiptPhase next) {
    const ReceiptPhase from = phase_.load();
    if (mayMove(from, next)) {
        phase_ = next;
        // Its record stays after the bill, for the settling or the user.
        if (next == ReceiptPhase::left || next == ReceiptPhase::kept || next == ReceiptPhase::unstored ||
            next == ReceiptPhase::held || next == ReceiptPhase::heldUnread)
            recordKept_ = true;
        // From its opening on, the adapter sends the receipt's requests as inside a receipt.
        if (next == ReceiptPhase::open) underWay.begun = true;
        return;
    }
    const std::string move = std::string("The receipt's run cannot move from ") + phaseName(from) + " to " +
                             phaseName(next);
    if (!host_) throw std::logic_error(move);
    logLocator->log(-999, move + ": its receipt is held as not known");
    // Inside the frames the adapter's lock is held: the hold, with its box, comes once it is let go.
    if (sending_) throw ForbiddenMove();
    holdForbidden();
}

void ReceiptRun::holdForbidden() {
    // Held as not known: never told registered nor not registered on a road the phases do not know.
    phase_ = ReceiptPhase::held;
    if (settling_) {
        tellUnknown(underWay.recorded, std::string(), std::string());
        throw HeldAtSettling();
    }
    holdUnknown(underWay.recorded, host_->billFile());
}

void ReceiptRun::resume(const ReceiptInProgress& record) {
    saleId = record.saleId;
    underWay.recorded = record.lastNumber;
    underWay.begun = true;
    recordKept_ = true;
    // The phase its marks tell: a record of a version before the marks may have had its closing sent.
    if (record.held)
        phase_ = record.closingAnswered ? ReceiptPhase::heldUnread : ReceiptPhase::held;
    else if (record.told || record.toldNotRegistered)
        phase_ = ReceiptPhase::told;
    else if (record.tellingOwed)
        phase_ = ReceiptPhase::kept;
    else if (record.closingRefused)
        phase_ = ReceiptPhase::refused;
    else if (record.closingAnswered)
        phase_ = ReceiptPhase::answered;
    else if (record.closingMayHaveBeenSent())
        phase_ = ReceiptPhase::unanswered;
    else
        phase_ = ReceiptPhase::open;
}

void ReceiptRun::resumeDamaged() {
    phase_ = ReceiptPhase::damaged;
    holdShown_ = false;
}

ReceiptRun::Live::Live(ReceiptRun& run) : run_(run) {
    // The run before it was settled (intake was held until then): its facts go.
    run.owner_.emplace(run.gate_);
    run.phase_ = ReceiptPhase::stored;
    run.underWay = Qorv::ReceiptUnderWay{};
    run.saleId = 0;
    run.closingAnsweredAt = {};
    run.closingReadFailed = false;
    run.closingFrame_ = nullptr;
    run.openAtProbe_ = false;
    run.holdShown_ = false;
    run.recordKept_ = false;
    run.awaitedTelling_ = 0;
    run.awaitedRowDeleted_ = false;
    run.toldSale_ = 0;
    run.waitsForModule_ = false;
    run.settlingForm_.reset();
}

ReceiptRun::Live::~Live() {
    run_.ended();
    run_.owner_.reset();
}

void ReceiptRun::ended() noexcept {
    const ReceiptPhase phase = phase_.load();
    // Its record stays: held, kept, or left to the next start.
    if (phase == ReceiptPhase::held || phase == ReceiptPhase::heldUnread || phase == ReceiptPhase::kept ||
        phase == ReceiptPhase::unstored || phase == ReceiptPhase::left || phase == ReceiptPhase::told)
        return;
    // Found not registered: its record goes, or takes its mark, once its status is written (told).
    if (awaitedTelling_ != 0) return;
    if (phase != ReceiptPhase::stored && record_) {
        // The bill's outcome is told as it ends: a record that stays is marked so.
        record_->remove(true);
    }
    phase_ = ReceiptPhase::told;
}

void ReceiptRun::told(bool statusWritten) {
    const int32_t sale = std::exchange(awaitedTelling_, 0);
    if (sale == 0) return;
    if (!statusWritten) {
        oweTelling(sale);
        return;
    }
    // Told: a record that stays is marked so, and a start tells it nothing again.
    if (awaitedRowDeleted_) {
        record_->remove(true);
        phase_ = ReceiptPhase::told;
        return;
    }
    // Its row stays: a start after a kill deletes it and tells nothing.
    phase_ = ReceiptPhase::kept;
    recordKept_ = true;
    toldSale_ = sale;
    record_->markToldNotRegistered(sale);
}

RecordHold ReceiptRun::hold() const {
    const ReceiptPhase phase = phase_.load();
    if (phase == ReceiptPhase::damaged) return RecordHold::damaged;
    if (!recordKept_.load()) return RecordHold::none;
    if ((phase == ReceiptPhase::held || phase == ReceiptPhase::heldUnread) && holdShown_.load()) return RecordHold::user;
    return RecordHold::settles;
}

bool ReceiptRun::receiptShown() const {
    const ReceiptPhase phase = phase_.load();
    return phase == ReceiptPhase::registered || phase == ReceiptPhase::unstored || phase == ReceiptPhase::heldUnread;
}

void ReceiptRun::send(Qorv::Wrapper& adapter, std::vector<Qorv::ReceiptFrame>& frames, const Steps& steps) {
    try {
        const struct Sending {
            bool& sending;
            explicit Sending(bool& flag) : sending(flag) { sending = true; }
            ~Sending() { sending = false; }
        } sending(sending_);
        sendFrames(adapter, frames, steps);
    } catch (const ForbiddenMove&) {
        holdForbidden();
    }
}

void ReceiptRun::sendFrames(Qorv::Wrapper& adapter, std::vector<Qorv::ReceiptFrame>& frames, const Steps& steps) {
    auto lock = adapter.lock();
    // A close ends any request before it goes, the run's reads included.
    const Qorv::Wrapper::CloseEndsRequests closeEnds(adapter);
    Qorv::Wrapper::ReceiptScope scope(adapter, underWay);
    openAtProbe_ = steps.openAtProbe;
    if (openAtProbe_) cancelBeforeTheOpening(adapter, scope);
    steps.record(underWay.recorded);
    enter(ReceiptPhase::recorded);
    for (Qorv::ReceiptFrame& frame : frames) {
        if (steps.closing()) throw Qorv::CloseAskedError("The receipt's next frame is not sent: the program is closing");
        switch (frame.kind) {
            case Qorv::ReceiptFrame::Kind::opening:
                open(adapter, scope, frame, steps);
                break;
            case Qorv::ReceiptFrame::Kind::inside:
                sendInside(adapter, frame, steps);
                break;
            case Qorv::ReceiptFrame::Kind::closing:
                steps.beforeClosing();
                enter(ReceiptPhase::closing);
                close(adapter, frame, steps);
                break;
        }
    }
}

void ReceiptRun::open(Qorv::Wrapper& adapter, Qorv::Wrapper::ReceiptScope& scope, Qorv::ReceiptFrame& frame,
                      const Steps& steps) {
    enter(ReceiptPhase::open);
    bool cancelledAtOpening = false;
    for (int sends = 1;; ++sends) {
        try {
            frame.send();
            return;
        } catch (const Qorv::InvalidStateError& error) {
            // A receipt open that no record of ours left (a start settles those first): cancelled,
            // and this receipt recorded anew after it (a module that numbers its cancels gave the
            // cancelled receipt a number) before the opening goes again.
            if (cancelledAtOpening || error.state() < 2 || steps.closing()) throw;
            const int64_t before = underWay.recorded;
            adapter.cancelParagon();
            cancelledAtOpening = true;
            const int64_t after = scope.readNumberAgain();
            adapter.logCancelAtOpening(before, after);
            steps.record(after);
            enter(ReceiptPhase::recorded);
            enter(ReceiptPhase::open);
        } catch (const Qorv::InvalidResponseError& error) {
            if (!adapter.unanswered(error.code()) || steps.closing()) throw;
            // Whether the opening took effect: a receipt open now is this one, where none was open at
            // the probe. After one, it may be another's opened since: cancelled, nothing registered.
            if (receiptOpen(adapter)) {
                if (openAtProbe_) cancel(adapter, error, steps);
                return;
            }
            if (sends >= kOpeningSends) throw Qorv::TcpError(error.request());
        }
    }
}

void ReceiptRun::sendInside(Qorv::Wrapper& adapter, Qorv::ReceiptFrame& frame, const Steps& steps) {
    try {
        frame.send();
    } catch (const Qorv::InvalidResponseError& error) {
        const auto* refused = dynamic_cast<const Qorv::InvalidStateError*>(&error);
        const bool noAnswer = adapter.unanswered(error.code());
        if ((!refused && !noAnswer) || steps.closing()) throw;
        // Items, payments and lines: the module keeps no running total to tell whether the request
        // took effect. A receipt of ours still open is cancelled; none is registered either way.
        if (refused ? refused->state() >= 2 : receiptOpen(adapter)) cancel(adapter, error, steps);
        if (noAnswer) throw Qorv::ReceiptCancelledError(error.request(), error.code());
        throw;
    }
}

void ReceiptRun::cancelBeforeTheOpening(Qorv::Wrapper& adapter, Qorv::Wrapper::ReceiptScope& scope) {
    // No record of ours is on disk: the receipt is another till's, or one a bill of this program
    // left open when it was told -10290. An opening unanswered later must not take it for its own.
    const int64_t before = underWay.recorded;
    try {
        adapter.cancelParagon();
    } catch (const Qorv::InvalidStateError& refused) {
        if (refused.state() >= 2) throw;
        return;  // closed meanwhile: nothing is open now
    }
    adapter.logCancelAtOpening(before, scope.readNumberAgain(), true);
}

void ReceiptRun::close(Qorv::Wrapper& adapter, Qorv::ReceiptFrame& frame, const Steps& steps) {
    closingFrame_ = frame.send;
    try {
        // Only the first frame's refusal is written down: a later copy's may follow one the module took.
        underWay.closingRefused = steps.markRefused;
        frame.send();
        underWay.closingRefused = nullptr;
        closingAnsweredAt = std::chrono::steady_clock::now();
        enter(ReceiptPhase::answered);
        return;
    } catch (const Qorv::ClosingRefusedError&) {
        throw;  // marked: judged as a closing not sent
    } catch (const Qorv::InvalidStateError&) {
        // A refusal not written down is judged as another error byte: the reads decide.
        underWay.closingRefused = nullptr;
        throw;
    } catch (const Qorv::InvalidResponseError& error) {
        underWay.closingRefused = nullptr;
        // Another error byte: the correction road. A close: the record and the start settle it.
        if (!adapter.unanswered(error.code()) || steps.closing()) throw;
        bool open = false;
        int64_t last = 0;
        try {
            open = receiptOpen(adapter);
            // The number after the state: an open receipt is ours only while it is the recorded one.
            last = adapter.lastReceiptNumber();
        } catch (const Qorv::Error& read) {
            // The module may have registered the receipt: its outcome is read later, never guessed.
            throw Qorv::ClosingUnconfirmedError(error.request(), error.code(), read.what());
        }
        // Sent again only while the open receipt may be ours; anything else (the next number may be
        // a cancel's, on a module that numbers them) is the outcome reader's to tell.
        if (judgeReceipt(underWay.recorded, last, open, true, false) != ReceiptVerdict::oursMayBeOpen)
            throw Qorv::ClosingUnconfirmedError(error.request(), error.code(),
                                                std::string(open ? "a receipt is open" : "no receipt is open") +
                                                    " and the module's last receipt is " + std::to_string(last) +
                                                    ", " + std::to_string(underWay.recorded) + " before this receipt");
        if (steps.closing()) throw;
        try {
            frame.send();
        } catch (const Qorv::InvalidResponseError& again) {
            // It may follow the first one completing late: what the module holds decides, read again.
            throw Qorv::ClosingUnconfirmedError(again.request(), again.code(),
                                                "the closing sent again ended with code " +
                                                    std::to_string(again.code()));
        }
        // Acknowledged: our receipt still open is waited for over the answer window, as after the first.
        closingAnsweredAt = std::chrono::steady_clock::now();
        enter(ReceiptPhase::answered);
    }
}

void ReceiptRun::sendClosingAgain() {
    Qorv::Wrapper& adapter = *adapter_;
    auto lock = adapter.lock();
    const Qorv::Wrapper::CloseEndsRequests closeEnds(adapter);
    if (!closingFrame_) return;
    Qorv::Wrapper::ReceiptScope scope(adapter, underWay, false);
    try {
        closingFrame_();
    } catch (const Qorv::InvalidResponseError& error) {
        // Refused or unanswered alike: it may follow the first one completing late.
        logLocator->log(static_cast<int16_t>(error.code()),
                        "The closing sent again after an acknowledgement the module's reads contradict ended with "
                        "code " + std::to_string(error.code()) + ": what the module holds decides (" + error.what() +
                            ")");
    }
}

void ReceiptRun::cancel(Qorv::Wrapper& adapter, const Qorv::InvalidResponseError& cause, const Steps& steps) {
    // No cancel without its mark: the receipt stays open. Called inside the handler of `cause`,
    // which goes on as it is.
    if (!steps.markCancel()) throw;
    adapter.cancelParagon();
    throw Qorv::ReceiptCancelledError(cause.request(), cause.code());
}

}  // namespace tolmar::pn8100::bll
