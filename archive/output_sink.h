// Where the decoder puts a member's bytes: a file, standard output, or
// nowhere at all when an archive is only tested.
#pragma once

#include <cstdint>

#include "archive/status.h"
#include "platform/dos.h"

namespace briskout::archive {

class OutputSink {
 public:
  virtual ~OutputSink() = default;

  // Takes the next `count` bytes of the member: kSuccess; kReadWriteError
  // when they could not be written; kDiskFull when only some of them could (a
  // full disk).
  virtual StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) = 0;
  // The member is complete: it takes the member's date and time.
  virtual StatusCode Finish(platform::DosDateTime stamp) = 0;
  // The member has failed: the bytes that Write took go where they belong, if
  // they have not yet. kReadWriteError or kDiskFull when writing them fails,
  // as for Write.
  virtual StatusCode Flush() { return kSuccess; }
  // The open file that Write writes to, so that stored bytes can be copied
  // into it straight from the archive; 0 when there is none.
  virtual platform::Handle File() const { return 0; }
  // Told, after a copy into File(), of the bytes that reached the file
  // (those that Write was spared): kSuccess, or how the copy's writing
  // failed when it was the writing that failed, as Write would say it.
  virtual StatusCode Copied(std::uint32_t /*bytes*/) { return kSuccess; }
};

}  // namespace briskout::archive
