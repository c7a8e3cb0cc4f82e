#pragma once
// Where the status and output files live, how each is opened and how a failure is reported.
// Every operation reads the folder settings at the moment it is called.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/FmException.h"
#include "platform/Descriptor.h"

namespace tolmar::pn8100::dal {

/// One entry of the journal, appended without line-end translation. Every write and the close are
/// checked: the first failure (open, write or close, e.g. a full disk) is logged -999
/// "Output file: '<path>' is not accessible", once; later writes are dropped. A failed write cuts
/// the journal back to its length before the entry, so no part of the entry stays. A link is
/// followed only when it and every further link belong to the program's effective user; another
/// user's link, or a pipe or device in the journal's place (never waited for), is a journal that
/// cannot be opened.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile() { close(); }
    OutputFile(OutputFile&&) = default;
    OutputFile& operator=(OutputFile&&) = delete;

    bool isOpen() const { return file_.valid(); }
    /// False after any failure.
    bool good() const { return !failed_; }
    /// Appends all bytes; false when they (or anything before) could not be written.
    bool write(std::string_view bytes);
    OutputFile& operator<<(std::string_view bytes) {
        write(bytes);
        return *this;
    }
    /// Closes the file; false when a write or the close failed.
    bool close();

private:
    void fail();

    std::string path_;
    platform::Descriptor file_;
    off_t entryStart_ = -1;  // the journal's length when the entry began
    bool failed_ = false;
};

/// A debug file, appended; a failed write is dropped.
class DebugFile {
public:
    explicit DebugFile(int fd) : file_(fd) {}
    explicit operator bool() const { return file_.valid(); }
    DebugFile& operator<<(std::string_view bytes);

private:
    platform::Descriptor file_;
};

class Streams {
public:
    /// The error of the directory check; always code -1104.
    class Error : public FmException {
    public:
        explicit Error(const std::string& message) : FmException(-1104, message) {}
    };

    /// Proves that the folders of "outPath", "infoPath", "debugPath" and "inputPath" exist and
    /// accept new files: "actst.tstfm" is made new there (a leftover entry of that name is
    /// unlinked first, never followed) and removed. Throws Error at the first one that does not.
    void checkDirectoryAccess() const;

    // The status files of the info folder are replaced as one step (platform::writeFileAtomic):
    // the text goes to a hidden temporary name ending in ".tmp" and is renamed into place with the
    // owner and mode of the file it replaces, so a reader sees the old file or the new one, never
    // a part. A link is written through only when it, and every link it leads to, belongs to the
    // program's effective user. A failed create, write, close or rename, or a link of another
    // user, throws the file's error; the old file then stays.

    /// Replaces "info.txt" in the info folder; up to 10 retries 50 ms apart, then -1105.
    void writeInfoFile(std::string_view text) const;
    /// Replaces "info.txt"; -1106 at once when it cannot be written.
    void writeInfoFileOnce(std::string_view text) const;
    /// The journal ("outPath"), appended. Never throws: a journal that cannot be opened or
    /// written is logged (-999) once, and its writes are dropped.
    OutputFile openOutputFile() const;
    /// "debug.txt" in the debug folder, appended, with CR LF written; -1107. As every file the
    /// program opens in its folders, through the program user's links only, and a regular file.
    DebugFile openDebugFile() const;
    /// Replaces "Fm_sts.bin" in the info folder; -1108.
    void writeFmStatusFile(std::string_view text) const;
    /// Replaces "fmerr.bin" in the info folder; when that fails, appends the entry to "fmerr.bin"
    /// in the program folder; -1109 (naming the info folder's path) when both fail.
    void writeFmErrorFile(std::string_view text) const;
    /// "debug_msg.txt" in the debug folder, appended, with CR LF written; -1107.
    DebugFile openDebugMessageFile() const;
};

}  // namespace tolmar::pn8100::dal
