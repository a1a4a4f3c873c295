#include "archive/salvage_copies.h"

#include <algorithm>
#include <cstring>

#include "archive/expand.h"
#include "archive/lzw_cycles.h"
#include "archive/raw_access.h"

namespace briskout::archive {

namespace {

// Places where the copies differ this close together are one range.
constexpr std::uint64_t kJoinGap = 16;
// A stored member is compared this many bytes at a time.
constexpr std::uint32_t kStoredChunk = 64 * 1024;

void AddDamage(SalvagedData& data, std::uint64_t from, std::uint64_t to) {
  if (from >= to) return;
  if (!data.damage.empty() && data.damage.back().to + kJoinGap >= from &&
      data.damage.back().from <= from) {
    data.damage.back().to = std::max(data.damage.back().to, to);
    return;
  }
  data.damage.push_back({from, to});
}

void AddPart(CombinedData& result, std::uint64_t from, std::uint64_t to, std::size_t copy) {
  if (from >= to) return;
  if (!result.parts.empty() && result.parts.back().copy == copy &&
      result.parts.back().span.to == from) {
    result.parts.back().span.to = to;
    return;
  }
  result.parts.push_back({{from, to}, copy});
}

// Undecided outweighs every decision; a range decided by more than one copy
// names none.
void AddDifference(CombinedData& result, std::uint64_t from, std::uint64_t to, Decision decision,
                   std::optional<std::size_t> taken, std::uint64_t gap) {
  if (decision == Decision::kUndecided) taken.reset();
  if (!result.differences.empty() && result.differences.back().span.to + gap >= from) {
    CopiesDiffer& last = result.differences.back();
    last.span.to = std::max(last.span.to, to);
    if (decision == Decision::kUndecided || last.decision == Decision::kUndecided) {
      last.decision = Decision::kUndecided;
      last.taken.reset();
    } else if (last.taken != taken) {
      last.taken.reset();
    }
    return;
  }
  result.differences.push_back({{from, to}, decision, taken});
}

// One copy's cycle of an LZW member, as read and judged.
struct CopyCycle {
  const MemberCopy* source = nullptr;
  std::uint64_t start = 0;  // where the cycle starts in the copy's file
  std::vector<std::uint8_t> bytes;
  LzwRun run;
  bool reaches = false;  // the copy's data reaches this cycle
  bool clean = false;
  std::uint64_t next = 0;  // where its next cycle starts
  bool more = false;       // its stream goes on after this cycle

