#include "db/SQLite3Error.h"

SQLite3Error::SQLite3Error(const std::string& message, int code)
    : std::runtime_error(message), code_(code) {}

ColumnNotFound::ColumnNotFound(const std::string& name)
    : SQLite3Error("There is no column by name: '" + name + "' in current resultset") {}
