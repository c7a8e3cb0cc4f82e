#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "db/ResultSet.h"

struct sqlite3;

/// One SQLite connection, open from construction to destruction.
///
/// Thread rule: one thread at a time per Database (the caller serialises); SQLite's own mutex
/// only guards single calls.
class Database {
public:
    /// How long a statement waits for a lock that another connection holds by default.
    static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};

    /// Opens (creating when missing) the file `path`, a narrow Windows-1250 path text with no
    /// symbolic link in it (SQLITE_OPEN_NOFOLLOW: a link fails the open with 14), then runs
    /// `script` (every statement in order) when it is not null. A statement that meets a lock of
    /// another connection waits up to `busyTimeout` for it, then fails with "database is locked".
    /// Anything but a regular file at the journal's or write-ahead file's name fails the statement
    /// (or the open) with 14 instead of opening it: a named pipe there would block it for good.
    /// @throw SQLite3Error "Database can't be initialized: \nResult: <code>\t<message>" when the
    ///        open or the script fails; the object is then not constructed.
    explicit Database(const std::string& path, const char* script = nullptr,
                      std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    ~Database();

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Runs every statement of `sql`; result rows are ignored.
    /// @throw SQLite3Error "No sql parameter" for a null text, SQLite's message on failure.
    void exec(const char* sql);
    void exec(const std::string& sql) { exec(sql.c_str()); }

    /// Runs `sql` like exec() and does not throw; returns SQLite's result code.
    int tryExec(const char* sql) noexcept;

    /// Runs every statement of `sql` and collects the rows of all of them, in order.
    /// @throw SQLite3Error as exec(); no rows are returned on failure.
    /// @warning only for program-made SQL: a value from outside goes through a bound Statement.
    ResultSet query(const char* sql);
    ResultSet query(const std::string& sql) { return query(sql.c_str()); }

    /// "BEGIN TRANSACTION", "BEGIN IMMEDIATE" (the write lock at once, so that a writer waits at
    /// its start instead of meeting a lock after its reads), "END TRANSACTION" and "ROLLBACK".
    /// @throw SQLite3Error with SQLite's message (a transaction already open, none open, ...).
    void beginTransaction();
    void beginImmediateTransaction();
    void endTransaction();
    void rollback();

    /// Row id of the last successful insert on this connection (0 when none); -1 when closed.
    int64_t lastInsertId() const;

    /// Result code of the last open or exec made through this object.
    int lastResult() const { return lastResult_; }

    /// The connection, for Statement; null after a move.
    sqlite3* handle() const { return handle_.get(); }

private:
    struct Closer {
        void operator()(sqlite3* handle) const noexcept;
    };

    int run(const char* sql, int (*callback)(void*, int, char**, char**), void* context) noexcept;
    void check(int result) const;

    std::unique_ptr<sqlite3, Closer> handle_;
    char* errorText_ = nullptr;  // message of the last failed exec, owned (sqlite3_free)
    int lastResult_ = 0;
};
