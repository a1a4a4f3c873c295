// The platform's file services as the library uses them during an archive
// call. A watched operation (open, read, seek, create, write) counts as
// failed when the platform says so or when a critical error has been
// recorded since the call began, whether during this operation or earlier.
// The writes of an output file may be held back by the platform and made
// later (WriteBuffered); Flush, watched too, makes them.
// Closing and the date and time are not watched: their outcome is ignored,
// though a critical error during them is still recorded.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos.h"

namespace briskout::archive {

// Written only by the library's critical-error handler; read between
// platform operations.
struct CriticalErrorRecord {
  bool happened = false;
  std::uint8_t code = 0;  // the DOS critical-error code of the latest one
};

class WatchedDos {
 public:
  WatchedDos(platform::DosFiles& dos, const CriticalErrorRecord& record)
      : dos_(dos), record_(record) {}

  // Once a critical error is recorded, a watched operation counts as failed
  // whatever the platform would say, so it is not issued at all: a create
  // after the error would truncate a file that the failing call then never
  // fills.
  bool OpenForReading(std::string_view path, platform::Handle& handle) {
    if (record_.happened) return NotIssued(handle);
    return WatchOpening(dos_.OpenForReading(path, handle), handle);
  }
  bool OpenForDateTest(std::string_view path, platform::Handle& handle) {
    if (record_.happened) return NotIssued(handle);
    return WatchOpening(dos_.OpenForDateTest(path, handle), handle);
  }
  bool Create(std::string_view path, platform::Handle& handle) {
    if (record_.happened) return NotIssued(handle);
    return WatchOpening(dos_.Create(path, handle), handle);
  }
  bool Read(platform::Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
    bytesRead = 0;
    return !record_.happened && Watch(dos_.Read(handle, buffer, count, bytesRead));
  }
  bool Write(platform::Handle handle, const void* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    return !record_.happened && Watch(dos_.Write(handle, buffer, count, bytesWritten));
  }
  bool WriteBuffered(platform::Handle handle, const void* buffer, std::uint32_t count,
                     std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    return !record_.happened && Watch(dos_.WriteBuffered(handle, buffer, count, bytesWritten));
  }
  bool Flush(platform::Handle handle, bool& full) {
    full = false;
    return !record_.happened && Watch(dos_.Flush(handle, full));
  }
  // Reads and writes in one: it counts as failed when the last of them
  // does, or a critical error is recorded.
  bool Copy(platform::Handle from, platform::Handle to, void* buffer, std::uint32_t chunkBytes,
            std::uint32_t count, std::uint32_t& chunks, std::uint32_t& bytesRead,
            std::uint32_t& bytesWritten) {
    chunks = 0;
    bytesRead = 0;
    bytesWritten = 0;
    return !record_.happened &&
           Watch(dos_.Copy(from, to, buffer, chunkBytes, count, chunks, bytesRead, bytesWritten));
  }
  // Unwatched, from any thread: the critical-error record is not looked at,
  // and a failure is met again by the watched reads that follow.
  bool ReadAt(platform::Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
              std::uint32_t& bytesRead) {
    return dos_.ReadAt(handle, offset, buffer, count, bytesRead);
  }
  bool Seek(platform::Handle handle, std::int64_t offset, platform::SeekOrigin origin) {
    return !record_.happened && Watch(dos_.Seek(handle, offset, origin));
  }

  void Close(platform::Handle handle) { dos_.Close(handle); }
  // Unwatched, but the caller needs to know whether a date arrived at all.
  bool GetDateTime(platform::Handle handle, platform::DosDateTime& stamp) {
    return dos_.GetDateTime(handle, stamp);
  }
  void SetDateTime(platform::Handle handle, platform::DosDateTime stamp) {
    dos_.SetDateTime(handle, stamp);
  }
  bool FileSize(platform::Handle handle, std::uint64_t& size) {
    return !record_.happened && dos_.FileSize(handle, size);
  }

 private:
  bool Watch(bool succeeded) const { return succeeded && !record_.happened; }
  static bool NotIssued(platform::Handle& handle) {
    handle = 0;
    return false;
  }
  // A file that opened although the operation counts as failed is closed
  // again at once, so that no handle outlives the call.
  bool WatchOpening(bool succeeded, platform::Handle& handle) {
    if (Watch(succeeded)) return true;
    if (succeeded) dos_.Close(handle);
    handle = 0;
    return false;
  }

  platform::DosFiles& dos_;
  const CriticalErrorRecord& record_;
};

}  // namespace briskout::archive
