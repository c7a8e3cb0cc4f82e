// The summary side of SaleRepository: the selection of a summary kind, the totals, the day close.

#include <chrono>

#include "common/LocalTime.h"
#include "db/DateText.h"
#include "db/NumberText.h"
#include "db/SaleRepository.h"
#include "db/Statement.h"
#include "db/TransactionGuard.h"
#include "platform/Clock.h"

namespace {

// The receipt number inside an 11-character unique number ("%Y%m" and five digits), else 0.
uint32_t receiptNumber(const std::string& uniqueNumber) {
    // The six characters of "%Y%m" are skipped and the rest is read as a number, which drops the
    // padding: "20240500017" gives 17. Any other length gives 0 without being parsed.
    return uniqueNumber.size() == 11 ? stoulText(uniqueNumber.substr(6)) : 0;
}

// The calendar time of a civil date, at midnight.
std::tm civilDay(const std::chrono::year_month_day& date) {
    // std::tm counts years from 1900 and months from 0, so 31 May 2024 becomes 124, 4, 31. The
    // weekday and the day of the year stay 0, so the result suits only formats built from year,
    // month and day.
    std::tm result{};
    result.tm_year = static_cast<int>(date.year()) - 1900;
    result.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    result.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    return result;
}

// The inverse of civilDay: it undoes the 1900 and zero-based offsets and drops the time of day.
std::chrono::year_month_day civilDate(const std::tm& time) {
    using namespace std::chrono;
    return year{time.tm_year + 1900} / month{static_cast<unsigned>(time.tm_mon + 1)} /
           day{static_cast<unsigned>(time.tm_mday)};
}

// The calendar day after the one `time` falls on: a day is not always 86400 s long.
std::string dayAfter(std::time_t time) {
    using namespace std::chrono;
    // The step is taken on the calendar, so month and year ends roll over: 29 February 2024 gives
    // 1 March 2024. Adding seconds instead could miss the next day, or skip it, when the clocks
    // change.
    return formatDate(civilDay(year_month_day{sys_days{civilDate(localTime(time))} + days{1}}));
}

// The month of `time` as a LIKE pattern and as the range of texts that pattern can match: the
// range lets the date index serve the query, the pattern keeps the selection as it is.
void addMonth(SqlCondition& where, const std::tm& time) {
    using namespace std::chrono;
    const year_month_day date = civilDate(time);
    // year_month arithmetic carries into the year, so December 2024 gives January 2025. That month
    // is the exclusive upper end of the range; the month of `time` itself is the inclusive lower
    // end. The values are appended in the order of the three placeholders.
    const year_month next = date.year() / date.month() + months{1};
    const std::string month = formatMonth(time);
    where.text += " AND (Receipt.date LIKE ?) AND Receipt.date >= ? AND Receipt.date < ?";
    where.values.emplace_back(month + "%");
    where.values.emplace_back(month);
    where.values.emplace_back(formatMonth(civilDay(next / 1)));
}

// Values are bound by position, so `sql` must hold as many placeholders as `values` has entries,
// in the same order. The summary queries meet this by containing the text of the condition exactly
// once. The returned ResultSet outlives the local Statement.
ResultSet select(Database& database, const std::string& sql, const std::vector<SqlValue>& values) {
    Statement statement(database, sql);
    statement.bindAll(values);
    return statement.query();
}

}  // namespace

