#pragma once
// The line form shared by the record of undeleted input files and the record of the receipt under
// way: a file's identity and path, the folder's marks, and how a record file is read.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "common/Utilities.h"
#include "model/InputFileRecord.h"
#include "platform/Files.h"
#include "platform/SystemError.h"

namespace tolmar::pn8100::bll::recordline {

// "<device> <inode> <size> <seconds> <nanoseconds> <path>" per line.
inline std::string formatEntry(const FileIdentity& id, const std::string& path) {
    return decimalText(static_cast<long long>(id.device)) + ' ' + decimalText(static_cast<long long>(id.inode)) + ' ' +
           decimalText(id.size) + ' ' + decimalText(id.modifiedSeconds) + ' ' + decimalText(id.modifiedNanoseconds) +
           ' ' + path + '\n';
}

template <typename Number>
bool readNumber(const char*& at, const char* end, Number& value) {
    auto result = std::from_chars(at, end, value);
    if (result.ec != std::errc() || result.ptr == end || *result.ptr != ' ') return false;
    at = result.ptr + 1;
    return true;
}

// The identity of a line of formatEntry; `at` is left at the path.
inline bool readIdentity(const char*& at, const char* end, FileIdentity& id) {
    return readNumber(at, end, id.device) && readNumber(at, end, id.inode) && readNumber(at, end, id.size) &&
           readNumber(at, end, id.modifiedSeconds) && readNumber(at, end, id.modifiedNanoseconds);
}

constexpr char kFolderMark = 'f';
constexpr char kDigestMark = 'd';
constexpr char kVolumeMark = 'v';
constexpr char kBirthMark = 'b';

// "f<folder inode> " when it is there.
inline bool readFolder(const char*& at, const char* end, std::optional<FolderIdentity>& folder) {
    if (at == end || *at != kFolderMark) return true;
    uint64_t inode = 0;
    ++at;
    if (!readNumber(at, end, inode)) return false;
    folder = FolderIdentity{inode, std::string(), std::nullopt};
    return true;
}

inline std::string folderMark(const std::optional<FolderIdentity>& folder) {
    return folder ? kFolderMark + decimalText(static_cast<long long>(folder->inode)) + ' ' : std::string();
}

// The marks a version that knows files beyond their inode writes besides: "d<digest> " (of the
// bill's bytes), "v<file system> " and "b<seconds> <nanoseconds> " (the folder's birth), each when
// known, in that order.
inline std::string identityMarks(const FileIdentity& id, const std::optional<FolderIdentity>& folder) {
    std::string text;
    if (!id.digest.empty()) text += kDigestMark + id.digest + ' ';
    if (folder && !folder->volume.empty()) text += kVolumeMark + folder->volume + ' ';
    if (folder && folder->birth)
        text += kBirthMark + decimalText(folder->birth->first) + ' ' + decimalText(folder->birth->second) + ' ';
    return text;
}

// One word of a mark, up to its blank.
inline bool readWord(const char*& at, const char* end, std::string& word) {
    const char* blank = at;
    while (blank != end && *blank != ' ' && *blank != '\n') ++blank;
    if (blank == end || *blank != ' ' || blank == at) return false;
    word.assign(at, blank);
    at = blank + 1;
    return true;
}

// The marks of identityMarks, each when it is there; the folder's are kept in `folder` (made with
// no inode when the folder's own mark is not read yet).
inline bool readIdentityMarks(const char*& at, const char* end, FileIdentity& id,
                              std::optional<FolderIdentity>& folder) {
    if (at != end && *at == kDigestMark && !readWord(++at, end, id.digest)) return false;
    if (at != end && *at == kVolumeMark) {
        if (!folder) folder.emplace();
        if (!readWord(++at, end, folder->volume)) return false;
    }
    if (at != end && *at == kBirthMark) {
        std::pair<int64_t, int64_t> birth;
        ++at;
        if (!readNumber(at, end, birth.first) || !readNumber(at, end, birth.second)) return false;
        if (!folder) folder.emplace();
        folder->birth = birth;
    }
    return true;
}

// The record's text; false when there is none. A record that is there but cannot be read (another
// user's link, a pipe, a read error) is not "no record": `unreadable` then tells why.
inline bool readRecord(const std::string& path, std::string& text, std::string& unreadable) {
    if (platform::readFile(path, text, platform::LinkRule::OwnOnly)) return true;
    if (const int error = errno; error != ENOENT) unreadable = platform::systemErrorText(error);
    return false;
}

}  // namespace tolmar::pn8100::bll::recordline
