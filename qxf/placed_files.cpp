#include "qxf/placed_files.h"

#include <cstdint>

namespace briskout::qxf {

PlacedFiles::PlacedFiles(std::size_t filterBits) : bits_(filterBits) {
  // A file changed after this moment has a change time at or after it,
  // give or take what the file system keeps of it (FAT keeps 2 seconds) or
  // a file server's clock: hence the slack.
  clock_gettime(CLOCK_REALTIME, &started_);
  started_.tv_sec -= kSlackSeconds;
}

std::size_t PlacedFiles::Bit(std::uint64_t device, std::uint64_t inode, unsigned which) const {
  std::uint64_t h = (inode * 0x9E3779B97F4A7C15u) ^ (device + which * 0xBF58476D1CE4E5B9u);
  h ^= h >> 31;
  h *= 0x94D049BB133111EBu;
  h ^= h >> 29;
  return static_cast<std::size_t>(h % bits_.size());
}

void PlacedFiles::Placed(const platform::FileId& file) {
  for (unsigned i = 0; i < 3; ++i) bits_[Bit(file.device, file.inode, i)] = true;
}

bool PlacedFiles::WasPlaced(const platform::PathState& state) const {
  // A file last changed well before the run began is not one the run
  // placed, whatever the filter says.
  if (state.named.exists) {
    const std::timespec& changed = state.named.info.st_ctim;
    if (changed.tv_sec < started_.tv_sec ||
        (changed.tv_sec == started_.tv_sec && changed.tv_nsec < started_.tv_nsec)) {
      return false;
    }
  }
  for (unsigned i = 0; i < 3; ++i) {
    if (!bits_[Bit(state.device, state.inode, i)]) return false;
  }
  return true;
}

}  // namespace briskout::qxf
