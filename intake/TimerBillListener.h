#pragma once
// The folder listener: polls the input file, or a folder of input files, on a timer that ticks on
// the main thread.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "intake/BillListener.h"
#include "platform/HeldFolder.h"
#include "platform/MainLoop.h"

namespace tolmar::pn8100::dal {

/// At most one exists at a time: it owns the poll timer of the process while it lives.
class TimerBillListener : public IBillListener {
public:
    /// With "billDelete" set, a bill found at once makes the file at the input path be deleted.
    /// Starts polling every `interval` ms on the current main loop.
    TimerBillListener(const std::string& inputPath, int interval, std::string prefix);
    ~TimerBillListener() override;

    /// The front of the queue, or the input path when the queue is empty.
    std::unique_ptr<IBillLoader> nextBill() override;
    void reply(const std::string&) override {}
    void resume() override;
    void pause() override;
    void waitUntilWritable() override;

    /// How long a file stays under its writer's lock before it is logged (a minute; zero restores it).
    static void setLockedFileNoticeForTests(std::chrono::milliseconds notice);

    /// Queues pending bills; true when one is ready to be handed out.
    bool scan();
    /// One tick of the poll timer (main thread).
    void onTimer();

private:
    bool scanFolder();
    /// A listened folder that is not there is logged once, until it is there again.
    void tellMissingFolder();
    bool dropStaleEntries();
    bool isPresent(const std::string& path);
    /// A file its writer keeps under an exclusive lock for a minute is logged once, while it stays so.
    void tellLockedFile(const std::string& path);
    /// True when a test file could be created and removed in the input folder.
    bool inputFolderWritable() const;
    /// Scans, telling reachCallback when the input path's refusal for another user's link began
    /// or ended.
    bool scanTellingRefusals();
    /// False only when the input file's folder surely has no entry of its name:
    /// the full look at the path (a walk of every folder of it) is then left out.
    bool inputFileMayExist();

    std::deque<std::string> pending_;
    std::string prefix_;
    std::string inputPath_;
    std::set<std::string> skipped_;  // entries logged as not taken, until they change
    bool folderMissing_ = false;     // logged as missing, until it is there again
    bool folderReached_ = false;     // this tick opened the input folder
    std::string listedFolder_;       // the pattern's folder; empty: looked up at the next tick
    struct LockedFile {
        std::chrono::steady_clock::time_point since, seen;
        bool told = false;
    };
    std::map<std::string, LockedFile> locked_;  // files met under their writer's lock
    std::atomic<bool> waitingForFolder_{false};
    std::optional<std::string> refusedLink_;  // the link the last scan was refused for
    platform::Timer timer_;
    platform::HeldFolder inputFolder_;    // what the ticks list or look into, opened for each tick
    platform::HeldFolder programFolder_;  // where "terminate" is looked for
};

}  // namespace tolmar::pn8100::dal
