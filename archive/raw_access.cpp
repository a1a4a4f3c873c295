/*
 * Works on the reader's own handle and bookkeeping, so each call that seeks has to keep `place_`
 * true to the file position. Most of them mark the reader as Beyond before seeking, and only
 * JumpToEntry and ReturnToData then raise it again, once everything has succeeded. After ReadAt,
 * CopyStoredPart or DecodeRun, Reader::Expand therefore refuses to run until one of those two is
 * called. The entry header and its offset survive these three calls, which is what lets a caller
 * decode one entry in several parts.
 */
#include "archive/raw_access.h"

#include "archive/format.h"

namespace briskout::archive {

using platform::SeekOrigin;

namespace {

// The counting pass reads only the `next` field of each entry.
constexpr std::uint32_t kNextFieldBytes = 4;

}  // namespace

bool RawAccess::ReadConcurrently(std::uint64_t offset, std::uint8_t* bytes, std::uint32_t count,
                                 std::uint32_t& got) const {
  return reader_.dos_.ReadAt(reader_.handle_, offset, bytes, count, got);
}

// Works only while the reader still stands at the comment, since SkipComment fails anywhere else.
// Three entries have two non-zero `next` fields and then a 0, so `links` ends at 2.
StatusCode RawAccess::CountLinks(std::size_t& links) {
  links = 0;
  if (StatusCode status = reader_.SkipComment(); status != kSuccess) return status;
  const std::uint32_t firstEntry = reader_.entryOffset_;
  std::uint32_t offset = firstEntry;
  for (;;) {
    std::uint8_t field[kNextFieldBytes] = {};
    std::uint32_t bytesRead = 0;
    // Fewer than 4 bytes cannot be an entry, which holds at least 15.
    if (!reader_.dos_.Read(reader_.handle_, field, kNextFieldBytes, bytesRead) ||
        bytesRead < kNextFieldBytes) {
      return kReadWriteError;
    }
    const std::uint32_t next = ReadLittle32(field);
    if (next == 0) break;
    ++links;
    if (StatusCode moved = SeekToNextEntry(reader_.dos_, reader_.handle_, offset, next);
        moved != kSuccess) {
      return moved;
    }
  }
  if (!reader_.dos_.Seek(reader_.handle_, firstEntry, SeekOrigin::Start)) return kReadWriteError;
  reader_.place_ = Reader::Place::FirstEntry;
  return kSuccess;
}

StatusCode RawAccess::JumpToEntry(std::uint32_t offset) {
  reader_.place_ = Reader::Place::Beyond;
  if (!reader_.dos_.Seek(reader_.handle_, offset, SeekOrigin::Start)) return kReadWriteError;
  // DataOffset and the step to the next entry both count from this offset, so it must change
  // together with the header.
  reader_.entryOffset_ = offset;
  if (StatusCode status =
          ReadEntryHeader(reader_.dos_, reader_.handle_, reader_.headerBytes_, reader_.entry_);
      status != kSuccess) {
    return status;
  }
  // PackedSize adds this to the entry's offset when it has to find the archive's end by reading.
  reader_.bytesRead_ = reader_.entry_.bytesRead;
  reader_.place_ = Reader::Place::Entry;
  return kSuccess;
}

// A read that meets the end of the file still succeeds, so callers must compare `got` with
// `count`.
StatusCode RawAccess::ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::uint32_t count,
                             std::uint32_t& got) {
  got = 0;
  reader_.place_ = Reader::Place::Beyond;
  if (!reader_.dos_.Seek(reader_.handle_, static_cast<std::int64_t>(offset), SeekOrigin::Start) ||
      !reader_.dos_.Read(reader_.handle_, bytes, count, got)) {
    return kReadWriteError;
  }
  return kSuccess;
}

StatusCode RawAccess::CopyStoredPart(ExpansionMemory& memory, OutputSink& sink,
                                     std::uint32_t count) {
  reader_.place_ = Reader::Place::Beyond;
  if (!reader_.dos_.Seek(reader_.handle_, reader_.DataOffset(), SeekOrigin::Start))
    return kReadWriteError;
  ControlBlock& control = memory.Area().control;
  control.archiveHandle = reader_.handle_;
  control.entry = reader_.entry_;
  // Only the control block's copy is altered; the reader's entry keeps its real size and method
  // for later calls.
  control.entry.size = count;
  control.entry.method = 0;  // any method but LZW is a stored copy
  const StatusCode status = EXPANDENTRY(memory, reader_.dos_, sink);
  control.archiveHandle = 0;
  return status;
}

StatusCode RawAccess::DecodeRun(ExpansionMemory& memory, OutputSink& sink, std::uint64_t offset,
                                LzwRun& run) {
  reader_.place_ = Reader::Place::Beyond;
  if (!reader_.dos_.Seek(reader_.handle_, static_cast<std::int64_t>(offset), SeekOrigin::Start)) {
    return kReadWriteError;
  }
  ControlBlock& control = memory.Area().control;
  control.archiveHandle = reader_.handle_;
  control.entry = reader_.entry_;
  // The caller sets the run's `dataBytes` and `outputBytes` beforehand; `produced`, `codes` and
  // `end` tell how it went.
  const StatusCode status = DecodeLzwRun(memory.Area(), memory.Lzw(), reader_.dos_, sink, run);
  control.archiveHandle = 0;
  return status;
}

StatusCode RawAccess::ReturnToData() {
  reader_.place_ = Reader::Place::Beyond;
  if (!reader_.dos_.Seek(reader_.handle_, reader_.DataOffset(), SeekOrigin::Start))
    return kReadWriteError;
  // With this place set, PlaceAtData returns at once and Expand starts from the position just
  // sought.
  reader_.place_ = Reader::Place::Data;
  return kSuccess;
}

}  // namespace briskout::archive
