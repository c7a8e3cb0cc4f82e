/*
 * Carries SQLite's result code beside the message and separates codes that blame the database file
 * from the rest; a missing column has code 0 and is no file fault.
 */
#include "db/SQLite3Error.h"

#include <sqlite3.h>

SQLite3Error::SQLite3Error(const std::string& message, int code)
    : std::runtime_error(message), code_(code) {}

bool SQLite3Error::isFileFault() const noexcept {
    switch (code_) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
        return true;
    default:
        return false;
    }
}

ColumnNotFound::ColumnNotFound(const std::string& name)
    : SQLite3Error("There is no column by name: '" + name + "' in current resultset") {}
