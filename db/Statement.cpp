/*
 * Runs one SQLite prepared statement from compiling to finalising. The constructor compiles the
 * text and counts its question marks; binding compares the number of arguments with that count,
 * then sends the SQLite result codes through check(), which throws on a failure. execute() and
 * query() step to the end and leave the statement there, and SQLite refuses new bindings until
 * reset() has been called.
 */
#include "db/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "db/Database.h"
#include "db/SQLite3Error.h"

Statement::Statement(Database& database, const std::string& sql) : connection_(database.handle()) {
    parameterCount_ = static_cast<int>(std::count(sql.begin(), sql.end(), '?'));
    lastResult_ = sqlite3_prepare_v3(connection_, sql.c_str(), static_cast<int>(sql.size()), 0,
                                     &statement_, nullptr);
    // The destructor does not run for an object whose constructor throws, so the handle is
    // finalised here, after the message has been copied. Without a connection there is no message
    // to ask for, and the general text of the code is used.
    if (lastResult_ != SQLITE_OK) {
        std::string message = connection_ ? sqlite3_errmsg(connection_) : sqlite3_errstr(lastResult_);
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        throw SQLite3Error(message, lastResult_);
    }
}

Statement::~Statement() {
    if (statement_)
        sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)),
      lastResult_(other.lastResult_),
      parameterCount_(other.parameterCount_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a self-move would finalise the handle and then store the dead pointer
    // back.
    if (this != &other) {
        if (statement_)
            sqlite3_finalize(statement_);
        connection_ = std::exchange(other.connection_, nullptr);
        statement_ = std::exchange(other.statement_, nullptr);
        lastResult_ = other.lastResult_;
        parameterCount_ = other.parameterCount_;
    }
    return *this;
}

void Statement::check(int result) {
    lastResult_ = result;
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
        throw SQLite3Error(connection_ ? sqlite3_errmsg(connection_) : sqlite3_errstr(result), result);
}

void Statement::checkCount(std::size_t count) const {
    if (count != static_cast<std::size_t>(parameterCount_))
        throw SQLite3Error("Count of arguments does not equal count of questionmarks");
}

void Statement::bindNull(int index) { check(sqlite3_bind_null(statement_, index)); }

void Statement::bindInt(int index, int value) { check(sqlite3_bind_int(statement_, index, value)); }

void Statement::bindInt64(int index, int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value));
}

void Statement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(statement_, index, value));
}

void Statement::bindText(int index, const char* text, std::size_t length) {
    check(sqlite3_bind_text64(statement_, index, text, length, SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindValue(int index, const SqlValue& value) {
    if (const auto* number = std::get_if<int64_t>(&value))
        bindInt64(index, *number);
    else if (const auto* real = std::get_if<double>(&value))
        bindDouble(index, *real);
    else if (const auto* text = std::get_if<std::string>(&value))
        bindText(index, text->data(), text->size());
    else
        bindNull(index);
}

Statement& Statement::bindAll(const std::vector<SqlValue>& values) {
    checkCount(values.size());
    int index = 1;
    for (const SqlValue& value : values)
        bindValue(index++, value);
    return *this;
}

Statement& Statement::execute() {
    int result;
    while ((result = sqlite3_step(statement_)) == SQLITE_ROW)
        lastResult_ = result;
    lastResult_ = result;
    // The loop has used up SQLITE_ROW, so check() throws for whatever code arrives here.
    if (result != SQLITE_DONE)
        check(result);
    return *this;
}

// sqlite3_reset() reports the error of the last failed step once more, so its code is stored and
// not passed to check(); a reset after a failed step therefore does not throw.
Statement& Statement::reset() {
    lastResult_ = sqlite3_clear_bindings(statement_);
    lastResult_ = sqlite3_reset(statement_);
    return *this;
}

ResultSet Statement::query() {
    std::vector<ResultSet::Row> rows;
    int result;
    while ((result = sqlite3_step(statement_)) == SQLITE_ROW) {
        ResultSet::Row row;
        int columns = sqlite3_column_count(statement_);
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement_, i);
            // The text is asked for before the length: sqlite3_column_text() may convert the
            // value, and the byte count then belongs to the converted text. The pointer lasts only
            // until the next step, so the row keeps a copy.
            const unsigned char* text = sqlite3_column_text(statement_, i);
            int length = sqlite3_column_bytes(statement_, i);
            // SQL NULL has no text pointer and becomes an empty string, the same as an empty text.
            row.emplace(name ? name : "", text ? std::string(reinterpret_cast<const char*>(text), length) : "");
        }
        rows.push_back(std::move(row));
    }
    lastResult_ = result;
    // A step that fails part-way is an error, not a short result.
    if (result != SQLITE_DONE)
        check(result);
    return ResultSet(std::move(rows));
}
