/*
 * Serves DOS-style file calls on host paths by handing them to files_, and steps in where a
 * descriptor cannot be sought in. Opening for reading tests the descriptor and, if need be, puts a
 * ForwardStream into streams_ under the same handle; Read, Seek, Position, Copy and ReadAt look
 * there first, and Close drops the entry. Calls that record errors mostly clear errno, do the work
 * and let Failed or WriteFailed store what errno then holds, so nothing that may change errno can
 * go between the failing call and the store.
 */
#include "platform/host_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_time.h"
#include "platform/retry_on_signal.h"

namespace briskout::platform {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr std::string_view kStandardInputName = "-";

// A move by 0 from the current position changes nothing; on a pipe it fails, which is the answer
// wanted.
bool IsSeekable(int fd) { return lseek(fd, 0, SEEK_CUR) >= 0; }

}  // namespace

// Returning false lets callers write "call || Failed()", which stores errno only when the call
// failed.
bool HostDos::Failed() {
  lastError_ = errno;
  return false;
}

bool HostDos::WriteFailed() {
  writeError_ = errno;
  return Failed();
}

bool HostDos::OpenForReading(std::string_view path, Handle& handle) {
  // A successful call does not reset errno, so without this a refusal that sets none would be
  // stored with an older call's error.
  errno = 0;
  handle = 0;
  if (path == kStandardInputName) {
    // A descriptor of its own, so that closing the archive leaves fd 0 be.
    const int fd = fcntl(kStandardInput, F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || !files_.KeepForReading(fd, handle)) return Failed();
  } else if (!files_.OpenForReading(std::string(path), handle)) {
    return Failed();
  }
  const int fd = files_.Descriptor(handle);
  // Any stream left under a reused handle number is replaced.
  if (!IsSeekable(fd)) streams_.insert_or_assign(handle, ForwardStream(fd));
  return true;
}

bool HostDos::OpenForDateTest(std::string_view path, Handle& handle) {
  return files_.OpenForDateTest(std::string(path), handle);
}

bool HostDos::Create(std::string_view path, Handle& handle) {
  errno = 0;
  bool made = false;
  return files_.Create(std::string(path), {}, false, handle, made) || Failed();
}

bool HostDos::Read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
  errno = 0;
  const auto stream = streams_.find(handle);
  const bool read = stream == streams_.end() ? files_.Read(handle, buffer, count, bytesRead)
                                             : stream->second.Read(buffer, count, bytesRead);
  // Asking for 512 bytes and getting 100 sets this; a failed read clears it.
  lastReadShort_ = read && bytesRead < count;
  return read || Failed();
}

bool HostDos::Write(Handle handle, const void* buffer, std::uint32_t count,
                    std::uint32_t& bytesWritten) {
  errno = 0;
  const bool written = files_.Write(handle, buffer, count, bytesWritten);
  // A short write leaves the reason in errno: a full disk.
  if (!written || bytesWritten < count) WriteFailed();
  return written;
}

bool HostDos::WriteBuffered(Handle handle, const void* buffer, std::uint32_t count,
                            std::uint32_t& bytesWritten) {
  errno = 0;
  const bool written = files_.WriteBuffered(handle, buffer, count, bytesWritten);
  if (!written || bytesWritten < count) WriteFailed();
  return written;
}

bool HostDos::Flush(Handle handle, bool& full) {
  errno = 0;
  const bool flushed = files_.Flush(handle, full);
  if (!flushed || full) WriteFailed();
  return flushed;
}

// In bulk from a file; a stream read forward only, and whatever does not
// move in bulk, through the reads and writes above, so that the errno of a
// failure and a read that came short are kept as they are.
bool HostDos::Copy(Handle from, Handle to, void* buffer, std::uint32_t chunkBytes,
                   std::uint32_t count, std::uint32_t& chunks, std::uint32_t& bytesRead,
                   std::uint32_t& bytesWritten) {
  // A stream's descriptor may stand ahead of Position() by what a fill has read, so copying
  // straight from it would skip the bytes still held in the stream.
  if (streams_.contains(from)) {
    return CopyInChunks(from, to, buffer, chunkBytes, count, chunks, bytesRead, bytesWritten);
  }
  errno = 0;
  return files_.Copy(*this, from, to, buffer, chunkBytes, count, chunks, bytesRead, bytesWritten) ||
         Failed();
}

