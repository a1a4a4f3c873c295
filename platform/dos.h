// The services that BRISKOUT takes from its platform: the DOS file services
// (DosFiles), and with them the memory, console, critical-error and process
// services (Dos).
//
// The archive library and the front end call nothing else of the host. The
// real implementation (PosixDos) maps DOS paths onto a Unix file system;
// HostDos (platform/host_dos.h) gives qxf the file services over host paths
// as they are; the test double (tests/support/fake_dos.h) keeps files in
// memory and can fail any chosen operation. The two real ones share their
// files' core (platform/posix_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace briskout::platform {

// A DOS file handle: a small nonzero number; 0 means "no file".
using Handle = std::uint16_t;

// The two 16-bit words of the DOS directory format.
//   date: bits 15-9 year - 1980, bits 8-5 month, bits 4-0 day
//   time: bits 15-11 hours, bits 10-5 minutes, bits 4-0 seconds / 2
// The accessors and the packing below are the one place that knows this
// layout. The accessors give the fields as they stand, unchecked (month 0,
// hour 31 and second 62 are all possible).
struct DosDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;

  static constexpr int kEpochYear = 1980;  // year field 0

  constexpr int Year() const { return kEpochYear + (date >> 9); }
  constexpr int Month() const { return (date >> 5) & 0x0F; }
  constexpr int Day() const { return date & 0x1F; }
  constexpr int Hour() const { return time >> 11; }
  constexpr int Minute() const { return (time >> 5) & 0x3F; }
  constexpr int Second() const { return (time & 0x1F) * 2; }

  // The words of calendar fields already inside the DOS range; the seconds
  // are rounded down to even.
  static constexpr std::uint16_t PackDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - kEpochYear) << 9) | (month << 5) | day);
  }
  static constexpr std::uint16_t PackTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  }
  static constexpr DosDateTime Of(int year, int month, int day, int hour, int minute, int second) {
    return {PackDate(year, month, day), PackTime(hour, minute, second)};
  }

  // Strictly later: the dates compared first as unsigned words, the times
  // when the dates are equal.
  constexpr bool IsLaterThan(const DosDateTime& other) const {
    if (date != other.date) return date > other.date;
    return time > other.time;
  }

  friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

// The stand-in for the critical-error interrupt vector: the routine that a
// device error is reported to, with the context it was installed with. The
// handler only records; the operation that met the error then fails.
struct CriticalErrorVector {
  void (*handler)(void* context, std::uint8_t code) = nullptr;
  void* context = nullptr;
  friend bool operator==(const CriticalErrorVector&, const CriticalErrorVector&) = default;
};

// DOS critical-error codes that the platform raises.
inline constexpr std::uint8_t kWriteProtected = 0;
inline constexpr std::uint8_t kDriveNotReady = 2;
inline constexpr std::uint8_t kUnknownMedia = 7;
inline constexpr std::uint8_t kWriteFault = 10;
inline constexpr std::uint8_t kReadFault = 11;

// The work area that DOS hands out as one block of 3,500 paragraphs.
inline constexpr std::size_t kWorkAreaBytes = 56'000;

// The longest line that the console's line input takes.
inline constexpr std::size_t kMaxLineChars = 254;

enum class SeekOrigin { Start, Current };

// The file services: what the archive reader needs of a platform.
// Each returns false when the operation failed.
class DosFiles {
 public:
  virtual ~DosFiles() = default;

