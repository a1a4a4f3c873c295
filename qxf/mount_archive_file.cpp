#include "qxf/mount_archive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/retry_on_signal.h"

namespace briskout::qxf {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

MountedArchiveFile::~MountedArchiveFile() {
  if (fd_ >= 0) close(fd_);
}

bool MountedArchiveFile::Open(const std::string& path) {
  // No FIFO is waited on: a pipe cannot be read at any offset anyway.
  fd_ = platform::RetryOnSignal(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (fd_ < 0) return false;
  if (fstat(fd_, &identity_) != 0) return false;
  if (!S_ISREG(identity_.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool MountedArchiveFile::Unchanged() {
  if (changed_.load()) return false;
  struct stat now = {};
  if (fstat(fd_, &now) != 0 || !SameFile(now, identity_)) changed_.store(true);
  return !changed_.load();
}

bool MountedArchiveFile::ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::uint32_t count,
                                std::uint32_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = platform::RetryOnSignal(
        [&] { return pread(fd_, bytes + got, count - got, static_cast<off_t>(offset + got)); });
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  // A change before the bytes were read, or while they were, shows after:
  // the file is never again what it was.
  return Unchanged();
}

}  // namespace briskout::qxf