bool HostDos::Seek(Handle handle, std::int64_t offset, SeekOrigin origin) {
  errno = 0;
  const auto stream = streams_.find(handle);
  if (stream == streams_.end()) return files_.Seek(handle, offset, origin) || Failed();
  const std::int64_t from =
      origin == SeekOrigin::Start ? 0 : static_cast<std::int64_t>(stream->second.Position());
  // Checked before the cast, since a negative target would turn into a huge unsigned one. At
  // position 100, an offset of -30 leads to 70, while -101 is refused.
  if (offset < -from) {
    errno = EINVAL;
    return Failed();
  }
  return stream->second.MoveTo(static_cast<std::uint64_t>(from + offset)) || Failed();
}

bool HostDos::Close(Handle handle) {
  // The stream holds only the descriptor's number and does not close it. For a handle without a
  // stream this does nothing.
  streams_.erase(handle);
  return files_.Close(handle);
}

bool HostDos::GetDateTime(Handle handle, DosDateTime& stamp) {
  return files_.GetDateTime(handle, stamp);
}

bool HostDos::SetDateTime(Handle handle, DosDateTime stamp) {
  return files_.SetDateTime(handle, stamp);
}

bool HostDos::FileSize(Handle handle, std::uint64_t& size) { return files_.FileSize(handle, size); }

bool HostDos::ReadAt(Handle handle, std::uint64_t offset, void* buffer, std::uint32_t count,
                     std::uint32_t& bytesRead) {
  bytesRead = 0;
  if (streams_.find(handle) != streams_.end()) return false;
  return files_.ReadAt(handle, offset, buffer, count, bytesRead);
}

std::uint64_t HostDos::Position(Handle handle) const {
  if (const auto stream = streams_.find(handle); stream != streams_.end()) {
    return stream->second.Position();
  }
  const off_t position = lseek(files_.Descriptor(handle), 0, SEEK_CUR);
  return position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

bool HostDos::WriteStandardOutput(std::string_view bytes) {
  std::size_t done = 0;
  // write may take only part of the bytes, so the rest is offered again from where it stopped.
  while (done < bytes.size()) {
    const auto put = RetryOnSignal(
        [&] { return write(kStandardOutput, bytes.data() + done, bytes.size() - done); });
    if (put < 0) return Failed();
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool HostDos::MakeDirectories(const std::string& path) {
  // Each prefix that ends before a "/" is a directory on the way.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return Failed();
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  // EEXIST is also what mkdir reports for a plain file, so the end result is checked. stat follows
  // links, so a link to a directory will do.
  if (stat(path.c_str(), &info) != 0) return Failed();
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return Failed();
  }
  return true;
}

bool HostDos::RemoveEmptyDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

PathState HostDos::Inspect(const std::string& path) const {
  PathState state;
  // Set before the lstat, so a failed lookup still counts as taken, with exists left as it was and
  // the kind Missing.
  state.named.taken = true;
  struct stat& info = state.named.info;
  if (lstat(path.c_str(), &info) != 0) return state;
  state.named.exists = true;
  if (S_ISREG(info.st_mode)) {
    state.kind = PathKind::File;
  } else if (S_ISLNK(info.st_mode)) {
    state.kind = PathKind::Link;
  } else if (S_ISDIR(info.st_mode)) {
    state.kind = PathKind::Directory;
  } else {
    state.kind = PathKind::Other;
  }
  state.stamp = DosDateTimeFromTime(info.st_mtime);
  state.device = info.st_dev;
  state.inode = info.st_ino;
  // Judged by the mode bits alone, not by what this process may do: 0444 is read-only, 0644 is
  // not.
  state.readOnly =
      state.kind == PathKind::File && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return state;
}

bool HostDos::CreateOverLink(std::string_view path, Handle& handle) {
  errno = 0;
  bool made = false;
  return files_.Create(std::string(path), {}, true, handle, made) || Failed();
}

bool HostDos::IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace briskout::platform
