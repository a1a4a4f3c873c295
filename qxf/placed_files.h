// The files that a run has put in place, told apart from files that were
// there before it, in memory that does not grow with the members: a filter
// of fixed size over the files' identities, which may take a file for one
// placed by the run, and the file's change time, which for a file the run
// placed is never earlier than the run's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/host_dos.h"
#include "platform/staged_file.h"

namespace briskout::qxf {

class PlacedFiles {
 public:
  static constexpr std::size_t kFilterBits = std::size_t{1} << 19;

  explicit PlacedFiles(std::size_t filterBits = kFilterBits);

  void Placed(const platform::FileId& file);
  // Whether the file that `state` looked at is one that Placed was told of.
  bool WasPlaced(const platform::PathState& state) const;

 private:
  std::size_t Bit(std::uint64_t device, std::uint64_t inode, unsigned which) const;

  std::vector<bool> bits_;
  static constexpr std::time_t kSlackSeconds = 4;
  // A little before the run began.
  std::timespec started_{};
};

}  // namespace briskout::qxf
