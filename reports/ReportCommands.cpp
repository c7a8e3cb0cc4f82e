// The daily, intermediate, monthly and period reports: printed by the fiscal module, or summed up
// from the sales database and printed as a text document.

#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "db/SummaryService.h"
#include "model/TolmarModel.h"
#include "model/DeviceOperation.h"
#include "reports/Reports.h"
#include "reports/text/ReportDates.h"

namespace tolmar::pn8100::bll {

namespace {

// Summary kinds of the sales database.
constexpr int kDailySummary = 0;
constexpr int kMonthlySummary = 1;
constexpr int kIntermediateSummary = 2;
constexpr int kPeriodSummary = 3;

// Prints the summary of `kind` over `interval` from the open sales database; nothing without one.
void printDatabaseSummary(TolmarModel& model, int kind, const Interval& interval) {
    const std::shared_ptr<SummaryService> database = model.salesDatabase();
    if (!database) return;
    printSalesSummary(model, [&](const char* serial) { return database->readSaleSummary(serial, kind, interval); });
}

}  // namespace

void TolmarModel::printDailyReport(bool fmOnly) {
    if (fmOnly) {
        deviceOperation([this] { adapter_->printReport(); });
        return;
    }
    try {
        if (!adapter_->isOpen()) adapter_->openFM();
        adapter_->printIntervalFPCDaily();
    } catch (const Qorv::Error& error) {
        // The database closing runs whatever the module did.
        logLocator->log(-999, error.what());
    }
    synchronizeDatabase();
    printDatabaseSummary(*this, kDailySummary, Interval{});
}

void TolmarModel::printIntermediateReport(bool fmOnly) {
    if (fmOnly) {
        deviceOperation([this] { adapter_->printReportIntermediate(); });
        return;
    }
    synchronizeDatabase();
    printDatabaseSummary(*this, kIntermediateSummary, Interval{});
}

void TolmarModel::printMonthlyReport(bool fmOnly) {
    const std::pair<std::string, std::string> dates = currentMonthDateTexts();
    if (!fmOnly) {
        printDatabaseSummary(*this, kMonthlySummary, Interval{});
        return;
    }
    deviceOperation([&] { adapter_->printIntervalFPD(dates.first, dates.second); });
}

void TolmarModel::printReport(const Interval& interval, bool fmOnly) {
    if (!fmOnly) printDatabaseSummary(*this, kPeriodSummary, interval);
    const std::pair<std::string, std::string> dates = periodDateTexts(interval);
    if (interval.flags & (Interval::ByDates | Interval::ByMonth))
        deviceOperation([&] { adapter_->printIntervalFPD(dates.first, dates.second); });
    if (!(interval.flags & Interval::ByNumbers)) return;
    if (const auto range = closingNumberRange(interval))
        deviceOperation([&] { adapter_->printIntervalFPC(range->first, range->second); });
}

}  // namespace tolmar::pn8100::bll
