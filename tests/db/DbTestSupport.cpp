/*
 * Gives the database tests a second way into a file, apart from the repository they examine. The
 * raw helpers open their own SQLite connection for one call and close it before they return, so
 * they see committed data. rawValue reads through rawRows, and addReceipt, addItem and addTender
 * write through rawExec. SQL errors become test failures that do not stop the test. ScopedTimeZone
 * and ReadLock instead hold their effect until they are destroyed.
 */
#include "DbTestSupport.h"

#include <sqlite3.h>

#include "db/SQLite3Error.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

std::string sqlErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SQLite3Error& error) {
        return error.what();
    }
    return "no error";
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    // A null result means TZ was not set, which differs from set but empty, so had_ records it for
    // the destructor. The text is copied because the setenv below may invalidate the pointer.
    if (const char* old = std::getenv("TZ")) {
        had_ = true;
        old_ = old;
    }
    setenv("TZ", zone, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (had_)
        setenv("TZ", old_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

namespace {

struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    // SQLite hands back a handle even when opening fails, so it is closed in both cases; closing
    // null does nothing.
    ~RawDb() { sqlite3_close(db); }
};

int collect(void* context, int columns, char** values, char**) {
    auto& rows = *static_cast<std::vector<std::vector<std::string>>*>(context);
    std::vector<std::string> row;
    // SQLite passes a null pointer for SQL NULL. A stored text 'NULL' gives the same string, so
    // queries that must tell them apart use quote().
    for (int i = 0; i < columns; ++i)
        row.emplace_back(values[i] ? values[i] : "NULL");
    rows.push_back(std::move(row));
    return 0;
}

}  // namespace

void rawExec(const std::string& path, const std::string& sql) {
    RawDb raw(path);
    char* error = nullptr;
    if (sqlite3_exec(raw.db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << "raw SQL failed: " << (error ? error : "?") << "\n" << sql;
    sqlite3_free(error);
}

std::vector<std::vector<std::string>> rawRows(const std::string& path, const std::string& sql) {
    RawDb raw(path);
    std::vector<std::vector<std::string>> rows;
    char* error = nullptr;
    if (sqlite3_exec(raw.db, sql.c_str(), collect, &rows, &error) != SQLITE_OK)
        ADD_FAILURE() << "raw query failed: " << (error ? error : "?") << "\n" << sql;
    sqlite3_free(error);
    return rows;
}

std::string rawValue(const std::string& path, const std::string& sql) {
    auto rows = rawRows(path, sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

ReadLock::ReadLock(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path;
    // a deferred transaction takes its shared lock with its first read and keeps it to its end
    char* error = nullptr;
    if (sqlite3_exec(db_, "BEGIN; SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << "cannot take the read lock: " << (error ? error : "?");
    sqlite3_free(error);
}

ReadLock::~ReadLock() {
    // Ending the transaction gives up the shared lock, so writers waiting on the file can commit
    // again.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

SaleItem makeItem(const std::string& escSeq, double amount, int16_t vat, const std::string& name) {
    SaleItem item;
    item.setEscSeq(escSeq);
    item.amount = amount;
    item.vat = vat;
    item.name = name;
    item.mj = "ks";
    item.quantity = 1;
    return item;
}

int SalesDbTest::addReceipt(const std::string& date, const std::string& uniqueNumber, int errCode, char type,
                            double amount, int summaryId) {
    // A type of 0 stores SQL NULL; 'b' becomes the quoted literal 'b'.
    std::string typeText = type ? "'" + std::string(1, type) + "'" : "NULL";
    rawExec(dbPath, "INSERT INTO Receipt(date,uniqueNumber,errCode,type,amount,summaryId,number,isParagon) VALUES('" +
                        date + "','" + uniqueNumber + "'," + std::to_string(errCode) + "," + typeText + "," +
                        std::to_string(amount) + "," + std::to_string(summaryId) + ",0,0)");
    // The insert's connection is already closed, so its last row id is gone; the highest id stands
    // for the new row.
    return std::stoi(rawValue(dbPath, "SELECT MAX(id) FROM Receipt"));
}

// The two ids are pasted as SQL text, so "NULL" stores a null and "2" the number 2.
void SalesDbTest::addItem(int receiptId, double amount, int vat, const char* negativeTypeId,
                          const char* specialRegId) {
    rawExec(dbPath, "INSERT INTO Item(receiptId,amount,vat,negativeTypeId,specialRegId,escSeq) VALUES(" +
                        std::to_string(receiptId) + "," + std::to_string(amount) + "," + std::to_string(vat) + "," +
                        negativeTypeId + "," + specialRegId + ",'1NNN')");
}

void SalesDbTest::addTender(int receiptId, int tag, double value) {
    rawExec(dbPath, "INSERT INTO Tender(receiptId,tag,value) VALUES(" + std::to_string(receiptId) + "," +
                        std::to_string(tag) + "," + std::to_string(value) + ")");
}
