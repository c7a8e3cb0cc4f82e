#include "intake/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "common/IniFile.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::dal {

namespace {

std::string infoFolder() { return globalConfiguration().paths.infoPath; }
std::string debugFolder() { return globalConfiguration().paths.debugPath; }

std::string notAccessible(const char* what, const std::string& path) {
    return std::string(what) + " file: '" + path + "' is not accessible";
}

// "info.txt" cannot be written: the error log keeps this text, a box shows its translation. A link of
// another user on the way is named with its owner.
FmException infoFileError(int16_t code, const std::string& path) {
    std::vector<Lang::Text> texts{Lang::Text{"infoFileNotAccessible", "Info file: '%1' is not accessible", {path}}};
    if (const std::optional<platform::ForeignLink> refused = platform::takeForeignLinkRefusal())
        texts.push_back(Lang::Text{"infoPathRefused",
                                   "The link '%1' on its way belongs to the user %2, not to the program's user or "
                                   "root, and is not followed. Replace the link by the folder itself or by a link of "
                                   "the program's user.",
                                   {refused->link, refused->ownerText()}});
    return FmException(code, std::move(texts));
}

// Replaces a status file as one step. The info folder may be writable by other accounts: a link
// there is written through only when it and every further link is the program's own user's.
bool writeStatusFile(const std::string& path, std::string_view text) {
    return platform::writeFileAtomic(path, text, std::nullopt, platform::LinkRule::OwnOnly);
}

// Replaces the status file as one step, or throws the file's error.
void writeOrThrow(const std::string& path, std::string_view text, int16_t code, const char* what) {
    if (!writeStatusFile(path, text)) throw FmException(code, notAccessible(what, path));
}

DebugFile openDebugLike(const std::string& name) {
    const std::string path = platform::joinPath(debugFolder(), name);
    const int fd = platform::openFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644, platform::LinkRule::OwnOnly);
    const int failure = errno;
    DebugFile file(fd);
    if (!file) {
        // Each bill fails while debugging is on: the box says why and how to go on.
        std::vector<Lang::Text> texts{
            Lang::Text{"debugFileNotAccessible", "Debug file: '%1' is not accessible", {path}}};
        if (failure == EMLINK)
            texts.push_back(Lang::Text{"debugFileSecondName",
                                       "It has a second name (a hard link), and nothing is appended to a file with "
                                       "two names. Delete the file '%1' (the next bill makes it anew) or switch "
                                       "\"Debug\" off on the \"Expert\" page of the configuration: until then "
                                       "every bill fails.",
                                       {path}});
        else
            texts.push_back(Lang::Text{"debugFileFix",
                                       "Give the program's user the right to write it, with no link of another user, "
                                       "pipe or folder at its name, or switch \"Debug\" off on the \"Expert\" page "
                                       "of the configuration: until then every bill fails.",
                                       {}});
        throw FmException(-1107, std::move(texts));
    }
    file << "\r\n";
    return file;
}

}  // namespace

void Streams::checkDirectoryAccess() const {
    const AppConfig::Paths paths = globalConfiguration().paths;
    for (const std::string* setting : {&paths.outPath, &paths.infoPath, &paths.debugPath, &paths.inputPath}) {
        const std::string folder = folderOf(*setting);
        if (!platform::isDirectory(folder)) throw Error("Directory '" + folder + "' does not exists");
        const std::string testFile = platform::joinPath(folder, "actst.tstfm");
        const std::string denied = "Access to directory:" + folder + " not granted";
        // A leftover entry of the name goes first (a link itself, never its target), so the test
        // file is always a new one of ours.
        platform::removeFile(testFile, platform::LinkRule::OwnOnly);
        {
            const platform::Descriptor test(platform::openFile(testFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                                               0600, platform::LinkRule::OwnOnly));
            if (!test.valid()) throw Error(denied);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!platform::removeFile(testFile, platform::LinkRule::OwnOnly)) throw Error(denied);
    }
}

void Streams::writeInfoFile(std::string_view text) const {
    const std::string path = platform::joinPath(infoFolder(), "info.txt");
    platform::takeForeignLinkRefusal();  // only what these writes meet
    for (int retries = 0; !writeStatusFile(path, text); ++retries) {
        if (retries == 10) throw infoFileError(-1105, path);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Streams::writeInfoFileOnce(std::string_view text) const {
    const std::string path = platform::joinPath(infoFolder(), "info.txt");
    platform::takeForeignLinkRefusal();  // only what this write meets
    if (!writeStatusFile(path, text)) throw infoFileError(-1106, path);
}

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)),
      file_(platform::openFile(path_, O_WRONLY | O_APPEND | O_CREAT, 0644, platform::LinkRule::OwnOnly)) {
    struct stat status {};
    if (file_.valid() && ::fstat(file_.get(), &status) == 0 && S_ISREG(status.st_mode)) entryStart_ = status.st_size;
    if (!file_.valid()) fail();
}

void OutputFile::fail() {
    if (failed_) return;
    failed_ = true;
    // The next entry must not follow a fragment of this one.
    const bool cut = !file_.valid() || entryStart_ < 0 || ::ftruncate(file_.get(), entryStart_) == 0;
    logLocator->log(-999, notAccessible("Output", path_) + (cut ? "" : " (a part of the entry stays)"));
}

bool OutputFile::write(std::string_view bytes) {
    if (failed_ || !file_.valid()) return false;
    if (platform::writeAll(file_.get(), bytes)) return true;
    fail();
    return false;
}

bool OutputFile::close() {
    if (file_.valid() && !file_.close()) fail();
    return !failed_;
}

OutputFile Streams::openOutputFile() const { return OutputFile(globalConfiguration().paths.outPath); }

DebugFile& DebugFile::operator<<(std::string_view bytes) {
    if (file_.valid()) platform::writeAll(file_.get(), bytes);
    return *this;
}

DebugFile Streams::openDebugFile() const { return openDebugLike("debug.txt"); }

DebugFile Streams::openDebugMessageFile() const { return openDebugLike("debug_msg.txt"); }

void Streams::writeFmStatusFile(std::string_view text) const {
    writeOrThrow(platform::joinPath(infoFolder(), "Fm_sts.bin"), text, -1108, "FmSts");
}

void Streams::writeFmErrorFile(std::string_view text) const {
    const std::string path = platform::joinPath(infoFolder(), "fmerr.bin");
    if (writeStatusFile(path, text)) return;
    if (!platform::appendFile(platform::joinPath(getAppFolder(), "fmerr.bin"), text, platform::LinkRule::OwnOnly))
        throw FmException(-1109, notAccessible("Error", path));
}

}  // namespace tolmar::pn8100::dal
