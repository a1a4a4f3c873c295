#include "platform/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/descriptor_sink.h"
#include "platform/dos_time.h"
#include "platform/retry_on_signal.h"

namespace briskout::platform {

namespace {

// The start of the names of files aside, then the process id and a count:
// ".briskout-tmp-1234-7".
constexpr char kStagedPrefix[] = ".briskout-tmp-";
constexpr mode_t kOwnerOnly = 0600;
// An unnamed file cannot be opened by others before it has a name: it is
// made with the usual mode at once, the umask (or a default ACL) applying.
constexpr mode_t kUsualForNew = 0666;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// --- What the signal handlers work with: plain bytes, set before a write
// starts, read by the handler alone while `state` says so. ---

enum SignalState : int { kIdle, kArmed, kBusy, kHandling };

struct SignalKept {
  std::atomic<int> state{kIdle};
  int directory = -1;
  int fd = -1;
  char staged[64] = {};     // the name aside; empty when the file has none
  char unnamed[48] = {};    // /proc/self/fd/N, for an unnamed file
  char partial[256] = {};   // the last component of the name to keep it as
  char message[1024] = {};  // ends before the count of bytes kept
  char shown[1024] = {};
  bool terminal = false;  // standard error is one: the bar's line is cleared first
};

SignalKept kept;
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kKeptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// --- The chores that another thread may do for the files staged in the
// shared directory (below), while the program writes the next file: the
// old files that new ones replaced are removed, and unnamed files are made
// ahead. Plain atomics, so that the signal handlers can still remove the
// old files waiting for it. ---

// A removal slot goes from free to pending (the program's thread fills
// it), then to taken (by whichever thread removes the file), then free.
enum SlotState : int { kSlotFree, kSlotPending, kSlotTaken };

struct Removal {
  std::atomic<int> state{kSlotFree};
  char name[64] = {};
};

struct Chores {
  StagingChoreRunner* runner = nullptr;  // the program's thread alone sets and reads it
  // The shared directory's descriptor, -1 with no runner; it changes only
  // while no chore is being done.
  std::atomic<int> directory{-1};
  Removal removals[64];
  // Unnamed files made ahead in `directory`: the descriptor plus one, 0
  // where none waits. The runner fills a slot, the program empties it.
  std::atomic<int> ready[16] = {};
  std::atomic<bool> cannotMakeUnnamed{false};
  int placed = 0;  // files placed in `directory`, counted by the program's thread
  // The files made ahead leave the program this many descriptors below
  // its limit, for the archives and directories it still opens.
  std::atomic<int> descriptorCeiling{0};
};

Chores chores;

// Takes a pending removal and removes the file; false when none is pending.
bool RemoveOnePending() {
  const int directory = chores.directory.load();
  if (directory < 0) return false;
  for (Removal& removal : chores.removals) {
    int expected = kSlotPending;
    if (removal.state.compare_exchange_strong(expected, kSlotTaken)) {
      unlinkat(directory, removal.name, 0);
      removal.state.store(kSlotFree);
      return true;
    }
  }
  return false;
}

void Put(const char* text) {
  const std::size_t length = std::strlen(text);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = write(2, text + done, length - done);
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

// "1,234,567": the figures the other messages give.
void PutGrouped(std::uint64_t value) {
  char digits[32];
  int count = 0;
  do {
    if (count % 4 == 3) digits[count++] = ',';
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[32];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
  Put(text);
}

// Only async-signal-safe calls here.
extern "C" void OnSignalWhileStaging(int signal) {
  // No old file that a new one replaced is left under a name aside.
  while (RemoveOnePending()) {
  }
  int expected = kArmed;
  if (kept.state.compare_exchange_strong(expected, kHandling)) {
    struct stat info {};
    const std::uint64_t bytes =
        fstat(kept.fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    bool keptPartial = false;
    if (bytes != 0) {
      // The room taken ahead that the bytes did not fill goes back.
      [[maybe_unused]] const int trimmed = ftruncate(kept.fd, static_cast<off_t>(bytes));
      keptPartial = kept.staged[0] != '\0'
                        ? linkat(kept.directory, kept.staged, kept.directory, kept.partial, 0) == 0
                        : linkat(AT_FDCWD, kept.unnamed, kept.directory, kept.partial,
                                 AT_SYMLINK_FOLLOW) == 0;
    }
    if (kept.staged[0] != '\0') unlinkat(kept.directory, kept.staged, 0);
    if (kept.terminal) Put("\r\x1b[K");
    Put(kept.message);
    if (keptPartial) {
      Put(", its first ");
      PutGrouped(bytes);
      Put(bytes == 1 ? " good byte is kept as " : " good bytes are kept as ");
      Put(kept.shown);
    } else if (bytes == 0) {
      Put(", no byte of it was written");
    } else {
      Put(", and ");
      Put(kept.shown);
      Put(" could not be kept");
    }
    Put("\n");
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kKeptSignals) {
    struct sigaction action {};
    action.sa_handler = OnSignalWhileStaging;
    sigemptyset(&action.sa_mask);
    for (const int other : kKeptSignals) sigaddset(&action.sa_mask, other);
    struct sigaction before {};
    sigaction(signal, &action, &before);
    // A signal ignored at the start (nohup) stays ignored.
    if (before.sa_handler == SIG_IGN) sigaction(signal, &before, nullptr);
  }
}

bool CopyInto(char* to, std::size_t room, const std::string& from) {
  if (from.size() >= room) return false;
  std::memcpy(to, from.data(), from.size());
  to[from.size()] = '\0';
  return true;
}

// A message too long for its room is cut; a name too long is not kept.
void Arm(int directory, int fd, const std::string& staged, const std::string& partial,
         const SignalKeeping& onSignal) {
  kept.state.store(kBusy);
  kept.directory = directory;
  kept.fd = fd;
  CopyInto(kept.staged, sizeof kept.staged, staged);
  std::snprintf(kept.unnamed, sizeof kept.unnamed, "/proc/self/fd/%d", fd);
  if (!CopyInto(kept.partial, sizeof kept.partial, partial)) kept.partial[0] = '\0';
  std::snprintf(kept.message, sizeof kept.message, "%s", onSignal.message.c_str());
  std::snprintf(kept.shown, sizeof kept.shown, "%s", onSignal.shown.c_str());
  static const bool terminal = isatty(2) == 1;
  kept.terminal = terminal;
  InstallSignalHandlers();
  kept.state.store(kArmed);
}

// Takes the handlers' state back before the file changes; a handler already
// at work ends the program, so there is nothing left to do but wait for it.
void Disarm() {
  int expected = kArmed;
  if (kept.state.compare_exchange_strong(expected, kBusy) || expected == kBusy ||
      expected == kIdle) {
    kept.state.store(kIdle);
    return;
  }
  for (;;) pause();
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permission bits a new file gets from the user's umask.
mode_t UsualMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Whether what bears a name may be replaced by a new file.
InTheWay Check(int directory, const std::string& name, const std::optional<FileId>& keep,
               bool& exists, const PathStat& named = {}) {
  struct stat info {};
  if (named.taken) {
    exists = named.exists;
    info = named.info;
  } else {
    exists = fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (!exists || S_ISLNK(info.st_mode)) return InTheWay::Nothing;
  if (S_ISDIR(info.st_mode)) return InTheWay::Directory;
  if (!S_ISREG(info.st_mode)) return InTheWay::NotAFile;
  if ((info.st_mode & kWriteBits) == 0) return InTheWay::ReadOnly;
  if (keep && keep->device == info.st_dev && keep->inode == info.st_ino) return InTheWay::HeldOpen;
  return InTheWay::Nothing;
}

// A name of the kind that this file makes, and the process that made it.
bool IsStagedName(const char* name, pid_t& pid) {
  constexpr std::size_t kPrefixLength = sizeof kStagedPrefix - 1;
  if (std::strncmp(name, kStagedPrefix, kPrefixLength) != 0) return false;
  long long process = 0;
  long long count = 0;
  int end = 0;
  if (std::sscanf(name + kPrefixLength, "%lld-%lld%n", &process, &count, &end) != 2 ||
      name[kPrefixLength + static_cast<std::size_t>(end)] != '\0' || process <= 0) {
    return false;
  }
  pid = static_cast<pid_t>(process);
  return true;
}

// The process's id, asked once rather than for every member's name aside;
// a child made by fork asks again.
pid_t OwnPid() {
  static pid_t pid = [] {
    pthread_atfork(nullptr, nullptr, [] { pid = getpid(); });
    return getpid();
  }();
  return pid;
}

// The files aside that runs which are over left in `directory`: regular
// files of this user whose process is gone.
void RemoveLeftovers(int directory) {
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    pid_t pid = 0;
    if (!IsStagedName(entry->d_name, pid)) continue;
    if (pid == OwnPid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
      unlinkat(directory, entry->d_name, 0);
    }
  }
  closedir(entries);
}

// The directory of the last file staged, kept open for the next one there:
// a run writes many files into one directory. Its descriptor is shared by
// the staged files open in it, and closed only when none is.
struct SharedDirectory {
  std::string path;
  int fd = -1;
  int users = 0;
};
SharedDirectory shared;

// Waits until no chore is being done, then does those left and drops the
// unnamed files made ahead: the shared directory may change.
void SettleChores() {
  if (chores.runner == nullptr) return;
  // Files made now would be dropped at once.
  chores.cannotMakeUnnamed.store(true);
  chores.runner->WaitIdle();
  while (RemoveOnePending()) {
  }
  for (std::atomic<int>& slot : chores.ready) {
    const int held = slot.exchange(0);
    if (held != 0) close(held - 1);
  }
  chores.cannotMakeUnnamed.store(false);
  chores.placed = 0;
}

// Makes `fd` the shared directory (-1: none), closing the one before.
void Share(const std::string& path, int fd, int users) {
  SettleChores();
  if (shared.fd >= 0) close(shared.fd);
  shared = {path, fd, users};
  if (chores.runner != nullptr) chores.directory.store(fd);
}

int ReadyFiles() {
  int ready = 0;
  for (const std::atomic<int>& slot : chores.ready) ready += slot.load() != 0;
  return ready;
}

// Whether the runner is to be woken: it does its chores a few at a time,
// since each waking costs both threads a switch of tasks.
bool ChoresWanted() {
  // A run that places one file does its own chores: a thread woken for it
  // would only make files that nobody takes.
  if (chores.placed < 2) return false;
  constexpr int kBunch = 8;
  int pending = 0;
  for (const Removal& removal : chores.removals) pending += removal.state.load() == kSlotPending;
  return pending >= kBunch ||
         (ReadyFiles() <= std::ssize(chores.ready) - kBunch && !chores.cannotMakeUnnamed.load());
}

// An unnamed file made ahead in `directory`, or -1.
int TakeReadyFile(int directory) {
  if (chores.runner == nullptr || directory != chores.directory.load()) return -1;
  for (std::atomic<int>& slot : chores.ready) {
    const int held = slot.exchange(0);
    if (held != 0) return held - 1;
  }
  return -1;
}

// Leaves the removal of `name` in `directory` to the runner; false when it
// cannot take it, and the caller removes it.
bool RemoveLater(int directory, const std::string& name) {
  if (chores.runner == nullptr || directory != chores.directory.load() ||
      name.size() >= sizeof Removal::name) {
    return false;
  }
  for (Removal& removal : chores.removals) {
    if (removal.state.load() != kSlotFree) continue;
    std::memcpy(removal.name, name.c_str(), name.size() + 1);
    removal.state.store(kSlotPending);
    return true;
  }
  return false;
}

// Opens `path` for a staged file; `isShared` when it is the shared one,
// `reused` when that was open already.
int OpenDirectory(const std::string& path, bool& isShared, bool& reused) {
  isShared = false;
  reused = false;
  if (shared.fd >= 0 && shared.path == path) {
    ++shared.users;
    isShared = true;
    reused = true;
    return shared.fd;
  }
  const int fd =
      RetryOnSignal([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0 || shared.users != 0) return fd;
  Share(path, fd, 1);
  isShared = true;
  return fd;
}

void CloseDirectory(int fd, bool isShared) {
  if (isShared) {
    --shared.users;
  } else {
    close(fd);
  }
}

// The shared directory was removed (and perhaps made anew): it is opened
// again by the next file.
void ForgetDirectory() {
  if (shared.users != 0 || shared.fd < 0) return;
  Share({}, -1, 0);
}

// An unnamed file needs /proc to be given a name without privileges.
bool CanNameUnnamedFiles() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// Makes an unnamed file ahead where a slot is free; false when none is,
// or when none can be made (the program then makes its own, and meets the
// error itself).
bool MakeOneReady(int directory) {
  if (directory < 0 || chores.cannotMakeUnnamed.load()) return false;
  for (std::atomic<int>& slot : chores.ready) {
    if (slot.load() != 0) continue;
    const int fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kUsualForNew);
    if (fd < 0 || fd >= chores.descriptorCeiling.load()) {
      if (fd >= 0) close(fd);
      chores.cannotMakeUnnamed.store(true);
      return false;
    }
    slot.store(fd + 1);
    return true;
  }
  return false;
}

std::string NewStagedName() {
  static unsigned long count = 0;
  return kStagedPrefix + std::to_string(OwnPid()) + "-" + std::to_string(++count);
}

}  // namespace

void AttachStagingChores(StagingChoreRunner* runner) {
  SettleChores();
  constexpr rlim_t kSpareDescriptors = 64;
  rlimit limit{};
  const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
  chores.descriptorCeiling.store(static_cast<int>(std::min<rlim_t>(
      most > kSpareDescriptors ? most - kSpareDescriptors : 0, std::numeric_limits<int>::max())));
  chores.runner = runner;
  chores.directory.store(runner != nullptr ? shared.fd : -1);
}

// The program waits for a file made ahead, never for a removal: files are
// made first while fewer than half are ready.
bool DoStagingChore() {
  const int directory = chores.directory.load();
  if (ReadyFiles() < std::ssize(chores.ready) / 2 && MakeOneReady(directory)) return true;
  return RemoveOnePending() || MakeOneReady(directory);
}

std::optional<FileId> FileIdOf(const std::string& path) {
  struct stat info {};
  const int got = path == "-" ? fstat(0, &info) : stat(path.c_str(), &info);
  if (got != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

InTheWay StagingRefusal(const std::string& path, const std::optional<FileId>& keep) {
  const std::string directory = DirectoryOf(path);
  const int fd =
      RetryOnSignal([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return InTheWay::Nothing;
  bool exists = false;
  const InTheWay why = Check(fd, LastComponent(path), keep, exists);
  close(fd);
  return why;
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Begin(const std::string& path, const std::optional<FileId>& keep,
                       const SignalKeeping& onSignal, StagingFailure& failure, StagingWay way,
                       const PathStat& named) {
  Discard();
  failure = {};
  keep_ = keep;
  name_ = LastComponent(path);
  const std::string directory = DirectoryOf(path);
  bool reused = false;
  directory_ = OpenDirectory(directory, sharedDirectory_, reused);
  if (directory_ < 0) {
    failure.error = errno;
    return false;
  }
  bool exists = false;
  failure.inTheWay = Check(directory_, name_, keep_, exists, named);
  if (failure.inTheWay != InTheWay::Nothing) {
    Close();
    return false;
  }
  // The leftovers of a run that was killed go when the next one writes here.
  static std::string swept;
  if (directory != swept) {
    RemoveLeftovers(directory_);
    swept = directory;
  }
  if (way == StagingWay::Unnamed && CanNameUnnamedFiles()) {
    fd_ = TakeReadyFile(directory_);
    if (fd_ < 0) {
      fd_ = RetryOnSignal(
          [&] { return openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kUsualForNew); });
    }
  }
  usualMode_ = fd_ >= 0;
  if (fd_ < 0) {
    for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
      staged_ = NewStagedName();
      fd_ = RetryOnSignal([&] {
        return openat(directory_, staged_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
      });
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      failure.error = errno;
      staged_.clear();
      Close();
      if (failure.error != ENOENT || !reused) return false;
      // The directory kept open is gone: the path may name a new one,
      // opened afresh.
      ForgetDirectory();
      return Begin(path, keep, onSignal, failure, way);
    }
  }
  written_ = 0;
  expected_ = 0;
  room_ = 0;
  roomRefused_ = false;
  behind_.Start(true);
  Arm(directory_, fd_, staged_, LastComponent(onSignal.partial), onSignal);
  return true;
}

void StagedFile::Reserve(std::uint64_t bytes, bool atOnce) {
  if (fd_ < 0 || bytes < kRoomFrom) return;
  expected_ = bytes;
  ReserveAhead(atOnce ? bytes : written_);
}

// The file's size stays where the bytes end (FALLOC_FL_KEEP_SIZE), so that
// a file that fails holds what was written and no more. A file system that
// cannot, or a disk without the room, is met by the writes as it would be
// without: nothing more is asked of it.
void StagedFile::ReserveAhead(std::uint64_t upTo) {
  const std::uint64_t to = std::min(expected_, std::max(upTo, written_) + kRoomStep);
  if (to <= room_) return;
  const int saved = errno;
  if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(room_),
                static_cast<off_t>(to - room_)) == 0) {
    room_ = to;
  } else {
    expected_ = room_;
    roomRefused_ = true;
  }
  errno = saved;
}

// Whatever room a failed request took past the bytes goes too. Should the
// file system keep it all the same, the file's bytes are right either way.
void StagedFile::GiveBackRoom() {
  if (room_ > written_ || roomRefused_) {
    [[maybe_unused]] const int trimmed = ftruncate(fd_, static_cast<off_t>(written_));
  }
  expected_ = 0;
  room_ = 0;
  roomRefused_ = false;
}

// After a write that failed, the bytes in the file are the good ones: the
// count follows the file.
bool StagedFile::Write(const void* bytes, std::size_t count, int& error) {
  if (written_ + count > room_ && room_ < expected_) ReserveAhead(written_ + count);
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  DescriptorSink sink(fd_);
  while (count != 0) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(count, 1u << 30));
    std::uint32_t put = 0;
    errno = 0;
    if (!behind_.Write(sink, from, piece, put) || put < piece) {
      error = errno != 0 ? errno : ENOSPC;
      CountFromFile();
      return false;
    }
    written_ += put;
    from += piece;
    count -= piece;
  }
  return true;
}

void StagedFile::CountFromFile() {
  const off_t end = lseek(fd_, 0, SEEK_CUR);
  written_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

bool StagedFile::WriteOutHeld(int& error) {
  DescriptorSink sink(fd_);
  bool full = false;
  errno = 0;
  if (behind_.Flush(sink, full) && !full) return true;
  error = errno != 0 ? errno : ENOSPC;
  CountFromFile();
  return false;
}

bool StagedFile::SetDate(DosDateTime stamp, int& error) {
  if (!WriteOutHeld(error)) return false;
  timespec times[2]{};
  times[0].tv_sec = TimeFromDosDateTime(stamp);
  times[1] = times[0];
  if (futimens(fd_, times) != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool StagedFile::LinkTo(const std::string& to) {
  if (!staged_.empty()) return linkat(directory_, staged_.c_str(), directory_, to.c_str(), 0) == 0;
  // A process that may link an open file by itself does so; any other goes
  // through /proc, which costs a walk of its path.
  static bool linksByDescriptor = true;
  if (linksByDescriptor) {
    if (linkat(fd_, "", directory_, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
    linksByDescriptor = false;
  }
  const std::string unnamed = "/proc/self/fd/" + std::to_string(fd_);
  return linkat(AT_FDCWD, unnamed.c_str(), directory_, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool StagedFile::Place(bool replace, StagingFailure& failure, bool identify) {
  failure = {};
  Disarm();
  if (!WriteOutHeld(failure.error)) return false;
  GiveBackRoom();
  // The file is whole: it gets the mode a new file gets, unless it has it.
  struct stat info {};
  if ((!usualMode_ && fchmod(fd_, UsualMode()) != 0) || (identify && fstat(fd_, &info) != 0)) {
    failure.error = errno;
    return false;
  }
  placed_ = {info.st_dev, info.st_ino};
  if (!replace) {
    if (!LinkTo(name_)) {
      failure.error = errno;
      if (errno == EEXIST) failure = {0, InTheWay::Changed};
      return false;
    }
    Discard();
    return true;
  }
  // An unnamed file gets a name aside first, then takes the name in one
  // rename.
  if (staged_.empty()) {
    std::string aside = NewStagedName();
    if (!LinkTo(aside)) {
      failure.error = errno;
      return false;
    }
    staged_ = std::move(aside);
  }
  if (!ReplaceName(failure)) return false;
  staged_.clear();
  Discard();
  if (chores.runner != nullptr) {
    ++chores.placed;
    if (ChoresWanted()) chores.runner->Wake();
  }
  return true;
}

// The new file and the old one swap names in one step, and the old one then
// goes under the name aside, to be removed (by the chore runner, when there
// is one). A rename over an existing file would cost as much as writing the
// new file out to the disk on file systems that do that for a file renamed
// over another (ext4's auto_da_alloc); a swap is no such rename. What the
// swap put aside is looked at once it is there, so that nothing can come
// under the name between the look and the swap: what may not be replaced
// (a directory, a read-only file, the archive, made meanwhile) swaps back.
// Where the file system cannot swap, or the name has gone meanwhile, a
// plain rename does it. Either way the name bears the whole old file or
// the whole new one at every moment, and the old file's other hard links
// keep its bytes.
bool StagedFile::ReplaceName(StagingFailure& failure) {
  if (renameat2(directory_, staged_.c_str(), directory_, name_.c_str(), RENAME_EXCHANGE) == 0) {
    bool exists = false;
    failure.inTheWay = Check(directory_, staged_, keep_, exists);
    if (failure.inTheWay == InTheWay::Nothing) {
      if (!RemoveLater(directory_, staged_)) unlinkat(directory_, staged_.c_str(), 0);
      return true;
    }
    renameat2(directory_, staged_.c_str(), directory_, name_.c_str(), RENAME_EXCHANGE);
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) {
    failure.error = errno;
    return false;
  }
  if (renameat(directory_, staged_.c_str(), directory_, name_.c_str()) != 0) {
    failure.error = errno;
    return false;
  }
  return true;
}

bool StagedFile::KeepAs(const std::string& partial, int& error) {
  Disarm();
  if (fd_ < 0) {
    error = EBADF;
    return false;
  }
  if (!WriteOutHeld(error)) return false;
  GiveBackRoom();
  if ((!usualMode_ && fchmod(fd_, UsualMode()) != 0) || !LinkTo(LastComponent(partial))) {
    error = errno;
    return false;
  }
  return true;
}

void StagedFile::Discard() {
  Disarm();
  if (!staged_.empty() && directory_ >= 0) unlinkat(directory_, staged_.c_str(), 0);
  staged_.clear();
  Close();
}

void StagedFile::Close() {
  if (fd_ >= 0) close(fd_);
  if (directory_ >= 0) CloseDirectory(directory_, sharedDirectory_);
  fd_ = -1;
  directory_ = -1;
}

}  // namespace briskout::platform
