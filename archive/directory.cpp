// The comment and directory reader behind the contents listing: GETCOMMENT
// reads the archive's comment, GETDIRECTORY describes every entry of the
// chain in a DirRecord. Neither needs the work area; both open the archive
// through OPENARCHIVE, which checks the archive header.
#include <cstring>
#include <new>

#include "archive/format.h"
#include "archive/library.h"

namespace briskout::archive {

using platform::Handle;
using platform::SeekOrigin;

namespace {

// The counting pass reads only the `next` field of each entry.
constexpr std::uint32_t kNextFieldBytes = 4;

// Fills a record from the bytes of one entry-header read. The name keeps
// the bytes before its terminator; the terminator and whatever followed it
// in the read (the method byte, the first data bytes) become blanks.
void FillRecord(const std::uint8_t* header, DirRecord& record) {
  const platform::DosDateTime stamp{ReadLittle16(header + kDateOffset),
                                    ReadLittle16(header + kTimeOffset)};
  std::memcpy(record.name, header + kNameOffset, sizeof record.name);
  bool terminated = false;
  for (std::uint8_t& byte : record.name) {
    terminated = terminated || byte == 0;
    if (terminated) byte = ' ';
  }
  // The DOS fields go over as they stand, ranges unchecked.
  record.year = static_cast<std::uint8_t>(stamp.Year() - 1900);
  record.month = static_cast<std::uint8_t>(stamp.Month());
  record.day = static_cast<std::uint8_t>(stamp.Day());
  record.hour = static_cast<std::uint8_t>(stamp.Hour());
  record.minute = static_cast<std::uint8_t>(stamp.Minute());
  record.second = static_cast<std::uint8_t>(stamp.Second());
  record.size = ReadLittle32(header + kSizeOffset);
}

}  // namespace

StatusCode Library::OPENARCHIVE(std::string_view archiveName, Handle& handle,
                                std::uint16_t& commentLength) {
  // The platform takes the name as it stands, so no length is too long.
  handle = 0;
  if (!watched_.OpenForReading(archiveName, handle)) return kCannotOpen;
  std::uint8_t bytes[kArchiveHeaderBytes] = {};
  ArchiveHeader header;
  if (StatusCode status = ReadArchiveHeader(watched_, handle, bytes, header); status != kSuccess) {
    return status;
  }
  commentLength = header.commentLength;
  return kSuccess;
}

void Library::GETCOMMENT(std::string_view archiveName, std::string& comment, StatusCode& status) {
  InstallGuard();
  Handle archive = 0;
  std::uint16_t commentLength = 0;
  status = OPENARCHIVE(archiveName, archive, commentLength);
  // A comment length of 0 leaves the caller's text as it was.
  if (status == kSuccess && commentLength != 0) {
    // What a short file does not deliver stays blank.
    comment.assign(commentLength, ' ');
    std::uint32_t bytesRead = 0;
    if (!watched_.Read(archive, comment.data(), commentLength, bytesRead) || bytesRead == 0) {
      status = kReadWriteError;
    }
  }
  if (status != kCannotOpen) watched_.Close(archive);
  RemoveGuard(status);
}

void Library::GETDIRECTORY(std::string_view archiveName, std::vector<DirRecord>& directory,
                           StatusCode& status) {
  InstallGuard();
  Handle archive = 0;
  std::uint16_t commentLength = 0;
  status = OPENARCHIVE(archiveName, archive, commentLength);
  if (status == kSuccess) status = ReadDirectory(archive, commentLength, directory);
  if (status != kCannotOpen) watched_.Close(archive);
  RemoveGuard(status);
}

// Two passes over the chain: the first counts the links so that the array
// is sized once, the second fills one record per entry. Both move only by
// absolute seeks to `next`, so the length of an entry's data never matters,
// and both refuse a `next` that does not lead forward, so that no chain can
// loop.
StatusCode Library::ReadDirectory(Handle archive, std::uint16_t commentLength,
                                  std::vector<DirRecord>& directory) {
  if (!watched_.Seek(archive, commentLength, SeekOrigin::Current)) return kReadWriteError;
  const std::uint32_t firstEntry = kArchiveHeaderBytes + commentLength;

  std::size_t linkCount = 0;
  std::uint32_t entryOffset = firstEntry;
  for (;;) {
    std::uint8_t field[kNextFieldBytes] = {};
    std::uint32_t bytesRead = 0;
    // Fewer than 4 bytes cannot be an entry, which holds at least 15.
    if (!watched_.Read(archive, field, kNextFieldBytes, bytesRead) || bytesRead < kNextFieldBytes) {
      return kReadWriteError;
    }
    const std::uint32_t next = ReadLittle32(field + kNextOffset);
    if (next == 0) break;
    ++linkCount;
    if (StatusCode moved = SeekToNextEntry(watched_, archive, entryOffset, next);
        moved != kSuccess) {
      return moved;
    }
  }

  // The library never aborts: a chain too long for memory is a failure too.
  try {
    directory.assign(linkCount + 1, DirRecord{});
  } catch (const std::bad_alloc&) {
    return kWorkAreaRefused;
  }
  if (!watched_.Seek(archive, firstEntry, SeekOrigin::Start)) return kReadWriteError;

  entryOffset = firstEntry;
  for (std::size_t index = 0;; ++index) {
    std::uint8_t header[kLongestEntryHeader] = {};
    std::uint32_t bytesRead = 0;
    if (!watched_.Read(archive, header, kLongestEntryHeader, bytesRead) || bytesRead == 0) {
      return kReadWriteError;
    }
    // A name must end within its 13 bytes, among the bytes that arrived.
    if (FindNameLength(header, bytesRead) == 0) return kReadWriteError;
    FillRecord(header, directory[index]);
    if (index == linkCount) return kSuccess;
    if (StatusCode moved =
            SeekToNextEntry(watched_, archive, entryOffset, ReadLittle32(header + kNextOffset));
        moved != kSuccess) {
      return moved;
    }
  }
}

}  // namespace briskout::archive
