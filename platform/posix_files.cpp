// Handles are small numbers in front of host descriptors, given out as DOS
// gives them out.
#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>
#include <utility>

#include "platform/bulk_copy.h"
#include "platform/descriptor_sink.h"
#include "platform/dos_time.h"
#include "platform/retry_on_signal.h"

namespace briskout::platform {

namespace {

// DOS gives the first five handles to its standard devices.
constexpr Handle kFirstHandle = 5;
constexpr std::size_t kHandleCount = std::numeric_limits<Handle>::max() - kFirstHandle + 1;

// The read-ahead's source: the descriptor itself.
class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  std::int64_t Read(void* buffer, std::uint32_t count) override {
    return RetryOnSignal([&] { return read(fd_, buffer, count); });
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    return lseek(fd_, static_cast<off_t>(offset),
                 origin == SeekOrigin::Start ? SEEK_SET : SEEK_CUR);
  }

 private:
  int fd_;
};

}  // namespace

PosixFiles::PosixFiles(FailureReport report) : report_(std::move(report)) {}

// Files still open when the platform goes are closed with it.
PosixFiles::~PosixFiles() {
  for (std::size_t slot = 0; slot < fds_.size(); ++slot) {
    if (fds_[slot] >= 0 && !borrowed_[slot]) close(fds_[slot]);
  }
}

// --- Handles. ---

int PosixFiles::Descriptor(Handle handle) const {
  if (handle < kFirstHandle) return -1;
  const std::size_t slot = handle - kFirstHandle;
  return slot < fds_.size() ? fds_[slot] : -1;
}

// The lowest free number is given out first, as DOS does.
bool PosixFiles::AddHandle(int fd, Handle& handle) {
  std::size_t slot = 0;
  while (slot < fds_.size() && fds_[slot] >= 0) ++slot;
  if (slot == fds_.size()) {
    if (slot == kHandleCount) return false;
    fds_.push_back(-1);
    aheads_.emplace_back();
    behinds_.emplace_back();
    borrowed_.push_back(false);
  }
  fds_[slot] = fd;
  borrowed_[slot] = false;
  aheads_[slot].Start(false);
  behinds_[slot].Start(false);
  handle = static_cast<Handle>(kFirstHandle + slot);
  return true;
}

bool PosixFiles::Borrow(int fd, Handle& handle) {
  handle = 0;
  if (fd < 0 || !AddHandle(fd, handle)) return false;
  borrowed_[handle - kFirstHandle] = true;
  return true;
}

void PosixFiles::Release(Handle handle) {
  if (Descriptor(handle) < 0) return;
  fds_[handle - kFirstHandle] = -1;
  borrowed_[handle - kFirstHandle] = false;
}

bool PosixFiles::Fail(int error, Transfer transfer) {
  if (report_) report_(error, transfer);
  return false;
}

