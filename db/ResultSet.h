#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

/// Every row of one query, copied out of SQLite: independent of the statement that made it.
/// Values are held as text (NULL as the empty text) and converted on reading.
///
/// Thread rule: a ResultSet is a plain value; one thread at a time.
class ResultSet {
public:
    /// Column name to value text; when a row had two columns of one name, the first one's value.
    using Row = std::unordered_map<std::string, std::string>;

    ResultSet() = default;
    /// Takes the rows and puts the cursor on the first one (past the end when there is none).
    explicit ResultSet(std::vector<Row> rows);

    /// True while the cursor is on a row.
    bool isValid() const;

    /// Moves to the following row unless already past the last one; true while on a row.
    bool next();

    /// Number of rows held.
    std::size_t size() const { return rows_.size(); }

    /// The value of the named column of the current row, converted to T by extracting one value
    /// from a stream over its text (classic locale). A failed extraction gives T's zero value.
    /// Texts stop at the first line break; std::tm is parsed as "%Y-%m-%d %H:%M:%S", fields not
    /// reached staying 0. T is one of: std::string, int, int64_t, unsigned, unsigned short,
    /// double, char, std::tm.
    /// @throw ColumnNotFound when the current row has no such column.
    /// @warning the cursor must be on a row (test isValid() or next() first); otherwise
    ///          ColumnNotFound is thrown too.
    template <typename T>
    T get(const std::string& name) const;

private:
    const std::string& value(const std::string& name) const;

    std::vector<Row> rows_;
    std::size_t cursor_ = 0;
};

template <> std::string ResultSet::get<std::string>(const std::string& name) const;
template <> std::tm ResultSet::get<std::tm>(const std::string& name) const;
extern template int ResultSet::get<int>(const std::string& name) const;
extern template int64_t ResultSet::get<int64_t>(const std::string& name) const;
extern template unsigned ResultSet::get<unsigned>(const std::string& name) const;
extern template unsigned short ResultSet::get<unsigned short>(const std::string& name) const;
extern template double ResultSet::get<double>(const std::string& name) const;
extern template char ResultSet::get<char>(const std::string& name) const;
