/*
 * Holds an ini file in memory as sections of key and value texts. The constructor reads and parses
 * the file, getters convert the stored text on each call, setters store text, and the destructor
 * writes everything back. Whether it writes depends on writeBack_, which is set when the file was
 * read or did not exist yet. Numbers that are missing, malformed or out of range give the caller's
 * default. Saving rebuilds the file from the parsed entries, so lines the parser skips are not
 * kept.
 */
#include "common/IniFile.h"

#include <cerrno>
#include <istream>
#include <ostream>
#include <sstream>

#include "common/Log.h"
#include "common/Utilities.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace {

constexpr const char* whiteSpace = " \t\n\v\f\r";

// A line of white space only becomes empty. The '\r' of a CRLF line end goes too, since getline
// removes only the '\n'.
std::string trim(const std::string& line) {
    std::string::size_type first = line.find_first_not_of(whiteSpace);
    if (first == std::string::npos)
        return {};
    std::string::size_type last = line.find_last_not_of(whiteSpace);
    return line.substr(first, last - first + 1);
}

// Reads white space, an optional sign and decimal digits as a stream does; the magnitude is
// capped just above `limit` so that a longer number reads as out of range.
bool readMagnitude(const std::string& text, bool& negative, uint64_t& magnitude, uint64_t limit) {
    std::string::size_type i = 0;
    while (i < text.size() && isClassicSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    magnitude = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        // Once above the limit the value stays put while further digits are skipped, so it cannot
        // overflow: with limit 65535, "70000000" stops at 70000.
        if (magnitude <= limit)
            magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    // Text after the digits is ignored, so "12abc" reads as 12; a sign without digits fails.
    return digits;
}

}  // namespace

bool SignedByteLess::operator()(const std::string& a, const std::string& b) const {
    std::string::size_type n = std::min(a.size(), b.size());
    for (std::string::size_type i = 0; i < n; ++i) {
        // Bytes from 0x80 up count as negative and sort before ASCII: 0xC3 is -61 and comes before
        // 'A' (65).
        auto x = static_cast<signed char>(a[i]);
        auto y = static_cast<signed char>(b[i]);
        if (x != y)
            return x < y;
    }
    // With an equal beginning the shorter text comes first; equal texts give false, as a strict
    // ordering needs.
    return a.size() < b.size();
}

IniFile::IniFile(std::string path, std::optional<unsigned> mode) : path_(std::move(path)), mode_(mode) {
    // Without a path the object lives in memory only: nothing is read here and the destructor
    // writes nothing.
    if (path_.empty())
        return;
    std::string bytes;
    if (platform::readFile(path_, bytes, platform::LinkRule::OwnOnly)) {
        std::istringstream in(bytes);
        parse(in);
        writeBack_ = true;
    } else {
        // A file that is there but could not be read (another user's link, a pipe, a folder) must not
        // be overwritten with nothing.
        const int error = errno;
        // Only a missing file may be created on destruction; after any other error the destructor
        // leaves the path alone.
        writeBack_ = error == ENOENT;
        if (!writeBack_)
            logLocator->log(-999, "'" + path_ + "' cannot be read (" + platform::systemErrorText(error) +
                                      "); it is not written");
    }
}

// Changed values reach the file only here, unless saveTo is called earlier.
IniFile::~IniFile() {
    if (!path_.empty() && writeBack_)
        saveTo(path_, mode_);
}

void IniFile::parse(std::istream& in) {
    sections_.clear();
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty())
            continue;
        if (line[0] == '[') {
            // Every bracket in the line is dropped, not just the outer pair: "[a]b" names the
            // section "ab". After "[]" the name is empty, and entries are skipped until the next
            // header.
            section.clear();
            for (char c : line)
                if (c != '[' && c != ']')
                    section += c;
            continue;
        }
        if (section.empty())
            continue;
        std::string::size_type eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The first '=' splits the line, so "k=a=b" gives the value "a=b", and spaces around it
        // stay part of key and value. emplace keeps the first of two equal keys, while setValue
        // replaces.
        sections_[section].emplace(line.substr(0, eq), line.substr(eq + 1));
    }
}

std::string IniFile::toString() const {
    std::string out;
    for (const auto& [name, keys] : sections_) {
        // An empty name could not be read back, as parse ignores entries under it.
        if (name.empty())
            continue;
        out += '[';
        out += name;
        out += "]\n";
        for (const auto& [key, value] : keys) {
            out += key;
            out += '=';
            out += value;
            out += '\n';
        }
    }
    return out;
}