  // Opens an existing file for reading only.
  virtual bool OpenForReading(std::string_view path, Handle& handle) = 0;
  // Opens for reading only the file that a Create of `path` would replace,
  // to learn its date. Where a name may stand for more than a file (a
  // symlink, a FIFO), only a plain file opens, and the open never waits.
  virtual bool OpenForDateTest(std::string_view path, Handle& handle) {
    return OpenForReading(path, handle);
  }
  // Creates a file for writing, truncating one that exists.
  virtual bool Create(std::string_view path, Handle& handle) = 0;
  // Reads up to `count` bytes; `bytesRead` is 0 at the end of the file.
  virtual bool Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) = 0;
  // Writes `count` bytes; on a full disk `bytesWritten` is smaller and the
  // call still succeeds, as DOS does.
  virtual bool Write(Handle handle, const void* buffer, std::uint32_t count,
                     std::uint32_t& bytesWritten) = 0;
  // Writes as Write does, except that the platform may hold the bytes back
  // and write them later with others, in fewer and larger pieces. Bytes held
  // back go out at the latest at the next Flush, Write, Copy, date or close
  // of the handle, and in the same order. The write of held bytes that fails
  // is reported by the call that makes it, as its own failure or, on a full
  // disk, as its own short count (`bytesWritten` below `count`, or Flush's
  // `full`); the bytes still held then are dropped. So the file holds what
  // writing each piece at once would have left, once the failure is
  // reported. Where nothing is held back this is Write.
  virtual bool WriteBuffered(Handle handle, const void* buffer, std::uint32_t count,
                             std::uint32_t& bytesWritten) {
    return Write(handle, buffer, count, bytesWritten);
  }
  // Writes out every byte held back on `handle`. False when that failed;
  // `full` when the disk filled first.
  virtual bool Flush(Handle /*handle*/, bool& full) {
    full = false;
    return true;
  }
  // Moves `count` bytes on from `from` to `to` in chunks of `chunkBytes`
  // (the last one shorter), each as a Read of the chunk and a Write of the
  // bytes that came would, and stops after the first chunk that does not
  // move whole: one that fails, comes short at the end of `from` (nothing is
  // written when nothing came) or is written short on a full disk.
  // `chunks` counts the chunks moved whole; `bytesRead` and `bytesWritten`
  // tell of the last chunk tried. False when its read or write failed; a
  // device error always fails the operation that meets it. `buffer` holds
  // a chunk, for a platform that copies through it; one that can copies
  // inside the host's kernel instead.
  virtual bool Copy(Handle from, Handle to, void* buffer, std::uint32_t chunkBytes,
                    std::uint32_t count, std::uint32_t& chunks, std::uint32_t& bytesRead,
                    std::uint32_t& bytesWritten) {
    return CopyInChunks(from, to, buffer, chunkBytes, count, chunks, bytesRead, bytesWritten);
  }
  // Reads up to `count` bytes from `offset` on, every byte up to the end of
  // the file, without moving the file position: several threads may read so
  // at once while no other operation runs on the handle. A failure raises no
  // device error; the reads that follow meet it again. False where the
  // platform cannot read so (a pipe, the default).
  virtual bool ReadAt(Handle /*handle*/, std::uint64_t /*offset*/, void* /*buffer*/,
                      std::uint32_t /*count*/, std::uint32_t& bytesRead) {
    bytesRead = 0;
    return false;
  }
  // Moves the file position; a move before the start of the file fails.
  virtual bool Seek(Handle handle, std::int64_t offset, SeekOrigin origin) = 0;
  virtual bool Close(Handle handle) = 0;
  virtual bool GetDateTime(Handle handle, DosDateTime& stamp) = 0;
  virtual bool SetDateTime(Handle handle, DosDateTime stamp) = 0;
  // The length of an open file, where the platform can tell it without
  // reading (DOS would move the position to the end); false when it cannot,
  // as for a pipe.
  virtual bool FileSize(Handle /*handle*/, std::uint64_t& /*size*/) { return false; }

  // Copy as chunk after chunk of this platform's Read and Write, the
  // default and the way a platform copies what it cannot in bulk.
  bool CopyInChunks(Handle from, Handle to, void* buffer, std::uint32_t chunkBytes,
                    std::uint32_t count, std::uint32_t& chunks, std::uint32_t& bytesRead,
                    std::uint32_t& bytesWritten) {
    chunks = 0;
    bytesRead = 0;
    bytesWritten = 0;
    for (std::uint32_t left = count; left != 0; left -= chunkBytes < left ? chunkBytes : left) {
      const std::uint32_t chunk = chunkBytes < left ? chunkBytes : left;
      bytesWritten = 0;
      if (!Read(from, buffer, chunk, bytesRead)) return false;
      if (bytesRead == 0) return true;
      if (!Write(to, buffer, bytesRead, bytesWritten)) return false;
      if (bytesRead < chunk || bytesWritten < bytesRead) return true;
      ++chunks;
    }
    return true;
  }
};

// The whole DOS of the program that behaves as the DOS one did.
class Dos : public DosFiles {
 public:
  // --- Memory. ---

  // Returns a block of kWorkAreaBytes, or nullptr when none can be had.
  virtual void* AllocateWorkArea() = 0;
  virtual void FreeWorkArea(void* block) = 0;

  // --- The critical-error vector. ---

  virtual CriticalErrorVector GetCriticalErrorVector() = 0;
  virtual void SetCriticalErrorVector(CriticalErrorVector vector) = 0;

  // --- Console. ---

  // Writes bytes to standard output; errors are ignored.
  virtual void WriteConsole(std::string_view bytes) = 0;
  // Whether standard output is a terminal, which takes control bytes as
  // commands.
  virtual bool ConsoleIsTerminal() { return false; }
  // Reads one line of at most kMaxLineChars characters, without its line
  // end. At the end of input: the line read so far, possibly empty.
  virtual std::string ReadLine() = 0;
  // Whether the line end of the last ReadLine shows on the console already:
  // the terminal it was typed at echoed the Enter that ended it.
  virtual bool LineEndShown() { return false; }
  // Waits for one key without echo and without Enter, and discards it. A key
  // that sends several bytes is consumed whole. Returns at once at the end
  // of input, and where no one can see the pause that it ends: standard
  // output is not a terminal, or the last console write failed.
  virtual void ReadKey() = 0;

  // --- Process. ---

  // The command tail: the program's arguments joined by single blanks.
  virtual std::string CommandTail() = 0;
};

}  // namespace briskout::platform