SqlCondition SaleRepository::whereClause(int kind, const Interval& interval) const {
    // The base condition restricts each kind to confirmed sales that have a unique number. Callers
    // append further " AND ..." parts, so the text must keep starting with WHERE and must not end
    // in a clause such as GROUP BY. Columns carry the table name because some queries join Receipt
    // with other tables.
    SqlCondition where{"WHERE Receipt.uniqueNumber != '' AND Receipt.errCode == 1 ", {}};
    switch (kind) {
        // Both kinds select the sales that no day close has stamped yet. They differ only in
        // readSaleSummary, which closes the day for Daily alone.
        case SummaryKind::Daily:
        case SummaryKind::Intermediate:
            where.text += " AND Receipt.summaryId == 0";
            break;
        case SummaryKind::Monthly:
            addMonth(where, localTimeNow());
            break;
        case SummaryKind::Interval:
            // ByDates wins over ByMonth when both flags are set, while ByNumbers narrows whichever
            // of them applies. With none of the flags, all confirmed sales are selected.
            if (interval.flags & Interval::ByDates) {
                std::time_t from = static_cast<std::time_t>(interval.fromTime);
                // An end before the start means "until now". The upper value bound below is the
                // day after `to`, so that sales made during the last day itself still fall into
                // the range.
                std::time_t to = interval.toTime >= interval.fromTime ? static_cast<std::time_t>(interval.toTime)
                                                                      : platform::timeNow();
                where.text += " AND (Receipt.date BETWEEN ? AND ?)";
                where.values.emplace_back(formatDate(localTime(from)));
                where.values.emplace_back(dayAfter(to));
            } else if (interval.flags & Interval::ByMonth) {
                // Only fromTime matters here: it names the month, and toTime is not looked at.
                addMonth(where, localTime(static_cast<std::time_t>(interval.fromTime)));
            }
            if (interval.flags & Interval::ByNumbers) {
                // Unique numbers are compared as text, which follows their order in time because
                // year and month come first and the receipt number is zero-padded. BETWEEN
                // includes both ends; a single given end is itself excluded, so from "20240500010"
                // alone the selection starts after that number.
                if (!interval.numberFrom.empty() && !interval.numberTo.empty()) {
                    where.text += " AND (Receipt.uniqueNumber BETWEEN ? AND ?)";
                    where.values.emplace_back(interval.numberFrom);
                    where.values.emplace_back(interval.numberTo);
                } else if (!interval.numberFrom.empty()) {
                    where.text += " AND (Receipt.uniqueNumber > ?)";
                    where.values.emplace_back(interval.numberFrom);
                } else if (!interval.numberTo.empty()) {
                    where.text += " AND (Receipt.uniqueNumber < ?)";
                    where.values.emplace_back(interval.numberTo);
                }
            }
            break;
        default:
            break;
    }
    return where;
}