// Creating truncates: a file that this process holds open (the archive being
// read, the response file) must never be created over, or it would be lost
// while it is still being read.
bool PosixFiles::IsOpenHere(const struct stat& file) const {
  for (int fd : fds_) {
    struct stat open {};
    if (fd >= 0 && fstat(fd, &open) == 0 && open.st_dev == file.st_dev &&
        open.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

// A file that the target refused is no failed host call: the caller reports
// it as a file that cannot be opened or created.
bool PosixFiles::Keep(const TargetFile& file, Transfer transfer, Handle& handle) {
  refusal_ = file.inTheWay;
  if (!file.Opened()) return file.error != 0 ? Fail(file.error, transfer) : false;
  if (!AddHandle(file.fd, handle)) {
    close(file.fd);
    return false;
  }
  return true;
}

// --- Files. ---

// The archive and the response file: whatever the user named, a symlink or
// a FIFO included, opened as it is.
bool PosixFiles::OpenForReading(const std::string& path, Handle& handle) {
  handle = 0;
  if (path.empty()) return false;
  const int fd = RetryOnSignal([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return Fail(errno, Transfer::Reading);
  return KeepForReading(fd, handle);
}

bool PosixFiles::KeepForReading(int fd, Handle& handle) {
  handle = 0;
  // DOS opens only files; a directory is not one, though a Unix host opens it.
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    close(fd);
    return false;
  }
  if (!Keep(TargetFile{fd, 0, InTheWay::Nothing}, Transfer::Reading, handle)) return false;
  // Only a regular file can move back over bytes read ahead.
  aheads_[handle - kFirstHandle].Start(known && S_ISREG(info.st_mode));
  return true;
}

bool PosixFiles::OpenForDateTest(const std::string& path, Handle& handle) {
  handle = 0;
  if (path.empty()) return false;
  return Keep(OpenTargetForReading(path), Transfer::Reading, handle);
}

bool PosixFiles::Create(const std::string& path, const PathStat& named, bool replaceSymlink,
                        Handle& handle, bool& made) {
  handle = 0;
  made = false;
  if (path.empty()) return false;
  const TargetFile file = CreateTargetFile(
      path, [this](const struct stat& existing) { return IsOpenHere(existing); }, replaceSymlink,
      named);
  made = file.Opened();
  if (!Keep(file, Transfer::Writing, handle)) return false;
  behinds_[handle - kFirstHandle].Start(true);
  return true;
}

// A DOS read gives every byte asked for up to the end of the file; the
// read-ahead continues short host reads.
bool PosixFiles::Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
  bytesRead = 0;
  const int fd = Descriptor(handle);
  if (fd < 0) return false;
  DescriptorSource source(fd);
  if (!aheads_[handle - kFirstHandle].Read(source, buffer, count, bytesRead)) {
    return Fail(errno, Transfer::Reading);
  }
  return true;
}

// Writes until everything is written or the disk is full; a full disk
// leaves a short count and success, as on DOS: a full disk is no device
// error.
bool PosixFiles::Write(Handle handle, const void* buffer, std::uint32_t count,
                       std::uint32_t& bytesWritten) {
  bytesWritten = 0;
  const int fd = Descriptor(handle);
  if (fd < 0 || !WriteOutHeld(handle)) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (bytesWritten < count) {
    const auto put =
        RetryOnSignal([&] { return write(fd, bytes + bytesWritten, count - bytesWritten); });
    if (put < 0 && !IsDiskFull(errno)) return Fail(errno, Transfer::Writing);
    if (put <= 0) break;  // the disk is full
    bytesWritten += static_cast<std::uint32_t>(put);
  }
  return true;
}

bool PosixFiles::WriteBuffered(Handle handle, const void* buffer, std::uint32_t count,
                               std::uint32_t& bytesWritten) {
  bytesWritten = 0;
  const int fd = Descriptor(handle);
  if (fd < 0) return false;
  DescriptorSink sink(fd);
  if (!behinds_[handle - kFirstHandle].Write(sink, buffer, count, bytesWritten)) {
    return Fail(errno, Transfer::Writing);
  }
  return true;
}

bool PosixFiles::Flush(Handle handle, bool& full) {
  full = false;
  const int fd = Descriptor(handle);
  if (fd < 0) return false;
  DescriptorSink sink(fd);
  if (!behinds_[handle - kFirstHandle].Flush(sink, full)) return Fail(errno, Transfer::Writing);
  return true;
}

bool PosixFiles::WriteOutHeld(Handle handle) {
  WriteBehind& behind = behinds_[handle - kFirstHandle];
  if (!behind.Holding()) return true;
  bool full = false;
  return Flush(handle, full) && !full;
}

// The bytes move in bulk as far as they can; a chunk that moved only in
// part (the kernel cannot serve the pair, a call failed, the archive ended,
// the disk is full) is taken back out of the file and, with every chunk
// after it, read and written the ordinary way. So a failure is met, and
// reported, by the read or the write that meets it, a full disk gives a
// short write, and the file holds what chunk after chunk would have put
// there.
bool PosixFiles::Copy(DosFiles& owner, Handle from, Handle to, void* buffer,
                      std::uint32_t chunkBytes, std::uint32_t count, std::uint32_t& chunks,
                      std::uint32_t& bytesRead, std::uint32_t& bytesWritten) {
  chunks = 0;
  bytesRead = 0;
  bytesWritten = 0;
  const int in = Descriptor(from);
  const int out = Descriptor(to);
  if (out >= 0 && !WriteOutHeld(to)) return false;
  std::uint32_t copied = 0;
  if (in >= 0 && out >= 0 && chunkBytes != 0) {
    ReadAhead& ahead = aheads_[from - kFirstHandle];
    DescriptorSource source(in);
    if (ahead.GiveBack(source)) {
      if (!bulk_) bulk_.reset(new (std::nothrow) std::uint8_t[kBulkBytes]);
      const BulkMoved moved = MoveInBulk(in, out, count, bulk_.get(), bulk_ ? kBulkBytes : 0);
      ahead.Passed(moved.read);
      copied = moved.written;
      if (copied != count) {
        copied -= copied % chunkBytes;
        const off_t end = lseek(out, -static_cast<off_t>(moved.written - copied), SEEK_CUR);
        if (end < 0 || ftruncate(out, end) != 0 ||
            !ahead.Seek(source, -static_cast<std::int64_t>(moved.read - copied),
                        SeekOrigin::Current)) {
          return Fail(errno, Transfer::Writing);
        }
      }
    }
  }
  const std::uint32_t whole = copied / chunkBytes + (copied == count && count % chunkBytes != 0);
  if (copied == count) {
    chunks = whole;
    bytesRead = count == 0 ? 0 : count - (whole - 1) * chunkBytes;
    bytesWritten = bytesRead;
    return true;
  }
  const bool rest = owner.CopyInChunks(from, to, buffer, chunkBytes, count - copied, chunks,
                                       bytesRead, bytesWritten);
  chunks += whole;
  return rest;
}

// lseek itself refuses a position before the start of the file (EINVAL).
// A move that stays inside the bytes read ahead needs no lseek.
bool PosixFiles::Seek(Handle handle, std::int64_t offset, SeekOrigin origin) {
  const int fd = Descriptor(handle);
  if (fd < 0 || !WriteOutHeld(handle)) return false;
  if (offset < std::numeric_limits<off_t>::min() || offset > std::numeric_limits<off_t>::max()) {
    return false;
  }
  DescriptorSource source(fd);
  if (!aheads_[handle - kFirstHandle].Seek(source, offset, origin)) {
    return Fail(errno, Transfer::Reading);
  }
  return true;
}

// The handle is free afterwards whatever close reports: the descriptor is
// released even when close fails, so it is not retried either.
bool PosixFiles::Close(Handle handle) {
  const int fd = Descriptor(handle);
  if (fd < 0) return false;
  const bool heldWritten = WriteOutHeld(handle);
  const bool borrowed = borrowed_[handle - kFirstHandle];
  Release(handle);
  if (!borrowed && close(fd) != 0) return Fail(errno, Transfer::Writing);
  return heldWritten;
}

bool PosixFiles::GetDateTime(Handle handle, DosDateTime& stamp) {
  const int fd = Descriptor(handle);
  if (fd < 0 || !WriteOutHeld(handle)) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0) return Fail(errno, Transfer::Reading);
  stamp = DosDateTimeFromTime(info.st_mtime);
  return true;
}

// DOS keeps one stamp per file; it becomes both the access and the
// modification time.
bool PosixFiles::SetDateTime(Handle handle, DosDateTime stamp) {
  const int fd = Descriptor(handle);
  if (fd < 0 || !WriteOutHeld(handle)) return false;
  timespec times[2]{};
  times[0].tv_sec = TimeFromDosDateTime(stamp);
  times[1] = times[0];
  if (futimens(fd, times) != 0) return Fail(errno, Transfer::Writing);
  return true;
}

bool PosixFiles::ReadAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
                        std::uint32_t& bytesRead) const {
  bytesRead = 0;
  const int fd = Descriptor(handle);
  if (fd < 0) return false;
  auto* to = static_cast<std::uint8_t*>(buffer);
  while (bytesRead < count) {
    const auto got = RetryOnSignal([&] {
      return pread(fd, to + bytesRead, count - bytesRead, static_cast<off_t>(offset + bytesRead));
    });
    if (got < 0) return false;
    if (got == 0) break;  // the end of the file
    bytesRead += static_cast<std::uint32_t>(got);
  }
  return true;
}

bool PosixFiles::FileSize(Handle handle, std::uint64_t& size) {
  const int fd = Descriptor(handle);
  struct stat info {};
  if (fd < 0 || !WriteOutHeld(handle) || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

}  // namespace briskout::platform
