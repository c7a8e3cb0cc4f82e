#include "intake/BillLoader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/Log.h"
#include "intake/InputFiles.h"
#include "platform/Files.h"

namespace tolmar::pn8100::dal {

namespace {

constexpr std::chrono::milliseconds defaultRemoveWaitLimit(5000);
std::atomic<std::chrono::milliseconds::rep> removeWaitLimit{defaultRemoveWaitLimit.count()};

}  // namespace

std::unique_ptr<Bill> BufferBillLoader::load(const EscapeReplacementMap& map) { return parseBill(text_, map); }

FileBillLoader::FileBillLoader(std::string path) : path_(std::move(path)) {
    // Without blocking: a named pipe at the path must not hold the caller up. A symbolic link is
    // never followed: it could lead to a file the sender may not read.
    // The folder reached now is the one the file is removed from later, wherever its path leads then.
    entry_ = reachInputFile(path_);
    if (entry_) handle_.reset(openInputFileIn(*entry_));
    if (!handle_.valid()) {
        missing_ = errno == ENOENT;
        entry_.reset();
        return;
    }
    // Windows opened the file without sharing: an exclusive lock keeps writers and deleters out.
    // Only a regular file with this one name that could be locked counts as opened.
    struct stat status {};
    if (::fstat(handle_.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1 ||
        ::flock(handle_.get(), LOCK_EX | LOCK_NB) != 0) {
        handle_.close();
        entry_.reset();
        return;
    }
    opened_ = true;
    folder_ = FolderIdentity::of(entry_->folder.get());
    identity_ = FileIdentity::of(status);
    const auto size = static_cast<unsigned long long>(status.st_size);
    if (size <= maxBillBytes) {
        text_.assign(static_cast<std::size_t>(size), '\0');
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::size_t done = 0;
        bool failed = false;
        while (done < text_.size()) {
            const ssize_t got = ::read(handle_.get(), text_.data() + done, text_.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        // One more byte readable means the file grew after sizing.
        char extra;
        const bool grew = !failed && done == size && ::read(handle_.get(), &extra, 1) > 0;
        if (!failed && !grew && done == size) {
            // The digest of the very bytes the bill is parsed from.
            identity_.digest = FileIdentity::digestOf(text_);
            if (done >= 2) {
                text_.resize(done);
                return;
            }
            holdsNoBill_ = true;
        }
    }
    text_.clear();
    text_.shrink_to_fit();
    handle_.close();
    if (!holdsNoBill_) entry_.reset();  // the folder is kept only while its file may be removed
}

FileBillLoader::~FileBillLoader() = default;

KnownFileDeletion FileBillLoader::deleteOwnFile() {
    // The held lock is the one the check and the unlink happen under; a file read as holding no
    // bill is removed only while it still holds none.
    const KnownFileDeletion result =
        entry_ ? deleteKnownFile(*entry_, identity_, handle_.valid(), holdsNoBill_) : KnownFileDeletion::Held;
    handle_.close();
    // Once the file has left the folder, the folder is not held any longer (a share can be unmounted).
    if (result != KnownFileDeletion::Held) entry_.reset();
    return result;
}

bool FileBillLoader::remove(bool wait) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(removeWaitLimit.load());
    const auto giveUp = [&] {
        logLocator->log(-999, "Input file: '" + path_ + "' cannot be deleted");
        return false;
    };
    if (!opened_) {
        handle_.close();
        const bool deleted = deleteUnlockedFile(path_);
        if (!wait) return deleted;
        while (platform::fileExists(path_)) {
            if (std::chrono::steady_clock::now() >= deadline) return giveUp();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            deleteUnlockedFile(path_);
        }
        return true;
    }
    while (!gone_) {
        switch (deleteOwnFile()) {
            case KnownFileDeletion::Deleted:
                gone_ = true;
                return true;
            case KnownFileDeletion::Missing:
                gone_ = true;
                return wait;
            case KnownFileDeletion::Replaced:
                gone_ = true;
                logLocator->log(-999, "Input file: '" + path_ + "' was replaced while its bill was held: the new file is kept");
                return true;
            case KnownFileDeletion::Held:
                break;
        }
        if (!wait) return false;
        if (std::chrono::steady_clock::now() >= deadline) return giveUp();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return wait;  // removed before: nothing of this loader's is left at the path
}

void FileBillLoader::setRemoveWaitLimitForTests(std::chrono::milliseconds limit) {
    removeWaitLimit.store(limit.count() > 0 ? limit.count() : defaultRemoveWaitLimit.count());
}

}  // namespace tolmar::pn8100::dal
