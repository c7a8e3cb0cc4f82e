#pragma once

#include <stdexcept>
#include <string>

/// Failure of the sales database's SQL layer. The message is SQLite's own text (or the wrapper's);
/// the result code, when there was one, is kept for the log.
class SQLite3Error : public std::runtime_error {
public:
    explicit SQLite3Error(const std::string& message, int code = 0);

    /// SQLite's primary result code of the failed call; 0 when the wrapper itself refused.
    int code() const noexcept { return code_; }
    /// True when the database file itself failed: it is no database or damaged, cannot be read or
    /// opened, or was removed or replaced while open (writes refused as read-only). A connection
    /// opened anew may work then; a lock, a full disk or a refused statement is not such a fault.
    bool isFileFault() const noexcept;

private:
    int code_;
};

/// A typed read named a column that the current row does not have.
class ColumnNotFound : public SQLite3Error {
public:
    explicit ColumnNotFound(const std::string& name);
};
