#include "archive/salvage.h"

#include <algorithm>
#include <cstring>

#include "archive/format.h"
#include "archive/header_scan.h"
#include "archive/lzw_cycles.h"
#include "archive/raw_access.h"
#include "archive/skipping_sink.h"

namespace briskout::archive {

namespace {

// The smallest header: a one-character name, its 0 and the method byte.
constexpr std::uint64_t kShortestEntryHeader = kNameOffset + 3;
// Scanning reads the archive a window at a time; a window this large holds
// most archives of a floppy whole, so that a header found in it is judged
// with the header its `next` leads to.
constexpr std::uint32_t kScanStep = 1024 * 1024;
// Where a link missed, the header after a stored member is looked for this
// far on both sides of where its size ends and of where the link points.
constexpr std::uint64_t kNearLink = 64 * 1024;

// Hands the bytes on and leaves the finishing to the caller, who finishes
// once, after every part.
class UnfinishedSink : public OutputSink {
 public:
  explicit UnfinishedSink(OutputSink& inner) : inner_(inner) {}
  StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    return inner_.Write(bytes, count);
  }
  StatusCode Finish(platform::DosDateTime) override { return kSuccess; }

 private:
  OutputSink& inner_;
};

}  // namespace

SalvageWalk::SalvageWalk(Reader& reader, std::uint64_t archiveSize)
    : reader_(reader), archiveSize_(archiveSize) {}

StatusCode SalvageWalk::Next(bool& reached) {
  reached = false;
  // A look-ahead that waited for an expansion that did not come.
  if (unsettled_) {
    const std::uint64_t from = *unsettled_;
    unsettled_.reset();
    if (StatusCode status = LookPastLast(from); status != kSuccess) return status;
  }
  // What the look-ahead from the entry before found belongs to this step.
  breaks_ = std::move(pending_);
  pending_.clear();
  if (!started_) {
    started_ = true;
    if (StatusCode status = Start(); status != kSuccess) return status;
  }
  while (following_) {
    const Found found = *following_;
    following_.reset();
    if (found.hit.archive) {
      base_ = *found.hit.archive;
      headerIntact_ = true;
      shift_ = 0;
    }
    if (RawAccess(reader_).JumpToEntry(static_cast<std::uint32_t>(found.hit.offset)) == kSuccess) {
      reached_ = found.how;
      reached = true;
      return LookAhead();
    }
    // A header that cannot be read after all (a read that failed where
    // scanning read it well): the walk goes on after it.
    std::optional<Hit> hit;
    if (StatusCode status = Scan(found.hit.offset + 1, archiveSize_, hit); status != kSuccess) {
      return status;
    }
    if (hit) following_ = Found{*hit, Reached::kScan};
  }
  return kSuccess;
}

// The chain starts right after the comment; with no archive header at the
// start of the file, at the first plausible header from there.
StatusCode SalvageWalk::Start() {
  std::uint8_t header[kArchiveHeaderBytes] = {};
  std::uint32_t got = 0;
  if (StatusCode status = RawAccess(reader_).ReadAt(0, header, sizeof header, got);
      status != kSuccess) {
    return status;
  }
  headerIntact_ = got == sizeof header && std::memcmp(header, kArchiveMagic, 4) == 0;
  std::optional<Hit> hit;
  if (!headerIntact_) {
    if (StatusCode status = Scan(0, archiveSize_, hit); status != kSuccess) return status;
    // A file that holds an archive further on (a disk image) is no damage;
    // the first entry of an archive found by its header is where its chain
    // starts.
    if (hit && hit->archive) {
      following_ = Found{*hit, Reached::kChain};
      return kSuccess;
    }
    breaks_.push_back({BreakKind::kNoArchiveHeader, std::nullopt, 0,
                       hit ? std::optional<std::uint64_t>(hit->offset) : std::nullopt});
    if (hit) following_ = Found{*hit, Reached::kScan};
    return kSuccess;
  }
  const std::uint64_t first = kArchiveHeaderBytes + std::uint64_t{ReadLittle16(header + 4)};
  bool leads = false;
  BreakKind why = BreakKind::kNotAHeader;
  if (StatusCode status = Leads(first, 0, leads, why); status != kSuccess) return status;
  if (leads) {
    following_ = Found{Hit{first, std::nullopt}, Reached::kChain};
    return kSuccess;
  }
  const std::optional<std::uint64_t> missed =
      first < archiveSize_ ? std::optional<std::uint64_t>(first) : std::nullopt;
  if (StatusCode status = Scan(kArchiveHeaderBytes, archiveSize_, hit, missed);
      status != kSuccess) {
    return status;
  }
  breaks_.push_back(
      {why, std::nullopt, first, hit ? std::optional<std::uint64_t>(hit->offset) : std::nullopt});
  if (hit) following_ = Found{*hit, Reached::kScan};
  return kSuccess;
}

