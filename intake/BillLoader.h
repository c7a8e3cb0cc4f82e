#pragma once
// Bill loaders: one incoming bill between its listener and the business model.

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "intake/Bill.h"
#include "intake/BillParser.h"
#include "intake/InputFiles.h"
#include "platform/Descriptor.h"

namespace tolmar::pn8100::dal {

class IBillLoader {
public:
    /// Parses the text into a new bill (see parseBill); the loader is not changed.
    virtual std::unique_ptr<Bill> load(const EscapeReplacementMap& map) = 0;
    /// The raw bill text.
    virtual const std::string& text() const = 0;
    /// True when any text was read.
    virtual bool isValid() const = 0;
    virtual ~IBillLoader() = default;
};

/// A bill held in memory.
class BufferBillLoader : public IBillLoader {
public:
    explicit BufferBillLoader(std::string text) : text_(std::move(text)) {}
    BufferBillLoader(const char* first, const char* last) : text_(first, last) {}

    std::unique_ptr<Bill> load(const EscapeReplacementMap& map) override;
    const std::string& text() const override { return text_; }
    bool isValid() const override { return !text_.empty(); }

protected:
    BufferBillLoader() = default;
    std::string text_;
};

/// A bill read from an input file, which stays locked (exclusive flock) until remove() or
/// destruction; its folder stays held too, and the file is removed from that folder. A missing, locked, short, unreadable or non-regular file, a symbolic link, a file
/// with more than one hard link, or a file larger than maxBillBytes gives an invalid loader.
class FileBillLoader : public BufferBillLoader {
public:
    explicit FileBillLoader(std::string path);
    ~FileBillLoader() override;
    FileBillLoader(const FileBillLoader&) = delete;
    FileBillLoader& operator=(const FileBillLoader&) = delete;

    /// Gives up the file and deletes it; a delete fails while another descriptor holds a lock on
    /// it. With `wait`, tries again every 50 ms for up to 5 s, then logs -999 and returns false.
    /// A loader that opened its file deletes only that file: another file renamed onto the path
    /// meanwhile stays (logged -999, it is the next bill) and remove returns true, as its own
    /// file is gone. Without wait, a path with no file gives false.
    bool remove(bool wait);

    const std::string& path() const { return path_; }

    /// True when no file was at the path (nor its folder) when the loader opened it.
    bool missing() const { return missing_; }
    /// True when the file was opened, locked and read whole, and held fewer than 2 bytes: no bill.
    bool holdsNoBill() const { return holdsNoBill_; }
    /// True when the file this loader opened has left its folder: removed, or no longer under its
    /// name there (remove() looked in the folder the file was read from).
    bool gone() const { return gone_; }
    /// The file as it was opened, with the digest of the bytes read from it (zeros when it could
    /// not be locked, no digest when it was not read whole).
    const FileIdentity& identity() const { return identity_; }
    /// The folder the file was opened in; none when it was not opened.
    const std::optional<FolderIdentity>& folder() const { return folder_; }

    /// How long remove(true) keeps trying; tests shorten it. Zero restores 5 s.
    static void setRemoveWaitLimitForTests(std::chrono::milliseconds limit);

private:
    KnownFileDeletion deleteOwnFile();

    std::string path_;
    std::optional<platform::PathEntry> entry_;  // the folder the file was opened in, and its name
    platform::Descriptor handle_;
    std::optional<FolderIdentity> folder_;
    bool missing_ = false;
    bool holdsNoBill_ = false;
    bool opened_ = false;  // identity_ names the file that was opened (its device and inode)
    bool gone_ = false;    // that file has left the path
    FileIdentity identity_;
};

}  // namespace tolmar::pn8100::dal
