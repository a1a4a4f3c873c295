// The archive reader: opens an archive, hands over its comment, steps along
// the chain of entries giving each one's header, places the archive at the
// current entry's data and expands it into an output sink, or passes it by. The six library
// operations are built on it, and so is any other face of the library that needs more than they
// give: per-member results, data sent somewhere other than a file, names and sizes as the entries
// are reached.
//
// The reader moves through the archive only in the ways that the walk of
// the format allows: it moves past the comment from where the header read
// left it, gives back what a header read took beyond the method byte, and
// reaches each later entry only through the previous entry's `next`. On a
// file that can only be read forward, every move it makes goes forward or
// back over no more than one block read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/expansion_memory.h"
#include "archive/format.h"
#include "archive/output_sink.h"
#include "archive/status.h"
#include "archive/watched_dos.h"
#include "platform/dos.h"

namespace briskout::archive {

class Reader {
 public:
  explicit Reader(WatchedDos& dos) : dos_(dos) {}
  ~Reader() { Close(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the archive for reading and checks its header. kCannotOpen when it
  // cannot be opened; kReadWriteError when the header cannot be read;
  // kMagicNotFound when the magic is wrong. The archive stays open, whatever
  // the status, until Close.
  StatusCode Open(std::string_view path);
  bool IsOpen() const { return handle_ != 0; }
  platform::Handle ArchiveHandle() const { return handle_; }
  // The archive's length, where the platform can tell it without reading.
  bool ArchiveSize(std::uint64_t& size) { return dos_.FileSize(handle_, size); }
  void Close();

  std::uint16_t CommentLength() const { return header_.commentLength; }
  // Reads the comment into `comment`, before the first entry is reached; a
  // comment length of 0 leaves `comment` as it was. A file that ends inside
  // the comment leaves the rest of it blank; one that ends before it,
  // kReadWriteError.
  StatusCode ReadComment(std::string& comment);

  // Moves past the comment to the first entry, as the first NextEntry would.
  StatusCode SkipComment();

  // Whether another entry follows: before the first, or when the current
  // entry's `next` is not 0.
  bool HasNext() const {
    return place_ == Place::Comment || place_ == Place::FirstEntry || entry_.next != 0;
  }
  // Steps to the next entry and reads its header. kReadWriteError when it
  // cannot be read, is cut short before its method byte, or the chain does
  // not lead forward.
  StatusCode NextEntry();
  // The same, for a reader that needs only the name: a header cut short
  // after the name's 0 is accepted, and Entry().method is not meaningful.
  StatusCode NextEntryName();

  const EntryHeader& Entry() const { return entry_; }
  // The bytes of the header read as they arrived (26 at most).
  const std::uint8_t* HeaderBytes() const { return headerBytes_; }
  std::uint32_t EntryOffset() const { return entryOffset_; }
  std::uint32_t DataOffset() const { return entryOffset_ + kNameOffset + entry_.nameLength + 1; }

  // The entry's packed size: from its first data byte to the next entry or
  // to the end of the archive. For the last entry of an archive whose
  // length the platform cannot tell, this reads to the end, so its data can
  // no longer be expanded after.
  StatusCode PackedSize(std::uint64_t& packed);

  // Places the archive at the current entry's first data byte.
  StatusCode PlaceAtData();
  // Expands the current entry into `sink`, working in `memory`: kSuccess,
  // or kReadWriteError or kDiskFull as the decoder gives it.
  StatusCode Expand(ExpansionMemory& memory, OutputSink& sink);

 private:
  // Where the file position stands.
  enum class Place {
    Comment,     // at the first comment byte, right after the archive header
    FirstEntry,  // at the first entry's header
    Entry,       // after the current entry's header read
    Data,        // at the current entry's first data byte
    Beyond,      // somewhere after the current entry's header
  };

  // Reaches past the walk (archive/raw_access.h).
  friend class RawAccess;

  StatusCode StepToNextHeader();

  WatchedDos& dos_;
  platform::Handle handle_ = 0;
  ArchiveHeader header_;
  std::uint8_t archiveHeaderBytes_[kArchiveHeaderBytes] = {};
  std::uint8_t headerBytes_[kLongestEntryHeader] = {};
  EntryHeader entry_;
  std::uint32_t entryOffset_ = 0;
  std::uint32_t bytesRead_ = 0;  // of the last header read
  Place place_ = Place::Comment;
};

}  // namespace briskout::archive