  std::uint64_t Used() const { return LzwPackedBytes(run.codes); }
  bool SameBytes(const CopyCycle& other) const {
    return run.codes == other.run.codes && run.produced == other.run.produced &&
           run.end == other.run.end && std::memcmp(bytes.data(), other.bytes.data(), Used()) == 0;
  }
};

// Reads and judges one copy's cycle: clean when it decodes with no
// undefined code and ends where it should. A stream that reaches the
// member's size must end inside its data's last block (a writer may pad
// that block), unless nothing follows it but the end of the file or the
// member is the last, or its own link agrees with where it ends; a full
// cycle must be followed by the start of the next one where the grid puts
// it (else bytes were lost or added in it).
StatusCode JudgeCycle(CopyCycle& cycle, std::uint64_t wanted) {
  const MemberBounds& bounds = cycle.source->bounds;
  cycle.reaches = cycle.start < bounds.dataEnd;
  cycle.clean = false;
  cycle.more = false;
  if (!cycle.reaches) return kSuccess;
  const auto length = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(kLzwCycleBytes, bounds.dataEnd - cycle.start));
  cycle.bytes.assign(length, 0);
  std::uint32_t got = 0;
  if (StatusCode status =
          RawAccess(*cycle.source->reader).ReadAt(cycle.start, cycle.bytes.data(), length, got);
      status != kSuccess) {
    return status;
  }
  cycle.reaches = got != 0;
  if (!cycle.reaches) return kSuccess;
  cycle.run = LzwRun{};
  cycle.run.dataBytes = got;
  cycle.run.outputBytes = static_cast<std::uint32_t>(wanted);
  MeasureLzwRun(cycle.bytes.data(), cycle.run);
  const LzwRun& run = cycle.run;
  if (run.end == LzwRunEnd::kOutputDone) {
    const std::uint64_t streamEnd = cycle.start + LzwPackedBytes(run.codes);
    const std::uint64_t blockCodes = std::min<std::uint64_t>(
        (run.codes + kLzwCodesPerBlock - 1) / kLzwCodesPerBlock * kLzwCodesPerBlock,
        kLzwCodesPerCycle);
    const std::uint64_t blockEnd = cycle.start + LzwPackedBytes(blockCodes);
    const bool linkAgrees = bounds.link && *bounds.link >= streamEnd && *bounds.link <= blockEnd;
    cycle.clean = !bounds.atHeader || bounds.dataEnd <= blockEnd || linkAgrees;
    return kSuccess;
  }
  // The data ends before the cycle does: short of the size.
  if (run.end == LzwRunEnd::kEndOfData && run.codes < kLzwCodesPerCycle) return kSuccess;
  cycle.more = true;
  const std::uint64_t nominal = cycle.start + kLzwCycleBytes;
  cycle.next = nominal;
  if (nominal < bounds.dataEnd) {
    if (StatusCode status = FindCycleStart(*cycle.source->reader, nominal, cycle.start + 1,
                                           bounds.dataEnd, cycle.next);
        status != kSuccess) {
      return status;
    }
  }
  cycle.clean = run.end != LzwRunEnd::kUndefinedCode && cycle.next == nominal;
  return kSuccess;
}

StatusCode ExpandLzwFromCopies(const std::vector<MemberCopy>& copies, ExpansionMemory& memory,
                               OutputSink& sink, CombinedData& result) {
  result.lzw = true;
  SalvagedData& data = result.data;
  const std::uint32_t size = copies.front().reader->Entry().size;
  std::vector<CopyCycle> cycles(copies.size());
  for (std::size_t c = 0; c < copies.size(); ++c) {
    cycles[c].source = &copies[c];
    cycles[c].start = copies[c].reader->DataOffset();
  }
  const std::uint64_t ownData = copies.front().reader->DataOffset();
  for (std::uint64_t k = 0; data.written < size; ++k) {
    std::vector<CopyCycle*> reaching;
    for (CopyCycle& cycle : cycles) {
      if (StatusCode status = JudgeCycle(cycle, size - data.written); status != kSuccess) {
        return status;
      }
      if (cycle.reaches) reaching.push_back(&cycle);
    }
    if (reaching.empty()) {
      data.endsEarly = data.damage.empty();
      break;
    }
    // The clean copies, in groups of the same bytes.
    std::vector<std::vector<CopyCycle*>> groups;
    for (CopyCycle* cycle : reaching) {
      if (!cycle->clean) continue;
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& g) { return g.front()->SameBytes(*cycle); });
      if (group == groups.end()) {
        groups.push_back({cycle});
      } else {
        group->push_back(cycle);
      }
    }
    CopyCycle* taken = nullptr;
    Decision decision = Decision::kUndecided;
    if (groups.size() == 1) {
      taken = groups.front().front();
      decision = Decision::kClean;
    } else if (groups.size() > 1) {
      for (const auto& group : groups) {
        if (group.size() * 2 > reaching.size()) {
          taken = group.front();
          decision = Decision::kMajority;
        }
      }
      if (taken == nullptr) taken = groups.front().front();
    } else {
      // No copy is clean: the one that gives the most before its damage.
      taken = *std::max_element(reaching.begin(), reaching.end(),
                                [](auto* a, auto* b) { return a->run.produced < b->run.produced; });
    }
    const bool differ = std::any_of(reaching.begin(), reaching.end(), [&](const CopyCycle* cycle) {
      return !cycle->SameBytes(*taken);
    });
    const std::uint64_t at = LzwCycleOffset(k);
    if (differ) {
      AddDifference(result, at, at + taken->run.dataBytes, decision, taken->source->copy, 0);
    }
    LzwRun out;
    out.dataBytes = taken->run.dataBytes;
    out.outputBytes = static_cast<std::uint32_t>(size - data.written);
    if (StatusCode status = DecodeLzwRun(memory.Lzw(), taken->bytes.data(), sink, out);
        status != kSuccess) {
      return status;
    }
    data.written += out.produced;
    AddPart(result, at, at + taken->run.dataBytes, taken->source->copy);
    const bool trusted = taken->clean && (!differ || decision != Decision::kUndecided);
    if (trusted) {
      data.clean += out.produced;
    } else {
      // In the archive's own offsets, where its cycle lies or would.
      const CopyCycle& own = cycles.front();
      const std::uint64_t from = own.reaches ? own.start : ownData + at;
      const std::uint64_t bad =
          !differ && taken->run.end == LzwRunEnd::kUndefinedCode && own.reaches
              ? from + LzwCodeStart(own.run.codes)
              : from;
      AddDamage(data, bad, from + (own.reaches ? own.run.dataBytes : kLzwCycleBytes));
      if (taken->run.end == LzwRunEnd::kOutputDone && !taken->clean) data.runsLong = true;
    }
    // The stream of the copy taken ends here, short of the size.
    if (!taken->more && data.written < size) {
      data.endsEarly = data.damage.empty();
      break;
    }
    for (CopyCycle& cycle : cycles) {
      if (!cycle.reaches || !cycle.more) {
        cycle.start = cycle.source->bounds.dataEnd;
      } else {
        cycle.start = cycle.next;
      }
    }
  }
  return kSuccess;
}

