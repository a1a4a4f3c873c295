// Moving many bytes from one descriptor to another fast: inside the host's
// kernel (copy_file_range, else sendfile), so that the bytes never pass
// through the program, where the two positions lie alike within a page;
// otherwise in large reads and writes of whole pages. A kernel copy between
// positions that lie differently within their pages writes every page of
// the file in two pieces, and is then slower than the reads and writes.
#pragma once

#include <cstdint>

namespace briskout::platform {

struct BulkMoved {
  std::uint32_t read = 0;     // bytes that left `in`
  std::uint32_t written = 0;  // of them, bytes that reached `out`
};

// Moves up to `count` bytes from the position of `in` to that of `out`,
// moving both on, through `buffer` of `bufferBytes` (a multiple of the page
// size; none: the kernel only) where the kernel cannot serve. Stops at the
// end of `in` and at the first call that fails or comes short: what follows
// is for the caller to do the ordinary way.
BulkMoved MoveInBulk(int in, int out, std::uint32_t count, std::uint8_t* buffer,
                     std::uint32_t bufferBytes);

}  // namespace briskout::platform
