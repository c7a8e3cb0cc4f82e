/*
 * Hands the answers of device commands to callers, either into their buffers or into a file. The
 * copy functions differ in how they treat zero bytes and answers that do not fit. An output file
 * is opened by its constructor, filled by append, emptied again by restart and completed by
 * finish; for a regular or new file the data first goes to a temporary neighbour. Destroying the
 * object before finish drops that neighbour.
 */
#include "skarn/ExportSupport.h"

#include "skarn/FileNames.h"
#include "skarn/LibraryState.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <exception>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace skarn {

FmDevice* currentDevice() {
    return LibraryState::instance().device();
}

int unexpectedFailureCode(const FmDevice* device) {
    // Without a device the TCP code is returned.
    return device && device->isSerial() ? codes::kSerialFailure : codes::kTcpFailure;
}

void copyText(std::string_view answer, char* buffer, int bufferSize) {
    if (!buffer || bufferSize < 1)
        return;
    std::string_view text = answer.substr(0, answer.find('\0'));
    // The terminating zero needs room as well: "abc" takes a buffer of 4, and with 3 the caller
    // gets an empty text, not a cut one.
    if (text.size() + 1 <= static_cast<std::size_t>(bufferSize)) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    } else {
        buffer[0] = '\0';
    }
}

void copyBytes(std::string_view answer, void* buffer, int bufferSize) {
    if (!buffer || bufferSize < 1 || answer.empty())
        return;
    if (answer.size() <= static_cast<std::size_t>(bufferSize))
        std::memcpy(buffer, answer.data(), answer.size());
    else
        std::memset(buffer, 0, static_cast<std::size_t>(bufferSize));
}

void copyWithSpaces(std::string_view answer, char* buffer, int bufferSize, bool terminate) {
    if (!buffer || bufferSize < 1)
        return;
    std::size_t size = static_cast<std::size_t>(bufferSize);
    std::size_t count = std::min(answer.size(), size);
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = answer[i] == '\0' ? ' ' : answer[i];
    // An answer that fills or exceeds the buffer gets no terminator, even when one was asked for.
    if (terminate && answer.size() < size)
        buffer[answer.size()] = '\0';
}

void fillResultObject(SkarnResultObject* result, std::string answer) {
    if (result)
        result->bytes = std::move(answer);
}

int writeAnswerFile(const char* fileName, std::string_view answer) {
    try {
        OutputFile file(fileName);
        file.append(answer);
        file.finish();
        return codes::kSuccess;
    } catch (const Ostrel06FMException& e) {
        return e.code();
    } catch (...) {
        return codes::kLinkFailure;
    }
}

namespace {

[[noreturn]] void failFile() {
    throw Ostrel06FMException(codes::kLinkFailure);
}

std::atomic<unsigned> temporaryCount{0};

}  // namespace

OutputFile::OutputFile(const char* fileName) {
    if (!fileName)
        failFile();
    target_ = systemFileName(fileName);
    // Only a regular file is replaced whole; a device or a pipe is written as
    // it is, and a symbolic link keeps pointing at the file it names.
    struct stat status {};
    if (::stat(target_.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            file_ = std::fopen(target_.c_str(), "wb");
            if (!file_)
                failFile();
            return;
        }
        // Following links first puts the temporary file beside the real file, and the rename then
        // replaces that file and not the link.
        if (std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target_.c_str(), nullptr), &std::free);
            resolved)
            target_ = resolved.get();
    }
    // A name of our own beside the target, so that the rename stays on its file system.
    for (int tries = 0; tries < 100 && !file_; ++tries) {
        // The process id separates processes and the counter separates files within one process.
        temporary_ = target_ + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(temporaryCount++);
        // The "x" mode fails when the name exists, so a leftover file is not overwritten; the loop
        // then tries the next number. Any other error ends it at once.
        file_ = std::fopen(temporary_.c_str(), "wbx");
        if (!file_ && errno != EEXIST)
            break;
    }
    if (!file_)
        failFile();
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() noexcept {
    // finish() clears file_, so the destructor leaves a completed file alone.
    if (!file_)
        return;
    std::fclose(file_);
    file_ = nullptr;
    // The name is empty when a device or pipe is written directly, and its target must not be
    // removed.
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

void OutputFile::restart() {
    if (!file_)
        failFile();
    // Nothing needs undoing before the first byte, which also lets a pipe, which cannot be
    // truncated, pass a restart at that point.
    if (size_ == 0)
        return;
    // Flushing comes first so that no buffered bytes land in the file after the truncation; the
    // seek keeps later writes from starting at the old offset.
    if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
        failFile();
    size_ = 0;
}

void OutputFile::append(std::string_view data) {
    if (!file_ || std::fwrite(data.data(), 1, data.size(), file_) != data.size())
        failFile();
    size_ += data.size();
}

void OutputFile::finish() {
    if (!file_)
        failFile();
    bool written = std::fflush(file_) == 0;
    // The data must be on the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!temporary_.empty())
        written = written && ::fsync(::fileno(file_)) == 0;
    // fclose stands first in the expression so that the file is closed even after an earlier
    // failure.
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    if (temporary_.empty()) {
        if (!written)
            failFile();
        return;
    }
    // Removed here because discard() does nothing once file_ is null. The earlier target file
    // stays as it was.
    if (!written || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        failFile();
    }
}

}  // namespace skarn
