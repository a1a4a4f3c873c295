// Salvage: getting back what a damaged archive still holds.
//
// The walk does not end where the chain breaks (a `next` that points back,
// past the end of the file, or at bytes that are no plausible header; a
// header cut short): it scans forward for the next plausible entry header
// and goes on from there. A member's data runs from its header to the entry
// that follows it, however that was found, or to the end of the file.
//
// The expansion goes on past damage: a stored member is written as far as
// its bytes go; an LZW member is decoded cycle by cycle, since the
// dictionary starts over at every cycle, and the cycles lie at fixed offsets
// of the data: the cycles before the damage come out as they are, the
// damaged one up to its first undefined code, and decoding picks up again at
// the start of the next cycle. The format has no checksum, so damage that
// still makes valid codes (or any damage to stored data) cannot be seen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/expansion_memory.h"
#include "archive/header_scan.h"
#include "archive/output_sink.h"
#include "archive/reader.h"
#include "archive/status.h"
#include "archive/work_area.h"

namespace briskout::archive {

// How the walk reached an entry.
enum class Reached { kChain, kScan };

// Why the chain did not lead on.
enum class BreakKind {
  kBackwards,      // `next` points back, at its own entry or before it
  kPastEnd,        // `next` points past the end of the file, or too near it for a header
  kNotAHeader,     // `next` (or the comment's length) leads to bytes that are no plausible header
  kCutShort,       // the header that `next` leads to is cut short by the end of the file
  kMoreAfterLast,  // `next` is 0, and yet a plausible entry follows the last one's data
};

struct ChainBreak {
  BreakKind kind = BreakKind::kNotAHeader;
  // The entry whose `next` broke; none when the comment's length led
  // nowhere.
  std::optional<std::uint64_t> from;
  std::uint64_t target = 0;  // where the chain led
  // Where the walk found the next entry; none when it found none.
  std::optional<std::uint64_t> resumed;
  // Not 0 when it was found without scanning, where the link points moved
  // on by as many bytes as the link before it missed by: bytes lost or
  // added before the entry after a break move every later entry alike.
  std::int64_t shift = 0;
};

class SalvageWalk {
 public:
  // `reader` is open, and its comment read or never to be read; the
  // archive is `archiveSize` bytes long.
  SalvageWalk(Reader& reader, std::uint64_t archiveSize);

  // Steps to the next entry, by the chain or by scanning: `reached` is false
  // at the end. kReadWriteError when a read fails.
  StatusCode Next(bool& reached);

  Reached HowReached() const { return reached_; }
  // Where the current entry's data ends: at the entry found after it, or at
  // the end of the file.
  std::uint64_t DataEnd() const { return dataEnd_; }
  // The breaks met by the step just made: in the link from the entry before
  // (or from the comment) to the one reached, or, at the end, after the
  // last one.
  const std::vector<ChainBreak>& Breaks() const { return breaks_; }

 private:
  struct Found {
    std::uint64_t offset = 0;
    Reached how = Reached::kChain;
  };

  StatusCode LookAhead();
  // Whether the chain may lead to `target`; `why` when it may not.
  StatusCode Leads(std::uint64_t target, bool& leads, BreakKind& why);
  // Scans [from, to) for a plausible header. `missed` is where the broken
  // link led, if it led into the file.
  StatusCode Scan(std::uint64_t from, std::uint64_t to, std::optional<std::uint64_t>& found,
                  std::optional<std::uint64_t> missed = std::nullopt);
  // Whether a header that falls short on its own bytes (by `evidence`) is
  // borne out by the one its `next` leads to, read beyond the window, as it
  // stands or moved on by as much as the broken link missed it by.
  StatusCode Confirm(const ScanWindow& window, std::uint64_t offset, double evidence,
                     std::optional<std::uint64_t> missed, bool& confirmed);
  StatusCode Break(BreakKind kind, std::optional<std::uint64_t> from, std::uint64_t target,
                   std::uint64_t scanFrom, std::uint64_t scanTo);

  Reader& reader_;
  std::uint64_t archiveSize_;
  bool started_ = false;
  std::optional<Found> following_;
  Reached reached_ = Reached::kChain;
  std::uint64_t dataEnd_ = 0;
  std::vector<ChainBreak> breaks_;
  std::vector<ChainBreak> pending_;  // found while looking ahead from the current entry
  // How far the last broken link missed the entry that scanning found.
  std::int64_t shift_ = 0;
  std::vector<std::uint8_t> window_;
};

// What the expansion of one member got back.
struct SalvagedData {
  struct Range {
    std::uint64_t from = 0;  // archive byte offsets, `to` not included
    std::uint64_t to = 0;
  };
  std::uint64_t written = 0;  // the bytes that reached the sink
  std::uint64_t clean = 0;    // of them, those from parts where no damage was found
  std::vector<Range> damage;  // where undefined codes were met, to the end of their cycles
  // The data ends (at `dataEnd`) before the member's size.
  bool endsEarly = false;

  bool Whole(std::uint32_t size) const { return damage.empty() && !endsEarly && written == size; }
};

// Expands the reader's current entry, whose data ends at `dataEnd`, into
// `sink`, going on past damage; the sink is finished with the entry's date
// and time whatever was found. kSuccess, or kReadWriteError or kDiskFull from
// a read or a write that failed.
StatusCode ExpandSalvaging(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                           std::uint64_t dataEnd, SalvagedData& result);

}  // namespace briskout::archive
