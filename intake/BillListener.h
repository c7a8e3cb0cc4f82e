#pragma once
// The source of incoming bills: the folder listener or the TCP bill server.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/FmException.h"
#include "intake/BillLoader.h"
#include "platform/Files.h"

class ListenerConfig;

namespace tolmar::pn8100::dal {

/// Receives each bill; ownership of the loader passes to the callee. True when the callee took
/// the bill; a bill it refused stays with its source (a file stays in its folder, the TCP bill
/// server keeps the bill and offers it again once resumed).
using BillCallback = std::function<bool(std::unique_ptr<IBillLoader>)>;
/// Receives a listener error the program must act on.
using ListenerErrorCallback = std::function<void(const FmException&)>;
/// True for an input file that is never handed out (its bill ran, the file could not be removed).
using SkipFileCallback = std::function<bool(const std::string& path)>;
/// The input path is refused for another user's link on it (the link), or reachable again (none).
using InputReachCallback = std::function<void(const std::optional<platform::ForeignLink>& refused)>;

/// A listener hands a bill over on the main thread and then hands out nothing more until resume().
class IBillListener {
public:
    /// The loader of the next pending bill; never null.
    virtual std::unique_ptr<IBillLoader> nextBill() = 0;
    /// Sends an answer to the sender of the current bill (only the TCP bill server sends anything).
    virtual void reply(const std::string& text) = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    /// Hands out no bill, and at each tick tries to create and remove a test file in the input
    /// folder; the first tick that can calls writableCallback (main thread) and stops ticking
    /// until resume(). pause() and resume() end the wait. Without an input folder (the TCP bill
    /// server) it does nothing. Any thread.
    virtual void waitUntilWritable() {}
    virtual ~IBillListener() = default;

    BillCallback billCallback;
    ListenerErrorCallback errorCallback;
    SkipFileCallback skipFile;
    std::function<void()> writableCallback;
    /// Only the TCP bill server asks it: at its stop, the answer to a bill (a question) that the
    /// client of the last bill sent while intake was off; empty sends nothing, none: no question
    /// (the bill is logged as not run). Called on that client's connection thread, while the stop
    /// waits for it.
    std::function<std::optional<std::string>(const std::string& bill)> answerAtStop;
    /// Told on the main thread when a scan finds the input path refused for another user's link
    /// and when a later scan reaches it again, once per change (only the folder listener).
    InputReachCallback reachCallback;
};

/// The listener for the settings' dynamic type: a TcpBillListener for TcpListenerConfig, else a
/// TimerBillListener on the configured input path (interval 200 ms and no prefix without timer
/// settings). Throws what the TCP bill server's constructor throws.
std::unique_ptr<IBillListener> createBillListener(const ListenerConfig* config);

}  // namespace tolmar::pn8100::dal
