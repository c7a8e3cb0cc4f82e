#include "intake/TimerBillListener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "intake/InputFiles.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::dal {

namespace {

constexpr std::chrono::milliseconds defaultLockedFileNotice(60000);
std::atomic<std::chrono::milliseconds::rep> lockedFileNotice{defaultLockedFileNotice.count()};

}  // namespace

TimerBillListener::TimerBillListener(const std::string& inputPath, int interval, std::string prefix)
    : prefix_(std::move(prefix)), inputPath_(inputPath) {
    if (globalConfiguration().billDelete && scan()) deleteUnlockedFile(inputPath_);
    timer_.setInterval(std::chrono::milliseconds(interval > 0 ? interval : 0));
    timer_.setCallback([this] { onTimer(); });
    timer_.start();
}

TimerBillListener::~TimerBillListener() { timer_.stop(); }

// Symbolic links, files with more than one name, named pipes, devices and folders, and files over
// the size limit, are skipped and left in place: one -999 entry per name while it stays so.
bool TimerBillListener::isPresent(const std::string& path) {
    if (skipFile && skipFile(path)) return false;  // silently, for as long as it stays
    const BillFileState state = billFileState(path);
    const char* reason = state == BillFileState::NotRegular   ? "is not a regular file"
                         : state == BillFileState::Link       ? "is a symbolic link"
                         : state == BillFileState::HardLinked ? "has more than one hard link"
                         : state == BillFileState::TooLarge   ? "is larger than 16 MiB"
                                                              : nullptr;
    if (state == BillFileState::Locked) {
        tellLockedFile(path);
    } else {
        locked_.erase(path);
    }
    if (!reason) {
        skipped_.erase(path);
        return state == BillFileState::Present;
    }
    if (skipped_.insert(path).second) logLocator->log(-999, "Input file: '" + path + "' " + reason + ": skipped");
    return false;
}

void TimerBillListener::tellLockedFile(const std::string& path) {
    const auto now = std::chrono::steady_clock::now();
    const auto notice = std::chrono::milliseconds(lockedFileNotice.load());
    // A name that went for as long is met afresh (in folder mode it is not looked at while away).
    std::erase_if(locked_, [&](const auto& file) { return now - file.second.seen > notice; });
    LockedFile& file = locked_.try_emplace(path, LockedFile{now, now}).first->second;
    file.seen = now;
    if (file.told || now - file.since < notice) return;
    file.told = true;
    logLocator->log(-999, unreadForAMinuteText(path, false));
}

void TimerBillListener::setLockedFileNoticeForTests(std::chrono::milliseconds notice) {
    lockedFileNotice.store(notice.count() > 0 ? notice.count() : defaultLockedFileNotice.count());
}

bool TimerBillListener::dropStaleEntries() {
    while (!pending_.empty() && !isPresent(pending_.front())) pending_.pop_front();
    return !pending_.empty();
}

bool TimerBillListener::inputFileMayExist() {
    const platform::PathParts parts = platform::splitPath(inputPath_);
    const std::string folder = parts.folder.size() > 1 ? parts.folder.substr(0, parts.folder.size() - 1) : parts.folder;
    if (folder.empty()) return true;
    const platform::HeldFolder::Look look = inputFolder_.reach(folder);
    folderReached_ = static_cast<bool>(look);
    return !look || look.mayHold(parts.fileName());
}

void TimerBillListener::tellMissingFolder() {
    if (folderReached_) {  // this tick opened it
        folderMissing_ = false;
        return;
    }
    const std::string folder = folderOf(inputPath_);
    const bool missing = !platform::isDirectory(folder);
    if (missing && !folderMissing_) {
        std::string text = "Input folder: '" + folder + "' does not exist: no bill is taken until it does";
        if (folder.empty() || folder.front() != '/') {
            char* cwd = ::getcwd(nullptr, 0);
            text += std::string(" (a relative path is taken from the working folder '") + (cwd ? cwd : "?") + "')";
            std::free(cwd);
        }
        logLocator->log(-999, text);
    }
    folderMissing_ = missing;
}

bool TimerBillListener::scan() {
    if (!scanFolder()) {
        tellMissingFolder();
        return false;
    }
    folderMissing_ = false;
    return true;
}

