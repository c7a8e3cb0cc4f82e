// The receipt run's one reader of its outcome: what the module holds after the receipt, read on a
// link in step, decides whether it is registered, not registered or not known; the reads repeated
// until the module answers, and the read-back of a registered receipt with its journal check.

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "model/DeviceOperation.h"
#include "model/ReceiptRun.h"

namespace tolmar::pn8100::bll {

namespace {

// Pause between two reads of a registered receipt, and how often a close is looked at meanwhile.
constexpr std::chrono::milliseconds kRegisteredReadPause{1000};
constexpr std::chrono::milliseconds kCloseLook{50};

// The longest the library waits for a closing's answer (six protocol waits over TCP, a serial line's
// read window less): our receipt open at the recorded number after its answer is waited for this long.
constexpr std::chrono::milliseconds kClosingAnswerWindow{18000};
std::atomic<long long> closingAnswerWindowMs{kClosingAnswerWindow.count()};

}  // namespace

int64_t receiptNumberOf(const std::string& digits) { return receiptNumberValue(digits).value_or(-1); }

bool isNextReceipt(int64_t recorded, int64_t number) {
    // Numbers are the year and month ("%Y%m") and the receipt's number within the month.
    constexpr int64_t kMonthNumbers = 100000;
    if (number == recorded + 1) return true;
    // The first receipt of a later month.
    return number % kMonthNumbers == 1 && number / kMonthNumbers > recorded / kMonthNumbers;
}

ReceiptVerdict judgeReceipt(int64_t recorded, int64_t last, bool open, bool closingSent, bool closingAnswered) {
    if (closingAnswered) {
        if (isNextReceipt(recorded, last)) return ReceiptVerdict::registered;
        if (last == recorded) return open ? ReceiptVerdict::oursMayBeOpen : ReceiptVerdict::unknown;
        return last > recorded ? ReceiptVerdict::registeredUnread : ReceiptVerdict::unknown;
    }
    // An open receipt is ours only while the module's number is still the recorded one.
    if (!closingSent)
        return open && last == recorded ? ReceiptVerdict::oursMayBeOpen : ReceiptVerdict::notRegistered;
    if (isNextReceipt(recorded, last)) return ReceiptVerdict::registered;
    if (last == recorded) return open ? ReceiptVerdict::oursMayBeOpen : ReceiptVerdict::notRegistered;
    return ReceiptVerdict::unknown;
}

void ReceiptRun::setClosingAnswerWindowForTests(std::chrono::milliseconds window) {
    closingAnswerWindowMs = window.count() > 0 ? window.count() : kClosingAnswerWindow.count();
}

ReceiptRun::Reading ReceiptRun::readOutcome(ReceiptInProgress& receipt, bool confirm, bool waitWhileOpen) {
    const int64_t recorded = receipt.lastNumber;
    bool cancelled = false;
    const auto readOnce = [&](bool mayCancel) -> Reading {
        // A fresh link: no answer to a request sent before can be read for these.
        adapter_->renewLink();
        if (!adapter_->isOpen()) adapter_->openFM();
        const bool open = adapter_->readReceiptState() >= 2;
        const int64_t last = adapter_->lastReceiptNumber();
        // Once a cancel of ours went, an acknowledged closing proves nothing: the cancel may have
        // been numbered, and the next number is judged by its uid as after a closing unanswered.
        const bool answered = receipt.closingAnswered && !receipt.cancelSent;
        switch (judgeReceipt(recorded, last, open, receipt.closingMayHaveBeenSent(), answered)) {
            case ReceiptVerdict::registered:
                if (answered || isThisReceiptsData(receipt, last)) return {Outcome::registered, last};
                return {Outcome::unknown, last};
            case ReceiptVerdict::registeredUnread:
                return {Outcome::registeredUnread, last};
            case ReceiptVerdict::notRegistered:
                // A refused closing with the number moved: only the recorded receipt's uid repeated
                // (a cancel the module numbered) proves it not registered; a module may register a
                // closing and then refuse it.
                if (receipt.closingRefused && last != recorded &&
                    !(isNextReceipt(recorded, last) && isAnotherReceipt(receipt, last) == false))
                    return {Outcome::unknown, last};
                return {Outcome::notRegistered, last};
            case ReceiptVerdict::unknown:
                return {Outcome::unknown, last};
            case ReceiptVerdict::oursMayBeOpen:
                if (answered && waitWhileOpen) return {Outcome::oursOpen, last};
                break;
        }
        if (!mayCancel || host_->closeRequested())
            throw Qorv::ReadAgainError("A receipt is open in the fiscal module at the recorded number " +
                                       std::to_string(recorded) + ": its outcome is read again");
        // No cancel without its mark: after one, the next number proves nothing by itself.
        if (!receipt.cancelSent) {
            if (!record_->markCancelSent(receipt.saleId)) return {Outcome::unknown, last};
            receipt.cancelSent = true;
        }
        // Refused (nothing open) or unanswered: the adapter's error, and the outcome is read again.
        adapter_->cancelParagon();
        cancelled = true;
        logLocator->log(-999, "The receipt open in the fiscal module at its last receipt " + std::to_string(last) +
                                  " was cancelled: it is not registered");
        return {Outcome::notRegistered, last};
    };
    const Reading first = readOnce(true);
    if (first.outcome != Outcome::notRegistered || !confirm || !receipt.closingMayHaveBeenSent()) return first;
    if (cancelled) {
        // After the cancel's acknowledgement the number is read again: our late closing may have
        // completed before it, and the cancel then hit another till's receipt.
        adapter_->renewLink();
        if (!adapter_->isOpen()) adapter_->openFM();
        if (adapter_->readReceiptState() >= 2)
            throw Qorv::ReadAgainError("A receipt is open in the fiscal module after the cancel: its outcome is read again");
        const int64_t last = adapter_->lastReceiptNumber();
        if (last == recorded) return {Outcome::notRegistered, last};
        // The next number: the recorded receipt's uid repeated is a cancel's number (a module that
        // numbers them), another uid is this receipt.
        if (!isNextReceipt(recorded, last) || receipt.lastUid.empty()) return {Outcome::unknown, last};
        return {isAnotherReceipt(receipt, last).value_or(false) ? Outcome::registered : Outcome::notRegistered, last};
    }
    const Reading second = readOnce(false);
    if (second.outcome == Outcome::notRegistered) return first;
    throw Qorv::ReadAgainError("The fiscal module's last receipt, read twice, was " + std::to_string(first.moduleLast) +
                               ", then " + std::to_string(second.moduleLast) + ": the receipt's outcome is read again");
}

bool ReceiptRun::isThisReceiptsData(const ReceiptInProgress& receipt, int64_t number) {
    // A module that numbers cancelled receipts repeats the receipt before it in their data: whoever
    // cancelled, only a uid (an OKP offline) other than the recorded receipt's tells a new receipt.
    if (const std::optional<bool> another = isAnotherReceipt(receipt, number)) return *another;
    // That uid not known: the module's form alone decides while no cancel of ours was sent.
    return !receipt.cancelSent;
}

std::optional<bool> ReceiptRun::isAnotherReceipt(const ReceiptInProgress& receipt, int64_t number) {
    // Of the module's form for that number (else Qorv::AnswerFormError, read again).
    const std::array<std::string, 7> data = adapter_->readReceiptData(number);
    if (receipt.lastUid.empty()) return std::nullopt;
    const std::string& id = isNullText(data[1]) ? data[2] : data[1];
    return id != receipt.lastUid;
}

ReceiptInProgress ReceiptRun::underWayRecord() const {
    ReceiptInProgress receipt = record_->current().value_or(ReceiptInProgress{});
    receipt.lastNumber = underWay.recorded;
    receipt.marksClosing = true;
    return receipt;
}

bool ReceiptRun::readUntilAnswered(const std::function<void()>& read, const std::optional<int64_t>* registered,
                                   std::string* unreadAnswers) {
    // A close asked meanwhile leaves the reads to the next start, between any two requests.
    const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
    bool shown = false;
    std::optional<std::pair<std::string, std::string>> lastForm;  // the last answer of no known form
    for (;;) {
        if (host_->closeRequested()) return false;
        try {
            const struct QuietRepeat {
                bool before = quietDeviceErrors;
                explicit QuietRepeat(bool quiet) { quietDeviceErrors = before || quiet; }
                ~QuietRepeat() { quietDeviceErrors = before; }
            } quiet(closingReadFailed);
            read();
            return true;
        } catch (const Qorv::Error& error) {
            if (host_->closeRequested()) return false;
            // The read logs its own failure the first time; the log of the link is emptied at each
            // new link, so the error log keeps what came before the repeats.
            if (!closingReadFailed) {
                const auto* response = dynamic_cast<const Qorv::InvalidResponseError*>(&error);
                logLocator->log(-999, "The module answered the receipt's closing; the first read after it failed (" +
                                          (response ? response->request() + ", code " + std::to_string(response->code())
                                                    : std::string(error.what())) +
                                          "): it is repeated over a new link each second until it succeeds");
            }
            closingReadFailed = true;
            // The same answer of no known form on two fresh links is not read again and again.
            const auto* form = dynamic_cast<const Qorv::AnswerFormError*>(&error);
            if (form && lastForm && lastForm->first == form->variable() && lastForm->second == form->answer()) {
                const std::string answers = form->variable() + " '" + form->answer() + "' twice";
                if (unreadAnswers) *unreadAnswers = answers;
                return false;
            }
            if (form)
                lastForm.emplace(form->variable(), form->answer());
            else
                lastForm.reset();
        }
        // While the reads are repeated the input file is gone: "info.txt" tells the receipt as
        // registered once the module's number moved past the recorded one, never the receipt before.
        if (registered && *registered && !shown) {
            host_->showReceiptWithoutUid(**registered);
            shown = true;
        }
        adapter_->renewLink();
        const auto until = std::chrono::steady_clock::now() + kRegisteredReadPause;
        while (!host_->closeRequested() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kCloseLook);
        if (host_->closeRequested()) return false;
    }
}

ReceiptRun::Reading ReceiptRun::decideOutcome(ReceiptInProgress receipt, bool confirm) {
    Reading reading{Outcome::unknown, receipt.lastNumber};
    std::string unreadAnswers;
    const bool read = readUntilAnswered([&] { reading = readOutcome(receipt, confirm); }, nullptr, &unreadAnswers);
    if (!read && unreadAnswers.empty()) leaveToTheStart();
    if (!read || reading.outcome == Outcome::unknown) holdUnknown(reading.moduleLast, host_->billFile(), unreadAnswers);
    return reading;
}

ReceiptRun::Reading ReceiptRun::readAnsweredOutcome() {
    ReceiptInProgress registered = underWayRecord();
    registered.closingAnswered = true;
    // Our receipt open is waited for only while the closing's answer stands: once the closing went
    // again past its window (unanswered), the reads decide as for one unanswered.
    const Reading reading = readOutcome(registered, true, phase_.load() == ReceiptPhase::answered);
    if (reading.outcome != Outcome::oursOpen) return reading;
    const int64_t recorded = underWay.recorded;
    if (std::chrono::steady_clock::now() < closingAnsweredAt + std::chrono::milliseconds(closingAnswerWindowMs.load()))
        throw Qorv::ReadAgainError("The receipt is still open at the recorded number " + std::to_string(recorded) +
                                   " after its closing's answer");
    // The answer was not the module's, or the module never finished the closing: the road of a
    // closing whose answer was not read whole.
    logLocator->log(-999, "The receipt is still open at the recorded number " + std::to_string(recorded) +
                              " past its closing's answer window: the closing is sent once more and what the module "
                              "holds decides");
    enter(ReceiptPhase::unanswered);
    sendClosingAgain();
    throw Qorv::ReadAgainError("The closing was sent again: its outcome is read again");
}

std::optional<ReceiptRun::ReadBack> ReceiptRun::readBack(std::optional<int64_t> number, bool journal) {
    const int64_t recorded = underWay.recorded;
    ReadBack back;
    // The closing was answered (or the reads found it registered). After a failed read the module's
    // last receipt may be another one (a PPEKK restarted, a receipt of another till), or the receipt
    // may still be open at the recorded number (an answer the line changed, or a module that finishes
    // its closing later): the outcome reader, the closing taken as answered, tells whether it is this
    // one; the receipt is read back only then.
    std::optional<Reading> decided;
    const auto read = [&] {
        if (closingReadFailed) {
            const Reading reading = readAnsweredOutcome();
            if (reading.outcome != Outcome::registered) {
                decided = reading;
                return;
            }
            number = reading.moduleLast;
        }
        back.info = host_->readBackReceipt(recorded, &number, back.infoFileFailure);
    };
    // A hold for answers of no known form, or the reads ended by a close. Registered only once the
    // module's number was read moved past the recorded one.
    const auto unread = [&](const std::string& answers) -> std::optional<ReadBack> {
        if (answers.empty()) {
            if (number) host_->showReceiptWithoutUid(*number);
            enter(ReceiptPhase::left);
            host_->leaveReceiptToTheStart(number.has_value());
            return std::nullopt;
        }
        if (!number) holdUnknown(recorded, host_->billFile(), answers);
        holdUnread(*number, answers, true);
        return std::nullopt;
    };
    std::string unreadAnswers;
    if (!readUntilAnswered(read, &number, &unreadAnswers)) return unread(unreadAnswers);
    if (decided) {
        switch (decided->outcome) {
            case Outcome::registeredUnread:
                // Registered, but the module's last receipt is another: no data of another receipt is taken.
                holdUnread(recorded + 1, std::to_string(decided->moduleLast));
                return std::nullopt;
            case Outcome::notRegistered:
                logLocator->log(-999, "The receipt is not registered although its closing was answered: the module's "
                                      "last receipt is " + std::to_string(decided->moduleLast) +
                                      ", the recorded one before the receipt " + std::to_string(recorded));
                tellNotRegistered(saleId);
                throw Qorv::ReceiptCancelledError("paragonEnd() answered, its receipt left open", 0);
            default:
                holdUnknown(decided->moduleLast, host_->billFile());
        }
    }
    enter(ReceiptPhase::registered);
    if (host_->saleUidHeldByAnother(saleId, back.info)) {
        // Taking it for this bill's was wrong: held as not known (the hold unmarks its closing's answer).
        logLocator->log(-999, "The receipt read back (" + back.info.receiptNumber + ", uid " + back.info.receiptId +
                                  ") is another sale's: its uid is stored with that sale");
        holdUnknown(receiptNumberOf(back.info.receiptNumber), host_->billFile());
    }
    if (!journal) return back;
    // The entry is this receipt's only while the module's last receipt still is (another till may
    // have registered one since).
    std::optional<int64_t> laterReceipt;
    const auto readEntry = [&] {
        back.entry = host_->getLastParagon();
        const int64_t last = host_->moduleLastNumber();
        if (last != receiptNumberOf(back.info.receiptNumber)) laterReceipt = last;
    };
    if (!readUntilAnswered(readEntry, nullptr, &unreadAnswers)) return unread(unreadAnswers);
    if (laterReceipt) {
        holdUnread(receiptNumberOf(back.info.receiptNumber), std::to_string(*laterReceipt));
        return std::nullopt;
    }
    return back;
}

}  // namespace tolmar::pn8100::bll
