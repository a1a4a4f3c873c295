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
#include <memory>
#include <optional>
#include <vector>

#include "archive/cycles_ahead.h"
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
  kBackwards,        // `next` points back, into its own entry or before it
  kPastEnd,          // `next` points past the end of the file, or too near it for a header
  kNotAHeader,       // `next` (or the comment's length) leads to bytes that are no plausible
                     // header, or to a zeroed one
  kCutShort,         // the header that `next` leads to is cut short by the end of the file
  kMoreAfterLast,    // `next` is 0, and yet a plausible entry follows the last one's data
  kNoArchiveHeader,  // the file does not start with an archive header: scanned from its start
};

struct ChainBreak {
  BreakKind kind = BreakKind::kNotAHeader;
  // The entry whose `next` broke; none when the comment's length led
  // nowhere, or there was no archive header.
  std::optional<std::uint64_t> from;
  std::uint64_t target = 0;  // where the chain led, as a file offset
  // Where the walk found the next entry; none when it found none.
  std::optional<std::uint64_t> resumed;
  // Not 0 when it was found without scanning, where the link points moved
  // on by as many bytes as the link before it missed by: bytes lost or
  // added before the entry after a break move every later entry alike.
  std::int64_t shift = 0;
};

// Where the current member's data may end, for the expansion.
struct MemberBounds {
  // At the entry found after it, or at the end of the file or of its archive.
  std::uint64_t dataEnd = 0;
  // The data ends at a header found after it (not at the end of the file),
  // and the member's own `next` is not 0: what follows a last member may be
  // anything (padding, other files of a disk image).
  bool atHeader = false;
  // Where the member's own `next` points, when it points forward: the
  // bytes between it and `dataEnd` may be a damaged header after it.
  std::optional<std::uint64_t> link;
};

struct SalvagedData;

class SalvageWalk {
 public:
  // `reader` is open, whether or not its archive header was right; the file
  // is `archiveSize` bytes long.
  SalvageWalk(Reader& reader, std::uint64_t archiveSize);

  // Steps to the next entry, by the chain or by scanning: `reached` is false
  // at the end. -4 when a read fails.
  StatusCode Next(bool& reached);

  // For a caller that expands every entry it reaches and tells Settle what
  // came of it: the look for entries after an LZW member marked the last
  // then waits for its expansion, which tells where its code stream ends,
  // instead of judging every byte of its data first.
  void SettleAfterExpanding() { settles_ = true; }
  // After the current entry's expansion: where the look-ahead waited for
  // it, it looks now. `moved` when the entry's data turns out to end
  // elsewhere than Bounds() said (another entry follows it): the entry is
  // to be expanded again, with the new bounds. -4 when a read fails.
  StatusCode Settle(const SalvagedData& expanded, bool& moved);

  Reached HowReached() const { return reached_; }
  // Where the current entry's data ends: at the entry found after it, or at
  // the end of the file.
  std::uint64_t DataEnd() const { return bounds_.dataEnd; }
  const MemberBounds& Bounds() const { return bounds_; }
  // The breaks met by the step just made: in the link from the entry before
  // (or from the comment) to the one reached, or, at the end, after the
  // last one.
  const std::vector<ChainBreak>& Breaks() const { return breaks_; }

  // The archive that the current entry belongs to: where it starts (its
  // links count from there), and whether it starts with an archive header.
  // A scan that meets an archive header followed by a plausible entry
  // header starts a new archive there: concatenated archives, archives
  // inside a disk image.
  std::uint64_t ArchiveStart() const { return base_; }
  bool ArchiveHeaderIntact() const { return headerIntact_; }

 private:
  struct Hit {
    std::uint64_t offset = 0;              // the entry header found
    std::optional<std::uint64_t> archive;  // where a new archive starts before it
  };
  struct Found {
    Hit hit;
    Reached how = Reached::kChain;
  };