bool TimerBillListener::scanFolder() {
    folderReached_ = false;
    if (prefix_.empty()) {
        if (!inputFileMayExist()) {
            skipped_.erase(inputPath_);  // as for a file found absent
            return false;
        }
        if (!isPresent(inputPath_)) return false;
        pending_.push_back(inputPath_);
        return true;
    }
    if (!pending_.empty() && dropStaleEntries()) return true;
    // The pattern's folder, looked up again only after a tick that did not reach it.
    if (listedFolder_.empty()) listedFolder_ = folderOf(inputPath_);
    const std::string folder = listedFolder_;
    const std::string extension = platform::splitPath(inputPath_).extension;
    platform::HeldFolder::Look look = inputFolder_.reach(folder, true);
    folderReached_ = static_cast<bool>(look);
    if (!folderReached_) listedFolder_.clear();
    // A status file being replaced in the same folder is never a bill, whatever the pattern.
    for (const std::string& name : look.names(prefix_, extension))
        if (!platform::isTemporaryFileName(name)) pending_.push_back(platform::joinPath(folder, name));
    return dropStaleEntries();
}

bool TimerBillListener::scanTellingRefusals() {
    platform::takeForeignLinkRefusal();  // only what this scan meets
    const bool found = scan();
    std::optional<platform::ForeignLink> refused = platform::takeForeignLinkRefusal();
    const std::optional<std::string> link = refused ? std::optional<std::string>(refused->link) : std::nullopt;
    if (link != refusedLink_) {
        refusedLink_ = link;
        if (reachCallback) reachCallback(refused);
    }
    return found;
}

std::unique_ptr<IBillLoader> TimerBillListener::nextBill() {
    std::string path = inputPath_;
    if (!pending_.empty()) {
        path = pending_.front();
        pending_.pop_front();
    }
    return std::make_unique<FileBillLoader>(path);
}

void TimerBillListener::resume() {
    waitingForFolder_ = false;
    timer_.start();
}

void TimerBillListener::pause() {
    waitingForFolder_ = false;
    timer_.stop();
}

void TimerBillListener::waitUntilWritable() {
    waitingForFolder_ = true;
    timer_.start();
}

bool TimerBillListener::inputFolderWritable() const {
    // A dot name without the input's extension: never an input file, and gone within this tick.
    const std::string test = platform::joinPath(folderOf(inputPath_), ".zr7700s-write-test-" + std::to_string(::getpid()));
    // One an earlier test made but could not remove goes first: the folder takes deletes again only
    // once it goes.
    if (!platform::removeFile(test, platform::LinkRule::OwnOnly) && errno != ENOENT) return false;
    platform::Descriptor file(
        platform::openFile(test, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, platform::LinkRule::OwnOnly));
    if (!file.valid()) return false;
    file.close();
    return platform::removeFile(test, platform::LinkRule::OwnOnly);
}

void TimerBillListener::onTimer() {
    timer_.stop();
    if (waitingForFolder_.load()) {
        if (!inputFolderWritable()) {
            timer_.start();
            return;
        }
        waitingForFolder_ = false;
        if (writableCallback) writableCallback();
        return;
    }
    if (billCallback && scanTellingRefusals()) {
        billCallback(nextBill());
        return;
    }
    // The program folder's path is read again only when the folder is walked again; while its path
    // has no "terminate" nothing more is looked at.
    if (programFolder_.surelyLacks(getAppFolder, "terminate")) {
        timer_.start();
        return;
    }
    if (const platform::HeldFolder::Look look = programFolder_.reach(getAppFolder); !look || look.mayHold("terminate")) {
        const std::string controlFile = platform::joinPath(getAppFolder(), "terminate");
        platform::Descriptor control(platform::openFile(controlFile, O_RDONLY, 0, platform::LinkRule::OwnOnly));
        if (control.valid()) {
            control.close();
            if (errorCallback) {
                platform::removeFile(controlFile);
                errorCallback(FmException(-1103, "Aplikácia ukončená z dôvodu terminate súboru"));
            }
        }
    }
    timer_.start();
}

}  // namespace tolmar::pn8100::dal
