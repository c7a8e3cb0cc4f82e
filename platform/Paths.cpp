/*
 * Finds the folder of the running program and converts path texts between Windows-1250 and the
 * system's UTF-8. Without an override, the target of /proc/self/exe is normalised, cut to its
 * folder and converted; a mutex guards the override.
 */
#include "platform/Paths.h"

#include "platform/CodePage.h"

#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::mutex overrideMutex;
// Callers must hold overrideMutex while they use the reference.
std::string& folderOverride() {
    static std::string folder;
    return folder;
}

// Target of /proc/self/exe, read into a buffer that grows until the whole path fits.
std::string executablePath() {
    std::vector<char> buffer(512);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink does not report a cut, so a completely filled buffer counts as too small and is
        // doubled.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string narrowName(const std::string& utf8) {
    // The exact conversion comes first, as its result leads back to the same system name.
    if (auto exact = fromSystemName(utf8)) return *exact;
    try {
        return utf8ToCp1250(utf8);
    } catch (const std::range_error&) {
        return utf8;  // not UTF-8 at all: keep the bytes
    }
}

}  // namespace

std::string programFolderOf(const std::string& utf8ProgramPath) {
    // Works on the text alone, without following links: "/a/b/../prog" becomes "/a/prog", then
    // "/a".
    std::filesystem::path folder = std::filesystem::path(utf8ProgramPath).lexically_normal().parent_path();
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return narrowName(text);
}

std::string programFolder() {
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        if (!folderOverride().empty()) return folderOverride();
    }
    return programFolderOf(executablePath());
}

void setProgramFolderForTests(const std::string& folder) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    folderOverride() = folder;
}

// With the root as folder, "a" gives "//a", which Linux resolves like "/a".
std::string joinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

PathParts splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A dot inside the folder part starts no extension: in "/a.d/file" it lies at 2, before the
    // name at 5.
    if (dot == std::string::npos || dot < nameStart) dot = path.size();
    return {path.substr(0, nameStart), path.substr(nameStart, dot - nameStart), path.substr(dot)};
}

std::string toSystemPath(const std::string& narrow) { return cp1250ToUtf8(narrow); }

std::optional<std::string> fromSystemName(const std::string& utf8) { return utf8ToCp1250Exact(utf8); }

}  // namespace platform
