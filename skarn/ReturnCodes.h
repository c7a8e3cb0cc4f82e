#pragma once

#include "skarn/skarn.h"

// Return codes of the exports under their internal names; the table with
// their meaning is SkarnReturnCode in skarn.h.
namespace skarn::codes {

inline constexpr int kSuccess = SKARN_OK;
inline constexpr int kOpenFailed = SKARN_OPEN_FAILED;
inline constexpr int kSerialSilent = SKARN_SERIAL_SILENCE;
inline constexpr int kSerialFailure = SKARN_SERIAL_FAILURE;
inline constexpr int kTcpFailure = SKARN_TCP_FAILURE;
inline constexpr int kByteNotAllowed = SKARN_BYTE_NOT_ALLOWED;
inline constexpr int kPortNotReady = SKARN_PORT_NOT_READY;
inline constexpr int kBitmapNotMonochrome = SKARN_BITMAP_NOT_MONOCHROME;
inline constexpr int kPortMissing = SKARN_PORT_MISSING;
inline constexpr int kLinkFailure = SKARN_LINK_FAILURE;
inline constexpr int kNoAnswer = SKARN_NO_ANSWER;

inline constexpr int kVersion = SKARN_VERSION;

}  // namespace skarn::codes
