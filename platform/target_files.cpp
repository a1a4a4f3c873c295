// The create and the date-test open of an output file, each as one sequence
// of checks: look at what bears the name without following it, refuse what
// is no plain writable file, open without following and without blocking,
// and make sure that the file opened is the one looked at.
#include "platform/target_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/retry_on_signal.h"

namespace briskout::platform {

namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;

TargetFile Refused(InTheWay why) { return TargetFile{-1, 0, why}; }

TargetFile Failed(int error) { return TargetFile{-1, error, InTheWay::Nothing}; }

// What an existing name stands for, for a file about to be opened.
InTheWay Classify(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return InTheWay::Symlink;
  if (S_ISDIR(info.st_mode)) return InTheWay::Directory;
  if (!S_ISREG(info.st_mode)) return InTheWay::NotAFile;
  return InTheWay::Nothing;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An open that failed on a name that changed under it.
TargetFile OpenFailed(int error) {
  switch (error) {
    case ELOOP: return Refused(InTheWay::Symlink);   // O_NOFOLLOW met a symlink
    case ENXIO: return Refused(InTheWay::NotAFile);  // a FIFO without a reader
    case EEXIST: return Refused(InTheWay::Changed);  // O_EXCL met a new file
    case EISDIR: return Refused(InTheWay::Directory);
    default: return Failed(error);
  }
}

// The file was opened without blocking so that a FIFO could not hold the
// run; the regular file that it is now reads and writes as usual.
TargetFile Opened(int fd) {
  fcntl(fd, F_SETFL, 0);  // of the flags it can change, only O_NONBLOCK was set
  return TargetFile{fd, 0, InTheWay::Nothing};
}

TargetFile CloseRefused(int fd, InTheWay why) {
  close(fd);
  return Refused(why);
}

TargetFile CloseFailed(int fd, int error) {
  close(fd);
  return Failed(error);
}

// Truncating clears the set-ID bits for an ordinary user already, but not
// for root, whose write would leave a set-user-ID program of the archive's
// making.
bool ClearSetIdBits(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  return (info.st_mode & kSetIdBits) == 0 || fchmod(fd, info.st_mode & 07777 & ~kSetIdBits) == 0;
}

// The permission bits that a new file gets: 0666 less the process's umask,
// read once.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

int OpenAt(const std::string& path, int flags) {
  return RetryOnSignal([&] { return open(path.c_str(), flags | kOpenFlags, 0666); });
}

}  // namespace

TargetFile CreateTargetFile(const std::string& path, const HeldOpenTest& heldOpen,
                            bool replaceSymlink, const PathStat& named) {
  struct stat before = named.info;
  bool existed = named.taken ? named.exists : lstat(path.c_str(), &before) == 0;
  if (existed && S_ISLNK(before.st_mode) && replaceSymlink) {
    if (unlink(path.c_str()) != 0) return Failed(errno);
    existed = false;
  }
  // Whether the file in the way is truncated in place rather than replaced.
  bool inPlace = false;
  if (existed) {
    if (const InTheWay why = Classify(before); why != InTheWay::Nothing) return Refused(why);
    if ((before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Refused(InTheWay::ReadOnly);
    if (heldOpen && heldOpen(before)) return Refused(InTheWay::HeldOpen);
    // The name goes, and the file with it unless it has other names, which
    // keep it as it was.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      if (before.st_nlink > 1) return Refused(InTheWay::Linked);
      inPlace = true;
    }
  }

  // A name that was free, or made free, must still be free (O_EXCL), so
  // that no link or FIFO slipped in between. Such an open makes a new
  // regular file or fails, so it can never wait on a FIFO. Nothing is
  // truncated before the file opened is known to be the one checked.
  if (!inPlace) {
    const int fd = RetryOnSignal([&] {
      return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0666);
    });
    if (fd < 0) return OpenFailed(errno);
    // The file that it replaces lends it its permission bits (a private
    // file stays private), never its set-ID bits.
    const mode_t mode = before.st_mode & 0777;
    if (existed && mode != NewFileMode() && fchmod(fd, mode) != 0) return CloseFailed(fd, errno);
    return TargetFile{fd, 0, InTheWay::Nothing};
  }
  const int fd = OpenAt(path, O_WRONLY | O_CREAT);
  if (fd < 0) return OpenFailed(errno);

  struct stat after {};
  if (fstat(fd, &after) != 0) return CloseFailed(fd, errno);
  if (!S_ISREG(after.st_mode)) return CloseRefused(fd, InTheWay::NotAFile);
  if (!SameFile(before, after)) return CloseRefused(fd, InTheWay::Changed);
  if (RetryOnSignal([&] { return ftruncate(fd, 0); }) != 0) return CloseFailed(fd, errno);
  if ((after.st_mode & kSetIdBits) != 0 && !ClearSetIdBits(fd)) return CloseFailed(fd, errno);
  return Opened(fd);
}

TargetFile OpenTargetForReading(const std::string& path) {
  struct stat before {};
  if (lstat(path.c_str(), &before) != 0) return Failed(errno);
  if (const InTheWay why = Classify(before); why != InTheWay::Nothing) return Refused(why);
  const int fd = OpenAt(path, O_RDONLY);
  if (fd < 0) return OpenFailed(errno);
  struct stat after {};
  if (fstat(fd, &after) != 0) return CloseFailed(fd, errno);
  if (!S_ISREG(after.st_mode)) return CloseRefused(fd, InTheWay::NotAFile);
  if (!SameFile(before, after)) return CloseRefused(fd, InTheWay::Changed);
  return Opened(fd);
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace briskout::platform
