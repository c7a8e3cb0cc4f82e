#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "db/ResultSet.h"
#include "db/SqlValue.h"

class Database;
struct sqlite3;
struct sqlite3_stmt;

/// One prepared statement with '?' parameters, bound from a typed argument list.
/// Texts are copied by SQLite when bound, so an argument need not outlive the call.
///
/// Thread rule: as its Database; the Database must outlive the statement.
class Statement {
public:
    /// Prepares the first statement of `sql`.
    /// @throw SQLite3Error with SQLite's message when it does not prepare.
    Statement(Database& database, const std::string& sql);

    /// Prepares, then binds `args` to parameters 1, 2, ... (see bind()).
    template <typename... Args>
    Statement(Database& database, const std::string& sql, const Args&... args) : Statement(database, sql) {
        bind(args...);
    }

    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Binds the arguments in order to parameters 1, 2, ... by their type: bool, short, unsigned
    /// short and int as integers; 64-bit integers; float and double as reals; std::string; a
    /// `const char*` (null binds NULL); a character array (up to its first zero); a char (a text
    /// of one character); an SqlValue.
    /// @throw SQLite3Error "Count of arguments does not equal count of questionmarks" when the
    ///        count differs from the number of '?' in the SQL text (nothing is bound), or
    ///        SQLite's message when a bind fails.
    template <typename... Args>
    Statement& bind(const Args&... args) {
        checkCount(sizeof...(Args));
        int index = 1;
        (bindArg(index++, args), ...);
        return *this;
    }

    /// Binds a run-time list of values to parameters 1, 2, ...; the same checks as bind().
    Statement& bindAll(const std::vector<SqlValue>& values);

    /// Steps to the end, discarding rows. The statement is not reset.
    /// @throw SQLite3Error with SQLite's message when a step fails.
    Statement& execute();

    /// Clears the bindings and resets, ready for the next bind/execute.
    Statement& reset();

    /// Steps to the end and returns every row.
    /// @throw SQLite3Error with SQLite's message when a step fails; no rows are returned then.
    ResultSet query();

    /// Number of '?' characters in the SQL text (one inside a quoted literal counts too).
    int parameterCount() const { return parameterCount_; }

private:
    template <typename T>
    void bindArg(int index, const T& value) {
        if constexpr (std::is_array_v<T>) {
            static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);
            bindText(index, value, strnlen(value, std::extent_v<T>));
        } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
            if (value)
                bindText(index, value, std::strlen(value));
            else
                bindNull(index);
        } else if constexpr (std::is_same_v<T, std::string>) {
            bindText(index, value.data(), value.size());
        } else if constexpr (std::is_same_v<T, char>) {
            bindText(index, &value, 1);
        } else if constexpr (std::is_same_v<T, SqlValue>) {
            bindValue(index, value);
        } else if constexpr (std::is_same_v<T, bool>) {
            bindInt(index, value ? 1 : 0);
        } else if constexpr (std::is_integral_v<T> && sizeof(T) < sizeof(int64_t) &&
                             (std::is_signed_v<T> || sizeof(T) < sizeof(int))) {
            bindInt(index, static_cast<int>(value));
        } else if constexpr (std::is_integral_v<T>) {
            static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(int64_t), "unsigned 64-bit values do not fit");
            bindInt64(index, static_cast<int64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            bindDouble(index, static_cast<double>(value));
        } else {
            static_assert(sizeof(T) == 0, "no SQL binding for this type");
        }
    }

    void checkCount(std::size_t count) const;
    void bindNull(int index);
    void bindInt(int index, int value);
    void bindInt64(int index, int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, const char* text, std::size_t length);
    void bindValue(int index, const SqlValue& value);
    void check(int result);

    sqlite3* connection_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    int lastResult_ = 0;
    int parameterCount_ = 0;
};
