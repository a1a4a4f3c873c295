#include "qxf/mount_tree.h"

namespace briskout::qxf {

std::string WithoutSeparators(std::string_view shown) {
  std::string name(shown);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return name;
}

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

std::string MountTree::KeyOf(std::uint32_t parent, std::string_view name) {
  std::string key = std::to_string(parent);
  key += '/';
  key += name;
  return key;
}

std::uint32_t MountTree::AddDirectory(std::uint32_t parent, std::string name,
                                      std::uint32_t archive) {
  return AddFile(parent, std::move(name), MountNode::Kind::Directory, archive);
}

std::uint32_t MountTree::AddFile(std::uint32_t parent, std::string name, MountNode::Kind kind,
                                 std::uint32_t ref) {
  const auto id = static_cast<std::uint32_t>(nodes_.size());
  byName_.emplace(KeyOf(parent, name), id);
  MountNode node;
  node.kind = kind;
  node.parent = parent;
  node.ref = ref;
  node.name = std::move(name);
  nodes_.push_back(std::move(node));
  nodes_[parent].children.push_back(id);
  return id;
}

bool MountTree::Lookup(std::uint32_t parent, std::string_view name, std::uint32_t& child) const {
  const auto found = byName_.find(KeyOf(parent, name));
  if (found == byName_.end()) return false;
  child = found->second;
  return true;
}

}  // namespace briskout::qxf
