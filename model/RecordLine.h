#pragma once
// The line form shared by the record of undeleted input files and the record of the receipt under
// way: a file's identity and path, the folder's mark, and how a record file is read.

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

// "f<folder inode> " when it is there.
inline bool readFolder(const char*& at, const char* end, std::optional<uint64_t>& folderInode) {
    if (at == end || *at != kFolderMark) return true;
    uint64_t inode = 0;
    ++at;
    if (!readNumber(at, end, inode)) return false;
    folderInode = inode;
    return true;
}

inline std::string folderMark(const std::optional<uint64_t>& folderInode) {
    return folderInode ? kFolderMark + decimalText(static_cast<long long>(*folderInode)) + ' ' : std::string();
}

// The record's text; false when there is none. A record that is there but cannot be read (another
// user's link, a pipe, a read error) is not "no record": `unreadable` then tells why.
inline bool readRecord(const std::string& path, std::string& text, std::string& unreadable) {
    if (platform::readFile(path, text, platform::LinkRule::OwnOnly)) return true;
    if (const int error = errno; error != ENOENT) unreadable = platform::systemErrorText(error);
    return false;
}

}  // namespace tolmar::pn8100::bll::recordline
