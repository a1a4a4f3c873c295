// The case-blind lookup of a name in a host directory, with the listings of
// the last few directories kept so that a run of lookups in one directory
// reads it once rather than once per name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folded_name_set.h"
#include "platform/path_stat.h"

namespace briskout::platform {

// Host path of `name` inside `directory` ("" is the current directory).
std::string JoinHostPath(const std::string& directory, std::string_view name);

class DirectoryIndex {
 public:
  // The on-disk name to use for `name` inside `directory` ("" is the
  // current directory): `name` itself when an entry of exactly that name
  // exists; otherwise the entry whose name matches it apart from the case
  // of a-z, the first in byte order when there are several; otherwise
  // `name` as given.
  //
  // A kept listing answers only while the directory's device, inode,
  // modification and change times and size are the ones it was read with;
  // when any differs the directory is read again. A change by another
  // process that leaves all of them as they were (within one tick of a file
  // system's coarse clock, on a kernel that does not refine timestamps
  // after a stat) goes unseen until the directory changes again.
  //
  // When the name as given is the answer because an entry of exactly that
  // name exists, or because none in any case does, `named` (when given)
  // receives what lstat said of that path; otherwise it is left untaken.
  std::string LookUp(const std::string& directory, std::string_view name,
                     PathStat* named = nullptr);

  // Tells the index that the caller has just created the file `hostPath`.
  // When that is the path that the last LookUp kept as given, with a
  // listing current at that time, the name joins the listing and the
  // listing takes the directory's new times, so that the next lookup there
  // need not read it again. Otherwise nothing happens.
  void NoteCreated(std::string_view hostPath);

  // How many times a directory has been read: one per directory for a run
  // of lookups and creations in it.
  std::size_t DirectoryReads() const { return reads_; }

 private:
  // What identifies a state of a directory.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    off_t size = 0;
    bool SameDirectory(const Stamp& other) const;
    bool operator==(const Stamp& other) const;
  };
  struct Listing {
    Stamp stamp;
    FoldedNameSet names;
  };
  // The last LookUp, when it kept its name as given beside a listing.
  struct Pending {
    std::string path;       // the host path looked up
    std::string directory;  // the directory, "." for the current one
    std::string name;
    Stamp stamp;  // the directory's state at that lookup
  };

  static Stamp StampOf(const struct stat& info);
  // The kept listing of the directory in `state`, made the most recently
  // used; null when none matches it.
  Listing* Current(const Stamp& state);
  // Reads `directory` (in `state` when last seen) and keeps its listing
  // when it reads to the end. Returns the variant of `name` found
  // on the way, "" when there is none; `kept` says whether a listing was
  // kept.
  std::string Read(const std::string& directory, const Stamp& state, std::string_view name,
                   bool& kept);
  // Drops the listing of the directory in `state`, if one is kept.
  void Forget(const Stamp& state);
  // Drops the least recently used listings until the total of all but the
  // most recently used fits.
  void Trim();

  std::vector<Listing> listings_;  // the most recently used first
  Pending pending_;                // path "" when there is none
  std::size_t reads_ = 0;
};

}  // namespace briskout::platform
