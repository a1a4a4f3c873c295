#include "archive/salvage.h"

#include <algorithm>

#include "archive/format.h"
#include "archive/header_scan.h"
#include "archive/lzw_cycles.h"
#include "archive/raw_access.h"

namespace briskout::archive {

namespace {

// The smallest header: a one-character name, its 0 and the method byte.
constexpr std::uint64_t kShortestEntryHeader = kNameOffset + 3;
// Scanning reads the archive a window at a time; a window this large holds
// most archives of a floppy whole, so that a header found in it is judged
// with the header its `next` leads to.
constexpr std::uint32_t kScanStep = 1024 * 1024;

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
  // What the look-ahead from the entry before found belongs to this step.
  breaks_ = std::move(pending_);
  pending_.clear();
  if (!started_) {
    started_ = true;
    // The chain starts right after the comment.
    const std::uint64_t first = kArchiveHeaderBytes + std::uint64_t{reader_.CommentLength()};
    bool leads = false;
    BreakKind why = BreakKind::kNotAHeader;
    if (StatusCode status = Leads(first, leads, why); status != kSuccess) return status;
    if (leads) {
      following_ = Found{first, Reached::kChain};
    } else if (StatusCode status =
                   Break(why, std::nullopt, first, kArchiveHeaderBytes, archiveSize_);
               status != kSuccess) {
      return status;
    }
  }
  if (!following_) return kSuccess;
  const Found found = *following_;
  following_.reset();
  if (StatusCode status = RawAccess(reader_).JumpToEntry(static_cast<std::uint32_t>(found.offset));
      status != kSuccess) {
    return status;
  }
  reached_ = found.how;
  reached = true;
  return LookAhead();
}

// Decides where the current entry's data ends and which entry follows it.
StatusCode SalvageWalk::LookAhead() {
  const EntryHeader& entry = reader_.Entry();
  const std::uint64_t at = reader_.EntryOffset();
  const std::uint64_t data = reader_.DataOffset();
  dataEnd_ = archiveSize_;
  // A stored member's size says where the entry after it should start; an
  // LZW member's data gives no such hint, and is scanned from its start.
  const std::uint64_t storedEnd = std::min(data + entry.size, archiveSize_);
  const std::uint64_t scanFrom = entry.IsLzw() ? data : storedEnd;
  if (entry.next == 0) {
    // The last entry, unless a plausible one follows its data all the same.
    std::optional<std::uint64_t> more;
    if (StatusCode status = Scan(scanFrom, archiveSize_, more); status != kSuccess) {
      return status;
    }
    if (more) {
      pending_.push_back({BreakKind::kMoreAfterLast, at, 0, more});
      following_ = Found{*more, Reached::kScan};
      dataEnd_ = *more;
    }
    return kSuccess;
  }
  bool leads = false;
  BreakKind why = BreakKind::kNotAHeader;
  if (entry.next <= at) {
    why = BreakKind::kBackwards;
  } else if (StatusCode status = Leads(entry.next, leads, why); status != kSuccess) {
    return status;
  }
  if (leads) {
    following_ = Found{entry.next, Reached::kChain};
    dataEnd_ = entry.next;
    return kSuccess;
  }
  // Where the link before missed by some bytes, this one may miss alike.
  const auto moved = static_cast<std::int64_t>(entry.next) + shift_;
  if (shift_ != 0 && moved > static_cast<std::int64_t>(at)) {
    if (StatusCode status = Leads(static_cast<std::uint64_t>(moved), leads, why);
        status != kSuccess) {
      return status;
    }
    if (leads) {
      pending_.push_back({why, at, entry.next, static_cast<std::uint64_t>(moved), shift_});
      following_ = Found{static_cast<std::uint64_t>(moved), Reached::kScan};
      dataEnd_ = static_cast<std::uint64_t>(moved);
      return kSuccess;
    }
  }
  if (StatusCode status = Break(why, at, entry.next, scanFrom, archiveSize_); status != kSuccess) {
    return status;
  }
  // A stored member whose next entry was not after its size: it may be cut
  // short, with the next entry inside what its size claims.
  if (!following_ && !entry.IsLzw() && scanFrom > data + 1) {
    std::optional<std::uint64_t> inside;
    const std::optional<std::uint64_t> missed =
        entry.next < archiveSize_ ? std::optional<std::uint64_t>(entry.next) : std::nullopt;
    if (StatusCode status = Scan(data, scanFrom, inside, missed); status != kSuccess) {
      return status;
    }
    if (inside) {
      pending_.back().resumed = inside;
      following_ = Found{*inside, Reached::kScan};
      dataEnd_ = *inside;
    }
  }
  return kSuccess;
}

StatusCode SalvageWalk::Break(BreakKind kind, std::optional<std::uint64_t> from,
                              std::uint64_t target, std::uint64_t scanFrom, std::uint64_t scanTo) {
  std::optional<std::uint64_t> found;
  const std::optional<std::uint64_t> missed =
      target < archiveSize_ ? std::optional<std::uint64_t>(target) : std::nullopt;
  if (StatusCode status = Scan(scanFrom, scanTo, found, missed); status != kSuccess) {
    return status;
  }
  // A break after the comment is met by this step; one after an entry, by
  // the next.
  (from ? pending_ : breaks_).push_back({kind, from, target, found});
  if (found) {
    following_ = Found{*found, Reached::kScan};
    dataEnd_ = *found;
    // A link into the file that missed: the later ones may miss alike.
    if (from && target < archiveSize_) {
      shift_ = static_cast<std::int64_t>(*found) - static_cast<std::int64_t>(target);
    }
  }
  return kSuccess;
}

// The chain may lead to a header whose name and date and time are what DOS
// makes, whatever its own `next` (that link is the entry's own); and also to
// one with an odd name or date, as long as it can be read and its own `next`
// leads forward inside the file.
StatusCode SalvageWalk::Leads(std::uint64_t target, bool& leads, BreakKind& why) {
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
  const ScanWindow window{bytes, got, target, archiveSize_};
  const HeaderVerdict verdict = JudgeLinkedHeader(window, target);
  why = verdict == HeaderVerdict::kCutShort ? BreakKind::kCutShort : BreakKind::kNotAHeader;
  EntryHeader entry;
  if (ParseEntryHeader(bytes, got, entry) != kSuccess) return kSuccess;
  const std::uint64_t data = target + kNameOffset + entry.nameLength + 1;
  if (data > archiveSize_) {
    why = BreakKind::kCutShort;
    return kSuccess;
  }
  const bool oddNameOrDate =
      verdict == HeaderVerdict::kBadName || verdict == HeaderVerdict::kBadDateTime;
  leads =
      verdict == HeaderVerdict::kPlausible ||
      (oddNameOrDate && (entry.next == 0 || (entry.next >= data &&
                                             entry.next + kShortestEntryHeader <= archiveSize_)));
  return kSuccess;
}

StatusCode SalvageWalk::Scan(std::uint64_t from, std::uint64_t to,
                             std::optional<std::uint64_t>& found,
                             std::optional<std::uint64_t> missed) {
  found.reset();
  // Entries lie where a 32-bit `next` can point.
  to = std::min<std::uint64_t>(to, 0xFFFF'FFFFu);
  window_.resize(kScanStep + kHeaderScanLookahead);
  for (std::uint64_t start = from; start < to; start += kScanStep) {
    std::uint32_t got = 0;
    if (StatusCode status = RawAccess(reader_).ReadAt(
            start, window_.data(), static_cast<std::uint32_t>(window_.size()), got);
        status != kSuccess) {
      return status;
    }
    const ScanWindow window{window_.data(), got, start, archiveSize_};
    const std::uint64_t stop = std::min({to, start + kScanStep, start + got});
    for (std::uint64_t offset = start; offset < stop; ++offset) {
      HeaderJudgement judgement = JudgeEntryHeader(window, offset);
      bool confirmed = judgement.verdict == HeaderVerdict::kPlausible;
      // After a break, a header whose own link is broken alike may still be
      // borne out by the one that link leads to once moved on.
      if (judgement.verdict == HeaderVerdict::kBadNext && missed) {
        judgement = JudgeHeaderAlone(window, offset);
      }
      if (judgement.verdict == HeaderVerdict::kWeakEvidence) {
        if (StatusCode status = Confirm(window, offset, judgement.evidence, missed, confirmed);
            status != kSuccess) {
          return status;
        }
      }
      if (confirmed) {
        found = offset;
        return kSuccess;
      }
    }
    if (got < window_.size()) return kSuccess;
  }
  return kSuccess;
}

StatusCode SalvageWalk::Confirm(const ScanWindow& window, std::uint64_t offset, double evidence,
                                std::optional<std::uint64_t> missed, bool& confirmed) {
  confirmed = false;
  const std::uint64_t next = ReadLittle32(window.bytes + (offset - window.start) + kNextOffset);
  std::vector<std::uint64_t> leads;
  // The window has judged a `next` inside it already.
  if (next + kHeaderScanLookahead > window.start + window.length) leads.push_back(next);
  // Bytes added before this header (or lost) move the next one alike.
  if (missed && next + offset > *missed) leads.push_back(next + offset - *missed);
  for (const std::uint64_t lead : leads) {
    if (lead <= offset || lead + kShortestEntryHeader > archiveSize_) continue;
    std::uint8_t bytes[kHeaderScanLookahead];
    std::uint32_t got = 0;
    if (StatusCode status = RawAccess(reader_).ReadAt(lead, bytes, sizeof bytes, got);
        status != kSuccess) {
      return status;
    }
    const HeaderJudgement linked =
        JudgeHeaderAlone(ScanWindow{bytes, got, lead, archiveSize_}, lead);
    if ((linked.verdict == HeaderVerdict::kPlausible ||
         linked.verdict == HeaderVerdict::kWeakEvidence) &&
        evidence + std::min(linked.evidence, kLinkedHeaderEvidence) >= kPlausibleEvidence) {
      confirmed = true;
      return kSuccess;
    }
  }
  return kSuccess;
}

namespace {

StatusCode ExpandStored(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                        std::uint64_t dataEnd, SalvagedData& result) {
  const EntryHeader& entry = reader.Entry();
  const std::uint64_t data = reader.DataOffset();
  const std::uint64_t there = dataEnd > data ? dataEnd - data : 0;
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.size, there));
  result.endsEarly = count < entry.size;
  if (count == 0) return kSuccess;
  UnfinishedSink unfinished(sink);
  if (StatusCode status = RawAccess(reader).CopyStoredPart(memory, unfinished, count);
      status != kSuccess) {
    return status;
  }
  result.written = result.clean = count;
  return kSuccess;
}

// Cycle by cycle: each from its fixed offset of the data, with a fresh
// dictionary, for as many bytes as the member still lacks.
StatusCode ExpandLzw(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                     std::uint64_t dataEnd, SalvagedData& result) {
  const std::uint32_t size = reader.Entry().size;
  const std::uint64_t data = reader.DataOffset();
  UnfinishedSink unfinished(sink);
  for (std::uint64_t cycle = 0; result.written < size; ++cycle) {
    const std::uint64_t start = data + LzwCycleOffset(cycle);
    if (start >= dataEnd) {
      // Bytes missing after damage are the damage's; without it the data
      // is cut short.
      result.endsEarly = result.damage.empty();
      break;
    }
    LzwRun run;
    run.dataBytes =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kLzwCycleBytes, dataEnd - start));
    run.outputBytes = static_cast<std::uint32_t>(size - result.written);
    if (StatusCode status = RawAccess(reader).DecodeRun(memory, unfinished, start, run);
        status != kSuccess) {
      return status;
    }
    result.written += run.produced;
    if (run.end == LzwRunEnd::kUndefinedCode) {
      const std::uint64_t bad = start + LzwCodeStart(run.codes);
      const std::uint64_t end = start + run.dataBytes;
      // Damage in cycles one after another is one range.
      if (!result.damage.empty() && result.damage.back().to == start) {
        result.damage.back().to = end;
      } else {
        result.damage.push_back({bad, end});
      }
      continue;
    }
    result.clean += run.produced;
    // The data ran out before the cycle's last code: the stream is cut short.
    if (run.end == LzwRunEnd::kEndOfData && run.codes < kLzwCodesPerCycle &&
        result.written < size) {
      result.endsEarly = result.damage.empty();
      break;
    }
  }
  return kSuccess;
}

}  // namespace

StatusCode ExpandSalvaging(Reader& reader, ExpansionMemory& memory, OutputSink& sink,
                           std::uint64_t dataEnd, SalvagedData& result) {
  result = SalvagedData{};
  const EntryHeader& entry = reader.Entry();
  StatusCode status = kSuccess;
  if (entry.size != 0) {
    status = entry.IsLzw() ? ExpandLzw(reader, memory, sink, dataEnd, result)
                           : ExpandStored(reader, memory, sink, dataEnd, result);
  }
  if (status != kSuccess) return status;
  return sink.Finish(entry.stamp);
}

}  // namespace briskout::archive
