#pragma once
// Fixtures of the sales-database tests: a private temp folder, a fixed time zone, and raw SQL on
// a database file through SQLite's own interface (for files of older versions and hand-set rows).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/SaleRecords.h"
#include "tests/support/TempFolder.h"

struct sqlite3;

using TempDir = TempFolder;

/// The text of the SQLite3Error that `action` throws, or "no error".
std::string sqlErrorOf(const std::function<void()>& action);

/// Sets TZ for the scope and restores the previous value after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

/// Runs `sql` (all statements) on the file at `path`; fails the test on an error.
void rawExec(const std::string& path, const std::string& sql);

/// The rows of `sql` on the file at `path`, each value as text ("NULL" for SQL NULL).
std::vector<std::vector<std::string>> rawRows(const std::string& path, const std::string& sql);

/// The single value of `sql` ("NULL" for SQL NULL, "" when there is no row).
std::string rawValue(const std::string& path, const std::string& sql);

/// A second connection that holds a read transaction on the file at `path` while it lives, so
/// that no other connection can commit a write meanwhile ("database is locked").
class ReadLock {
public:
    explicit ReadLock(const std::string& path);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    sqlite3* db_ = nullptr;
};

/// A sale item with the given sequence code, amount and VAT rate.
SaleItem makeItem(const std::string& escSeq, double amount, int16_t vat, const std::string& name = "item");

/// Common ground of the repository tests: a temp folder with "sales.db" and a fixed zone.
class SalesDbTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedTimeZone zone{"Europe/Bratislava"};
    std::string dbPath = dir.file("sales.db");

    /// Adds a receipt with hand-set columns; returns its id.
    int addReceipt(const std::string& date, const std::string& uniqueNumber, int errCode, char type = 'b',
                   double amount = 10.0, int summaryId = 0);
    /// Adds an item row to receipt `receiptId`.
    void addItem(int receiptId, double amount, int vat, const char* negativeTypeId = "NULL",
                 const char* specialRegId = "NULL");
    /// Adds a tender row.
    void addTender(int receiptId, int tag, double value);
};