void SalvageWalk::Follow(const Hit& hit, Reached how) {
  following_ = Found{hit, how};
  // A new archive starts with its header, before its first entry.
  bounds_.dataEnd = hit.archive ? *hit.archive : hit.offset;
  // After a member that its own link marks the last, anything may follow.
  bounds_.atHeader = reader_.Entry().next != 0;
}

// Decides where the current entry's data ends and which entry follows it.
StatusCode SalvageWalk::LookAhead() {
  const EntryHeader& entry = reader_.Entry();
  const std::uint64_t at = reader_.EntryOffset();
  const std::uint64_t data = reader_.DataOffset();
  bounds_ = MemberBounds{archiveSize_, false, std::nullopt};
  if (entry.next == 0) {
    // The last entry, unless a plausible one follows its data all the same
    // (an LZW member's data is looked through from its start; a stored
    // member's from where its size ends), or another archive starts. Where
    // the member is to be expanded, the look through an LZW member's data
    // waits for the expansion, which tells where its stream ends.
    if (entry.IsLzw() && settles_) {
      unsettled_ = data;
      return kSuccess;
    }
    return LookPastLast(entry.IsLzw() ? data : std::min(data + entry.size, archiveSize_));
  }
  const std::uint64_t target = base_ + entry.next;
  if (target >= data) bounds_.link = target;
  bool leads = false;
  BreakKind why = BreakKind::kNotAHeader;
  // A link into its own header or before it: the headers would overlap.
  if (target < data) {
    why = BreakKind::kBackwards;
  } else if (StatusCode status = Leads(target, base_, leads, why); status != kSuccess) {
    return status;
  }
  if (leads) {
    Follow(Hit{target, std::nullopt}, Reached::kChain);
    return kSuccess;
  }
  // Where the link before missed by some bytes, this one may miss alike.
  const auto moved = static_cast<std::int64_t>(target) + shift_;
  if (shift_ != 0 && moved >= static_cast<std::int64_t>(data)) {
    BreakKind ignored = why;
    if (StatusCode status = Leads(static_cast<std::uint64_t>(moved), base_, leads, ignored);
        status != kSuccess) {
      return status;
    }
    if (leads) {
      pending_.push_back({why, at, target, static_cast<std::uint64_t>(moved), shift_});
      Follow(Hit{static_cast<std::uint64_t>(moved), std::nullopt}, Reached::kScan);
      return kSuccess;
    }
  }
  std::optional<Hit> hit;
  if (StatusCode status = Search(target, hit); status != kSuccess) return status;
  pending_.push_back(
      {why, at, target, hit ? std::optional<std::uint64_t>(hit->offset) : std::nullopt});
  if (hit) {
    Follow(*hit, Reached::kScan);
    // A link into the file that missed: the later ones may miss alike.
    if (!hit->archive && target < archiveSize_) {
      shift_ = static_cast<std::int64_t>(hit->offset) - static_cast<std::int64_t>(target);
    }
  }
  return kSuccess;
}

StatusCode SalvageWalk::LookPastLast(std::uint64_t from) {
  std::optional<Hit> more;
  if (StatusCode status = Scan(from, archiveSize_, more); status != kSuccess) return status;
  if (more) {
    if (!more->archive) {
      pending_.push_back({BreakKind::kMoreAfterLast, reader_.EntryOffset(), 0, more->offset});
    }
    Follow(*more, more->archive ? Reached::kChain : Reached::kScan);
  }
  return kSuccess;
}

// A whole stream fills every cycle before its last one, and a member
// header cannot lie inside cycles that decode whole: what may follow it is
// looked for from its last cycle on. Any other outcome looks through the
// whole of the member's data, as without an expansion.
StatusCode SalvageWalk::Settle(const SalvagedData& expanded, bool& moved) {
  moved = false;
  if (!unsettled_) return kSuccess;
  const std::uint64_t data = *unsettled_;
  unsettled_.reset();
  const bool whole = expanded.Whole(reader_.Entry().size) && expanded.lastCycle >= data;
  const std::uint64_t before = bounds_.dataEnd;
  if (StatusCode status = LookPastLast(whole ? expanded.lastCycle : data); status != kSuccess) {
    return status;
  }
  moved = bounds_.dataEnd != before;
  return kSuccess;
}

