/*
 * Decodes an LZW entry as one run and turns the way that run ended into a status and, where the
 * stream stopped short, a place in the archive.
 */
#include "archive/damage.h"

#include "archive/expand.h"
#include "archive/lzw_cycles.h"
#include "archive/raw_access.h"

namespace briskout::archive {

StatusCode ExpandLzwFindingDamage(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                                  DataDamage& damage) {
  damage = {};
  const EntryHeader& entry = reader.Entry();
  LzwRun run;
  run.outputBytes = entry.size;
  run.dataBytes = ~std::uint32_t{0};  // no limit but the file
  const StatusCode status = RawAccess(reader).DecodeRun(memory, sink, reader.DataOffset(), run);
  // `damage` is still cleared here, so a failure of this kind leaves `known` false.
  if (status != kSuccess) return status;
  if (run.end == LzwRunEnd::kOutputDone) return sink.Finish(entry.stamp);
  const bool undefined = run.end == LzwRunEnd::kUndefinedCode;
  // `run.codes` leaves out the undefined code, so it is also that code's index from 0: 2 when the
  // third code is undefined.
  damage = {true, undefined,
            reader.DataOffset() + (undefined ? LzwCodeStart(run.codes) : LzwPackedBytes(run.codes)),
            run.produced};
  return kReadWriteError;
}

}  // namespace briskout::archive
