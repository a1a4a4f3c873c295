#include "qxf/mount_reader.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "archive/lzw_cycles.h"
#include "qxf/formatting.h"

namespace briskout::qxf {

namespace {

// A read that starts this near the furthest byte read so far through the
// same open file goes on from there: the kernel reads ahead in several
// requests at once, which need not arrive in order.
constexpr std::uint64_t kSequentialSlack = 2 * 1024 * 1024;
// A sequential reader has the cycles decoded this far ahead of it (or a
// quarter of the cache, if less), a few hundred KiB to a thread's task.
constexpr std::uint64_t kAheadBytes = 16 * 1024 * 1024;
constexpr std::uint64_t kAheadTaskBytes = 256 * 1024;
// A read this far past the cycles placed from the start has the cycles up to
// it decoded in order; one further away has the whole index built.
constexpr std::uint64_t kFrontReach = 8 * 1024 * 1024;
// A cycle decoded before what it yields is known is decoded into this much
// room (most yield a few tens of KiB); one that yields more is measured
// and decoded again.
constexpr std::uint32_t kUnmeasuredRoom = 128 * 1024;
constexpr std::size_t kPageBytes = 4096;

// Each thread that decodes has a decoder of its own, made when first needed.
archive::LzwCycleDecoder& ThreadDecoder() {
  thread_local std::unique_ptr<archive::LzwCycleDecoder> decoder;
  if (!decoder) decoder = std::make_unique<archive::LzwCycleDecoder>();
  return *decoder;
}

std::uint8_t* ThreadRoom() {
  thread_local std::unique_ptr<std::uint8_t[]> room;
  if (!room) room = std::make_unique_for_overwrite<std::uint8_t[]>(kUnmeasuredRoom);
  return room.get();
}

// Room for a cycle's bytes, in whole pages, so that the memory one cycle
// leaves fits the next.
std::shared_ptr<CycleVector> CycleRoom(std::uint32_t bytes) {
  auto room = std::make_shared<CycleVector>();
  room->reserve((std::size_t{bytes} + kPageBytes - 1) / kPageBytes * kPageBytes);
  room->resize(bytes);
  return room;
}

// The place of a cycle in its member's code stream.
std::uint64_t NumberOf(const MountedMember& member, const archive::LzwCycleIndex::Cycle& cycle) {
  return (cycle.codeOffset - member.dataOffset) / archive::kLzwCycleBytes;
}

}  // namespace

MountReader::MountReader(std::vector<MountedArchive>& archives, std::vector<MountedMember>& members,
                         std::uint64_t cacheBytes, unsigned jobs, MountLog& log)
    : archives_(archives),
      members_(members),
      log_(log),
      cache_(cacheBytes),
      cacheBytes_(cacheBytes),
      jobs_(jobs),
      pool_(jobs) {}

int MountReader::Fail(const MountedMember& member, const std::string& what) {
  log_.Say(archives_[member.archive].path, member.shown, what);
  return EIO;
}

int MountReader::Unreadable(const MountedMember& member, archive::MemberSpan span) {
  return Fail(member, "damaged data: bytes " + Grouped(span.from) + " to " + Grouped(span.to - 1) +
                          " cannot be read");
}

std::string MountReader::ReadFailure(const MountedMember& member, int error) {
  if (archives_[member.archive].file->Changed()) {
    return "cannot read it: the archive has changed since it was mounted";
  }
  return "cannot read the archive: " + HostError(error != 0 ? error : EIO);
}

int MountReader::Read(OpenMember& open, std::uint64_t offset, std::uint32_t count,
                      MemberRead& read) {
  const MountedMember& member = members_[open.member];
  if (offset >= member.size || count == 0) return 0;
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, member.size - offset));
  // Bytes kept from before a change are not handed out after it either.
  if (!archives_[member.archive].file->Unchanged()) return Fail(member, ReadFailure(member, 0));
  std::uint64_t furthest = open.furthest.load();
  const bool sequential =
      offset + kSequentialSlack >= furthest && offset <= furthest + kSequentialSlack;
  while (offset + count > furthest &&
         !open.furthest.compare_exchange_weak(furthest, offset + count)) {
  }
  try {
    if (!member.lzw) return ReadStored(member, offset, count, read);
    return ReadLzw(open, offset, count, sequential, read);
  } catch (const std::bad_alloc&) {
    return Fail(member, "not enough memory");
  }
}

int MountReader::ReadStored(const MountedMember& member, std::uint64_t offset, std::uint32_t count,
                            MemberRead& read) {
  MountedArchiveFile& file = *archives_[member.archive].file;
  read.stored.resize(count);
  std::uint32_t got = 0;
  if (!file.ReadAt(member.dataOffset + offset, read.stored.data(), count, got)) {
    return Fail(member, ReadFailure(member, errno));
  }
  const std::uint64_t limit = member.storedEndsAtDataEnd ? member.dataEnd : file.Size();
  const std::uint64_t available = limit > member.dataOffset ? limit - member.dataOffset : 0;
  if (got < count || offset + count > available) {
    return Unreadable(member, {std::min<std::uint64_t>(available, member.size), member.size});
  }
  read.pieces.push_back({read.stored.data(), count});
  return 0;
}