// An LZW member's data gives no hint of its length: the header after it is
// the first one after its data's start. A stored member's size says where
// the header after it should be: it is looked for first on both sides of
// where the size ends and of where the link points (bytes lost before it
// move it earlier, bytes added later), then anywhere after the size, and at
// last inside what the size claims (the file cut short inside the member).
StatusCode SalvageWalk::Search(std::uint64_t target, std::optional<Hit>& hit) {
  const EntryHeader& entry = reader_.Entry();
  const std::uint64_t data = reader_.DataOffset();
  const std::optional<std::uint64_t> missed =
      target < archiveSize_ ? std::optional<std::uint64_t>(target) : std::nullopt;
  if (entry.IsLzw()) return Scan(data, archiveSize_, hit, missed);
  const std::uint64_t storedEnd = std::min(data + entry.size, archiveSize_);
  std::vector<std::uint64_t> near = {storedEnd};
  if (missed && *missed != storedEnd) near.push_back(*missed);
  for (const std::uint64_t around : near) {
    const std::uint64_t from = around > data + kNearLink ? around - kNearLink : data;
    const std::uint64_t to = std::min(around + kNearLink, archiveSize_);
    if (StatusCode status = Scan(from, to, hit, missed); status != kSuccess || hit) return status;
  }
  if (StatusCode status = Scan(storedEnd, archiveSize_, hit, missed); status != kSuccess || hit) {
    return status;
  }
  return Scan(data, storedEnd, hit, missed);
}

// The chain may lead to a header whose name and date and time are what DOS
// makes, whatever its own `next` (that link is the entry's own); and also to
// one with an odd name or date, as long as it can be read and its own `next`
// leads forward inside the file; never to a zeroed one.
StatusCode SalvageWalk::Leads(std::uint64_t target, std::uint64_t base, bool& leads,
                              BreakKind& why) {
  leads = false;
  if (target + kShortestEntryHeader > archiveSize_) {
    why = target < archiveSize_ ? BreakKind::kCutShort : BreakKind::kPastEnd;
    return kSuccess;
  }
  std::uint8_t bytes[kLongestEntryHeader];
  std::uint32_t got = 0;
  if (StatusCode status = RawAccess(reader_).ReadAt(target, bytes, sizeof bytes, got);
      status != kSuccess) {
    return status;
  }
  const ScanWindow window{bytes, got, target, archiveSize_, base};
  const HeaderVerdict verdict = JudgeLinkedHeader(window, target);
  why = verdict == HeaderVerdict::kCutShort ? BreakKind::kCutShort : BreakKind::kNotAHeader;
  EntryHeader entry;
  if (verdict == HeaderVerdict::kBlank || ParseEntryHeader(bytes, got, entry) != kSuccess) {
    return kSuccess;
  }
  const std::uint64_t data = target + kNameOffset + entry.nameLength + 1;
  if (data > archiveSize_) {
    why = BreakKind::kCutShort;
    return kSuccess;
  }
  const bool oddNameOrDate =
      verdict == HeaderVerdict::kBadName || verdict == HeaderVerdict::kBadDateTime;
  const std::uint64_t next = base + entry.next;
  leads = verdict == HeaderVerdict::kPlausible ||
          (oddNameOrDate &&
           (entry.next == 0 || (next >= data && next + kShortestEntryHeader <= archiveSize_)));
  return kSuccess;
}

StatusCode SalvageWalk::WindowAt(std::uint64_t offset, ScanWindow& window) {
  const std::uint64_t held = windowStart_ + windowLength_;
  // A window serves when it holds a position to judge beyond the lookahead
  // (or the end of the file): every step of a scan moves on.
  const bool serves = offset >= windowStart_ && offset < held &&
                      (offset + kHeaderScanLookahead < held || held >= archiveSize_);
  if (!serves) {
    constexpr std::uint32_t kScanWindowBytes = kScanStep + kHeaderScanLookahead;
    if (!window_) window_ = std::make_unique_for_overwrite<std::uint8_t[]>(kScanWindowBytes);
    std::uint32_t got = 0;
    windowStart_ = offset;
    windowLength_ = 0;
    if (StatusCode status = RawAccess(reader_).ReadAt(offset, window_.get(), kScanWindowBytes, got);
        status != kSuccess) {
      return status;
    }
    windowLength_ = got;
    // A window cut short by the end of the file reads as zeros for a
    // lookahead past it; the pages beyond are never touched (the window
    // after the last member holds only the file's few last bytes).
    std::memset(window_.get() + got, 0,
                std::min<std::uint32_t>(kScanWindowBytes - got, kHeaderScanLookahead));
  }
  window = ScanWindow{window_.get(), windowLength_, windowStart_, archiveSize_, base_};
  return kSuccess;
}

