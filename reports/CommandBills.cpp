// Command bills: the action of the bill's command, then its answer written into the file the
// command selects and sent back to the sender.

#include "adapter/Wrapper.h"
#include "common/Utilities.h"
#include "db/SaleRecords.h"
#include "model/TolmarModel.h"
#include "reports/text/Answers.h"
#include "reports/text/CommandAnswer.h"
#include "reports/text/ReportDates.h"

namespace tolmar::pn8100::bll {

namespace {

bool matches(const std::string& code, const char* constant) { return dal::matchesEscCode(code, constant); }

}  // namespace

// Runs the action first, so the answer is built from the state it leaves, and an exception from
// the action means no answer at all. A code that matches no branch has no action here but may
// still get an answer.
void TolmarModel::processCommandBill() {
    const dal::BillCommand command = bill_->command();
    const std::string& code = command.codeText();
    if (matches(code, "\x1Bn")) {
        printNonFiscalText(bill_->text);
    } else if (matches(code, "\x1B" "F")) {
        if (!adapter_->isOpen()) adapter_->openFM();
        adapter_->setEscSeq(toTildeHex(bill_->body()));
    } else if (matches(code, "\x1Bo")) {
        openDrawer();
    } else if (matches(code, "\x1B" "d")) {
        // With true the module prints its own report, and the sales database is neither
        // synchronized nor read; the same holds for the other reports below.
        printDailyReport(true);
    } else if (matches(code, "\x1Bx")) {
        printIntermediateReport(true);
    } else if (matches(code, "\x1Bm")) {
        printMonthlyReport(true);
    } else if (matches(code, "\x1BXS")) {
        printReport(intervalByNumbers(bill_->text), true);
    } else if (matches(code, "\x1BXD")) {
        printReport(intervalByDates(bill_->text), true);
    } else if (matches(code, "\x1B" "c")) {
        repeatParagon();
    }

    if (!command.wantsAnswer()) return;
    // Building the answer is also where ESC C prints a journal and ESC + switches test mode, so
    // these run only when an answer is wanted.
    const std::string answer = buildJsonReport(command);
    // An exception from the file write leaves the sender without a reply.
    writeAnswer(command, answer);
    // The folder listener ignores replies; a model whose listener could not be made has none.
    if (listener_) listener_->reply(replyOf(command, answer));
}

// Call it without snapshotMutex_ held: the info file cases lock it, and a std::mutex cannot be
// locked twice by one thread. answerFromStatus therefore copies the snapshot and releases the lock
// first.
void TolmarModel::writeAnswer(const dal::BillCommand& command, const std::string& answer) {
    switch (answerFileOf(command)) {
    case AnswerFile::numberInfo:
        writeNumberAnswer(answer);
        break;
    case AnswerFile::status:
        files_.writeFmStatusFile(answer);
        break;
    case AnswerFile::infoOnce: {
        std::lock_guard<std::mutex> lock(snapshotMutex_);  // "info.txt" is the snapshot's file too
        files_.writeInfoFileOnce(answer);
        break;
    }
    case AnswerFile::infoRetries: {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        files_.writeInfoFile(answer);
        break;
    }
    case AnswerFile::yesNoStatus:
        writeBoolAnswer(answer);
        break;
    case AnswerFile::none:
        break;
    }
}

// Takes snapshotMutex_ itself, as the number goes into the info file.
void TolmarModel::writeNumberAnswer(const std::string& answer) {
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    files_.writeInfoFileOnce(answerFileText(AnswerFile::numberInfo, answer));
}

// Shares the status file with AnswerFile::status, so it needs no snapshot lock.
void TolmarModel::writeBoolAnswer(const std::string& answer) {
    files_.writeFmStatusFile(answerFileText(AnswerFile::yesNoStatus, answer));
}

}  // namespace tolmar::pn8100::bll
