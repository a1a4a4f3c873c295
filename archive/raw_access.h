// Reaching into an open archive past the walk of the chain: for a salvage,
// which has lost the chain and finds entries by other means, for the
// directory's count of the links, and for decoding a member's cycles apart.
// It moves the reader's file position freely; the reader goes on from the
// entry it was left at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/expand.h"
#include "archive/expansion_memory.h"
#include "archive/output_sink.h"
#include "archive/reader.h"
#include "archive/status.h"

namespace briskout::archive {

class RawAccess {
 public:
  explicit RawAccess(Reader& reader) : reader_(reader) {}

  // Reads up to `count` bytes from `offset` on. It leaves the reader at no
  // entry; JumpToEntry goes on from there.
  StatusCode ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::uint32_t count,
                    std::uint32_t& got);
  // Reads up to `count` bytes from `offset` on without moving the reader:
  // from any thread, while the reader is not used otherwise. False where
  // the platform cannot read so, or the read failed; the reads that follow
  // meet such a failure again, and report it.
  bool ReadConcurrently(std::uint64_t offset, std::uint8_t* bytes, std::uint32_t count,
                        std::uint32_t& got) const;
  // Reads the header of the entry at `offset`, wherever the chain would
  // lead, as NextEntry reads the next one.
  StatusCode JumpToEntry(std::uint32_t offset);
  // Counts the links from the first entry to the last, reading only each
  // entry's `next`, and comes back to the first entry: the number of
  // entries less one.
  StatusCode CountLinks(std::size_t& links);

  // The first `count` bytes of the current entry's data, stored, copied
  // into `sink` and finished there as Reader::Expand does.
  StatusCode CopyStoredPart(ExpansionMemory& memory, OutputSink& sink, std::uint32_t count);
  // A run of the current entry's LZW code stream from archive offset
  // `offset` on, with a fresh dictionary (DecodeLzwRun).
  StatusCode DecodeRun(ExpansionMemory& memory, OutputSink& sink, std::uint64_t offset,
                       LzwRun& run);
  // Back at the current entry's first data byte, for Reader::Expand.
  StatusCode ReturnToData();

 private:
  Reader& reader_;
};

}  // namespace briskout::archive
