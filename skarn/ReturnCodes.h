#pragma once

// Return codes of the exports; the table with their meaning is in skarn.h.
namespace skarn::codes {

inline constexpr int kSuccess = 0;
inline constexpr int kOpenFailed = -1;
inline constexpr int kSerialSilent = 64;
inline constexpr int kSerialFailure = -10000;
inline constexpr int kTcpFailure = -10001;
inline constexpr int kByteNotAllowed = -10002;
inline constexpr int kPortNotReady = -10103;
inline constexpr int kBitmapNotMonochrome = -10104;
inline constexpr int kPortMissing = -10200;
inline constexpr int kLinkFailure = -10201;
inline constexpr int kNoAnswer = -10202;

inline constexpr int kVersion = 106;

}  // namespace skarn::codes
