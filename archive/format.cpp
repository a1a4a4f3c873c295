/*
 * Turns archive bytes into header fields and moves the file position along the chain of entries.
 * The parsers touch only bytes already in a buffer; the read steps fill that buffer and report a
 * failed or empty read as kReadWriteError. SeekToEntryData counts back from where ReadEntryHeader
 * stopped, so it must come directly after it, while SeekToNextEntry is absolute and works from any
 * position.
 */
#include "archive/format.h"

#include <algorithm>
#include <cstring>

namespace briskout::archive {

using platform::Handle;
using platform::SeekOrigin;

std::uint32_t FindNameLength(const std::uint8_t* header, std::uint32_t bytesRead) {
  // The terminator must lie within the 13 bytes from offset 12, and within
  // what the read delivered: bytes beyond it are leftovers, not the name.
  const std::uint32_t end = std::min(bytesRead, kNameOffset + kLongestName + 1);
  // For "A.B" the 0 is at offset 15, giving 15 - 12 + 1 = 4.
  for (std::uint32_t at = kNameOffset; at < end; ++at) {
    if (header[at] == 0) return at - kNameOffset + 1;
  }
  return 0;
}

StatusCode ParseEntryHeader(const std::uint8_t* header, std::uint32_t bytesRead, EntryHeader& entry,
                            bool needMethod) {
  const std::uint32_t nameLength = FindNameLength(header, bytesRead);
  const bool hasMethod = nameLength != 0 && kNameOffset + nameLength < bytesRead;
  // No terminator, or the method byte after it was never read.
  if (nameLength == 0 || (needMethod && !hasMethod)) return kReadWriteError;
  // The 0 was found at offset 12 or later, so the fixed fields before it have all arrived.
  entry.next = ReadLittle32(header + kNextOffset);
  entry.stamp.time = ReadLittle16(header + kTimeOffset);
  entry.stamp.date = ReadLittle16(header + kDateOffset);
  entry.size = ReadLittle32(header + kSizeOffset);
  entry.nameLength = nameLength;
  // Points into the caller's buffer: the next read into it changes the name.
  entry.name = reinterpret_cast<const char*>(header + kNameOffset);
  entry.method = hasMethod ? header[kNameOffset + nameLength] : 0;
  entry.bytesRead = bytesRead;
  return kSuccess;
}

StatusCode ParseArchiveHeader(const std::uint8_t* bytes, std::uint32_t bytesRead,
                              ArchiveHeader& header) {
  for (std::uint32_t at = 0; at < sizeof header.magic; ++at) {
    header.magic[at] = at < bytesRead ? bytes[at] : 0;
  }
  // No magic byte is 0, so a header cut short inside the magic cannot match.
  if (std::memcmp(header.magic, kArchiveMagic, sizeof kArchiveMagic) != 0) return kMagicNotFound;
  // With the magic but not its comment length, the file ends before any entry.
  if (bytesRead < kArchiveHeaderBytes) return kReadWriteError;
  header.commentLength = ReadLittle16(bytes + sizeof header.magic);
  return kSuccess;
}

StatusCode ReadArchiveHeader(WatchedDos& dos, Handle archive, std::uint8_t* buffer,
                             ArchiveHeader& header) {
  std::uint32_t bytesRead = 0;
  if (!dos.Read(archive, buffer, kArchiveHeaderBytes, bytesRead) || bytesRead == 0) {
    return kReadWriteError;
  }
  return ParseArchiveHeader(buffer, bytesRead, header);
}

StatusCode SkipComment(WatchedDos& dos, Handle archive, const ArchiveHeader& header) {
  // Counts from just after the 6 header bytes, so nothing may move the file between the two steps.
  if (!dos.Seek(archive, header.commentLength, SeekOrigin::Current)) return kReadWriteError;
  return kSuccess;
}

StatusCode ReadEntryHeader(WatchedDos& dos, Handle archive, std::uint8_t* buffer,
                           EntryHeader& entry) {
  std::uint32_t bytesRead = 0;
  if (!dos.Read(archive, buffer, kLongestEntryHeader, bytesRead) || bytesRead == 0) {
    return kReadWriteError;
  }
  return ParseEntryHeader(buffer, bytesRead, entry);
}

StatusCode SeekToEntryData(WatchedDos& dos, Handle archive, const EntryHeader& entry) {
  const std::uint32_t headerLength = kNameOffset + entry.nameLength + 1;
  // Needs an entry parsed with its method byte, which keeps this from going below 0. With L = 4
  // the header takes 17 bytes, so a full read goes back 9.
  const std::uint32_t readBeyond = entry.bytesRead - headerLength;
  if (readBeyond == 0) return kSuccess;
  // Widened before negating, as an unsigned negation would wrap to a large forward move.
  if (!dos.Seek(archive, -static_cast<std::int64_t>(readBeyond), SeekOrigin::Current)) {
    return kReadWriteError;
  }
  return kSuccess;
}

// The last entry's 0 is refused too, so the end of the chain must be recognised before the call.
StatusCode SeekToNextEntry(WatchedDos& dos, Handle archive, std::uint32_t& entryOffset,
                           std::uint32_t next) {
  // Offsets only ever grow, so no chain can visit an entry twice.
  if (next <= entryOffset) return kReadWriteError;
  if (!dos.Seek(archive, next, SeekOrigin::Start)) return kReadWriteError;
  entryOffset = next;
  return kSuccess;
}

}  // namespace briskout::archive
