// Opening the files of an extraction's target on a POSIX host. Whatever
// already bears a member's name there may be a symlink (to a file outside
// the target, or to nothing yet), a FIFO that would block the run for ever,
// a device, or a set-user-ID program; a member is never written through any
// of them. Every face creates and date-tests its output files through these
// calls, so the checks live in this one place.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/path_stat.h"

namespace briskout::platform {

// Why a file of the name stood in the way.
enum class InTheWay {
  Nothing,    // opened (or a host call failed: see `error`)
  Symlink,    // a symlink, dangling or not: never followed
  Directory,  // a directory
  NotAFile,   // a FIFO, a socket or a device
  ReadOnly,   // a regular file without any write permission
  HeldOpen,   // a file that the caller holds open (the archive being read)
  Linked,     // a file of several names (hard links) whose name cannot be replaced
  Changed,    // the name was given to another file between the checks and the open
};

struct TargetFile {
  int fd = -1;    // the open descriptor; -1 when none
  int error = 0;  // errno of the host call that failed; 0 when opened or refused
  InTheWay inTheWay = InTheWay::Nothing;
  bool Opened() const { return fd >= 0; }
};

// Answers whether the caller holds the file `file` open (compare st_dev and
// st_ino); such a file is never created over.
using HeldOpenTest = std::function<bool(const struct stat& file)>;

// Creates `path` for writing, replacing the regular file of that name: its
// name is removed and a new file takes it, as tar does, so that the file's
// other names (hard links) keep their content. Only where the name cannot
// be removed (a directory that may not be written) is the file truncated in
// place, and then never one with other names. Refused, with nothing opened
// and nothing changed: a symlink as the last component (symlinks in the
// directory part are followed), a directory, a FIFO, socket or device, a
// regular file without write permission (for root too), a file that
// `heldOpen` names, a file of several names that cannot be replaced, and a
// file that appears or is swapped between the checks and the open. Never
// blocks. A file truncated in place loses its set-user-ID and set-group-ID
// bits, so that no content from an archive keeps them. The descriptor is
// close-on-exec.
//
// With `replaceSymlink`, a symlink of that name is removed first and a new
// file takes its place; the file it pointed to is never touched.
//
// `named`, when taken, is what lstat said of `path` just before (the lookup
// of the name took it): it serves the checks in place of another lstat.
TargetFile CreateTargetFile(const std::string& path, const HeldOpenTest& heldOpen = {},
                            bool replaceSymlink = false, const PathStat& named = {});

// Opens the regular file `path` for reading, to learn its date before it is
// replaced: never through a symlink as the last component, never blocking
// on a FIFO; anything but a regular file is refused. A missing file gives
// error ENOENT.
TargetFile OpenTargetForReading(const std::string& path);

// Whether a failed write's errno means that no more bytes fit: a full disk,
// a full quota, or the file-size limit (ulimit -f).
bool IsDiskFull(int error);

// A write past the file-size limit raises SIGXFSZ, which would end the
// process with a partial file and no message; ignored, the write fails with
// EFBIG, a full disk. Called once at the start of a program.
void IgnoreFileSizeLimitSignal();

}  // namespace briskout::platform