StatusCode SalvageWalk::ArchiveAt(std::uint64_t offset, bool& found, std::uint64_t& first) {
  found = false;
  std::uint8_t header[kArchiveHeaderBytes];
  std::uint32_t got = 0;
  if (StatusCode status = RawAccess(reader_).ReadAt(offset, header, sizeof header, got);
      status != kSuccess) {
    return status;
  }
  if (got < sizeof header || std::memcmp(header, kArchiveMagic, 4) != 0) return kSuccess;
  first = offset + kArchiveHeaderBytes + ReadLittle16(header + 4);
  bool leads = false;
  BreakKind why = BreakKind::kNotAHeader;
  if (StatusCode status = Leads(first, offset, leads, why); status != kSuccess) return status;
  found = leads;
  return kSuccess;
}

StatusCode SalvageWalk::Scan(std::uint64_t from, std::uint64_t to, std::optional<Hit>& hit,
                             std::optional<std::uint64_t> missed) {
  hit.reset();
  // Entries lie where a 32-bit `next` can point.
  to = std::min<std::uint64_t>(to, 0xFFFF'FFFFu);
  StatusCode failed = kSuccess;
  HeaderSearch search;
  search.brokenLinksAlike = missed.has_value();
  for (std::uint64_t offset = from; offset < to;) {
    ScanWindow window;
    if (StatusCode status = WindowAt(offset, window); status != kSuccess) return status;
    const std::uint64_t held = window.start + window.length;
    if (held <= offset) return kSuccess;  // the end of the file
    // Each position is judged with the lookahead its verdict may need.
    const std::uint64_t stop =
        std::min(to, held >= archiveSize_ ? held : held - kHeaderScanLookahead);
    search.confirm = [&](std::uint64_t at, double evidence) {
      bool confirmed = false;
      failed = Confirm(window, at, evidence, missed, confirmed);
      if (failed != kSuccess) return Confirmation::kFailed;
      return confirmed ? Confirmation::kYes : Confirmation::kNo;
    };
    const std::optional<std::uint64_t> header = FindEntryHeader(window, offset, stop, search);
    if (failed != kSuccess) return failed;
    // An archive header before the entry header: a new archive starts there.
    const std::uint64_t limit = header ? *header : stop;
    for (std::uint64_t at = offset; at < limit; ++at) {
      const auto* const magic = static_cast<const std::uint8_t*>(
          std::memchr(window.bytes + (at - window.start), kArchiveMagic[0], limit - at));
      if (magic == nullptr) break;
      at = window.start + static_cast<std::uint64_t>(magic - window.bytes);
      bool found = false;
      std::uint64_t first = 0;
      if (StatusCode status = ArchiveAt(at, found, first); status != kSuccess) return status;
      if (found) {
        hit = Hit{first, at};
        return kSuccess;
      }
    }
    if (header) {
      hit = Hit{*header, std::nullopt};
      return kSuccess;
    }
    offset = stop;
  }
  return kSuccess;
}

StatusCode SalvageWalk::Confirm(const ScanWindow& window, std::uint64_t offset, double evidence,
                                std::optional<std::uint64_t> missed, bool& confirmed) {
  confirmed = false;
  // A last member followed by padding to the end of the file.
  if (const std::optional<std::uint64_t> tail = UnjudgedPadding(window, offset)) {
    if (evidence + kPaddingEvidence < kPlausibleEvidence) return kSuccess;
    std::vector<std::uint8_t> bytes(archiveSize_ - *tail);
    std::uint32_t got = 0;
    if (StatusCode status = RawAccess(reader_).ReadAt(
            *tail, bytes.data(), static_cast<std::uint32_t>(bytes.size()), got);
        status != kSuccess) {
      return status;
    }
    confirmed = got == bytes.size() && IsPadding(bytes.data(), got);
    return kSuccess;
  }
  const std::uint64_t next =
      window.base + ReadLittle32(window.bytes + (offset - window.start) + kNextOffset);
  struct Lead {
    std::uint64_t at = 0;
    // What the header there must score on its own bytes.
    double least = 0;
  };
  std::vector<Lead> leads;
  // The window has judged a `next` inside it already.
  if (next + kHeaderScanLookahead > window.start + window.length) leads.push_back({next, 0});
  // Bytes added before this header (or lost) move the next one alike.
  if (missed && next + offset > *missed) leads.push_back({next + offset - *missed, 0});
  // A stored member's size says where the header after it starts, however
  // far the links have moved, unless `next` says so too (judged already);
  // a member marked the last has none. Tables of short records in binary
  // data look like headers of no bytes one after another, each leading to
  // the next by its size: the header there must stand out on its own.
  const std::uint8_t* const header = window.bytes + (offset - window.start);
  const auto* const end =
      static_cast<const std::uint8_t*>(std::memchr(header + kNameOffset, 0, kLongestName + 1));
  if (next != window.base && end != nullptr && end[1] != kLzwMethod) {
    const std::uint64_t sizeEnd =
        offset + static_cast<std::uint64_t>(end + 2 - header) + ReadLittle32(header + kSizeOffset);
    if (sizeEnd != next) leads.push_back({sizeEnd, kPlausibleEvidence});
  }
  for (const Lead& lead : leads) {
    if (lead.at <= offset || lead.at + kShortestEntryHeader > archiveSize_) continue;
    std::uint8_t bytes[kHeaderScanLookahead];
    std::uint32_t got = 0;
    if (StatusCode status = RawAccess(reader_).ReadAt(lead.at, bytes, sizeof bytes, got);
        status != kSuccess) {
      return status;
    }
    const HeaderJudgement linked =
        JudgeHeaderAlone(ScanWindow{bytes, got, lead.at, archiveSize_, window.base}, lead.at);
    if ((linked.verdict == HeaderVerdict::kPlausible ||
         linked.verdict == HeaderVerdict::kWeakEvidence) &&
        linked.evidence >= lead.least &&
        evidence + std::min(linked.evidence, kLinkedHeaderEvidence) >= kPlausibleEvidence) {
      confirmed = true;
      return kSuccess;
    }
  }
  return kSuccess;
}

namespace {

// A stored member's data runs from its header to the header after it, or
// to the end of the file. Its size is borne out when it ends the data
// exactly, or where its own link points (the bytes between are a damaged
// header after it), or when nothing follows but the end of the file (a
// last member may be followed by padding). A size that falls short of the
// header after it is too small: the member is everything up to that
// header. One that runs past the data's end is too large: the member is
// what there is.
StatusCode ExpandStored(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                        const MemberBounds& bounds, SalvagedData& result) {
  const EntryHeader& entry = reader.Entry();
  const std::uint64_t data = reader.DataOffset();
  const std::uint64_t room = bounds.dataEnd > data ? bounds.dataEnd - data : 0;
  std::uint64_t count = entry.size;
  if (entry.size > room) {
    count = room;
    result.endsEarly = true;
  } else if (entry.size < room && bounds.atHeader && bounds.link != data + entry.size) {
    count = room;
    result.runsLong = true;
  }
  count = std::min<std::uint64_t>(count, 0xFFFF'FFFFu);
  if (count == 0) return kSuccess;
  UnfinishedSink unfinished(sink);
  if (StatusCode status =
          RawAccess(reader).CopyStoredPart(memory, unfinished, static_cast<std::uint32_t>(count));
      status != kSuccess) {
    return status;
  }
  result.written = result.clean = count;
  return kSuccess;
}

// A cycle starts with a block of 256 9-bit codes, each below 256 plus its
// place: the chance that bytes elsewhere pass is below 2^-100. Bytes all of
// one value (a zeroed sector makes literals 0) are no start: the first
// bytes of the block's codes, `count` code bytes at `bytes`, must vary.
constexpr std::uint64_t kFirstBlockBytes = 288;
bool FirstBlockVaries(const std::uint8_t* bytes, std::uint64_t count) {
  const std::uint64_t codes = std::min<std::uint64_t>(count, kFirstBlockBytes) * 8 / 9;
  for (std::uint64_t i = 1; i < codes; ++i) {
    if (bytes[i * 9 / 8] != bytes[0]) return true;
  }
  return false;
}

// Whether the first three blocks of a cycle, as far as its `count` code
// bytes go, decode with no undefined code: code i of a cycle names an entry
// below 256 + i, so this is told from the codes alone, as the decoder reads
// them (a block cut short holds the codes whose bits are all there, and is
// the last).
constexpr std::uint32_t kTrialBlocks = 3;
constexpr std::uint32_t kTrialBytes = 288 + 320 + 320;
bool TrialDefined(const std::uint8_t* bytes, std::uint64_t count) {
  std::uint64_t left = std::min<std::uint64_t>(count, kTrialBytes);
  std::uint32_t code = 0;
  for (std::uint32_t block = 0; block < kTrialBlocks; ++block) {
    const unsigned width = LzwCycleBlockWidth(block);
    const std::uint32_t blockBytes = LzwBlockBytes(width);
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockBytes, left));
    const std::uint32_t codes = std::min(kLzwCodesPerBlock, wanted * 8 / width);
    for (std::uint32_t i = 0; i < codes; ++i, ++code) {
      if (LzwNarrowCode(bytes, i, width) >= 256 + code) return false;
    }
    if (wanted < blockBytes) return true;
    bytes += blockBytes;
    left -= blockBytes;
  }
  return true;
}

// Whether a cycle starts at the place whose next bytes, `there` of them up
// to the data's end, are at `bytes`: its first block says so, and its first
// three blocks hold no undefined code. A place inside a real first block
// where the codes happen to line up (every 9 bytes) fails in the 10-bit
// blocks after it.
bool CycleStartsAt(const std::uint8_t* bytes, std::uint64_t there) {
  return FirstBlockVaries(bytes, there) && TrialDefined(bytes, there);
}

// The same for a cycle decoded ahead from there, whose run tells already
// whether its first three blocks hold an undefined code.
bool CycleStartsAt(const CycleAhead& cycle) {
  const bool defined = cycle.run.end != LzwRunEnd::kUndefinedCode ||
                       cycle.run.codes >= kTrialBlocks * kLzwCodesPerBlock;
  return defined && FirstBlockVaries(cycle.code, cycle.run.dataBytes);
}

// The cycles decoded ahead as the salvage takes them: the bytes of cycles
// taken one after another, where they lie one after another, are written
// at once, before anything else is written and at the end.
class TakenAhead {
 public:
  TakenAhead(CyclesAhead* ahead, OutputSink& sink, std::uint64_t dataEnd)
      : ahead_(ahead), sink_(sink), dataEnd_(dataEnd) {}
  ~TakenAhead() {
    if (ahead_ != nullptr) ahead_->End();
  }
  TakenAhead(const TakenAhead&) = delete;
  TakenAhead& operator=(const TakenAhead&) = delete;

  void Begin(Reader& reader, ExpansionMemory& memory, std::uint64_t start) {
    if (ahead_ != nullptr) ahead_->Begin(reader, memory, start, dataEnd_);
  }
  // The cycle decoded ahead from `start`, whose code bytes were all read
  // there; nullptr when there is none.
  StatusCode At(std::uint64_t start, const CycleAhead*& cycle) {
    cycle = ahead_ != nullptr && start < dataEnd_ ? ahead_->At(start) : nullptr;
    if (cycle == nullptr || !cycle->follows || held_ + heldBytes_ != cycle->bytes) {
      if (StatusCode status = Write(); status != kSuccess) return status;
    }
    const std::uint64_t bytes = std::min<std::uint64_t>(kLzwCycleBytes, dataEnd_ - start);
    if (cycle != nullptr && cycle->run.dataBytes != bytes) cycle = nullptr;
    return kSuccess;
  }
  // The first `count` bytes of a cycle given by At, at `bytes`.
  void Take(const std::uint8_t* bytes, std::uint32_t count) {
    if (heldBytes_ == 0) held_ = bytes;
    heldBytes_ += count;
  }
  StatusCode Write() {
    if (heldBytes_ == 0) return kSuccess;
    const std::uint32_t count = heldBytes_;
    heldBytes_ = 0;
    return sink_.Write(held_, count);
  }
  // Ends on `status`, a read's failure, after the bytes taken before it.
  StatusCode Failed(StatusCode status) {
    const StatusCode written = Write();
    return written != kSuccess ? written : status;
  }

 private:
  CyclesAhead* ahead_;
  OutputSink& sink_;
  std::uint64_t dataEnd_;
  const std::uint8_t* held_ = nullptr;
  std::uint32_t heldBytes_ = 0;
};

}  // namespace

