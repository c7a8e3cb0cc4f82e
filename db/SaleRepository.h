#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/SaleRecords.h"
#include "db/SqlValue.h"

/// The sales database "sales.db": stores sales before their registration, completes them
/// afterwards, lists the unconfirmed ones and sums periods. Each writing operation is one
/// transaction: a failure leaves nothing of it behind.
///
/// Thread rule: one thread at a time (SummaryService serialises its callers).
class SaleRepository {
public:
    /// Opens (creating when missing) the file at `path` (narrow text), creates the missing
    /// tables, adds the columns an older file lacks, and seeds the two lookup tables. Another
    /// connection's lock on the file (a second program or service) is waited for up to
    /// `busyTimeout` by every operation; past it the operation fails whole ("database is locked").
    /// @throw SQLite3Error when the file cannot be opened or brought up to date.
    explicit SaleRepository(const std::string& path,
                            std::chrono::milliseconds busyTimeout = Database::defaultBusyTimeout);

    /// Stores a sale as not yet registered (errCode -999, number 0, empty unique number) with
    /// its non-zero tenders and its items, classified by their sequence codes. An item name is
    /// stored as the fiscal module printed it: each byte below 0x20 (NUL too) as a space.
    /// @param chduId id of the protected data storage, or null when there is none (stored as NULL)
    /// @return the id of the new sale
    /// @param errCode the result code it starts with (-999, or a mark of the caller's)
    /// @throw SQLite3Error; nothing is stored then.
    int insertSale(const char* chduId, const SaleRecord& record, int errCode = -999);

    /// Sets the result code of the sale `id` to `to` when it is `from`; false when no sale changed.
    /// @throw SQLite3Error
    bool changeErrCode(int id, int from, int to);

    /// Deletes every sale without a unique number whose result code is `errCode`, with its items
    /// and tenders; the number of sales deleted.
    /// @throw SQLite3Error; nothing is deleted then.
    int deleteSalesWithErrCode(int errCode);

    /// Writes the registration result into the sale `update.id`, stamped with the current time.
    /// An id that names no sale changes nothing.
    /// @throw UniqueUidError when a uid of 11 or more characters is held by another sale;
    ///        std::invalid_argument "invalid stol argument" when an 11-character unique number
    ///        does not end in a number; SQLite3Error. Nothing is written then.
    void updateSale(const SaleUpdate& update);

    /// True when `uid` (11 or more characters) is held by a sale other than `id`: updateSale refuses it.
    /// @throw SQLite3Error
    bool uidHeldByAnother(int id, const std::string& uid);

    /// True when `okp` (an offline receipt's only mark) is held by a sale other than `id`.
    /// @throw SQLite3Error
    bool okpHeldByAnother(int id, const std::string& okp);

    /// Deletes the sale `id` with its items and tenders; an unknown id is no error.
    void deleteSale(int id);

    /// The OKP of the sale `id`; empty when it has none or there is no such sale.
    std::string readOkp(int id);

    /// The sale `id` as stored (its unique number not regenerated); nullopt when there is none.
    std::optional<StoredSale> readSale(int id);

    /// The newest sale's id when that sale is not confirmed (errCode other than 1), else 0.
    int lastUnconfirmedSaleId();

    /// The unconfirmed sales of the latest day close and of no day close yet, ascending by id,
    /// with a unique number equal to its predecessor's regenerated (in the copies only).
    std::vector<StoredSale> salesSinceLastSummary();

    /// The selection of a summary kind: a condition beginning with "WHERE " and its values.
    /// Reads the clock for the monthly kind and for an interval by dates ending before it starts.
    SqlCondition whereClause(int kind, const Interval& interval) const;

    /// The totals of the confirmed sales that `kind` (and `interval` for SummaryKind::Interval)
    /// selects. The daily kind then closes the day when it found sales: a DailySummary row is
    /// added and its id stamped on every sale of no day close.
    /// @param chduId accepted and not used here
    /// @throw SQLite3Error; std::invalid_argument "invalid stoul argument" for an 11-character
    ///        unique number that does not end in a number.
    SaleSummary readSaleSummary(const char* chduId, int kind, const Interval& interval);

private:
    void closeDay();

    Database database_;
};

/// The update's refusal of a uid that another sale holds.
class UniqueUidError : public std::invalid_argument {
public:
    explicit UniqueUidError(const std::string& uid);
};

/// "%Y%m" of `date` followed by `number` padded with '0' to at least five digits.
std::string makeUniqueNumber(const std::tm& date, int number);
