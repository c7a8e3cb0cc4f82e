#pragma once
// A folder looked into at every tick of a poll, opened by its path for each look and walked anew
// only when that path no longer leads to the folder the last walk reached.

#include "platform/Descriptor.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// A folder reached under LinkRule::OwnOnly (as listFolder reaches it). Nothing of it stays open
/// between looks (its file system can be unmounted meanwhile): each reach() opens the path without
/// following a link at its end and uses what it opened only when it is the folder the last walk
/// reached (device, inode, owner and, where the file system keeps one, birth time). The path is
/// walked again when the path text changed, when the open or that check fails, after a listing of
/// it failed, and at least every `rewalk` (so a link of another user put on the way, even to the
/// same folder, is refused by then).
class HeldFolder {
public:
    explicit HeldFolder(std::chrono::milliseconds rewalk = std::chrono::seconds(3));

    /// The folder opened for one look: closed again when it goes.
    class Look {
    public:
        Look(Look&&) = default;
        /// True when the folder was reached.
        explicit operator bool() const { return folder_.valid(); }
        /// The names in the folder that begin with `prefix` and, when `extension` is given, whose
        /// extension (from the name's last '.', or none) is that one, as listFolder gives them;
        /// empty when the folder was not reached or cannot be read. Only those names are converted.
        std::vector<std::string> names(const std::string& prefix = std::string(),
                                       const std::optional<std::string>& extension = std::nullopt);
        /// False only when the folder surely has no entry of this name (a link counts itself).
        bool mayHold(const std::string& name) const;

    private:
        friend class HeldFolder;
        Look(HeldFolder& owner, Descriptor folder, bool readable = false)
            : owner_(owner), folder_(std::move(folder)), readable_(readable) {}
        HeldFolder& owner_;
        Descriptor folder_;  // O_PATH, or open for reading when readable_
        bool readable_;
        bool listed_ = false;
    };

    /// Opens the folder at `path` (Windows-1250 text) for one look. With `toList` the folder is
    /// opened for reading at once where it can be (a look that lists it).
    Look reach(const std::string& path, bool toList = false);
    /// The same for a path that `path` gives, asked only when the folder is walked again.
    Look reach(const std::function<std::string()>& path);
    /// True when the path last reached (or `path`, before any) surely has no entry `name`: one
    /// look at the path. Whatever the path leads to now, a walk could not find the entry there
    /// either.
    bool surelyLacks(const std::function<std::string()>& path, const std::string& name);

private:
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        uint32_t owner = 0;
        bool born = false;  // the file system keeps a birth time
        int64_t bornSeconds = 0;
        uint32_t bornNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    static bool identify(int folder, Identity& identity);
    // the path opened again (for reading with `toList`) when it still leads to the folder walked
    Descriptor reopen(bool toList = false) const;
    Look walk(const std::string& path);

    std::chrono::milliseconds rewalk_;
    std::string path_;
    std::string systemPath_;
    bool walked_ = false;  // identity_ is what the last walk reached
    Identity identity_;
    std::chrono::steady_clock::time_point walkedAt_{};
};

}  // namespace platform
