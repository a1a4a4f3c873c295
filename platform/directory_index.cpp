// The case-blind lookup of names in host directories. Extracting into a
// directory looks up one new name after another there; reading the whole
// directory for each of them would make the run quadratic in its size, so
// the last few listings are kept for as long as their directories stay as
// they were read, and the names this process creates join them.
#include "platform/directory_index.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace briskout::platform {

namespace {

// A handful of directories: where the files go, and the directories on
// the way to it whose names needed a case-blind lookup too.
constexpr std::size_t kMaxListings = 4;
// All listings together, beyond the one used last: that one, the directory
// being extracted into, is kept whatever its size, or every new name there
// would read the whole directory again.
constexpr std::size_t kMaxListingBytes = 512 * 1024;

// lstat of the path; a failure other than a missing name leaves it untaken.
PathStat LookAt(const std::string& path) {
  PathStat named;
  named.exists = lstat(path.c_str(), &named.info) == 0;
  named.taken = named.exists || errno == ENOENT;
  return named;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

bool DirectoryIndex::Stamp::SameDirectory(const Stamp& other) const {
  return device == other.device && inode == other.inode;
}

bool DirectoryIndex::Stamp::operator==(const Stamp& other) const {
  return SameDirectory(other) && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed) && size == other.size;
}

DirectoryIndex::Stamp DirectoryIndex::StampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, info.st_size};
}

DirectoryIndex::Listing* DirectoryIndex::Current(const Stamp& state) {
  const auto found = std::find_if(listings_.begin(), listings_.end(),
                                  [&](const Listing& listing) { return listing.stamp == state; });
  if (found == listings_.end()) return nullptr;
  std::rotate(listings_.begin(), found, found + 1);
  return &listings_.front();
}

void DirectoryIndex::Forget(const Stamp& state) {
  std::erase_if(listings_,
                [&](const Listing& listing) { return listing.stamp.SameDirectory(state); });
}

void DirectoryIndex::Trim() {
  std::size_t total = 0;
  for (const Listing& listing : listings_) total += listing.names.Bytes();
  total -= listings_.empty() ? 0 : listings_.front().names.Bytes();
  while (listings_.size() > 1 && (listings_.size() > kMaxListings || total > kMaxListingBytes)) {
    total -= listings_.back().names.Bytes();
    listings_.pop_back();
  }
}

// The variant is looked for on the way, so that a directory that cannot be
// kept is read once per lookup, not twice. The stamp is taken from the open
// directory before its entries are read: a change made while they are read
// leaves the directory with another stamp, and the next lookup reads it again.
std::string DirectoryIndex::Read(const std::string& directory, const Stamp& state,
                                 std::string_view name, bool& kept) {
  kept = false;
  Forget(state);
  ++reads_;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) return {};
  struct stat info {};
  bool keep = fstat(dirfd(dir.get()), &info) == 0;
  Listing listing{StampOf(info), {}};
  std::string best;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      keep = keep && errno == 0;  // a listing cut short by an error is not kept
      break;
    }
    const std::string_view candidate(entry->d_name);
    if (SameDosName(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    if (keep) listing.names.Add(candidate);
  }
  if (keep) {
    listings_.insert(listings_.begin(), std::move(listing));
    Trim();
    kept = true;
  }
  return best;
}

std::string DirectoryIndex::LookUp(const std::string& directory, std::string_view name,
                                   PathStat* named) {
  pending_ = {};
  std::string path = JoinHostPath(directory, name);
  const PathStat asGiven = LookAt(path);
  if (asGiven.exists) {
    if (named != nullptr) *named = asGiven;
    return std::string(name);
  }

  std::string where = directory.empty() ? "." : directory;
  struct stat info {};
  if (stat(where.c_str(), &info) != 0) return std::string(name);  // no directory, no variant
  const Stamp state = StampOf(info);
  std::string variant;
  bool current = false;
  if (const Listing* listing = Current(state)) {
    variant = listing->names.Find(name);
    current = true;
  } else {
    variant = Read(where, state, name, current);
  }
  if (!variant.empty() && variant != name) return variant;
  if (current) pending_ = {std::move(path), std::move(where), std::string(name), state};
  if (named != nullptr && variant.empty()) *named = asGiven;
  return std::string(name);
}

// Between the lookup and this call the caller only created the file, so
// the directory's new state is the old one with this name added.
void DirectoryIndex::NoteCreated(std::string_view hostPath) {
  const Pending created = std::exchange(pending_, {});
  if (created.path.empty() || created.path != hostPath) return;
  Listing* listing = Current(created.stamp);
  if (listing == nullptr) return;
  struct stat info {};
  if (stat(created.directory.c_str(), &info) != 0 || !StampOf(info).SameDirectory(created.stamp)) {
    Forget(created.stamp);
    return;
  }
  listing->names.Add(created.name);
  listing->stamp = StampOf(info);
  Trim();
}

}  // namespace briskout::platform
