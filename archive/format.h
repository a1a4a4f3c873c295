// The layout of a .QXF archive and the steps of walking its chain of entries.
//
//   ArchiveHeader  6 bytes: "QpVx", then the 16-bit comment length
//   comment        commentLength bytes
//   entries        each an EntryHeader followed by the member's data; the
//                  first right after the comment, every further one where
//                  the previous entry's `next` points.
//
// All integers are unsigned little-endian. Parsing works on bytes already
// read; the walking steps do the reads and moves through WatchedDos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/status.h"
#include "archive/watched_dos.h"
#include "platform/dos.h"

namespace briskout::archive {

inline constexpr std::uint8_t kArchiveMagic[4] = {'Q', 'p', 'V', 'x'};
inline constexpr std::uint32_t kArchiveHeaderBytes = 6;
// 12 fixed bytes, a name of up to 12 characters with its 0, the method byte.
inline constexpr std::uint32_t kLongestEntryHeader = 26;
// The entry header's fields: next, time, date and size, then the name.
inline constexpr std::uint32_t kNextOffset = 0;
inline constexpr std::uint32_t kTimeOffset = 4;
inline constexpr std::uint32_t kDateOffset = 6;
inline constexpr std::uint32_t kSizeOffset = 8;
inline constexpr std::uint32_t kNameOffset = 12;
inline constexpr std::uint32_t kLongestName = 12;
// An entry of this method holds an LZW code stream; any other is stored.
inline constexpr std::uint8_t kLzwMethod = 13;

struct ArchiveHeader {
  std::uint8_t magic[4] = {};
  std::uint16_t commentLength = 0;
};

struct EntryHeader {
  std::uint32_t next = 0;  // absolute offset of the next entry; 0 in the last
  platform::DosDateTime stamp;
  std::uint32_t size = 0;        // length of the member after expansion
  std::uint32_t nameLength = 0;  // L: the name's length with its 0 byte
  std::uint8_t method = 0;
  std::uint32_t bytesRead = 0;  // how much of the 26-byte read arrived
  const char* name = nullptr;   // points into the bytes parsed; 0-terminated

  std::string_view Name() const { return {name, nameLength - 1}; }
  bool IsLzw() const { return method == kLzwMethod; }
};

inline std::uint16_t ReadLittle16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline std::uint32_t ReadLittle32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The 13 bytes from entry offset 12 hold the name and its 0. Returns L, the
// position of that 0 counted from 1, or 0 when no 0 lies among the first
// `bytesRead` bytes of the header.
std::uint32_t FindNameLength(const std::uint8_t* header, std::uint32_t bytesRead);

// Parses an entry header from the bytes of one 26-byte read. A header whose
// name has no terminator, or whose method byte lies beyond the bytes read, is
// malformed: kReadWriteError. A reader that wants only the name (the
// directory) does not `needMethod`: then a header cut short right after the
// name's 0 is accepted, its method read as 0.
StatusCode ParseEntryHeader(const std::uint8_t* header, std::uint32_t bytesRead, EntryHeader& entry,
                            bool needMethod = true);

// Parses the archive header from the `bytesRead` bytes of one 6-byte read (at
// least 1). The magic comes first: bytes that never arrived count as 0 for it
// (kMagicNotFound); a header cut short after a whole magic has no comment
// length (kReadWriteError).
StatusCode ParseArchiveHeader(const std::uint8_t* bytes, std::uint32_t bytesRead,
                              ArchiveHeader& header);

// Reads the 6-byte archive header into `buffer` and parses it; a read that
// yields nothing gives kReadWriteError. The extraction walk and the listing
// both open an archive with it.
StatusCode ReadArchiveHeader(WatchedDos& dos, platform::Handle archive, std::uint8_t* buffer,
                             ArchiveHeader& header);

// Walk step: moves from the end of the archive header past the comment.
StatusCode SkipComment(WatchedDos& dos, platform::Handle archive, const ArchiveHeader& header);

// Walk step: one read of the longest possible header at the file position,
// accepting a shorter read near the end of the file.
StatusCode ReadEntryHeader(WatchedDos& dos, platform::Handle archive, std::uint8_t* buffer,
                           EntryHeader& entry);

// Walk step: gives back what the 26-byte read took beyond the method byte,
// so that the file position is the entry's first data byte.
StatusCode SeekToEntryData(WatchedDos& dos, platform::Handle archive, const EntryHeader& entry);

// Walk step: moves to the next entry. A `next` that does not point beyond the
// start of the current entry would walk backwards or loop: kReadWriteError.
StatusCode SeekToNextEntry(WatchedDos& dos, platform::Handle archive, std::uint32_t& entryOffset,
                           std::uint32_t next);

}  // namespace briskout::archive
