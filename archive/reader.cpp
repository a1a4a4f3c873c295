#include "archive/reader.h"

#include <cstring>

#include "archive/allocation.h"
#include "archive/expand.h"

namespace briskout::archive {

using platform::SeekOrigin;

StatusCode Reader::Open(std::string_view path) {
  Close();
  place_ = Place::Comment;
  if (!dos_.OpenForReading(path, handle_)) {
    handle_ = 0;
    return kCannotOpen;
  }
  if (StatusCode status = ReadArchiveHeader(dos_, handle_, archiveHeaderBytes_, header_);
      status != kSuccess) {
    return status;
  }
  entryOffset_ = kArchiveHeaderBytes + header_.commentLength;
  return kSuccess;
}

void Reader::Close() {
  if (handle_ != 0) dos_.Close(handle_);
  handle_ = 0;
}

StatusCode Reader::ReadComment(std::string& comment) {
  if (place_ != Place::Comment) return kReadWriteError;
  if (header_.commentLength == 0) return kSuccess;
  // No memory for the text is reported as none for the work area.
  if (!CanAllocate(header_.commentLength + 1u)) return kWorkAreaRefused;
  // What a short file does not deliver stays blank.
  comment.assign(header_.commentLength, ' ');
  std::uint32_t bytesRead = 0;
  if (!dos_.Read(handle_, comment.data(), header_.commentLength, bytesRead) || bytesRead == 0) {
    return kReadWriteError;
  }
  // A comment cut short leaves the position at the end of the file, where
  // the first entry's read finds nothing.
  place_ = Place::FirstEntry;
  return kSuccess;
}

StatusCode Reader::SkipComment() {
  if (place_ != Place::Comment) return kReadWriteError;
  if (StatusCode status = archive::SkipComment(dos_, handle_, header_); status != kSuccess) {
    return status;
  }
  place_ = Place::FirstEntry;
  return kSuccess;
}

StatusCode Reader::StepToNextHeader() {
  switch (place_) {
    case Place::Comment:
      if (StatusCode status = SkipComment(); status != kSuccess) return status;
      break;
    case Place::FirstEntry: break;
    case Place::Entry:
    case Place::Data:
    case Place::Beyond:
      if (entry_.next == 0) return kReadWriteError;
      // Whatever way it failed, the reader is no longer at an entry.
      place_ = Place::Beyond;
      if (StatusCode moved = SeekToNextEntry(dos_, handle_, entryOffset_, entry_.next);
          moved != kSuccess) {
        return moved;
      }
      break;
  }
  place_ = Place::Beyond;
  bytesRead_ = 0;
  if (!dos_.Read(handle_, headerBytes_, kLongestEntryHeader, bytesRead_) || bytesRead_ == 0) {
    return kReadWriteError;
  }
  return kSuccess;
}

StatusCode Reader::NextEntry() {
  if (StatusCode status = StepToNextHeader(); status != kSuccess) return status;
  if (StatusCode status = ParseEntryHeader(headerBytes_, bytesRead_, entry_); status != kSuccess) {
    return status;
  }
  place_ = Place::Entry;
  return kSuccess;
}

StatusCode Reader::NextEntryName() {
  if (StatusCode status = StepToNextHeader(); status != kSuccess) return status;
  // A name must end within its 13 bytes, among the bytes that arrived.
  if (StatusCode status = ParseEntryHeader(headerBytes_, bytesRead_, entry_, false);
      status != kSuccess) {
    return status;
  }
  place_ = Place::Entry;
  return kSuccess;
}

StatusCode Reader::PackedSize(std::uint64_t& packed) {
  packed = 0;
  const std::uint64_t data = DataOffset();
  if (entry_.next != 0) {
    if (entry_.next > data) packed = entry_.next - data;
    return kSuccess;
  }
  std::uint64_t end = 0;
  if (!dos_.FileSize(handle_, end)) {
    // Only reading to the end tells where it is.
    if (place_ != Place::Entry && place_ != Place::Data) return kReadWriteError;
    end = place_ == Place::Entry ? entryOffset_ + bytesRead_ : data;
    place_ = Place::Beyond;
    std::uint8_t buffer[16 * 1024];
    for (;;) {
      std::uint32_t got = 0;
      if (!dos_.Read(handle_, buffer, sizeof buffer, got)) return kReadWriteError;
      if (got == 0) break;
      end += got;
    }
  }
  if (end > data) packed = end - data;
  return kSuccess;
}

StatusCode Reader::PlaceAtData() {
  if (place_ == Place::Data) return kSuccess;
  if (place_ != Place::Entry) return kReadWriteError;
  place_ = Place::Beyond;
  if (StatusCode status = SeekToEntryData(dos_, handle_, entry_); status != kSuccess) return status;
  place_ = Place::Data;
  return kSuccess;
}

StatusCode Reader::Expand(ExpansionMemory& memory, OutputSink& sink) {
  if (StatusCode status = PlaceAtData(); status != kSuccess) return status;
  place_ = Place::Beyond;
  ControlBlock& control = memory.Area().control;
  control.archiveHandle = handle_;
  control.entry = entry_;
  const StatusCode status = EXPANDENTRY(memory, dos_, sink);
  // The reader keeps the archive; no clean-up closes it through here.
  control.archiveHandle = 0;
  return status;
}

}  // namespace briskout::archive
