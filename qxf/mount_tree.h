// What a mount shows: a directory for each archive (the root itself when
// there is one archive), and in it a file for each member, under the name
// that `qxf list` shows. A member whose name could not be a file there
// (empty, ".", "..", or holding "/", "\" or ":") or whose name an earlier
// member took already is shown as NAME~N, N being its place in the archive
// (the first member is 1), with "/", "\" and ":" made "_"; should that name
// be taken too, "~N" is added again. Archives with the same file name are
// told apart the same way, by their place on the command line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace briskout::qxf {

// Gives out the names of one directory in the order of its entries.
class DirectoryNames {
 public:
  explicit DirectoryNames(std::size_t entries = 0) { taken_.reserve(entries); }
  // First, each entry whose name may stand: whether the name is its own,
  // the first to ask for it.
  bool Reserve(const std::string& name) { return taken_.insert(name).second; }
  // Then each entry in order, `place` counted from 1: its own name for the
  // one that reserved it (`owner`), a mapped name for every other.
  std::string Take(const std::string& shown, bool owner, std::size_t place);

 private:
  std::unordered_set<std::string> taken_;
};

// The shown name with "/", "\" and ":" made "_", for a mapped name.
std::string WithoutSeparators(std::string_view shown);

struct MountNode {
  enum class Kind : std::uint8_t { Directory, Member, Comment };
  Kind kind = Kind::Directory;
  std::uint32_t parent = 0;
  // The archive of a directory or comment file; the member of a member.
  std::uint32_t ref = 0;
  std::uint32_t subdirectories = 0;  // of a directory, once the tree is finished
  std::string name;
  std::vector<std::uint32_t> children;  // of a directory, in order
};

class MountTree {
 public:
  static constexpr std::uint32_t kRoot = 0;

  // The root's archive when it shows several.
  static constexpr std::uint32_t kNoArchive = 0xFFFF'FFFF;

  MountTree();
  // Room for `nodes` nodes in all.
  void Reserve(std::size_t nodes) { nodes_.reserve(nodes); }
  // A directory in `parent` for an archive; the root when `parent` is none.
  std::uint32_t AddDirectory(std::uint32_t parent, std::string name, std::uint32_t archive);
  std::uint32_t AddFile(std::uint32_t parent, std::string name, MountNode::Kind kind,
                        std::uint32_t ref);
  // The root is the one archive's directory.
  void SetRootArchive(std::uint32_t archive) { nodes_[kRoot].ref = archive; }

  const MountNode* Node(std::uint64_t id) const {
    return id < nodes_.size() ? &nodes_[id] : nullptr;
  }
  // Once every node is in: each directory's children sorted by name, for
  // Lookup, and its subdirectories counted.
  void Finish();
  // The child of `parent` named `name`; false when there is none.
  bool Lookup(std::uint32_t parent, std::string_view name, std::uint32_t& child) const;
  std::size_t Count() const { return nodes_.size(); }

 private:
  std::vector<MountNode> nodes_;
  // Each directory's children by name.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> byName_;
};

}  // namespace briskout::qxf
