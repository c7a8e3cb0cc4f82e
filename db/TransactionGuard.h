#pragma once

class Database;

/// A transaction as a scope: "BEGIN TRANSACTION" when made, "END TRANSACTION" by commit(), and
/// "ROLLBACK" when the scope is left without a commit (an exception or an early return), so a
/// failure halfway leaves nothing half-written.
///
/// Thread rule: as its Database, which must outlive the guard.
class TransactionGuard {
public:
    /// How the transaction begins: a reader takes its locks as it goes; a writer takes the write
    /// lock at once (waiting for it up to the busy time-out), so it never fails halfway for a lock.
    enum class Kind { Read, Write };

    /// @throw SQLite3Error when BEGIN fails (a transaction is already open, the file stays locked
    ///        past the busy time-out, ...); the scope is then not entered.
    explicit TransactionGuard(Database& database, Kind kind = Kind::Read);

    /// Rolls back unless committed; a failed rollback is swallowed.
    ~TransactionGuard();

    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    /// Commits.
    /// @throw SQLite3Error when already committed, or with SQLite's message when the commit
    ///        fails (the destructor then rolls back).
    void commit();

private:
    Database& database_;
    bool committed_ = false;
};
