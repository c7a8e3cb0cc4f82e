#pragma once
// The message record the model's message hook takes, and the system-command values it knows.

#include <cstdint>

#include "platform/MessageChannel.h"

namespace tolmar::pn8100::bll {

/// A queued message: number, wParam, lParam.
using MSG = platform::WindowMessage;

/// The system command message and the two commands the hook tells apart (the window's own values).
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint64_t SC_CLOSE = 0xF060;
inline constexpr uint64_t SC_MINIMIZE = 0xF020;

/// Requests of the message channel (wParam of a request and of its answer).
enum WindowRequest : uint64_t {
    kRegisterClient = 0,  ///< lParam: the window that gets the answers; 0 removes it
    kTakeBill = 1,        ///< take the bill waiting in the input file
    kState = 2,           ///< does the status snapshot hold data
    kPrinterState = 3,    ///< is the printer online
    kAccepting = 4,       ///< is a bill being taken
};

/// Values of the answer to kTakeBill.
inline constexpr int64_t kBillDone = 0;
inline constexpr int64_t kBillBusy = 2;
inline constexpr int64_t kNoBill = 3;

}  // namespace tolmar::pn8100::bll
