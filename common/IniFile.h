#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

/// Orders names byte by byte with each byte taken as signed 8-bit (0x80..0xFF before ASCII);
/// on a common prefix the shorter name comes first.
struct SignedByteLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

/// An INI document: sections of key=value texts (Windows-1250 bytes, taken as they stand).
/// Bound to a path, it reads the file when made and writes the whole document back when
/// destroyed, provided the file was read or did not exist; unbound, it touches no file. Its file
/// is read and written as every file in the program's folders: through the program user's links
/// only (platform::LinkRule::OwnOnly), and only a regular file.
/// A document holding CR or LF in a section name, key or value is never written: it would read
/// back as further lines, that is other sections and keys.
class IniFile {
public:
    using Section = std::map<std::string, std::string, SignedByteLess>;
    using Sections = std::map<std::string, Section, SignedByteLess>;

    IniFile() = default;
    /// Bound to `path`; `mode` as platform::writeFileAtomic takes it (none: the file keeps its
    /// permissions, 0600: owner-only whatever it had; its owner stays either way).
    explicit IniFile(std::string path, std::optional<unsigned> mode = std::nullopt);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    /// Replaces the whole document by what the stream holds.
    void parse(std::istream& in);
    std::string toString() const;
    void write(std::ostream& out) const;

    /// True when no section name, key or value holds CR or LF.
    bool isWritable() const;
    /// Replaces the file at `path` by the document in one step (platform::writeFileAtomic with
    /// `mode`). False, writing nothing, when the document is not writable or the write fails.
    bool saveTo(const std::string& path, std::optional<unsigned> mode = std::nullopt) const;

    /// Removes a section with all its keys; the number removed (0 or 1).
    std::size_t eraseSection(const std::string& section);

    std::string getString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const;
    int32_t getInt(const std::string& section, const std::string& key, int32_t defaultValue) const;
    bool getBool(const std::string& section, const std::string& key, bool defaultValue) const;
    uint16_t getUShort(const std::string& section, const std::string& key,
                       uint16_t defaultValue) const;

    void setValue(const std::string& section, const std::string& key, const std::string& value);
    void setValue(const std::string& section, const std::string& key, const char* value);
    void setValue(const std::string& section, const std::string& key, uint32_t value);
    void setValue(const std::string& section, const std::string& key, bool value);
    void setValue(const std::string& section, const std::string& key, int32_t value);
    void setValue(const std::string& section, const std::string& key, uint16_t value);

    const Sections& sections() const { return sections_; }
    const std::string& path() const { return path_; }

private:
    const std::string* find(const std::string& section, const std::string& key) const;

    Sections sections_;
    std::string path_;
    std::optional<unsigned> mode_;
    bool writeBack_ = false;
};

/// The folder part of a path: the path itself when it is an existing folder, else the part
/// before the last '/' (empty when that is the first character), else the path unchanged.
std::string folderOf(const std::string& path);
