// qxf built without libfuse 3: mount says so.
#include "qxf/mount_fuse.h"

namespace briskout::qxf {

bool ServeMount(const MountView&, const MountSettings&, std::string& failure) {
  failure = "cannot mount: this qxf was built without FUSE (libfuse3-dev)";
  return false;
}

}  // namespace briskout::qxf