std::shared_ptr<const archive::LzwCycleIndex> MountReader::Index(std::uint32_t id) {
  std::unique_lock lock(indexMutex_);
  for (;;) {
    if (const auto found = indexes_.find(id); found != indexes_.end()) return found->second;
    if (!building_.contains(id)) break;
    indexBuilt_.wait(lock);
  }
  building_.insert(id);
  lock.unlock();
  const MountedMember& member = members_[id];
  auto index = std::make_shared<archive::LzwCycleIndex>();
  // The cycles are measured on as many threads as decode ahead.
  archive::ArchiveBytes& bytes = *archives_[member.archive].file;
  const auto measureMany = [&](std::uint64_t first, std::size_t count,
                               archive::LzwCycleIndex::Measure* out) {
    const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(count / 16, 1, jobs_));
    std::atomic<bool> failed{false};
    RunOnThreads(threads, [&](unsigned part) {
      const std::size_t from = count * part / threads;
      const std::size_t to = count * (part + 1) / threads;
      if (archive::LzwCycleIndex::MeasureCycles(bytes, member.dataOffset, first + from, to - from,
                                                out + from) != archive::kSuccess) {
        failed = true;
      }
    });
    return failed ? archive::kReadWriteError : archive::kSuccess;
  };
  const bool built = index->Build(bytes, member.dataOffset, member.dataEnd, member.size,
                                  measureMany) == archive::kSuccess;
  const int error = errno;
  lock.lock();
  building_.erase(id);
  if (built) indexes_.emplace(id, index);
  indexBuilt_.notify_all();
  lock.unlock();
  if (!built) {
    Fail(member, ReadFailure(member, error));
    return nullptr;
  }
  return index;
}

std::shared_ptr<const archive::LzwCycleIndex> MountReader::BuiltIndex(std::uint32_t id) {
  const std::lock_guard lock(indexMutex_);
  const auto found = indexes_.find(id);
  return found != indexes_.end() ? found->second : nullptr;
}

bool MountReader::FromFront(std::uint32_t id, std::uint64_t at,
                            archive::LzwCycleIndex::Cycle& cycle) {
  const MountedMember& member = members_[id];
  std::uint64_t next = 0;
  bool decoded = false;
  for (;;) {
    {
      const std::lock_guard lock(frontMutex_);
      const archive::LzwCycleFront& front =
          fronts_.try_emplace(id, member.dataOffset, member.size).first->second;
      std::size_t found = 0;
      if (front.Find(at, found)) {
        cycle = front.Cycles()[found];
        return true;
      }
      // A cycle that was decoded and still not placed: only the index can.
      if (front.Stopped() || at >= front.End() + kFrontReach ||
          (decoded && front.Cycles().size() <= next)) {
        return false;
      }
      next = front.Cycles().size();
      decoded = true;
    }
    // Decoded here, or by the thread that has it in hand already: either way
    // the front learns what it yields.
    if (!cache_.Get(CycleCache::KeyOf(id, static_cast<std::uint32_t>(next)),
                    [&] { return DecodeNumbered(id, next); })) {
      return false;
    }
  }
}

CycleBytes MountReader::DecodeCycle(std::uint32_t id, const archive::LzwCycleIndex::Cycle& cycle) {
  const MountedMember& member = members_[id];
  auto bytes = CycleRoom(cycle.bytes);
  if (ThreadDecoder().Decode(*archives_[member.archive].file, cycle, bytes->data()) !=
      archive::kSuccess) {
    Fail(member, ReadFailure(member, errno));
    return nullptr;
  }
  return bytes;
}

CycleBytes MountReader::DecodeUnmeasured(std::uint32_t id, std::uint64_t number) {
  const MountedMember& member = members_[id];
  archive::ArchiveBytes& file = *archives_[member.archive].file;
  archive::LzwCycleIndex::Measure measure;
  bool fitted = false;
  std::uint8_t* const room = ThreadRoom();
  // A read that fails is said by the index, which the reader turns to next.
  if (ThreadDecoder().DecodeUnmeasured(file, member.dataOffset, number, room, kUnmeasuredRoom,
                                       measure, fitted) != archive::kSuccess) {
    return nullptr;
  }
  {
    const std::lock_guard lock(frontMutex_);
    fronts_.try_emplace(id, member.dataOffset, member.size).first->second.Learn(number, measure);
  }
  auto bytes = CycleRoom(measure.bytes);
  if (fitted) {
    std::copy_n(room, measure.bytes, bytes->data());
  } else if (ThreadDecoder().Decode(file,
                                    {member.dataOffset + archive::LzwCycleOffset(number), 0,
                                     measure.codeBytes, measure.bytes},
                                    bytes->data()) != archive::kSuccess) {
    return nullptr;
  }
  return bytes;
}

