/*
 * Starts a mount program as a child, polls until its mount point shows a different device, and
 * takes both down again in the destructor. Unmounting runs fusermount3 as a separate short-lived
 * process. A watchdog thread shares only the mutex, the condition variable and the ending flag
 * with the owner, and kills the child if the object outlives its time.
 */
#include "tests/support/mount_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace briskout::testing {

namespace {

using namespace std::chrono_literals;

int RunQuietly(const std::vector<std::string>& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // 127 tells a command that could not be run from the -1 returned below for a failed fork or a
    // death by signal.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string WhyNoMounts() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or cannot be opened";
  if (geteuid() != 0 && RunQuietly({"fusermount3", "-V"}) != 0) return "fusermount3 is missing";
  return {};
}

bool IsMountPoint(const std::filesystem::path& directory) {
  struct stat inside = {};
  struct stat above = {};
  if (stat(directory.c_str(), &inside) != 0) return false;
  if (stat((directory / "..").c_str(), &above) != 0) return false;
  // A mounted directory has another device number than its parent. A bind mount within one file
  // system would thus not show, and a path that cannot be examined counts as not mounted.
  return inside.st_dev != above.st_dev;
}

MountProcess::MountProcess(const std::string& executable, const std::vector<std::string>& arguments,
                           std::filesystem::path mountpoint, std::filesystem::path errors)
    : mountpoint_(std::move(mountpoint)), errors_(std::move(errors)) {
  pid_ = fork();
  if (pid_ == 0) {
    const int errorFile = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errorFile, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  if (pid_ > 0) {
    // The pid is copied because Reaped sets pid_ to -1 from the owner's thread.
    watchdog_ = std::thread([this, pid = pid_] {
      std::unique_lock lock(mutex_);
      if (!ended_.wait_for(lock, 60s, [this] { return ending_; })) kill(pid, SIGKILL);
    });
  }
  const auto until = std::chrono::steady_clock::now() + 10s;
  // The loop ends on a mount, on the child's exit or after ten seconds; in the last case the child
  // may still be running, so callers check Mounted().
  while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
    if (IsMountPoint(mountpoint_)) {
      mounted_ = true;
      return;
    }
    if (Reaped()) return;
    std::this_thread::sleep_for(10ms);
  }
}

bool MountProcess::Reaped() {
  int status = 0;
  // A child can be waited for only once, so the status is kept and pid_ becomes -1, which stops
  // later waits and kills.
  if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return true;
}

std::string MountProcess::Errors() const {
  std::ifstream in(errors_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int MountProcess::Unmount(const std::string& extra) {
  std::vector<std::string> arguments = {"fusermount3", "-u"};
  if (!extra.empty()) arguments.push_back(extra);
  arguments.push_back(mountpoint_.string());
  const int status = RunQuietly(arguments);
  if (status == 0) mounted_ = false;
  return status;
}

int MountProcess::WaitForExit(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (pid_ > 0 && std::chrono::steady_clock::now() < until && !Reaped()) {
    std::this_thread::sleep_for(10ms);
  }
  // -1 means either still running or ended by a signal; Pid() tells them apart.
  return pid_ > 0 ? -1 : status_;
}

MountProcess::~MountProcess() {
  // A busy mount refuses the plain unmount; -z detaches it now and finishes when its users leave.
  if (IsMountPoint(mountpoint_) && Unmount() != 0) Unmount("-z");
  if (WaitForExit(10) == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    umount2(mountpoint_.c_str(), MNT_DETACH);
  }
  // A mount whose process is gone is undone all the same.
  struct stat left = {};
  // ENOTCONN is what a FUSE mount answers once its process has died. IsMountPoint reports false
  // for it, so the first step above passes it by.
  if (stat(mountpoint_.c_str(), &left) != 0 && errno == ENOTCONN && Unmount("-z") != 0) {
    umount2(mountpoint_.c_str(), MNT_DETACH);
  }
  {
    // Setting the flag under the mutex keeps the watchdog from missing the wake-up between its
    // check and its sleep. The join must follow, since destroying a joinable thread terminates the
    // program.
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ended_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
}

}  // namespace briskout::testing
