// The outcome of every library call. 0 is success; every failure has its
// own negative code, and the front end turns each into its message.
#pragma once

#include <cstdint>

namespace briskout::archive {

using StatusCode = std::int16_t;

inline constexpr StatusCode kSuccess = 0;
inline constexpr StatusCode kWorkAreaRefused = -1;   // "Unable to allocate work area"
inline constexpr StatusCode kCannotCreate = -2;      // "Unable to create file"
inline constexpr StatusCode kCannotOpen = -3;        // "Unable to open file"
inline constexpr StatusCode kReadWriteError = -4;    // "File read/write error"
inline constexpr StatusCode kMagicNotFound = -5;     // "QX file ID not found"
inline constexpr StatusCode kDiskFull = -9;          // "Write attempt failed (disk full)"
inline constexpr StatusCode kCriticalError = -10;    // "Critical error"
inline constexpr StatusCode kNoMatchingFiles = -13;  // "No matching files found"

// The lowest code that has a message; codes down to it are reserved.
inline constexpr StatusCode kLowestStatusCode = -18;

}  // namespace briskout::archive