  StatusCode Start();
  StatusCode LookAhead();
  // After a member marked the last: whether an entry or an archive follows
  // it all the same, looked for from `from` on.
  StatusCode LookPastLast(std::uint64_t from);
  // Where a link from the entry at `at` to `target` missed: the header
  // after the member, looked for where it may have moved.
  StatusCode Search(std::uint64_t target, std::optional<Hit>& hit);
  void Follow(const Hit& hit, Reached how);
  // Whether the chain may lead to `target`; `why` when it may not.
  StatusCode Leads(std::uint64_t target, std::uint64_t base, bool& leads, BreakKind& why);
  // Scans [from, to) for a plausible header, or an archive header followed
  // by one. `missed` is where the broken link led, if it led into the file.
  StatusCode Scan(std::uint64_t from, std::uint64_t to, std::optional<Hit>& hit,
                  std::optional<std::uint64_t> missed = std::nullopt);
  // The window of the file from `offset` on, read only when the one held
  // does not serve: every scan reads each byte a bounded number of times.
  StatusCode WindowAt(std::uint64_t offset, ScanWindow& window);
  // Whether an archive starts at `offset`: its magic, and a plausible
  // header where its comment ends. `first` is that header.
  StatusCode ArchiveAt(std::uint64_t offset, bool& found, std::uint64_t& first);
  // Whether a header that falls short on its own bytes (by `evidence`) is
  // borne out by the one its `next` leads to, read beyond the window, as it
  // stands or moved on by as much as the broken link missed it by.
  StatusCode Confirm(const ScanWindow& window, std::uint64_t offset, double evidence,
                     std::optional<std::uint64_t> missed, bool& confirmed);

  Reader& reader_;
  std::uint64_t archiveSize_;
  bool started_ = false;
  bool settles_ = false;
  // The data start of an LZW member marked the last, whose look-ahead
  // waits for Settle.
  std::optional<std::uint64_t> unsettled_;
  std::optional<Found> following_;
  Reached reached_ = Reached::kChain;
  MemberBounds bounds_;
  std::vector<ChainBreak> breaks_;
  std::vector<ChainBreak> pending_;  // found while looking ahead from the current entry
  // How far the last broken link missed the entry that scanning found.
  std::int64_t shift_ = 0;
  std::uint64_t base_ = 0;
  bool headerIntact_ = true;
  std::unique_ptr<std::uint8_t[]> window_;  // made at the first window, never cleared whole
  std::uint64_t windowStart_ = 0;
  std::uint64_t windowLength_ = 0;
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
  // The data runs on past the member's size, up to the header after it:
  // the size is too small, and what follows it was written too.
  bool runsLong = false;
  // Where the last cycle decoded starts, an archive offset (LZW only).
  std::uint64_t lastCycle = 0;

  bool Whole(std::uint32_t size) const {
    return damage.empty() && !endsEarly && !runsLong && written == size;
  }
};

// Expands the reader's current entry, whose data ends as `bounds` say,
// into `sink`, going on past damage; the sink is finished with the entry's
// date and time whatever was found. 0, or -4 or -9 from a read or a write
// that failed. With `ahead`, an LZW member's cycles are decoded ahead
// there where they can be, with the same outcome.
StatusCode ExpandSalvaging(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                           const MemberBounds& bounds, SalvagedData& result,
                           CyclesAhead* ahead = nullptr);

// Where the reader's current entry, an LZW one, has its next cycle: at
// `nominal` (an archive offset on the grid, moved by any shift found
// before) when a cycle starts there, else the nearest place within a few
// KiB either side, no lower than `lowest` and before `dataEnd`, where one
// does (bytes lost or added before it); `nominal` when none does.
StatusCode FindCycleStart(Reader& reader, std::uint64_t nominal, std::uint64_t lowest,
                          std::uint64_t dataEnd, std::uint64_t& start);

}  // namespace briskout::archive