// Where bytes were lost or added inside an LZW member, the cycles after
// the damage no longer start where the fixed grid puts them: the real start
// of the next cycle is looked for this far on either side, nearest first.
constexpr std::uint64_t kResyncBytes = 4 * 1024;
StatusCode FindCycleStart(Reader& reader, std::uint64_t nominal, std::uint64_t lowest,
                          std::uint64_t dataEnd, std::uint64_t& start) {
  start = nominal;
  // Most cycles start where the grid puts them, which the first blocks
  // there tell before anything around them is read.
  if (nominal >= lowest && nominal < dataEnd) {
    std::uint8_t first[kTrialBytes + 1] = {};
    const std::uint64_t near = std::min<std::uint64_t>(dataEnd, nominal + kTrialBytes);
    std::uint32_t got = 0;
    if (StatusCode status = RawAccess(reader).ReadAt(
            nominal, first, static_cast<std::uint32_t>(near - nominal), got);
        status != kSuccess) {
      return status;
    }
    if (CycleStartsAt(first, got)) return kSuccess;
  }
  const std::uint64_t from = std::max(lowest, nominal > kResyncBytes ? nominal - kResyncBytes : 0);
  const std::uint64_t to = std::min(dataEnd, nominal + kResyncBytes + kTrialBytes);
  if (from >= to) return kSuccess;
  std::vector<std::uint8_t> bytes(to - from + 1, 0);
  std::uint32_t got = 0;
  if (StatusCode status =
          RawAccess(reader).ReadAt(from, bytes.data(), static_cast<std::uint32_t>(to - from), got);
      status != kSuccess) {
    return status;
  }
  const std::uint64_t end = from + got;
  // A candidate is judged on a whole first block, but the grid's own start
  // on what there is (a short last cycle): that was judged above.
  auto fits = [&](std::uint64_t at) {
    if (at < from || at >= end) return false;
    const std::uint64_t there = end - at;
    if (there < kFirstBlockBytes && at + there < dataEnd) return false;
    return CycleStartsAt(bytes.data() + (at - from), there);
  };
  for (std::uint64_t distance = 1; distance <= kResyncBytes; ++distance) {
    for (const std::uint64_t at : {nominal - distance, nominal + distance}) {
      if (distance > nominal || !fits(at)) continue;
      start = at;
      return kSuccess;
    }
  }
  return kSuccess;
}