CycleBytes MountReader::DecodeNumbered(std::uint32_t id, std::uint64_t number) {
  const MountedMember& member = members_[id];
  const std::uint64_t codeOffset = member.dataOffset + archive::LzwCycleOffset(number);
  if (const auto index = BuiltIndex(id)) {
    const std::vector<archive::LzwCycleIndex::Cycle>& cycles = index->Cycles();
    const auto found = std::lower_bound(cycles.begin(), cycles.end(), codeOffset,
                                        [](const archive::LzwCycleIndex::Cycle& each,
                                           std::uint64_t at) { return each.codeOffset < at; });
    // A cycle the index places nowhere has no bytes to decode.
    if (found == cycles.end() || found->codeOffset != codeOffset) return nullptr;
    return DecodeCycle(id, *found);
  }
  archive::LzwCycleIndex::Cycle placed;
  bool known = false;
  {
    const std::lock_guard lock(frontMutex_);
    const auto front = fronts_.find(id);
    if (front != fronts_.end() && number < front->second.Cycles().size()) {
      placed = front->second.Cycles()[number];
      known = true;
    }
  }
  return known ? DecodeCycle(id, placed) : DecodeUnmeasured(id, number);
}

void MountReader::DecodeAhead(OpenMember& open, std::uint64_t from) {
  // Up to a distance ahead of the read, in runs of cycles of a few hundred
  // KiB each, every cycle handed over once. How many cycles make the
  // distance is told by what the cycles placed so far yield.
  const std::uint32_t id = open.member;
  const MountedMember& member = members_[id];
  if (member.dataEnd <= member.dataOffset) return;
  const std::uint64_t cycles =
      (member.dataEnd - member.dataOffset + archive::kLzwCycleBytes - 1) / archive::kLzwCycleBytes;
  std::uint64_t placedBytes = 0;
  std::uint64_t placedCycles = 0;
  if (const auto index = BuiltIndex(id)) {
    placedBytes = index->Size();
    placedCycles = index->Cycles().size();
  } else {
    const std::lock_guard lock(frontMutex_);
    const auto front = fronts_.find(id);
    if (front != fronts_.end()) {
      placedBytes = front->second.End();
      placedCycles = front->second.Cycles().size();
    }
  }
  const std::uint64_t perCycle =
      std::max<std::uint64_t>(1, placedCycles != 0 ? placedBytes / placedCycles : kUnmeasuredRoom);
  const std::uint64_t until = std::min(
      cycles, from + std::max<std::uint64_t>(1, std::min(cacheBytes_ / 4, kAheadBytes) / perCycle));
  const std::uint64_t perTask = std::max<std::uint64_t>(1, kAheadTaskBytes / perCycle);
  std::uint64_t next = std::max<std::uint64_t>(open.aheadFrom.load(), from);
  while (next < until) {
    const std::uint64_t last = std::min(until, next + perTask);
    const bool queued = pool_.Submit([this, id, next, last] {
      for (std::uint64_t number = next; number < last; ++number) {
        cache_.Prefetch(CycleCache::KeyOf(id, static_cast<std::uint32_t>(number)),
                        [&] { return DecodeNumbered(id, number); });
      }
    });
    if (!queued) break;
    next = last;
  }
  std::uint64_t before = open.aheadFrom.load();
  while (next > before && !open.aheadFrom.compare_exchange_weak(before, next)) {
  }
}

int MountReader::ReadLzw(OpenMember& open, std::uint64_t offset, std::uint32_t count,
                         bool sequential, MemberRead& read) {
  const std::uint32_t id = open.member;
  const MountedMember& member = members_[id];
  std::shared_ptr<const archive::LzwCycleIndex> index = BuiltIndex(id);
  const std::uint64_t end = offset + count;
  for (std::uint64_t at = offset; at < end;) {
    archive::LzwCycleIndex::Cycle where;
    if (!index && !FromFront(id, at, where)) {
      index = Index(id);
      if (!index) return EIO;
    }
    if (index) {
      std::size_t cycle = 0;
      archive::MemberSpan unreadable;
      if (!index->Find(at, cycle, unreadable)) return Unreadable(member, unreadable);
      where = index->Cycles()[cycle];
    }
    const std::uint64_t number = NumberOf(member, where);
    // The cycles after the first of a sequential read are handed ahead
    // before it is decoded, its own ones too.
    if (sequential && at == offset) DecodeAhead(open, number + 1);
    CycleBytes bytes = cache_.Get(CycleCache::KeyOf(id, static_cast<std::uint32_t>(number)),
                                  [&] { return DecodeCycle(id, where); });
    const std::uint64_t from = at - where.start;
    const std::uint64_t take = std::min<std::uint64_t>(end - at, where.bytes - from);
    // Bytes decoded before the cycle was placed are never fewer than it has.
    if (!bytes || bytes->size() < from + take) return EIO;
    read.pieces.push_back({const_cast<std::uint8_t*>(bytes->data() + from), take});
    read.held.push_back(std::move(bytes));
    at += take;
  }
  return 0;
}

}  // namespace briskout::qxf
