// mount's -o options: cache=SIZE (the decoded cycles kept, 64 MiB unless
// said; SIZE in bytes or with K, M or G for KiB, MiB or GiB), comment (the
// comment also as a file .comment), noxattr (no extended attributes, so
// that the kernel stops asking for them: ls -l asks for each file's),
// allow_other (other users may read the mount too), and ro, which a mount
// always is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace briskout::qxf {

inline constexpr const char* kCommentFileName = ".comment";
inline constexpr std::uint64_t kDefaultCacheBytes = 64 * 1024 * 1024;

struct MountOptions {
  std::uint64_t cacheBytes = kDefaultCacheBytes;
  bool commentFile = false;
  bool extendedAttributes = true;
  bool allowOther = false;
};

// Reads each -o argument, a list separated by commas, into `options`: ""
// or what is wrong with them.
std::string ParseMountOptions(const std::vector<std::string>& given, MountOptions& options);

}  // namespace briskout::qxf
