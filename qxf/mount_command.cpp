// qxf mount: archives as a read-only directory. Each archive is walked once,
// as `qxf list` walks it, for its members' names, sizes, dates and where
// their data lies; the members' bytes are read when asked for
// (qxf/mount_reader.h), through FUSE (qxf/mount_fuse.h).
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "archive/parallel_expand.h"
#include "platform/dos_time.h"
#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/formatting.h"
#include "qxf/member_names.h"
#include "qxf/mount_fuse.h"
#include "qxf/mount_options.h"

namespace briskout::qxf {

namespace {

// What one archive adds to the mount; false after reporting why it cannot.
bool AddArchive(Session& session, const std::string& path, std::uint32_t directory,
                const MountOptions& mountOptions, std::vector<MountedArchive>& archives,
                std::vector<MountedMember>& members, MountTree& tree) {
  const auto archiveId = static_cast<std::uint32_t>(archives.size());
  MountedArchive archive;
  archive.path = path;
  archive.file = std::make_unique<MountedArchiveFile>();
  if (path == "-") {
    session.report.Archive(path, "cannot mount standard input: mount reads archive files",
                           Outcome::Failed);
    return false;
  }
  ArchiveWalk walk(session, path);
  if (!walk.Open()) return false;
  if (!archive.file->Open(path)) {
    session.report.Archive(path, "cannot open it: " + HostError(errno), Outcome::Failed);
    return false;
  }
  archive.modified = archive.file->Modified();
  std::string comment;
  if (walk.ReadComment(comment) && !comment.empty()) {
    archive.comment = NameToUtf8(comment);
    archive.hasComment = true;
  }
  // The members first, then their names: a name of its own goes before
  // any mapped one, whichever comes first in the archive.
  struct Named {
    std::string shown;
    bool owner;
  };
  std::vector<Named> names;
  const auto firstMember = members.size();
  // Members of one archive mostly share a few stamps.
  platform::DosDateTime lastStamp = {};
  std::time_t lastModified = platform::TimeFromDosDateTime(lastStamp);
  while (walk.Next()) {
    const archive::EntryHeader& entry = walk.Entry();
    MountedMember member;
    member.archive = archiveId;
    member.shown = walk.Shown();
    member.dataOffset = walk.Reader().DataOffset();
    std::uint64_t packed = 0;
    if (walk.Salvaging()) {
      packed = walk.SalvagedPackedSize();
      member.storedEndsAtDataEnd = true;
    } else if (walk.Reader().PackedSize(packed) != archive::kSuccess) {
      packed = 0;
    }
    member.dataEnd = member.dataOffset + packed;
    member.size = entry.size;
    member.lzw = entry.IsLzw();
    if (entry.stamp.date != lastStamp.date || entry.stamp.time != lastStamp.time) {
      lastStamp = entry.stamp;
      lastModified = platform::TimeFromDosDateTime(lastStamp);
    }
    member.modified = lastModified;
    members.push_back(std::move(member));
    // A file name: a backslash in it is no escape. Whether it may stand is
    // told below.
    names.push_back({DisplayText(walk.StoredName()), IsSafeName(walk.StoredName())});
  }
  // The archive is read once more at every read: it must still be the one
  // that was walked.
  if (!archive.file->Unchanged()) {
    session.report.Archive(path, "it changed while it was read", Outcome::Failed);
    return false;
  }
  DirectoryNames directoryNames(names.size() + 1);
  const bool commentFile = mountOptions.commentFile && archive.hasComment;
  if (commentFile) directoryNames.Reserve(kCommentFileName);
  for (Named& named : names) named.owner = named.owner && directoryNames.Reserve(named.shown);
  tree.Reserve(tree.Count() + names.size() + 1);
  if (directory == MountTree::kRoot) tree.SetRootArchive(archiveId);
  if (commentFile) {
    tree.AddFile(directory, kCommentFileName, MountNode::Kind::Comment, archiveId);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    tree.AddFile(directory, directoryNames.Take(names[i].shown, names[i].owner, i + 1),
                 MountNode::Kind::Member, static_cast<std::uint32_t>(firstMember + i));
  }
  archives.push_back(std::move(archive));
  return true;
}

}  // namespace

void RunMount(Session& session) {
  const Options& options = session.options;
  MountOptions mountOptions;
  if (std::string bad = ParseMountOptions(options.mountOptions, mountOptions); !bad.empty()) {
    std::cerr << "qxf: mount: " << bad << "\nTry 'qxf mount --help'.\n";
    session.report.Note(Outcome::Failed);
    return;
  }
  struct stat place = {};
  if (stat(options.mountpoint.c_str(), &place) != 0) {
    session.report.Archive(options.mountpoint, "cannot mount on it: " + HostError(errno),
                           Outcome::Failed);
    return;
  }
  if (!S_ISDIR(place.st_mode)) {
    session.report.Archive(options.mountpoint, "cannot mount on it: not a directory",
                           Outcome::Failed);
    return;
  }

  MountTree tree;
  std::vector<MountedArchive> archives;
  std::vector<MountedMember> members;
  const bool several = options.archives.size() > 1;
  // Several archives: a directory each, named after its file.
  std::vector<std::string> directoryNames;
  if (several) {
    DirectoryNames rootNames;
    std::vector<bool> owners;
    for (const std::string& path : options.archives) {
      std::string name = std::filesystem::path(path).filename().string();
      if (name.empty() || name == "." || name == "..") name = WithoutSeparators(path);
      owners.push_back(rootNames.Reserve(name));
      directoryNames.push_back(std::move(name));
    }
    for (std::size_t i = 0; i < directoryNames.size(); ++i) {
      directoryNames[i] = rootNames.Take(directoryNames[i], owners[i], i + 1);
    }
  }
  for (std::size_t i = 0; i < options.archives.size(); ++i) {
    const std::uint32_t directory = several ? tree.AddDirectory(MountTree::kRoot, directoryNames[i],
                                                                static_cast<std::uint32_t>(i))
                                            : MountTree::kRoot;
    if (!AddArchive(session, options.archives[i], directory, mountOptions, archives, members,
                    tree)) {
      return;
    }
  }

  tree.Finish();
  // What making the tree took and no longer needs (the names' set, each
  // archive's list of names) goes back: the mount holds its members alone.
  malloc_trim(0);

  // Decoded cycles come and go by the thousand, made on one thread and
  // dropped on another: with one heap for all threads, the memory a cycle
  // leaves is the next one's, so that what the process holds stays near
  // what the cache holds (with a heap for each thread, it grew to almost
  // twice that).
  mallopt(M_ARENA_MAX, 1);
  MountLog log;
  const unsigned jobs = options.jobs != 0 ? options.jobs : archive::AvailableCores();
  MountReader reader(archives, members, mountOptions.cacheBytes, jobs, log);
  MountSettings settings;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(options.mountpoint, error);
  settings.mountpoint = error ? options.mountpoint : absolute.lexically_normal().string();
  settings.foreground = options.foreground;
  settings.allowOther = mountOptions.allowOther;
  settings.extendedAttributes = mountOptions.extendedAttributes;
  settings.exitStatus = session.report.ExitStatus();
  std::string failure;
  if (!ServeMount(MountView{tree, archives, members, reader, log}, settings, failure)) {
    session.report.Archive(options.mountpoint, failure, Outcome::Failed);
  }
}

}  // namespace briskout::qxf
