// Answers of the query commands of command bills: texts and JSON documents built from the fiscal
// module, the configuration, the status snapshot or the sales database.

#include <array>

#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "config/AppConfig.h"
#include "db/SummaryService.h"
#include "intake/BillLoader.h"
#include "intake/BillParser.h"
#include "model/TolmarModel.h"
#include "model/DeviceOperation.h"
#include "reports/Reports.h"
#include "reports/text/Answers.h"
#include "reports/text/CommandAnswer.h"
#include "reports/text/SaleSummaryJson.h"
#include "reports/text/StatusJson.h"

namespace tolmar::pn8100::bll {

namespace {

bool matches(const std::string& code, const char* constant) { return dal::matchesEscCode(code, constant); }

// ESC !I: the question of the last bill's outcome.
bool isOutcomeQuestion(const dal::BillCommand& command) {
    const std::string& code = command.codeText();
    return matches(code, "\x1B!") && code.size() >= 3 && code[2] == 'I';
}

// The status document's reads, made through the model.
class ModelStatusSource : public QorvStatusSource {
public:
    ModelStatusSource(TolmarModel& model, Qorv::Wrapper& adapter) : model_(model), adapter_(adapter) {}

    std::vector<std::string> chduInfo() override {
        const auto info = model_.getChduInfo();
        return std::vector<std::string>(info.begin(), info.end());
    }
    std::string certificateExpiry() override { return model_.getCertificateExpiry(); }
    bool printerReady() override { return model_.checkQorvState() && isPrinterReady(adapter_.getPrinterStatus()); }
    std::string serialNumber() override { return model_.getFmInfo().serialNumber; }
    std::string lastReceipt() override { return model_.refreshInfo(false).receiptNumber; }
    int32_t offlineCount() override { return model_.getOfflineCount(); }

private:
    TolmarModel& model_;
    Qorv::Wrapper& adapter_;
};

}  // namespace

std::string buildQorvStatusJson(TolmarModel& model) {
    ModelStatusSource source(model, Qorv::Wrapper::instance());
    return ::buildQorvStatusJson(source);
}

std::string buildBillResultJson(TolmarModel& model) {
    const std::array<uint16_t, 5> rates = globalConfiguration().getDphRates();
    return ::buildBillResultJson(model.refreshInfo(false), {rates[0], rates[1], rates[2]});
}

std::optional<std::string> TolmarModel::answerAtStop(const std::string& bill) {
    // Only the question of a bill's outcome, from the status as it stands: nothing is asked of the
    // module while the bill server stops.
    const dal::BillCommand command = dal::commandOf(bill);
    if (!isOutcomeQuestion(command)) return std::nullopt;
    if (billLeftAtClose_.load()) {
        // The status still shows the bill before: taken for the left bill's outcome, it would have
        // that bill sent again, though the next start may find it registered.
        logLocator->log(-999, "The question ESC !I sent after the last bill gets no answer: the close left that "
                              "bill to the next start, which settles its outcome; ask again after the start");
        return "";
    }
    return answerFromStatus(command);
}

std::string TolmarModel::answerFromStatus(const dal::BillCommand& command) {
    FullInfo info;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        info = info_;
    }
    const std::array<uint16_t, 5> rates = config_->getDphRates();
    const std::string answer = ::buildBillResultJson(info, {rates[0], rates[1], rates[2]});
    try {
        writeAnswer(command, answer);
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
    }
    return replyOf(command, answer);
}

void TolmarModel::leaveQuestionAtClose() {
    // Its file stays, and the next start answers it.
    if (fileLoader_ && !fileFinished_) leaveBillToTheStart(false);
    const dal::BillCommand command = dal::commandOf(loader_->text());
    const bool answered = isOutcomeQuestion(command);
    if (answered) {
        const std::string reply = answerFromStatus(command);
        if (listener_) listener_->reply(reply);
    }
    logLocator->log(-999, std::string("A close was asked before the question reached the fiscal module: ") +
                              (answered ? "it is answered from the status as it stands" : "it gets no answer"));
    throw BillLeftToTheStart();
}

std::string TolmarModel::receiptNumberArgument() const { return ::receiptNumberArgument(bill_->body()); }

std::string TolmarModel::buildSaleSummaryJson() {
    const std::string serial = getFmInfo().serialNumber;
    if (isNullText(serial)) return "";
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (!database) return "";
    return ::buildSaleSummaryJson(database->readSaleSummary(serial.c_str(), 2, Interval{}));
}

std::string TolmarModel::paragonIdAnswer() {
    return deviceOperation([this] {
        std::string number = receiptNumberArgument();
        return adapter_->getParagonIDs(number);
    });
}

std::string TolmarModel::buildJsonReport(const dal::BillCommand& command) {
    const std::string code = command.code();
    try {
        if (matches(code, "\x1B\x11")) {
            if (!adapter_->isOpen()) adapter_->openFM();
            return printerStatusAnswer(adapter_->getPrinterStatus().online);
        }
        if (matches(code, "\x1B!")) {
            switch (code.size() > 2 ? code[2] : '\0') {
            case 'C': return notSupportedAnswer;
            case 'D': return getFmInfo().kp;
            case 'I': return bll::buildBillResultJson(*this);
            case 'O': return offlineCountAnswer(getOfflineCount());
            case 'R': return buildSaleSummaryJson();
            case 'T': return config_->getTestMode() ? "1" : "0";
            case 'c': return certificateDateAnswer(getCertificateExpiry());
            case 'd': return vatRatesAnswer(getVatRates());
            case 'h': return config_->getIdentHeader();
            case 's': return bll::buildQorvStatusJson(*this);
            case 'v': return versionAnswer(programVersionText);
            default: return "";
            }
        }
        if (matches(code, "\x1Bi")) return modelWordAnswer;
        if (matches(code, "\x1BI")) return refreshInfo(false).toText();
        if (matches(code, "\x1BQ")) return getLastParagon();
        // A receipt number goes into a frame field unescaped: a control byte there could end it.
        if (matches(code, "\x1Bq")) {
            const std::string number = receiptNumberArgument();
            return isFrameSafeText(number) ? getJournal(number) : "";
        }
        if (matches(code, "\x1B" "C")) {
            const std::string number = receiptNumberArgument();
            if (!isFrameSafeText(number)) return "";
            printJournal(number);
            return "TRUE";
        }
        if (matches(code, "\x1BU")) return isFrameSafeText(receiptNumberArgument()) ? paragonIdAnswer() : "";
        if (matches(code, "\x1B+")) {
            if (const std::optional<bool> on = testModeSwitch(bill_->body())) config_->setTestMode(*on);
            return "";
        }
    } catch (const Qorv::InvalidResponseError& error) {
        // A device operation has logged its own failure already.
        if (std::current_exception() != loggedDeviceError)
            logLocator->log(static_cast<int16_t>(error.code()), error.what());
        loggedDeviceError = nullptr;
        return "";
    }
    return "";
}

}  // namespace tolmar::pn8100::bll