namespace {

// Cycle by cycle, each with a fresh dictionary, for as many bytes as the
// member still lacks. Cycle k starts at data offset k * 12,064, moved by
// whatever shift a resynchronisation found: where the grid's start is no
// cycle start, the real one is looked for nearby, and the cycle before,
// which ran over the bytes lost or added, counts as damaged.
//
// The stream's end is checked against the data's end. A stream that
// reaches the size inside the data ends in its last block: the writer cuts
// that block to the bytes its codes need, and a writer may pad it to the
// block's full length, so up to the block's end is slack. A stream that
// reaches the size with more than that left before the header after it
// has a size that is too small, unless its own link agrees with where it
// ends: it is decoded on to the data's end. One whose data ends before the
// size is cut short. Before the end of the file, or after a member marked
// the last, anything may follow the stream (padding).
//
// With `ahead`, the cycles are decoded ahead on the grid, and a cycle is
// taken from there when it starts where that decoding assumed, from the
// same code bytes; any other is decoded here.
StatusCode ExpandLzw(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                     const MemberBounds& bounds, SalvagedData& result, CyclesAhead* ahead) {
  const std::uint32_t size = reader.Entry().size;
  const std::uint64_t data = reader.DataOffset();
  const std::uint64_t dataEnd = bounds.dataEnd;
  UnfinishedSink unfinished(sink);
  TakenAhead taken(ahead, unfinished, dataEnd);
  taken.Begin(reader, memory, data);
  std::uint64_t limit = size;
  std::int64_t shift = 0;
  std::uint64_t lowest = data;  // just after where the cycle before started
  bool afterDamage = false;
  std::uint64_t lastClean = 0;  // the output of the cycle before, when clean
  std::uint64_t previousStart = data;
  for (std::uint64_t cycle = 0; result.written < limit; ++cycle) {
    const std::uint64_t nominal = data + LzwCycleOffset(cycle) + static_cast<std::uint64_t>(shift);
    const CycleAhead* decoded = nullptr;
    if (StatusCode status = taken.At(nominal, decoded); status != kSuccess) return status;
    std::uint64_t start = nominal;
    // A cycle read ahead at the grid's start tells whether one starts there.
    const bool onGrid = decoded != nullptr && nominal >= lowest && CycleStartsAt(*decoded);
    if (cycle != 0 && nominal < dataEnd && !onGrid) {
      if (StatusCode status = FindCycleStart(reader, nominal, lowest, dataEnd, start);
          status != kSuccess) {
        return taken.Failed(status);
      }
    }
    if (start != nominal) {
      // The cycles ahead go on from here.
      if (StatusCode status = taken.At(start, decoded); status != kSuccess) return status;
      shift += static_cast<std::int64_t>(start) - static_cast<std::int64_t>(nominal);
      // The cycle before ran over the bytes lost or added: its output is
      // not to be trusted.
      if (afterDamage && start > result.damage.back().from) {
        result.damage.back().to = start;
      } else if (afterDamage) {
        result.damage.back() = {previousStart, start};
      } else {
        result.damage.push_back({previousStart, start});
        result.clean -= std::min(result.clean, lastClean);
      }
    }
    lastClean = 0;
    if (start >= dataEnd) {
      // Bytes missing after damage are the damage's; without it the data
      // is cut short.
      result.endsEarly = result.damage.empty() && !result.runsLong;
      break;
    }
    LzwRun run;
    run.dataBytes =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kLzwCycleBytes, dataEnd - start));
    run.outputBytes = static_cast<std::uint32_t>(limit - result.written);
    // A cycle decoded ahead ended by its data or an undefined code: with
    // room for more than it gave, it ends here alike; with less, where the
    // room ends, the strings' lengths tell.
    if (decoded != nullptr) {
      run.produced = decoded->run.produced;
      run.codes = decoded->run.codes;
      run.end = decoded->run.end;
      if (decoded->run.produced >= run.outputBytes) MeasureLzwRun(decoded->code, run);
      taken.Take(decoded->bytes, run.produced);
    } else {
      if (StatusCode status = taken.Write(); status != kSuccess) return status;
      if (StatusCode status = RawAccess(reader).DecodeRun(memory, unfinished, start, run);
          status != kSuccess) {
        return status;
      }
    }
    result.lastCycle = start;
    // Bytes lost inside this cycle put the next one's start inside it.
    lowest = start + 1;
    previousStart = start;
    if (run.end == LzwRunEnd::kUndefinedCode) {
      result.written += run.produced;
      const std::uint64_t bad = start + LzwCodeStart(run.codes);
      const std::uint64_t end = start + run.dataBytes;
      // Damage in cycles one after another is one range.
      if (!result.damage.empty() && result.damage.back().to == start) {
        result.damage.back().to = end;
      } else {
        result.damage.push_back({bad, end});
      }
      afterDamage = true;
      continue;
    }
    afterDamage = false;
    if (run.end == LzwRunEnd::kOutputDone && limit == size && bounds.atHeader) {
      const std::uint64_t streamEnd = start + LzwPackedBytes(run.codes);
      const std::uint64_t blockCodes = std::min<std::uint64_t>(
          (run.codes + kLzwCodesPerBlock - 1) / kLzwCodesPerBlock * kLzwCodesPerBlock,
          kLzwCodesPerCycle);
      const std::uint64_t blockEnd = start + LzwPackedBytes(blockCodes);
      const bool linkAgrees = bounds.link && *bounds.link >= streamEnd && *bounds.link <= blockEnd;
      if (dataEnd > blockEnd && !linkAgrees) {
        // The size is too small: this cycle again without it, then on.
        result.runsLong = true;
        limit = 0xFFFF'FFFFu;
        if (StatusCode status = taken.Write(); status != kSuccess) return status;
        SkippingSink skip(unfinished, run.produced);
        LzwRun again;
        again.dataBytes = run.dataBytes;
        again.outputBytes = static_cast<std::uint32_t>(limit - result.written);
        if (StatusCode status = RawAccess(reader).DecodeRun(memory, skip, start, again);
            status != kSuccess) {
          return status;
        }
        if (again.end == LzwRunEnd::kUndefinedCode) {
          // The size's part decoded cleanly; what followed it did not.
          result.written += again.produced;
          result.clean += run.produced;
          result.damage.push_back({start + LzwCodeStart(again.codes), start + again.dataBytes});
          afterDamage = true;
          continue;
        }
        run = again;
      }
    }
    result.written += run.produced;
    result.clean += run.produced;
    lastClean = run.produced;
    // The data ran out before the cycle's last code: the stream ends here,
    // short of the size unless it was decoded on past it.
    if (run.end == LzwRunEnd::kEndOfData && run.codes < kLzwCodesPerCycle) {
      result.endsEarly = result.written < size && result.damage.empty() && !result.runsLong;
      break;
    }
  }
  return taken.Write();
}

}  // namespace

StatusCode ExpandSalvaging(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                           const MemberBounds& bounds, SalvagedData& result, CyclesAhead* ahead) {
  result = SalvagedData{};
  const EntryHeader& entry = reader.Entry();
  StatusCode status = kSuccess;
  if (!entry.IsLzw()) {
    status = ExpandStored(reader, memory, sink, bounds, result);
  } else if (entry.size != 0) {
    status = ExpandLzw(reader, memory, sink, bounds, result, ahead);
  }
  if (status != kSuccess) return status;
  return sink.Finish(entry.stamp);
}

}  // namespace briskout::archive
