#include "db/Database.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "db/SQLite3Error.h"
#include "platform/Paths.h"

namespace {

// The system's file layer, but a journal or write-ahead file is opened only where its name is free
// or names a regular file: SQLite's look for a leftover journal would wait at a named pipe for good.
constexpr const char* kVfsName = "zr-regular-journal";

sqlite3_vfs* baseVfs = nullptr;

int openRegularJournal(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if (name && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL))) {
        struct stat info {};
        if (::lstat(name, &info) == 0 ? !S_ISREG(info.st_mode) : errno != ENOENT) {
            file->pMethods = nullptr;
            return SQLITE_CANTOPEN;
        }
    }
    return baseVfs->xOpen(baseVfs, name, file, flags, outFlags);
}

const char* regularJournalVfs() {
    static sqlite3_vfs vfs;
    static std::once_flag registered;
    std::call_once(registered, [] {
        baseVfs = sqlite3_vfs_find(nullptr);
        if (!baseVfs) return;
        vfs = *baseVfs;
        vfs.pNext = nullptr;
        vfs.zName = kVfsName;
        vfs.xOpen = openRegularJournal;
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) baseVfs = nullptr;
    });
    return baseVfs ? kVfsName : nullptr;
}

}  // namespace

void Database::Closer::operator()(sqlite3* handle) const noexcept {
    // Statements are finalised by their owners first; close_v2 defers the close if one is left.
    sqlite3_close_v2(handle);
}

Database::Database(const std::string& path, const char* script, std::chrono::milliseconds busyTimeout) {
    if (path.empty())  // SQLite would open a private temporary database: every sale would be lost
        throw SQLite3Error("Database can't be initialized: \nResult: " + std::to_string(SQLITE_CANTOPEN) +
                               "\tno database file name",
                           SQLITE_CANTOPEN);
    sqlite3* raw = nullptr;
    std::string systemPath = platform::toSystemPath(path);
    lastResult_ = sqlite3_open_v2(systemPath.c_str(), &raw,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, regularJournalVfs());
    // A failed open may still hand back a handle: it is owned and closed all the same.
    handle_.reset(raw);
    std::string message;
    if (lastResult_ == SQLITE_OK)
        lastResult_ = sqlite3_busy_timeout(raw, static_cast<int>(busyTimeout.count()));
    if (lastResult_ != SQLITE_OK) {
        message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(lastResult_);
    } else if (script) {
        lastResult_ = run(script, nullptr, nullptr);
        if (lastResult_ != SQLITE_OK && errorText_)
            message = errorText_;
    }
    if (lastResult_ != SQLITE_OK) {
        sqlite3_free(errorText_);
        errorText_ = nullptr;
        handle_.reset();
        throw SQLite3Error("Database can't be initialized: \nResult: " + std::to_string(lastResult_) +
                               "\t" + message,
                           lastResult_);
    }
}

Database::~Database() { sqlite3_free(errorText_); }

Database::Database(Database&& other) noexcept
    : handle_(std::move(other.handle_)),
      errorText_(std::exchange(other.errorText_, nullptr)),
      lastResult_(other.lastResult_) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_free(errorText_);
        handle_ = std::move(other.handle_);
        errorText_ = std::exchange(other.errorText_, nullptr);
        lastResult_ = other.lastResult_;
    }
    return *this;
}

int Database::run(const char* sql, int (*callback)(void*, int, char**, char**), void* context) noexcept {
    // The message of an earlier exec is released before the next one can replace it.
    sqlite3_free(errorText_);
    errorText_ = nullptr;
    if (!handle_)
        return SQLITE_MISUSE;
    return sqlite3_exec(handle_.get(), sql, callback, context, &errorText_);
}

void Database::check(int result) const {
    if (result == SQLITE_OK)
        return;
    std::string message;
    if (errorText_)
        message = errorText_;
    else if (handle_)
        message = sqlite3_errmsg(handle_.get());
    else
        message = sqlite3_errstr(result);
    throw SQLite3Error(message, result);
}

void Database::exec(const char* sql) {
    if (!sql)
        throw SQLite3Error("No sql parameter");
    lastResult_ = run(sql, nullptr, nullptr);
    check(lastResult_);
}

int Database::tryExec(const char* sql) noexcept {
    if (!sql)
        return SQLITE_MISUSE;
    lastResult_ = run(sql, nullptr, nullptr);
    return lastResult_;
}

namespace {

int collectRow(void* context, int columns, char** values, char** names) {
    auto& rows = *static_cast<std::vector<ResultSet::Row>*>(context);
    ResultSet::Row row;
    for (int i = 0; i < columns; ++i)
        row.emplace(names[i], values[i] ? values[i] : "");  // emplace keeps the first of a name
    rows.push_back(std::move(row));
    return 0;
}

}  // namespace

ResultSet Database::query(const char* sql) {
    if (!sql)
        throw SQLite3Error("No sql parameter");
    std::vector<ResultSet::Row> rows;
    lastResult_ = run(sql, collectRow, &rows);
    check(lastResult_);
    return ResultSet(std::move(rows));
}

void Database::beginTransaction() { exec("BEGIN TRANSACTION"); }

void Database::beginImmediateTransaction() { exec("BEGIN IMMEDIATE"); }

void Database::endTransaction() { exec("END TRANSACTION"); }

void Database::rollback() { exec("ROLLBACK"); }

int64_t Database::lastInsertId() const {
    if (!handle_)
        return -1;
    return sqlite3_last_insert_rowid(handle_.get());
}
