// The comment and directory reader behind the contents listing: GETCOMMENT
// reads the archive's comment, GETDIRECTORY describes every entry of the
// chain in a DirRecord. Neither needs the work area; both open the archive
// through the reader, which checks the archive header.
#include <cstring>
#include <new>

#include "archive/allocation.h"
#include "archive/format.h"
#include "archive/library.h"
#include "archive/raw_access.h"
#include "archive/reader.h"

namespace briskout::archive {

namespace {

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

void Library::GETCOMMENT(std::string_view archiveName, std::string& comment, StatusCode& status) {
  InstallGuard();
  Reader reader(watched_);
  status = reader.Open(archiveName);
  // A comment length of 0 leaves the caller's text as it was.
  if (status == kSuccess) status = reader.ReadComment(comment);
  reader.Close();
  RemoveGuard(status);
}

void Library::GETDIRECTORY(std::string_view archiveName, std::vector<DirRecord>& directory,
                           StatusCode& status) {
  InstallGuard();
  Reader reader(watched_);
  status = reader.Open(archiveName);
  if (status == kSuccess) status = ReadDirectory(reader, directory);
  reader.Close();
  RemoveGuard(status);
}

// Two passes over the chain: the first counts the links so that the array
// is sized once, the second fills one record per entry. Both move only by
// absolute seeks to `next`, so the length of an entry's data never matters,
// and both refuse a `next` that does not lead forward, so that no chain can
// loop.
StatusCode Library::ReadDirectory(Reader& reader, std::vector<DirRecord>& directory) {
  std::size_t linkCount = 0;
  if (StatusCode status = RawAccess(reader).CountLinks(linkCount); status != kSuccess)
    return status;
  // The library never aborts: a chain too long for memory is a failure too.
  if (linkCount >= directory.max_size() || !CanAllocate((linkCount + 1) * sizeof(DirRecord))) {
    return kWorkAreaRefused;
  }
  try {
    directory.assign(linkCount + 1, DirRecord{});
  } catch (const std::bad_alloc&) {
    return kWorkAreaRefused;
  }
  for (std::size_t index = 0;; ++index) {
    if (StatusCode status = reader.NextEntryName(); status != kSuccess) return status;
    FillRecord(reader.HeaderBytes(), directory[index]);
    if (index == linkCount) return kSuccess;
  }
}

}  // namespace briskout::archive
