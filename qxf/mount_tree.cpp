/*
 * Keeps the tree in one vector where a node's id is its index, so parents and children refer to
 * each other by number. Nodes are appended, each under a parent already in; Finish then makes the
 * sorted child lists that Lookup searches. A node added later is not found by name until Finish
 * runs again.
 */
#include "qxf/mount_tree.h"

#include <algorithm>

namespace briskout::qxf {

std::string WithoutSeparators(std::string_view shown) {
  std::string name(shown);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return name;
}

// An owner's name is in `taken_` since Reserve, so all reserving comes before the first Take, or a
// mapped name could occupy one asked for later. At place 3, "a:b" becomes "a_b~3", or "a_b~3~3" if
// that is taken.
std::string DirectoryNames::Take(const std::string& shown, bool owner, std::size_t place) {
  if (owner) return shown;
  std::string suffix(1, '~');
  suffix += std::to_string(place);
  std::string name = WithoutSeparators(shown) + suffix;
  while (!taken_.insert(name).second) name += suffix;
  return name;
}

MountTree::MountTree() {
  nodes_.emplace_back();
  nodes_[kRoot].ref = kNoArchive;
}

std::uint32_t MountTree::AddDirectory(std::uint32_t parent, std::string name,
                                      std::uint32_t archive) {
  return AddFile(parent, std::move(name), MountNode::Kind::Directory, archive);
}

std::uint32_t MountTree::AddFile(std::uint32_t parent, std::string name, MountNode::Kind kind,
                                 std::uint32_t ref) {
  const auto id = static_cast<std::uint32_t>(nodes_.size());
  MountNode node;
  node.kind = kind;
  node.parent = parent;
  node.ref = ref;
  node.name = std::move(name);
  nodes_.push_back(std::move(node));
  nodes_[parent].children.push_back(id);
  return id;
}

void MountTree::Finish() {
  for (std::uint32_t id = 0; id < nodes_.size(); ++id) {
    MountNode& node = nodes_[id];
    if (node.kind != MountNode::Kind::Directory) continue;
    node.subdirectories = static_cast<std::uint32_t>(std::count_if(
        node.children.begin(), node.children.end(),
        [&](std::uint32_t child) { return nodes_[child].kind == MountNode::Kind::Directory; }));
    std::vector<std::uint32_t> sorted = node.children;
    std::sort(sorted.begin(), sorted.end(),
              [&](std::uint32_t a, std::uint32_t b) { return nodes_[a].name < nodes_[b].name; });
    // `children` itself stays in the order of adding.
    byName_[id] = std::move(sorted);
  }
}

bool MountTree::Lookup(std::uint32_t parent, std::string_view name, std::uint32_t& child) const {
  const auto children = byName_.find(parent);
  if (children == byName_.end()) return false;
  const std::vector<std::uint32_t>& sorted = children->second;
  const auto found = std::lower_bound(
      sorted.begin(), sorted.end(), name,
      [&](std::uint32_t id, std::string_view n) { return std::string_view(nodes_[id].name) < n; });
  // The search stops at the first name not less than `name`, which may be another one.
  if (found == sorted.end() || nodes_[*found].name != name) return false;
  child = *found;
  return true;
}

}  // namespace briskout::qxf
