/*
 * Steps a cursor over copied rows and converts their text on reading. The typed reads all go
 * through value(), which checks the cursor and the column name before a stream, the line cut or
 * the date parser takes the text.
 */
#include "db/ResultSet.h"

#include <locale>
#include <sstream>

#include "db/DateText.h"
#include "db/SQLite3Error.h"

namespace {

template <typename T>
T extract(const std::string& text) {
    T value{};
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    // On overflow the stream stores the type's limit, so zero is set by hand: "99999999999" read
    // as int gives 0, not 2147483647.
    if (in.fail())
        value = T{};
    return value;
}

}  // namespace

ResultSet::ResultSet(std::vector<Row> rows) : rows_(std::move(rows)) {}

bool ResultSet::isValid() const { return cursor_ < rows_.size(); }

bool ResultSet::next() {
    // The cursor stops at size(), so further calls past the end keep returning false.
    if (cursor_ < rows_.size())
        ++cursor_;
    return isValid();
}

const std::string& ResultSet::value(const std::string& name) const {
    if (!isValid())
        throw ColumnNotFound(name);
    const Row& row = rows_[cursor_];
    auto it = row.find(name);
    if (it == row.end())
        throw ColumnNotFound(name);
    return it->second;
}

template <typename T>
T ResultSet::get(const std::string& name) const {
    return extract<T>(value(name));
}

template int ResultSet::get<int>(const std::string& name) const;
template int64_t ResultSet::get<int64_t>(const std::string& name) const;
template unsigned ResultSet::get<unsigned>(const std::string& name) const;
template unsigned short ResultSet::get<unsigned short>(const std::string& name) const;
template double ResultSet::get<double>(const std::string& name) const;
template char ResultSet::get<char>(const std::string& name) const;

template <>
std::string ResultSet::get<std::string>(const std::string& name) const {
    const std::string& text = value(name);
    // Without a line break find() gives npos, and substr() then takes the whole text.
    return text.substr(0, text.find('\n'));
}

template <>
std::tm ResultSet::get<std::tm>(const std::string& name) const {
    return parseDateTime(value(name));
}
