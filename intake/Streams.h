#pragma once
// Where the status and output files live, how each is opened and how a failure is reported.
// Every operation reads the folder settings at the moment it is called.

#include <fstream>
#include <string>
#include <string_view>

#include "common/FmException.h"
#include "platform/Descriptor.h"

namespace tolmar::pn8100::dal {

/// The journal opened for appending without line-end translation. Every write and the close are
/// checked: the first failure (open, write or close, e.g. a full disk) is logged -999
/// "Output file: '<path>' is not accessible", once; later writes are dropped.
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
    bool failed_ = false;
};

class Streams {
public:
    /// The error of the directory check; always code -1104.
    class Error : public FmException {
    public:
        explicit Error(const std::string& message) : FmException(-1104, message) {}
    };

    /// Proves that the folders of "outPath", "infoPath", "debugPath" and "inputPath" exist and
    /// accept new files. Throws Error at the first one that does not.
    void checkDirectoryAccess() const;

    /// "info.txt" in the info folder, emptied; up to 10 retries 50 ms apart, then -1105.
    std::ofstream openInfoFile() const;
    /// "info.txt", emptied; -1106 at once when it cannot be opened.
    std::ofstream openInfoFileOnce() const;
    /// The journal ("outPath"), appended. Never throws: a journal that cannot be opened or
    /// written is logged (-999) once, and its writes are dropped.
    OutputFile openOutputFile() const;
    /// "debug.txt" in the debug folder, appended, with CR LF written; -1107.
    std::ofstream openDebugFile() const;
    /// "Fm_sts.bin" in the info folder, emptied; -1108.
    std::ofstream openFmStatusFile() const;
    /// "fmerr.bin" in the info folder, emptied; else appended in the program folder; -1109.
    std::ofstream openFmErrorFile() const;
    /// "debug_msg.txt" in the debug folder, appended, with CR LF written; -1107.
    std::ofstream openDebugMessageFile() const;
};

}  // namespace tolmar::pn8100::dal
