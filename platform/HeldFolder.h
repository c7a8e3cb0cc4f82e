#pragma once
// A folder looked into at every tick of a poll, held open between the looks instead of walked anew.

#include "platform/Descriptor.h"

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/// A folder reached under LinkRule::OwnOnly (as listFolder reaches it) and held open between uses.
/// reach() walks the path again when the path text changed, when the path no longer names the folder
/// held (one stat of the path: a folder renamed away, removed or put back is seen at once), after a
/// listing of it failed, and at least every `rewalk` (so a link of another user put on the way, even
/// to the same folder, is refused by then).
class HeldFolder {
public:
    explicit HeldFolder(std::chrono::milliseconds rewalk = std::chrono::seconds(3));

    /// True when the folder at `path` (Windows-1250 text) is reached and held.
    bool reach(const std::string& path);
    /// The same for a path that `path` gives, asked only when the folder is walked again.
    bool reach(const std::function<std::string()>& path);
    /// The names in the folder held, as listFolder gives them; empty when none is held or it cannot
    /// be read.
    std::vector<std::string> names();
    /// False only when the folder held surely has no entry of this name (a link counts itself).
    bool mayHold(const std::string& name) const;

private:
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    void forget();
    bool holds() const;  // the folder held is fresh and still the one its path names
    bool walk(const std::string& path);

    std::chrono::milliseconds rewalk_;
    std::string path_;
    std::string systemPath_;
    Descriptor folder_;  // O_PATH
    std::unique_ptr<DIR, CloseDir> listing_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::chrono::steady_clock::time_point walked_{};
};

}  // namespace platform
