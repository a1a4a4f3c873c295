// The mount itself, through libfuse's low-level interface: the tree's
// directories and files with their attributes, the members' bytes through
// the reader, the comment as the extended attribute user.qxf.comment of
// each archive's directory. Read-only, for the mounting user alone unless
// allow_other is asked for.
#pragma once

#include <string>
#include <vector>

#include "qxf/mount_log.h"
#include "qxf/mount_reader.h"
#include "qxf/mount_tree.h"

namespace briskout::qxf {

struct MountView {
  MountTree& tree;
  std::vector<MountedArchive>& archives;
  std::vector<MountedMember>& members;
  MountReader& reader;
  MountLog& log;
};

struct MountSettings {
  std::string mountpoint;
  bool foreground = false;
  bool allowOther = false;
  bool extendedAttributes = true;
  int exitStatus = 0;  // what the process that mounted ends with
};

// Mounts and serves until unmounted (or, in the foreground, interrupted).
// In the background the process forks once the mount is in place: the
// caller's process ends there with `exitStatus`, the other serves. False,
// with `failure` said, when nothing could be mounted.
bool ServeMount(const MountView& view, const MountSettings& settings, std::string& failure);

}  // namespace briskout::qxf
