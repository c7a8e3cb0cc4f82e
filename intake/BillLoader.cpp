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
    handle_ = platform::openFile(path_, O_RDONLY);
    if (handle_ < 0) return;
    // Windows opened the file without sharing: an exclusive lock keeps writers and deleters out.
    if (::flock(handle_, LOCK_EX | LOCK_NB) != 0) {
        closeHandle();
        return;
    }
    struct stat status {};
    if (::fstat(handle_, &status) == 0 && S_ISREG(status.st_mode)) {
        const auto size = static_cast<unsigned long long>(status.st_size);
        if (size < (1ULL << 32)) {
            text_.assign(static_cast<std::size_t>(size), '\0');
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::size_t done = 0;
            bool failed = false;
            while (done < text_.size()) {
                const ssize_t got = ::read(handle_, text_.data() + done, text_.size() - done);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) failed = true;
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
            // One more byte readable means the file grew after sizing.
            char extra;
            const bool grew = !failed && done == size && ::read(handle_, &extra, 1) > 0;
            if (!failed && !grew && done >= 2 && done == size) {
                text_.resize(done);
                return;
            }
        }
    }
    text_.clear();
    closeHandle();
}

FileBillLoader::~FileBillLoader() {
    if (!closed_) closeHandle();
}

void FileBillLoader::closeHandle() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

bool FileBillLoader::remove(bool wait) {
    if (!closed_) closeHandle();
    closed_ = true;
    bool deleted = deleteUnlockedFile(path_);
    if (!wait) return deleted;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(removeWaitLimit.load());
    while (platform::fileExists(path_)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            logLocator->log(-999, "Input file: '" + path_ + "' cannot be deleted");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        deleted = deleteUnlockedFile(path_);
    }
    return true;
}

void FileBillLoader::setRemoveWaitLimitForTests(std::chrono::milliseconds limit) {
    removeWaitLimit.store(limit.count() > 0 ? limit.count() : defaultRemoveWaitLimit.count());
}

}  // namespace tolmar::pn8100::dal
