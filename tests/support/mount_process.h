// `qxf mount -f` as a child process for the mount tests: started, waited for
// until its mount is in place, and always unmounted and ended, within
// bounded waits, so that no test leaves a mount behind. A mount that still
// runs a minute after it started is killed, which fails every read that
// waits on it: a test whose read hangs ends all the same.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace briskout::testing {

// Why mounts cannot be tested here; "" when they can.
std::string WhyNoMounts();

// Whether a directory has something mounted on it.
bool IsMountPoint(const std::filesystem::path& directory);

class MountProcess {
 public:
  // Runs `executable` with `arguments` (the mount point last), its standard
  // error going to `errors`, and waits up to ten seconds for the mount.
  MountProcess(const std::string& executable, const std::vector<std::string>& arguments,
               std::filesystem::path mountpoint, std::filesystem::path errors);
  ~MountProcess();
  MountProcess(const MountProcess&) = delete;
  MountProcess& operator=(const MountProcess&) = delete;

  bool Mounted() const { return mounted_; }
  // What the process has written to standard error so far.
  std::string Errors() const;
  // Unmounts with fusermount3 -u (and `extra` options such as "-z"): its
  // exit status.
  int Unmount(const std::string& extra = "");
  // Waits up to `seconds` for the process to end: its exit status, or -1.
  int WaitForExit(int seconds);
  pid_t Pid() const { return pid_; }

 private:
  // Whether the process has ended (its status kept).
  bool Reaped();

  std::filesystem::path mountpoint_;
  std::filesystem::path errors_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  int status_ = -1;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  std::thread watchdog_;
};

}  // namespace briskout::testing
