#include "qxf/mount_reader.h"

#include <algorithm>
#include <cerrno>
#include <new>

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
constexpr std::uint64_t kAheadTaskBytes = 64 * 1024;
constexpr std::size_t kPageBytes = 4096;

// Each thread that decodes has a decoder of its own, made when first needed.
archive::LzwCycleDecoder& ThreadDecoder() {
  thread_local std::unique_ptr<archive::LzwCycleDecoder> decoder;
  if (!decoder) decoder = std::make_unique<archive::LzwCycleDecoder>();
  return *decoder;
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

CycleBytes MountReader::DecodeCycle(std::uint32_t id, const archive::LzwCycleIndex& index,
                                    std::size_t cycle) {
  const archive::LzwCycleIndex::Cycle& where = index.Cycles()[cycle];
  // In whole pages, so that the memory one cycle leaves fits the next.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  bytes->reserve((std::size_t{where.bytes} + kPageBytes - 1) / kPageBytes * kPageBytes);
  bytes->resize(where.bytes);
  const MountedMember& member = members_[id];
  if (ThreadDecoder().Decode(*archives_[member.archive].file, where, bytes->data()) !=
      archive::kSuccess) {
    Fail(member, ReadFailure(member, errno));
    return nullptr;
  }
  return bytes;
}

void MountReader::DecodeAhead(OpenMember& open,
                              const std::shared_ptr<const archive::LzwCycleIndex>& index,
                              std::size_t from) {
  // Up to a distance ahead of the read, in runs of cycles of a few hundred
  // KiB each, every cycle handed over once.
  const std::uint32_t id = open.member;
  const std::vector<archive::LzwCycleIndex::Cycle>& cycles = index->Cycles();
  if (from >= cycles.size()) return;
  const std::uint64_t until = cycles[from].start + std::min(cacheBytes_ / 4, kAheadBytes);
  std::uint64_t next = std::max<std::uint64_t>(open.aheadFrom.load(), from);
  while (next < cycles.size() && cycles[next].start < until) {
    std::uint64_t last = next;
    std::uint64_t bytes = 0;
    while (last < cycles.size() && bytes < kAheadTaskBytes) bytes += cycles[last++].bytes;
    const bool queued = pool_.Submit([this, id, index, next, last] {
      for (std::uint64_t cycle = next; cycle < last; ++cycle) {
        cache_.Prefetch(CycleCache::KeyOf(id, static_cast<std::uint32_t>(cycle)),
                        [&] { return DecodeCycle(id, *index, cycle); });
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
  const std::shared_ptr<const archive::LzwCycleIndex> index = Index(id);
  if (!index) return EIO;
  const std::uint64_t end = offset + count;
  std::size_t cycle = 0;
  for (std::uint64_t at = offset; at < end;) {
    archive::MemberSpan unreadable;
    if (!index->Find(at, cycle, unreadable)) return Unreadable(member, unreadable);
    const archive::LzwCycleIndex::Cycle& where = index->Cycles()[cycle];
    CycleBytes bytes = cache_.Get(CycleCache::KeyOf(id, static_cast<std::uint32_t>(cycle)),
                                  [&] { return DecodeCycle(id, *index, cycle); });
    if (!bytes) return EIO;
    const std::uint64_t from = at - where.start;
    const std::uint64_t take = std::min<std::uint64_t>(end - at, where.bytes - from);
    read.pieces.push_back({const_cast<std::uint8_t*>(bytes->data() + from), take});
    read.held.push_back(std::move(bytes));
    at += take;
  }
  if (sequential) DecodeAhead(open, index, cycle + 1);
  return 0;
}

}  // namespace briskout::qxf
