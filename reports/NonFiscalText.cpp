// Free text printed as a non-fiscal document, and the summaries of the sales database printed so.

#include <exception>

#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "config/AppConfig.h"
#include "db/SaleSummaryText.h"
#include "model/TolmarModel.h"
#include "model/DeviceOperation.h"
#include "reports/Reports.h"
#include "reports/text/Answers.h"
#include "reports/text/BillTextBuilder.h"
#include "reports/text/CommandAnswer.h"

namespace tolmar::pn8100::bll {

namespace {

// Document kind and flag of a non-fiscal document.
constexpr int kNonFiscalDocument = 3;
constexpr int kNonFiscalFlag = 1;

// Runs a step whose standard failures are logged -999 and passed on.
template <typename Step>
void loggedStep(Step step) {
    try {
        step();
    } catch (const std::exception& error) {
        logLocator->log(-999, error.what());
        throw;
    }
}

}  // namespace

void TolmarModel::printNonFiscalText(const std::string& text) {
    if (!adapter_->isOpen()) adapter_->openFM();
    // A receipt left open is cancelled and the document opened once more, without a link check.
    deviceOperation([this] { adapter_->paragonBegin(kNonFiscalDocument, kNonFiscalFlag); }, false);
    const int width = config_->outWidth;
    for (const std::string& line : printLines(text)) adapter_->printBC(line, width, false);
    adapter_->paragonEnd();
}

void printTextDocument(TolmarModel& model, const std::string& text) {
    const AppConfig& config = globalConfiguration();
    const std::string document = textDocumentText(config.getIdentHeader(), config.header, text, config.footer);
    loggedStep([&] {
        dal::BufferBillLoader loader(document);
        const std::unique_ptr<dal::Bill> bill = loader.load(model.escapeReplacements());
        model.printNonFiscalText(bill->text);
    });
}

void printSalesSummary(TolmarModel& model, const std::function<SaleSummary(const char*)>& reader) {
    const std::string serial = model.getFmInfo().serialNumber;
    requireChduSerial(serial);
    loggedStep([&] {
        const SaleSummary summary = reader(serial.c_str());
        const AppConfig& config = globalConfiguration();
        const std::vector<std::string> tenders(config.tenders.begin(), config.tenders.end());
        printTextDocument(model, formatSaleSummary(summary, config.outWidth, tenders));
    });
}

}  // namespace tolmar::pn8100::bll
