// An archive file as a mount reads it: at any offset, from any thread, and
// only as long as it is the file that was mounted. Its identity (device,
// inode, size, last change) is taken when it is opened; a read that finds
// it otherwise, before or after the bytes were read, fails, and so does
// every read after it, so that no byte of a changed archive is taken for a
// byte of the one that was mounted.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "archive/lzw_cycle_index.h"

namespace briskout::qxf {

class MountedArchiveFile : public archive::ArchiveBytes {
 public:
  MountedArchiveFile() = default;
  ~MountedArchiveFile() override;
  MountedArchiveFile(const MountedArchiveFile&) = delete;
  MountedArchiveFile& operator=(const MountedArchiveFile&) = delete;

  // Opens a regular file; false with errno (EINVAL for one that is not a
  // regular file).
  bool Open(const std::string& path);
  std::uint64_t Size() const { return static_cast<std::uint64_t>(identity_.st_size); }
  std::time_t Modified() const { return identity_.st_mtime; }

  bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::uint32_t count,
              std::uint32_t& got) override;

  // Whether the file is still the one that was opened; once it is not, it
  // never is again.
  bool Unchanged();
  bool Changed() const { return changed_.load(); }

 private:
  int fd_ = -1;
  struct stat identity_ = {};
  std::atomic<bool> changed_{false};
};

}  // namespace briskout::qxf
