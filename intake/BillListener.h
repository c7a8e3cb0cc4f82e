#pragma once
// The source of incoming bills: the folder listener or the TCP bill server.

#include <functional>
#include <memory>
#include <string>

#include "common/FmException.h"
#include "intake/BillLoader.h"

class ListenerConfig;

namespace tolmar::pn8100::dal {

/// Receives each bill; ownership of the loader passes to the callee.
using BillCallback = std::function<void(std::unique_ptr<IBillLoader>)>;
/// Receives a listener error the program must act on.
using ListenerErrorCallback = std::function<void(const FmException&)>;

/// A listener hands a bill over on the main thread and then hands out nothing more until resume().
class IBillListener {
public:
    /// The loader of the next pending bill; never null.
    virtual std::unique_ptr<IBillLoader> nextBill() = 0;
    /// Sends an answer to the sender of the current bill (only the TCP bill server sends anything).
    virtual void reply(const std::string& text) = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual ~IBillListener() = default;

    BillCallback billCallback;
    ListenerErrorCallback errorCallback;
};

/// The listener for the settings' dynamic type: a TcpBillListener for TcpListenerConfig, else a
/// TimerBillListener on the configured input path (interval 200 ms and no prefix without timer
/// settings). Throws what the TCP bill server's constructor throws.
std::unique_ptr<IBillListener> createBillListener(const ListenerConfig* config);

}  // namespace tolmar::pn8100::dal
