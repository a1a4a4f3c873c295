// A file written aside and put under its name only once it is whole. The
// bytes go into a new file in the same directory that nobody else can open
// meanwhile; only a finished file is dated and renamed over the name, so
// that whatever bore the name (a file, a hard link to one, a symlink) is
// replaced as a name and never truncated or written through. A file that
// fails is never put under the name: what was written of it can be kept
// under another name, beside it.
//
// Where the file system has unnamed files (O_TMPFILE) the bytes have no
// name at all until they are placed, so that nothing is left behind by a
// kill; such a file has the usual mode from the start. Elsewhere the file
// has a name, is created exclusively and readable by its owner alone, and
// gets the usual mode once whole; the next file staged in the same
// directory recognises such a name and removes it, once the process that
// made it is gone.
//
// SIGINT, SIGTERM and SIGHUP during the write keep what was written under
// the name given for that, remove the file aside, say so on standard error
// and then end the program as the signal would have.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos.h"
#include "platform/path_stat.h"
#include "platform/target_files.h"
#include "platform/write_behind.h"

namespace briskout::platform {

// Which file a path stands for, so that one file is never replaced.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};
// The file at `path` ("-": standard input), when there is one.
std::optional<FileId> FileIdOf(const std::string& path);

// How the file aside is made.
enum class StagingWay {
  Unnamed,  // O_TMPFILE where the file system has it, else as Named
  Named,    // a name of its own, removed by a later run when left behind
};

// What a failed step of a staged file ran into: an errno, or something in
// the way of the name.
struct StagingFailure {
  int error = 0;
  InTheWay inTheWay = InTheWay::Nothing;
};

// What the signal handlers say and keep, prepared before the write starts.
struct SignalKeeping {
  std::string partial;  // where what was written is kept; never over a file
  std::string message;  // the start of the line on standard error
  std::string shown;    // `partial` as the message shows it
};

// What Begin would refuse at `path`, without making anything; Nothing
// when it would go ahead (or the directory is not there yet).
InTheWay StagingRefusal(const std::string& path, const std::optional<FileId>& keep);

// Another thread that does chores for the staged files beside the
// program's own, which writes the next file meanwhile: the old files that
// new ones replaced are removed, and unnamed files made ahead.
class StagingChoreRunner {
 public:
  virtual ~StagingChoreRunner() = default;
  // There are chores: the runner's thread calls DoStagingChore until it
  // gives false.
  virtual void Wake() = 0;
  // Returns once the runner's thread does no chore and has none to start.
  virtual void WaitIdle() = 0;
};

// Gives the chores to `runner` from now on (nullptr: to nobody), once the
// chores of the runner before are done.
void AttachStagingChores(StagingChoreRunner* runner);
// For the runner's thread, which has the signals blocked: does one chore,
// or gives false when none is left.
bool DoStagingChore();

class StagedFile {
 public:
  StagedFile() = default;
  // A file never placed is removed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Makes the file aside for `path`. Refused, with nothing made, when what
  // bears the name could not be replaced: a directory, something that is no
  // regular file or symlink, a file without write permission, the file
  // `keep`. `onSignal` says what a signal during the write keeps. `named`:
  // what lstat of `path` said just before, when the caller asked already.
  bool Begin(const std::string& path, const std::optional<FileId>& keep,
             const SignalKeeping& onSignal, StagingFailure& failure,
             StagingWay way = StagingWay::Unnamed, const PathStat& named = {});

  // Takes room on the disk for a file that is to grow to `bytes` (from
  // kRoomFrom on), where the file system can: its blocks are then found in
  // a few large pieces, not page by page as the bytes come, which makes the
  // writes a quarter quicker on ext4. `atOnce`: all of it now, for bytes
  // that are sure to come (a stored member's lie in the archive); otherwise
  // kRoomStep at a time ahead of the writes, so that a size that the bytes
  // never reach takes little room. The file's size is always what was
  // written; the room it did not fill is given back when it is placed or
  // kept.
  void Reserve(std::uint64_t bytes, bool atOnce);
  static constexpr std::uint64_t kRoomFrom = 256 * 1024;
  static constexpr std::uint64_t kRoomStep = 8 * 1024 * 1024;

  // Writes all of `bytes`; on failure the errno of the call that failed.
  // The bytes are gathered into writes of whole pages (platform/
  // write_behind.h), and all are in the file before it is dated, placed or
  // kept; after a failed write the file holds what fitted, and no more.
  bool Write(const void* bytes, std::size_t count, int& error);
  // The bytes written so far, all of them good.
  std::uint64_t Written() const { return written_; }
  // The file itself, for bytes copied into it without Write, while no bytes
  // are held back for it; -1 otherwise.
  int CopyTarget() const { return behind_.Holding() ? -1 : fd_; }
  // The count taken from the file, as after bytes copied into CopyTarget().
  void CountFromFile();
  // The date and time that the finished file takes.
  bool SetDate(DosDateTime stamp, int& error);

  // Puts the finished file under the name. With `replace`, over whatever
  // bears it then (refused as Begin refuses); without, only where nothing
  // does (InTheWay::Changed otherwise). With `identify`, Placed() tells
  // which file it is.
  bool Place(bool replace, StagingFailure& failure, bool identify = true);
  // Keeps what was written under `partial`, in the same directory, never
  // over anything that bears that name (error EEXIST).
  bool KeepAs(const std::string& partial, int& error);
  // The file placed, once Place has put it under the name (asked to
  // identify it).
  const FileId& Placed() const { return placed_; }
  // Drops the file (the destructor does the same).
  void Discard();

 private:
  // Gives the file aside the name `to` in the directory; false with errno.
  bool LinkTo(const std::string& to);
  // Puts the file aside, which has its name aside, under the name over
  // what bears it; false with what was in the way or an errno.
  bool ReplaceName(StagingFailure& failure);
  // Writes out the bytes held back; false with the errno of the write.
  bool WriteOutHeld(int& error);
  // Takes room up to kRoomStep past `upTo`, never past the size expected.
  void ReserveAhead(std::uint64_t upTo);
  // Gives back the room past the end of the bytes written.
  void GiveBackRoom();
  void Close();

  int directory_ = -1;            // the directory of the name
  bool sharedDirectory_ = false;  // directory_ is the one the files aside share
  int fd_ = -1;
  bool usualMode_ = false;  // made with the mode it is to have (unnamed)
  std::string name_;        // the last component of the path
  std::string staged_;      // the file's own name aside; empty while it has none
  std::optional<FileId> keep_;
  std::uint64_t written_ = 0;
  std::uint64_t expected_ = 0;  // the size that room is taken for
  std::uint64_t room_ = 0;      // the bytes that have room taken
  bool roomRefused_ = false;    // a request failed, and may have taken some
  WriteBehind behind_;
  FileId placed_;
};

}  // namespace briskout::platform
