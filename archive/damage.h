// Where the data of an entry turns out damaged, as decoding it in order
// finds it.
#pragma once

#include <cstdint>

#include "archive/expansion_memory.h"
#include "archive/output_sink.h"
#include "archive/reader.h"
#include "archive/status.h"

namespace briskout::archive {

struct DataDamage {
  bool known = false;
  bool broken = false;       // a code that stands for nothing; else the data ends
  std::uint64_t offset = 0;  // in the archive
  std::uint64_t good = 0;    // the member's bytes decoded before it
};

// Expands the reader's current entry, an LZW one, as Reader::Expand does,
// decoding it as one run: whatever ends it early, every byte decoded before
// the damage reaches the sink, the status is kReadWriteError, and `damage`
// says where the damage lies.
StatusCode ExpandLzwFindingDamage(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                                  DataDamage& damage);

}  // namespace briskout::archive
