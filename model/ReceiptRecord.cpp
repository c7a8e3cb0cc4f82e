#include "model/ReceiptRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <utility>

#include "common/LocalTime.h"
#include "common/Log.h"
#include "model/RecordLine.h"
#include "platform/Paths.h"
#include "platform/Descriptor.h"

namespace tolmar::pn8100::bll {

using namespace recordline;

namespace {

// The marks of a receipt record between its sale id and its entry line, each followed by a blank.
// A record of an earlier version holds "c " and "j " there too ("f<folder inode> " is the folder's,
// and the identity marks after it the bill's digest, the folder's file system and birth).
constexpr char kAmountMark = 'a';
constexpr char kClosingAnsweredMark = 'c';
constexpr char kJournalledMark = 'j';
constexpr char kMarksClosingMark = 'o';
constexpr char kLastUidMark = 'u';

// The marks appended after the record's line, one byte each.
constexpr char kClosingSentMark = 's';
constexpr char kCancelSentMark = 'x';
constexpr char kClosingRefusedMark = 'n';
constexpr char kFileRemovedMark = 'r';
constexpr char kHeldMark = 'h';
constexpr char kToldMark = 't';
constexpr char kToldNotRegisteredMark = 'd';
constexpr char kTellingOwedMark = 'w';


// A mark of one letter and its blank, when it is there.
bool readFlag(const char*& at, const char* end, char mark) {
    if (end - at < 2 || at[0] != mark || at[1] != ' ') return false;
    at += 2;
    return true;
}

bool readMarks(const char*& at, const char* end, ReceiptInProgress& entry) {
    if (at != end && *at == kAmountMark) {
        int64_t cents = 0;
        ++at;
        if (!readNumber(at, end, cents)) return false;
        entry.amountCents = cents;
    }
    if (!readFolder(at, end, entry.folder) || !readIdentityMarks(at, end, entry.identity, entry.folder)) return false;
    entry.closingAnswered = readFlag(at, end, kClosingAnsweredMark);
    entry.journalled = readFlag(at, end, kJournalledMark);
    entry.marksClosing = readFlag(at, end, kMarksClosingMark);
    if (at != end && *at == kLastUidMark) {
        const char* blank = std::find(at, end, ' ');
        if (blank == end) return false;
        entry.lastUid.assign(at + 1, blank);
        at = blank + 1;
    }
    return true;
}

// The appended marks and the flag each sets.
constexpr std::pair<char, bool ReceiptInProgress::*> kAppendedMarks[] = {
    {kClosingSentMark, &ReceiptInProgress::closingSent},
    {kClosingAnsweredMark, &ReceiptInProgress::closingAnswered},
    {kJournalledMark, &ReceiptInProgress::journalled},
    {kCancelSentMark, &ReceiptInProgress::cancelSent},
    {kClosingRefusedMark, &ReceiptInProgress::closingRefused},
    {kFileRemovedMark, &ReceiptInProgress::fileRemoved},
    {kHeldMark, &ReceiptInProgress::held},
    {kToldMark, &ReceiptInProgress::told},
    {kToldNotRegisteredMark, &ReceiptInProgress::toldNotRegistered},
    {kTellingOwedMark, &ReceiptInProgress::tellingOwed},
};

bool readAppendedMarks(const char* at, const char* end, ReceiptInProgress& entry) {
    for (; at != end; ++at) {
        const auto* known = std::find_if(std::begin(kAppendedMarks), std::end(kAppendedMarks),
                                         [&](const auto& mark) { return mark.first == *at; });
        if (known == std::end(kAppendedMarks)) return false;
        entry.*(known->second) = true;
    }
    return true;
}

char markOf(bool ReceiptInProgress::*flag) {
    for (const auto& [mark, markedFlag] : kAppendedMarks)
        if (markedFlag == flag) return mark;
    return '?';
}

}  // namespace

// "<last number> <sale id> ", "a<amount in cents> ", "f<folder inode> " and the identity marks
// (identityMarks) when known, "o " (the closing is marked before it goes), "u<uid> " when known, and
// an entry line; the path runs to the record's last line feed, so any name fits. The marks appended
// after that line feed are one byte each. A record written without the marks reads as one without
// an amount, its folder not known, its closing perhaps sent and not answered, not journalled (an
// entry line begins with a digit); one written without the identity marks has no digest, and its
// folder is known by its inode only (never proven its own).
ReceiptRecord::ReceiptRecord(std::string recordPath) : recordPath_(std::move(recordPath)) { load(); }

void ReceiptRecord::load() {
    file_.reset();
    std::string text;
    std::string unreadable;
    const bool read = readRecord(recordPath_, text, unreadable);
    if (!read && unreadable.empty()) return;
    ReceiptInProgress entry;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    const std::size_t lineEnd = text.rfind('\n');
    if (lineEnd != std::string::npos) end = text.data() + lineEnd;
    if (!read || lineEnd == std::string::npos || !readNumber(at, end, entry.lastNumber) ||
        !readNumber(at, end, entry.saleId) || !readMarks(at, end, entry) || !readIdentity(at, end, entry.identity) ||
        !readAppendedMarks(end + 1, text.data() + text.size(), entry)) {
        // Nobody knows whether its receipt was registered: it is kept for the user, out of the way.
        setDamagedRecordAside();
        logLocator->log(-999, "Record of the receipt under way: '" + recordPath_ + "' cannot be read" +
                                  (unreadable.empty() ? "" : " (" + unreadable + ")") + "; kept as '" + damagedCopy_ +
                                  "'");
        return;
    }
    entry.path.assign(at, end);
    entry_ = std::move(entry);
}

void ReceiptRecord::setDamagedRecordAside() {
    const std::tm now = localTimeNow();
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
    const std::string base = recordPath_ + ".damaged-" + std::string(stamp, length);
    damagedCopy_ = recordPath_;  // where it stays when it cannot be moved
    for (int n = 1; n < 100; ++n) {
        const std::string copy = n == 1 ? base : base + '-' + decimalText(n);
        const int error = platform::renameNoReplace(recordPath_, copy);
        if (error == EEXIST) continue;
        if (error == 0) damagedCopy_ = copy;
        return;
    }
}

bool ReceiptRecord::wasDamaged() const { return !damagedCopy_.empty(); }

std::optional<ReceiptInProgress> ReceiptRecord::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entry_;
}

