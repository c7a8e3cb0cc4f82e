#pragma once
// The program folder and the narrow (Windows-1250) path texts versus the system's UTF-8 names.

#include <optional>
#include <string>

namespace platform {

/// Folder of the running program (from /proc/self/exe), normalised (no "." or ".." parts), without
/// a trailing '/' (the root stays "/"), as Windows-1250 text. A test override wins when set.
std::string programFolder();

/// Makes programFolder() return `folder` (Windows-1250); an empty text restores the real folder.
void setProgramFolderForTests(const std::string& folder);

/// The folder part of a program's UTF-8 path, normalised as programFolder() does it, in
/// Windows-1250 ("/dir/./prog" gives "/dir", "/prog" gives "/").
std::string programFolderOf(const std::string& utf8ProgramPath);

/// folder + "/" + name: adds exactly one '/', removes nothing.
std::string joinPath(const std::string& folder, const std::string& name);

/// A path cut into its three parts, nothing lost: folder + name + extension is the path.
struct PathParts {
    /// Up to and including the last '/'; empty when there is none.
    std::string folder;
    /// After the folder, before the extension.
    std::string name;
    /// From the last '.' after the folder on (a leading '.' too); empty when there is none.
    std::string extension;

    /// The name with its extension.
    std::string fileName() const { return name + extension; }
};

/// Splits at the last '/' and then at the last '.' after it: "/a/b.c.txt" gives "/a/", "b.c", ".txt".
PathParts splitPath(const std::string& path);

/// A narrow (Windows-1250) path text as the UTF-8 name the system expects.
std::string toSystemPath(const std::string& narrow);

/// A UTF-8 name from the system as Windows-1250; nullopt when it does not convert both ways.
std::optional<std::string> fromSystemName(const std::string& utf8);

}  // namespace platform
