// The bytes of a mount's members. A stored member is read straight from
// the archive at the offset asked. An LZW member read from its start is
// placed cycle by cycle as its cycles are decoded (archive/lzw_cycle_index.h,
// LzwCycleFront); a read anywhere else, or past damage, has the member's
// whole index built first. A read decodes only the cycles it covers,
// through a bounded cache of decoded cycles, and a reader that goes on
// where its last read ended has the cycles after it decoded ahead on
// worker threads. A read that meets bytes
// that cannot be read (damage, an archive that ends early or has changed,
// a read that fails) fails as a whole, with a line in the log naming the
// member and the bytes.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/lzw_cycle_index.h"
#include "qxf/mount_archive_file.h"
#include "qxf/mount_cache.h"
#include "qxf/mount_log.h"
#include "qxf/mount_read_ahead.h"

namespace briskout::qxf {

struct MountedArchive {
  std::string path;     // as the user named it
  std::string comment;  // in UTF-8
  bool hasComment = false;
  std::time_t modified = 0;  // the archive file's
  std::unique_ptr<MountedArchiveFile> file;
};

struct MountedMember {
  std::uint32_t archive = 0;
  std::string shown;  // as listings show it, for messages
  std::uint64_t dataOffset = 0;
  // Where its data ends: the next member, or the end of the file. A stored
  // member found by a salvage is read no further than that.
  std::uint64_t dataEnd = 0;
  bool storedEndsAtDataEnd = false;
  std::uint32_t size = 0;
  bool lzw = false;
  std::time_t modified = 0;
};

// What one open file has read, to tell a sequential reader.
struct OpenMember {
  std::uint32_t member = 0;
  std::atomic<std::uint64_t> furthest{0};
  // The cycles of the code stream before this one have been handed to the
  // threads ahead.
  std::atomic<std::uint64_t> aheadFrom{0};
};

// A read's bytes: pieces of decoded cycles (kept alive by `held`) or of
// `stored`.
struct MemberRead {
  std::vector<iovec> pieces;
  std::vector<CycleBytes> held;
  std::vector<std::uint8_t> stored;
};

class MountReader {
 public:
  MountReader(std::vector<MountedArchive>& archives, std::vector<MountedMember>& members,
              std::uint64_t cacheBytes, unsigned jobs, MountLog& log);
  ~MountReader() { Stop(); }
  MountReader(const MountReader&) = delete;
  MountReader& operator=(const MountReader&) = delete;

  // The read-ahead threads: started once the process is where it stays.
  void Start() { pool_.Start(); }
  void Stop() { pool_.Stop(); }

  // Reads up to `count` bytes of the open member from `offset`: 0 with the
  // bytes in `read` (none at or past the end), or an errno (EIO).
  int Read(OpenMember& open, std::uint64_t offset, std::uint32_t count, MemberRead& read);

  std::uint64_t CachedBytes() { return cache_.HeldBytes(); }

 private:
  int ReadStored(const MountedMember& member, std::uint64_t offset, std::uint32_t count,
                 MemberRead& read);
  int ReadLzw(OpenMember& open, std::uint64_t offset, std::uint32_t count, bool sequential,
              MemberRead& read);
  // The member's whole index, built when there is none yet; null, said,
  // when it cannot be.
  std::shared_ptr<const archive::LzwCycleIndex> Index(std::uint32_t id);
  // The index when it has been built already.
  std::shared_ptr<const archive::LzwCycleIndex> BuiltIndex(std::uint32_t id);
  // Where the cycle that yields member byte `at` lies, from the front when
  // it reaches that far or can be made to (decoding the cycles on the way),
  // false when only the whole index can say.
  bool FromFront(std::uint32_t id, std::uint64_t at, archive::LzwCycleIndex::Cycle& cycle);
  // Cycle `number` of the code stream, decoded as well as what is known of
  // it allows: placed by the index or the front, or unmeasured, the front
  // learning what it yields.
  CycleBytes DecodeNumbered(std::uint32_t id, std::uint64_t number);
  CycleBytes DecodeCycle(std::uint32_t id, const archive::LzwCycleIndex::Cycle& cycle);
  CycleBytes DecodeUnmeasured(std::uint32_t id, std::uint64_t number);
  void DecodeAhead(OpenMember& open, std::uint64_t from);
  int Fail(const MountedMember& member, const std::string& what);
  int Unreadable(const MountedMember& member, archive::MemberSpan span);
  // The message for an archive that could not be read.
  std::string ReadFailure(const MountedMember& member, int error);

  std::vector<MountedArchive>& archives_;
  std::vector<MountedMember>& members_;
  MountLog& log_;
  CycleCache cache_;
  std::uint64_t cacheBytes_;
  unsigned jobs_;
  ReadAheadPool pool_;

  std::mutex indexMutex_;
  std::condition_variable indexBuilt_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const archive::LzwCycleIndex>> indexes_;
  std::unordered_set<std::uint32_t> building_;

  std::mutex frontMutex_;
  std::unordered_map<std::uint32_t, archive::LzwCycleFront> fronts_;
};

}  // namespace briskout::qxf