void IniFile::write(std::ostream& out) const {
    std::string text = toString();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A line break inside a name, key or value would be read back as a separate line, possibly another
// key or section. One such text makes the whole content unwritable.
bool IniFile::isWritable() const {
    auto breaksLines = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    for (const auto& [name, keys] : sections_) {
        if (breaksLines(name))
            return false;
        for (const auto& [key, value] : keys)
            if (breaksLines(key) || breaksLines(value))
                return false;
    }
    return true;
}

bool IniFile::saveTo(const std::string& path, std::optional<unsigned> mode) const {
    // When the content is not writable the file is not touched and the result is false.
    return isWritable() && platform::writeFileAtomic(path, toString(), mode, platform::LinkRule::OwnOnly);
}

std::size_t IniFile::eraseSection(const std::string& section) {
    return sections_.erase(section);
}

// Null means the entry is missing, which differs from a present but empty value. The pointer leads
// into the stored map, so it must not be kept across a change or removal of the entry.
const std::string* IniFile::find(const std::string& section, const std::string& key) const {
    auto s = sections_.find(section);
    if (s == sections_.end())
        return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

std::string IniFile::getString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const {
    const std::string* value = find(section, key);
    return value ? *value : defaultValue;
}

int32_t IniFile::getInt(const std::string& section, const std::string& key,
                        int32_t defaultValue) const {
    const std::string* value = find(section, key);
    bool negative;
    uint64_t magnitude;
    constexpr uint64_t limit = uint64_t{1} << 31;
    if (!value || !readMagnitude(*value, negative, magnitude, limit))
        return defaultValue;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" gives the
    // default.
    if (magnitude > (negative ? limit : limit - 1))
        return defaultValue;
    // Negated in 64 bits, because 2147483648 does not fit int32_t before the sign is applied.
    int64_t result = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return static_cast<int32_t>(result);
}

bool IniFile::getBool(const std::string& section, const std::string& key, bool defaultValue) const {
    const std::string* value = find(section, key);
    bool negative;
    uint64_t magnitude;
    // Limit 1 is enough to tell 0 and 1 from the rest: "10" stops at 10 and gives the default, as
    // do "2", "-1" and "true".
    if (!value || !readMagnitude(*value, negative, magnitude, 1))
        return defaultValue;
    if (magnitude == 0)
        return false;
    if (magnitude == 1 && !negative)
        return true;
    return defaultValue;
}

uint16_t IniFile::getUShort(const std::string& section, const std::string& key,
                            uint16_t defaultValue) const {
    const std::string* value = find(section, key);
    bool negative;
    uint64_t magnitude;
    if (!value || !readMagnitude(*value, negative, magnitude, 65535))
        return defaultValue;
    // The check comes before the sign, so "-1" becomes 65536 - 1 = 65535, while "-70000" gives the
    // default. For "-0" the cast turns 65536 into 0.
    if (magnitude > 65535)
        return defaultValue;
    // A leading '-' negates modulo 65536, as a stream reading an unsigned number does.
    return static_cast<uint16_t>(negative ? 65536 - magnitude : magnitude);
}

void IniFile::setValue(const std::string& section, const std::string& key,
                       const std::string& value) {
    sections_[section][key] = value;
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and std::string is not.
void IniFile::setValue(const std::string& section, const std::string& key, const char* value) {
    setValue(section, key, std::string(value));
}

void IniFile::setValue(const std::string& section, const std::string& key, uint32_t value) {
    setValue(section, key, decimalText(value));
}

void IniFile::setValue(const std::string& section, const std::string& key, bool value) {
    // Written as the digits that getBool reads back.
    setValue(section, key, std::string(value ? "1" : "0"));
}

void IniFile::setValue(const std::string& section, const std::string& key, int32_t value) {
    setValue(section, key, decimalText(value));
}

void IniFile::setValue(const std::string& section, const std::string& key, uint16_t value) {
    setValue(section, key, decimalText(value));
}

// An existing folder is returned unchanged. Otherwise the last character of the folder part, its
// separator, is cut: "/a/b.ini" gives "/a". A path without a folder part comes back as it is.
std::string folderOf(const std::string& path) {
    if (platform::isDirectory(path))
        return path;
    const std::string folder = platform::splitPath(path).folder;
    return folder.empty() ? path : folder.substr(0, folder.size() - 1);
}