// A stored member's bytes, `count` of them from each copy: as far as its
// data reaches. The member is as long as its size where any copy's data
// reaches that far; longer where every copy that reaches it runs on past
// it to the header after it (the size too small), and the first of them
// gives the rest.
StatusCode ExpandStoredFromCopies(const std::vector<MemberCopy>& copies, OutputSink& sink,
                                  CombinedData& result) {
  SalvagedData& data = result.data;
  const std::uint32_t size = copies.front().reader->Entry().size;
  const std::uint64_t ownData = copies.front().reader->DataOffset();
  std::vector<std::uint64_t> reach(copies.size());
  std::uint64_t count = 0;
  std::optional<std::size_t> runsOn;
  bool allRunOn = true;
  for (std::size_t c = 0; c < copies.size(); ++c) {
    const std::uint64_t start = copies[c].reader->DataOffset();
    const MemberBounds& bounds = copies[c].bounds;
    const std::uint64_t room = bounds.dataEnd > start ? bounds.dataEnd - start : 0;
    reach[c] = std::min<std::uint64_t>(room, size);
    count = std::max(count, reach[c]);
    if (room < size) continue;
    const bool longer = size < room && bounds.atHeader && bounds.link != start + size;
    allRunOn = allRunOn && longer;
    if (longer && !runsOn) runsOn = c;
  }
  data.endsEarly = count < size;
  if (data.endsEarly) allRunOn = false;
  // No more room than the member needs: most members are small.
  const auto chunk = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(kStoredChunk, allRunOn ? std::uint64_t{kStoredChunk} : count));
  std::vector<std::vector<std::uint8_t>> chunks(copies.size());
  std::vector<std::uint32_t> got(copies.size(), 0);
  std::vector<std::uint8_t> out(chunk);
  std::uint64_t undecided = 0;
  std::size_t previous = 0;
  std::optional<std::uint64_t> lastDiffer;
  for (std::uint64_t at = 0; at < count; at += kStoredChunk) {
    const auto length =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kStoredChunk, count - at));
    for (std::size_t c = 0; c < copies.size(); ++c) {
      got[c] = 0;
      if (reach[c] <= at) continue;
      chunks[c].resize(chunk);
      const auto wanted =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(length, reach[c] - at));
      if (StatusCode status =
              RawAccess(*copies[c].reader)
                  .ReadAt(copies[c].reader->DataOffset() + at, chunks[c].data(), wanted, got[c]);
          status != kSuccess) {
        return status;
      }
    }
    const bool alike =
        std::all_of(got.begin(), got.end(), [&](std::uint32_t n) { return n == length; }) &&
        std::all_of(chunks.begin() + 1, chunks.end(), [&](const auto& held) {
          return std::memcmp(held.data(), chunks.front().data(), length) == 0;
        });
    if (alike) {
      if (StatusCode status = sink.Write(chunks.front().data(), length); status != kSuccess) {
        return status;
      }
      AddPart(result, at, at + length, copies.front().copy);
      data.written += length;
      continue;
    }
    // Each byte from the first copy that reaches it, unless the copies that
    // reach it differ; between two places close together where they
    // differ, from the copy taken there, so that bytes of damage that happen
    // to be right do not split the part.
    const auto differs = [&](std::uint32_t j) {
      std::optional<std::uint8_t> seen;
      for (std::size_t c = 0; c < copies.size(); ++c) {
        if (got[c] <= j) continue;
        if (seen && *seen != chunks[c][j]) return true;
        seen = chunks[c][j];
      }
      return false;
    };
    const auto differsSoon = [&](std::uint32_t j) {
      for (std::uint32_t k = j + 1; k < length && k <= j + kJoinGap; ++k) {
        if (differs(k)) return true;
      }
      return false;
    };
    for (std::uint32_t j = 0; j < length; ++j) {
      std::size_t first = copies.size();
      std::size_t readers = 0;
      bool same = true;
      for (std::size_t c = 0; c < copies.size(); ++c) {
        if (got[c] <= j) continue;
        ++readers;
        if (first == copies.size()) {
          first = c;
        } else if (chunks[c][j] != chunks[first][j]) {
          same = false;
        }
      }
      if (readers == 0) {
        // No copy could read so far after all (a file cut short meanwhile).
        count = at + j;
        data.endsEarly = true;
        allRunOn = false;
        break;
      }
      std::size_t from = first;
      if (same && lastDiffer && at + j < *lastDiffer + kJoinGap && got[previous] > j &&
          differsSoon(j)) {
        from = previous;
      }
      if (!same) {
        lastDiffer = at + j;
        std::size_t best = first;
        std::size_t most = 0;
        for (std::size_t c = first; c < copies.size(); ++c) {
          if (got[c] <= j) continue;
          std::size_t holders = 0;
          for (std::size_t d = first; d < copies.size(); ++d) {
            if (got[d] > j && chunks[d][j] == chunks[c][j]) ++holders;
          }
          if (holders > most) {
            most = holders;
            best = c;
          }
        }
        const bool majority = most * 2 > readers;
        // The copy that gave the byte before, while it holds the most.
        if (majority && got[previous] > j && chunks[previous][j] == chunks[best][j]) {
          best = previous;
        }
        if (majority) from = best;
        AddDifference(result, at + j, at + j + 1,
                      majority ? Decision::kMajority : Decision::kUndecided, copies[from].copy,
                      kJoinGap);
        if (!majority) {
          ++undecided;
          AddDamage(data, ownData + at + j, ownData + at + j + 1);
        }
      }
      out[j] = chunks[from][j];
      previous = from;
      AddPart(result, at + j, at + j + 1, copies[from].copy);
    }
    const auto done = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, count - at));
    if (done != 0) {
      if (StatusCode status = sink.Write(out.data(), done); status != kSuccess) return status;
    }
    data.written += done;
  }
  if (allRunOn && runsOn) {
    // The size is too small in every copy: the rest from the first.
    const MemberCopy& copy = copies[*runsOn];
    const std::uint64_t start = copy.reader->DataOffset();
    const std::uint64_t end = std::min<std::uint64_t>(copy.bounds.dataEnd, start + 0xFFFF'FFFFu);
    data.runsLong = true;
    for (std::uint64_t at = start + size; at < end;) {
      const auto wanted =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(kStoredChunk, end - at));
      std::uint32_t read = 0;
      if (StatusCode status = RawAccess(*copy.reader).ReadAt(at, out.data(), wanted, read);
          status != kSuccess) {
        return status;
      }
      if (read == 0) break;
      if (StatusCode status = sink.Write(out.data(), read); status != kSuccess) return status;
      AddPart(result, at - start, at - start + read, copy.copy);
      data.written += read;
      at += read;
    }
  }
  data.clean = data.written - undecided;
  return kSuccess;
}

}  // namespace

StatusCode ExpandFromCopies(const std::vector<MemberCopy>& copies, ExpansionMemory& memory,
                            OutputSink& sink, CombinedData& result) {
  result = CombinedData{};
  const EntryHeader& entry = copies.front().reader->Entry();
  StatusCode status = kSuccess;
  if (!entry.IsLzw()) {
    status = ExpandStoredFromCopies(copies, sink, result);
  } else if (entry.size != 0) {
    status = ExpandLzwFromCopies(copies, memory, sink, result);
  }
  if (status != kSuccess) return status;
  return sink.Finish(entry.stamp);
}

}  // namespace briskout::archive
