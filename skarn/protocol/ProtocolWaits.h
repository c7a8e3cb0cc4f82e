#pragma once

#include <chrono>

// Protocol waits of the links. The library keeps the fixed values; tests that
// link the library's objects may shorten them. Not exported.
namespace skarn {

// Wait for an answer byte before the poll and again after it (3 s).
std::chrono::milliseconds protocolWait();

void setProtocolWait(std::chrono::milliseconds wait);

inline constexpr std::chrono::milliseconds kDefaultProtocolWait{3000};

// Another fixed wait of the links (the serial line's windows and bounds),
// scaled as the protocol wait is: nominal * protocolWait() / 3 s.
std::chrono::milliseconds scaledWait(std::chrono::milliseconds nominal);

// The caller's close check (the export setCloseCheck): check(context) is true
// once the caller is closing. Process-wide; any thread.
using CloseCheck = bool (*)(void* context);
// Once it returns, the check it replaced runs no more.
void setCallerCloseCheck(CloseCheck check, void* context);
// Asks the check; false when there is none.
bool callerClosing();
// The longest a wait on a serial line reads before it asks the check again.
inline constexpr std::chrono::milliseconds kCloseWatch{100};

}  // namespace skarn
