#pragma once
// The rule every device operation of the model follows: the link opened when closed, the call,
// and after an invalid state while a receipt is open one cancel and one more call (none while a
// receipt's run owns that receipt or its record is kept: the refusal leaves then, see
// Wrapper::setCancelCheck). Each error that leaves is logged once, unless it comes from the cancel or
// the repeat.

#include <exception>

#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "model/TolmarModel.h"

namespace tolmar::pn8100::bll {

/// Log code of adapter errors outside the response family.
inline constexpr int16_t kOtherAdapterErrorCode = 999;

/// Set on a thread while it repeats a read whose first failure is logged already.
inline thread_local bool quietDeviceErrors = false;

/// The error a device operation logged last on this thread (quietly or not). A caller that logs the
/// adapter errors it catches leaves this one out, so that one failure is one entry.
inline thread_local std::exception_ptr loggedDeviceError;

/// Logs a failed device request unless the thread repeats it quietly.
inline void logDeviceError(int16_t code, const std::string& text) {
    if (!quietDeviceErrors) logLocator->log(code, text);
}

template <typename Call>
auto TolmarModel::deviceOperation(Call call, bool openLink) -> decltype(call()) {
    auto attempt = [&]() -> decltype(call()) {
        if (openLink && !adapter_->isOpen()) adapter_->openFM();
        return call();
    };
    try {
        return attempt();
    } catch (const Qorv::InvalidStateError& error) {
        logDeviceError(static_cast<int16_t>(error.code()), error.what());
        loggedDeviceError = std::current_exception();
        if (!adapter_->destroyParagon(error)) throw;
    } catch (const Qorv::InvalidResponseError& error) {
        logDeviceError(static_cast<int16_t>(error.code()), error.what());
        loggedDeviceError = std::current_exception();
        throw;
    } catch (const Qorv::CloseAskedError&) {
        throw;  // nothing failed: the program is closing
    } catch (const Qorv::Error& error) {
        logDeviceError(kOtherAdapterErrorCode, error.what());
        loggedDeviceError = std::current_exception();
        throw;
    }
    return attempt();  // the open receipt was cancelled
}

}  // namespace tolmar::pn8100::bll