bool ReceiptRecord::write(const ReceiptInProgress& receipt) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = decimalText(receipt.lastNumber) + ' ' + decimalText(receipt.saleId) + ' ';
    if (receipt.amountCents) text += kAmountMark + decimalText(*receipt.amountCents) + ' ';
    text += folderMark(receipt.folder) + identityMarks(receipt.identity, receipt.folder);
    if (receipt.marksClosing) text += kMarksClosingMark + std::string(" ");
    if (!receipt.lastUid.empty()) text += kLastUidMark + receipt.lastUid + ' ';
    text += formatEntry(receipt.identity, receipt.path);
    for (const auto& [mark, flag] : kAppendedMarks)
        if (receipt.*flag) text += mark;
    if (!platform::writeFileAtomic(recordPath_, text, 0600, platform::LinkRule::OwnOnly, &file_)) return false;
    entry_ = receipt;
    return true;
}

bool ReceiptRecord::markJournalled(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::journalled,
                "' cannot be marked as journalled; the journal entry may be written once more");
}

bool ReceiptRecord::markClosingAnswered(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::closingAnswered,
                "' cannot be marked as answered at its closing; a start that finds no later receipt at the "
                "module takes this one as not registered");
}

bool ReceiptRecord::markClosingSent(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::closingSent, "' cannot be marked before the closing; it is not sent");
}

bool ReceiptRecord::markClosingRefused(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::closingRefused,
                "' cannot be marked as its closing refused; the closing counts as perhaps sent");
}

bool ReceiptRecord::markCancelSent(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::cancelSent, "' cannot be marked before a cancel; it is not sent");
}

bool ReceiptRecord::markFileRemoved(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::fileRemoved,
                "' cannot be marked as its input file removed; a start may look for that file");
}

bool ReceiptRecord::markHeld(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::held, "' cannot be marked as held; a start reads its outcome again");
}

bool ReceiptRecord::markToldNotRegistered(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::toldNotRegistered,
                "' cannot be marked as told not registered; the next start may tell its bill again");
}

bool ReceiptRecord::markTellingOwed(int32_t saleId) {
    return mark(saleId, &ReceiptInProgress::tellingOwed,
                "' cannot be marked as its bill's telling owed; the next start may tell that bill nothing");
}

bool ReceiptRecord::mark(int32_t saleId, bool ReceiptInProgress::*flag, const char* failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entry_ || entry_->saleId != saleId || (*entry_).*flag) return true;
    return append(flag, failure);
}

bool ReceiptRecord::append(bool ReceiptInProgress::*flag, const char* failure) {
    // One byte after the record's line, made durable: the record is not written again. It goes into
    // the file written (a record read at the start is opened once under the link rule), not through
    // its path again. The program is the only writer of its record; one fstat still refuses a file
    // that lost its name (removed, replaced) or got a second one, as an open by the path would.
    const char byte = markOf(flag);
    if (!file_.valid())
        file_.reset(platform::openFile(recordPath_, O_WRONLY | O_APPEND, 0600, platform::LinkRule::OwnOnly));
    struct stat st;
    if (file_.valid() && ::fstat(file_.get(), &st) == 0 && platform::appendsToItsOneName(st, recordPath_) &&
        ::write(file_.get(), &byte, 1) == 1 && ::fdatasync(file_.get()) == 0) {
        (*entry_).*flag = true;
        return true;
    }
    // The next mark opens the record by its path again.
    file_.reset();
    logLocator->log(-999, "Record of the receipt under way: '" + recordPath_ + failure);
    return false;
}

bool ReceiptRecord::remove(bool told) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<ReceiptInProgress> entry = std::exchange(entry_, std::nullopt);
    const bool removed = platform::removeFile(recordPath_);
    const int error = errno;
    if (removed || !platform::fileExists(recordPath_)) {
        file_.reset();
        return true;
    }
    logLocator->log(-999, "Record of the receipt under way: '" + recordPath_ + "' cannot be removed");
    // A record that stays (a read-only program folder) must not have its bill told again at a start.
    if (told && entry && !entry->told) {
        entry_ = entry;
        append(&ReceiptInProgress::told, "' cannot be marked as told; the next start may tell its bill again");
        entry_.reset();
    }
    file_.reset();
    errno = error;
    return false;
}

std::string ReceiptRecord::defaultPath() { return platform::joinPath(getAppFolder(), "receipt_in_progress.txt"); }

}  // namespace tolmar::pn8100::bll