SaleSummary SaleRepository::readSaleSummary(const char* /*chduId*/, int kind, const Interval& interval) {
    SaleSummary summary;
    summary.kind = kind;
    // Built once and shared by all the queries below, so the clock is read once and they all use
    // the same month or end date.
    const SqlCondition where = whereClause(kind, interval);
    const std::string& w = where.text;

    // The four extremes are independent of each other: the lowest number need not belong to the
    // sale with the earliest date.
    ResultSet range = select(database_,
                             "SELECT MAX(Receipt.date) AS maxDate,MIN(Receipt.date) AS minDate, "
                             "MAX(Receipt.uniqueNumber) AS maxNum, MIN(Receipt.uniqueNumber) AS minNum FROM Receipt " +
                                 w,
                             where.values);
    // An aggregate without GROUP BY yields one row even when nothing matches, so isValid alone
    // does not reveal an empty selection; the missing minDate does. Returning here also skips
    // closeDay, so a day without selected sales adds no DailySummary row.
    if (!range.isValid() || range.get<std::string>("minDate").empty())
        return summary;
    summary.dateFrom = range.get<std::tm>("minDate");
    summary.numberFrom = receiptNumber(range.get<std::string>("minNum"));
    summary.dateTo = range.get<std::tm>("maxDate");
    summary.numberTo = receiptNumber(range.get<std::string>("maxNum"));

    // Count and total per type letter in one pass; a receipt without a letter counts nowhere.
    ResultSet types = select(database_,
                             "SELECT Receipt.type AS type,SUM(ROUND(Receipt.amount,2)) AS value,COUNT(Receipt.type) AS "
                             "cnt FROM Receipt " +
                                 w + " AND Receipt.type IS NOT NULL GROUP BY Receipt.type",
                             where.values);
    if (!types.isValid())
        return summary;
    for (; types.isValid(); types.next())
        summary.activities.emplace(types.get<char>("type"),
                                   SaleSummary::Activity{types.get<unsigned>("cnt"), types.get<double>("value")});

    // Per receipt and rate, then per rate. The receipts are picked first so that their items come
    // in (receipt, rate) order from the item index, and the grouping needs no sort of all items.
    ResultSet vats = select(database_,
                            "SELECT A.vat as vat, SUM(ROUND(A.sum/(100+A.vat) * A.vat,2)) as tax, SUM(A.sum) as sum "
                            "from ( SELECT Item.vat AS vat, ROUND(SUM(Item.amount),2) AS sum FROM Item WHERE "
                            "Item.receiptId IN (SELECT Receipt.id FROM Receipt " +
                                w +
                                " AND Receipt.type != 'B' AND Receipt.type != 'N') GROUP BY Item.receiptId,Item.vat) A "
                                "GROUP BY A.vat",
                            where.values);
    // Item amounts include the tax, so 120.00 at 20 % holds 120 / 120 * 20 = 20.00. Rounding
    // happens per receipt: two receipts of 1.00 at 20 % give 0.17 each and 0.34 together, where
    // 2.00 taxed at once would give 0.33.
    for (; vats.isValid(); vats.next())
        summary.vats.emplace(vats.get<double>("vat"),
                             SaleSummary::VatTotal{vats.get<double>("sum"), vats.get<double>("tax")});

    // Type 'B' is left out of the rates above, so its amount is summed separately from the
    // receipts. formatSaleSummary adds it to the turnover again.
    ResultSet invoices = select(
        database_, "SELECT DISTINCT SUM(ROUND(amount,2)) AS sum FROM Receipt " + w + " AND Receipt.type == 'B'",
        where.values);
    if (invoices.isValid())
        summary.invoiceAmount = invoices.get<double>("sum");

    // Type 'B' receipts do count here, unlike in the rates; only 'N' is left out. The join has to
    // precede the condition, because that text begins with WHERE.
    ResultSet tenders = select(database_,
                               "SELECT Tender.tag AS tag, SUM(Tender.value) AS sum FROM Tender JOIN Receipt ON "
                               "Receipt.id = Tender.receiptId " +
                                   w + " AND Receipt.type != 'N' GROUP BY Tender.tag",
                               where.values);
    for (; tenders.isValid(); tenders.next())
        summary.tenders.emplace(static_cast<int16_t>(tenders.get<unsigned short>("tag")), tenders.get<double>("sum"));

    // The inner join drops items that refer to no SpecialReg row, so these sums may cover only
    // part of the turnover.
    ResultSet regulations = select(database_,
                                   "SELECT COUNT(Item.id) AS count, SUM(Item.amount) AS amount, SpecialReg.name as "
                                   "name FROM Item JOIN SpecialReg ON Item.specialRegId = SpecialReg.id JOIN Receipt "
                                   "ON Receipt.id = Item.receiptId " +
                                       w + " AND Receipt.type != 'N' GROUP BY SpecialReg.id",
                                   where.values);
    for (; regulations.isValid(); regulations.next())
        summary.specialRegulations[regulations.get<std::string>("name")] = regulations.get<double>("amount");

    ResultSet negatives = select(database_,
                                 "SELECT COUNT(Item.id) AS count, SUM(Item.amount) AS amount, NegativeType.name as "
                                 "name FROM Item JOIN NegativeType ON Item.negativeTypeId = NegativeType.id JOIN "
                                 "Receipt ON Receipt.id = Item.receiptId " +
                                     w + " AND Receipt.type != 'N' GROUP BY NegativeType.id",
                                 where.values);
    for (; negatives.isValid(); negatives.next()) {
        // Types that share a name are added up in one entry.
        SaleSummary::NegativeTotal& total = summary.negatives[negatives.get<std::string>("name")];
        total.count += negatives.get<int>("count");
        total.amount += negatives.get<double>("amount");
    }

    // This has to stay last: the daily selection is summaryId == 0, and once closeDay has stamped
    // the sales the queries above would find none of them.
    if (kind == SummaryKind::Daily)
        closeDay();
    return summary;
}

// Inserts the day close first, because its id is what the sales are stamped with. Afterwards the
// next daily or intermediate summary starts from sales stored later.
void SaleRepository::closeDay() {
    TransactionGuard guard(database_, TransactionGuard::Kind::Write);
    database_.exec("INSERT INTO DailySummary DEFAULT VALUES");
    // Read directly after the insert, since another insert on this connection would replace the
    // value.
    int64_t summaryId = database_.lastInsertId();
    // Every sale of no day close, also those the summary did not count: they stay visible to
    // salesSinceLastSummary, which lists the latest day close too.
    Statement(database_, "UPDATE Receipt SET summaryId = ? WHERE summaryId == 0", summaryId).execute();
    // The new row and the stamps take effect together; an exception before this point leaves
    // neither.
    guard.commit();
}
