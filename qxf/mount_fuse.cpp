#define FUSE_USE_VERSION 314
#include "qxf/mount_fuse.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "platform/retry_on_signal.h"

namespace briskout::qxf {

namespace {

// Nothing in a mount ever changes: the kernel may keep what it learns.
constexpr double kTimeout = 3600.0;
constexpr const char* kUserNamespace = "user.";
constexpr const char* kCommentAttribute = "user.qxf.comment";
// Reads of 1 MiB: programs read in blocks of st_blksize, and the kernel
// sends reads as large as writes may be (libfuse asks for as many pages as
// max_write takes). Each read is a round trip; a sequential reader makes
// few. Nothing is ever written: the pages of the request buffers that only
// a write would fill are never touched.
constexpr unsigned kReadBytes = 1024 * 1024;
constexpr blksize_t kBlockSize = kReadBytes;

// The files open on the mount, each released when the kernel says so, and
// those it never releases (it need not, once the mount is being undone)
// when the mount ends.
class OpenFiles {
 public:
  OpenMember* Open(std::uint32_t member) {
    auto open = std::make_unique<OpenMember>();
    open->member = member;
    const std::lock_guard lock(mutex_);
    OpenMember* const opened = open.get();
    files_.emplace(opened, std::move(open));
    return opened;
  }
  void Release(OpenMember* open) {
    const std::lock_guard lock(mutex_);
    files_.erase(open);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<OpenMember*, std::unique_ptr<OpenMember>> files_;
};

struct Served {
  const MountView* view;
  bool extendedAttributes;
  uid_t uid;
  gid_t gid;
  std::time_t mounted;
  OpenFiles open;
};

Served& ServedOf(fuse_req_t req) { return *static_cast<Served*>(fuse_req_userdata(req)); }

// Inode numbers are the tree's node numbers plus one: the root is 1.
const MountNode* NodeOf(const Served& served, fuse_ino_t ino) {
  return ino == 0 ? nullptr : served.view->tree.Node(ino - 1);
}

std::time_t ArchiveTime(const Served& served, std::uint32_t archive) {
  return archive == MountTree::kNoArchive ? served.mounted
                                          : served.view->archives[archive].modified;
}

void FillAttributes(const Served& served, std::uint32_t id, struct stat& attributes) {
  const MountNode& node = *served.view->tree.Node(id);
  attributes = {};
  attributes.st_ino = id + 1;
  attributes.st_uid = served.uid;
  attributes.st_gid = served.gid;
  attributes.st_blksize = kBlockSize;
  std::time_t when = served.mounted;
  switch (node.kind) {
    case MountNode::Kind::Directory: {
      attributes.st_mode = S_IFDIR | 0555;
      attributes.st_nlink = 2 + node.subdirectories;
      when = ArchiveTime(served, node.ref);
      break;
    }
    case MountNode::Kind::Member: {
      const MountedMember& member = served.view->members[node.ref];
      attributes.st_mode = S_IFREG | 0444;
      attributes.st_nlink = 1;
      attributes.st_size = member.size;
      when = member.modified;
      break;
    }
    case MountNode::Kind::Comment:
      attributes.st_mode = S_IFREG | 0444;
      attributes.st_nlink = 1;
      attributes.st_size = static_cast<off_t>(served.view->archives[node.ref].comment.size());
      when = ArchiveTime(served, node.ref);
      break;
  }
  attributes.st_blocks = (attributes.st_size + 511) / 512;
  attributes.st_atime = attributes.st_mtime = attributes.st_ctime = when;
}

fuse_entry_param EntryOf(const Served& served, std::uint32_t id) {
  fuse_entry_param entry = {};
  entry.ino = id + 1;
  entry.attr_timeout = kTimeout;
  entry.entry_timeout = kTimeout;
  FillAttributes(served, id, entry.attr);
  return entry;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  const Served& served = ServedOf(req);
  const MountNode* node = NodeOf(served, parent);
  std::uint32_t child = 0;
  if (node == nullptr || node->kind != MountNode::Kind::Directory ||
      !served.view->tree.Lookup(static_cast<std::uint32_t>(parent - 1), name, child)) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const fuse_entry_param entry = EntryOf(served, child);
  fuse_reply_entry(req, &entry);
}

void GetAttributes(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  const Served& served = ServedOf(req);
  if (NodeOf(served, ino) == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  struct stat attributes;
  FillAttributes(served, static_cast<std::uint32_t>(ino - 1), attributes);
  fuse_reply_attr(req, &attributes, kTimeout);
}

// Offsets: 0 is ".", 1 is "..", 2 on the children in order.
void ReadDirectory(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, bool plus) {
  const Served& served = ServedOf(req);
  const MountNode* node = NodeOf(served, ino);
  if (node == nullptr || node->kind != MountNode::Kind::Directory) {
    fuse_reply_err(req, ENOTDIR);
    return;
  }
  // Each thread fills a buffer of its own, made once.
  thread_local std::vector<char> buffer;
  try {
    if (buffer.size() < size) buffer.resize(size);
  } catch (const std::bad_alloc&) {
    fuse_reply_err(req, ENOMEM);
    return;
  }
  std::size_t used = 0;
  const std::size_t entries = node->children.size() + 2;
  for (auto at = static_cast<std::size_t>(offset); at < entries; ++at) {
    const bool dot = at < 2;
    const std::uint32_t id = dot ? (at == 0 ? static_cast<std::uint32_t>(ino - 1) : node->parent)
                                 : node->children[at - 2];
    const char* name = dot ? (at == 0 ? "." : "..") : served.view->tree.Node(id)->name.c_str();
    const auto next = static_cast<off_t>(at + 1);
    std::size_t needed = 0;
    if (plus) {
      fuse_entry_param entry = EntryOf(served, id);
      // "." and ".." are not looked up: the kernel takes no reference.
      if (dot)
        entry = fuse_entry_param{
            .ino = 0, .generation = 0, .attr = entry.attr, .attr_timeout = 0, .entry_timeout = 0};
      needed = fuse_add_direntry_plus(req, buffer.data() + used, size - used, name, &entry, next);
    } else {
      struct stat attributes;
      FillAttributes(served, id, attributes);
      needed = fuse_add_direntry(req, buffer.data() + used, size - used, name, &attributes, next);
    }
    if (needed > size - used) break;
    used += needed;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void ReadDirectoryPlain(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset,
                        fuse_file_info*) {
  ReadDirectory(req, ino, size, offset, false);
}

void ReadDirectoryPlus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  ReadDirectory(req, ino, size, offset, true);
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* file) {
  const MountNode* node = NodeOf(ServedOf(req), ino);
  if (node == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  if (node->kind == MountNode::Kind::Directory) {
    fuse_reply_err(req, EISDIR);
    return;
  }
  if ((file->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(req, EROFS);
    return;
  }
  // The bytes never change: what the kernel holds stays good.
  file->keep_cache = 1;
  file->fh = 0;
  Served& served = ServedOf(req);
  OpenMember* open = nullptr;
  if (node->kind == MountNode::Kind::Member) {
    try {
      open = served.open.Open(node->ref);
    } catch (const std::bad_alloc&) {
      fuse_reply_err(req, ENOMEM);
      return;
    }
    file->fh = reinterpret_cast<std::uint64_t>(open);
  }
  if (fuse_reply_open(req, file) != 0 && open != nullptr) served.open.Release(open);
}

void Read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* file) {
  const Served& served = ServedOf(req);
  const MountNode* node = NodeOf(served, ino);
  if (node == nullptr || offset < 0) {
    fuse_reply_err(req, EINVAL);
    return;
  }
  if (node->kind == MountNode::Kind::Comment) {
    const std::string& comment = served.view->archives[node->ref].comment;
    const auto from = std::min(comment.size(), static_cast<std::size_t>(offset));
    fuse_reply_buf(req, comment.data() + from, std::min(size, comment.size() - from));
    return;
  }
  auto* open = reinterpret_cast<OpenMember*>(file->fh);
  MemberRead read;
  const int error = served.view->reader.Read(*open, static_cast<std::uint64_t>(offset),
                                             static_cast<std::uint32_t>(size), read);
  if (error != 0) {
    fuse_reply_err(req, error);
  } else if (read.pieces.empty()) {
    fuse_reply_buf(req, nullptr, 0);
  } else {
    fuse_reply_iov(req, read.pieces.data(), static_cast<int>(read.pieces.size()));
  }
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* file) {
  if (file->fh != 0) ServedOf(req).open.Release(reinterpret_cast<OpenMember*>(file->fh));
  fuse_reply_err(req, 0);
}

// The comment of the archive whose directory `ino` is; null when none.
const std::string* CommentOf(const Served& served, fuse_ino_t ino) {
  const MountNode* node = NodeOf(served, ino);
  if (node == nullptr || node->kind != MountNode::Kind::Directory ||
      node->ref == MountTree::kNoArchive || !served.view->archives[node->ref].hasComment) {
    return nullptr;
  }
  return &served.view->archives[node->ref].comment;
}

// Without extended attributes the kernel is told there are none to ask
// for, once: it asks no more. With them, only the user namespace holds
// anything; a name outside it (a security label, an ACL) is not supported
// rather than absent, which programs remember for the whole file system:
// ls -l asks for the label and the ACL of its first file only, where an
// answer of "no such attribute" would cost two round trips for every file.
void GetExtendedAttribute(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
  if (!ServedOf(req).extendedAttributes) {
    fuse_reply_err(req, ENOSYS);
    return;
  }
  if (std::strncmp(name, kUserNamespace, std::strlen(kUserNamespace)) != 0) {
    fuse_reply_err(req, EOPNOTSUPP);
    return;
  }
  const std::string* comment = CommentOf(ServedOf(req), ino);
  if (comment == nullptr || std::strcmp(name, kCommentAttribute) != 0) {
    fuse_reply_err(req, ENODATA);
  } else if (size == 0) {
    fuse_reply_xattr(req, comment->size());
  } else if (size < comment->size()) {
    fuse_reply_err(req, ERANGE);
  } else {
    fuse_reply_buf(req, comment->data(), comment->size());
  }
}

void ListExtendedAttributes(fuse_req_t req, fuse_ino_t ino, size_t size) {
  if (!ServedOf(req).extendedAttributes) {
    fuse_reply_err(req, ENOSYS);
    return;
  }
  const std::size_t length =
      CommentOf(ServedOf(req), ino) != nullptr ? std::strlen(kCommentAttribute) + 1 : 0;
  if (size == 0) {
    fuse_reply_xattr(req, length);
  } else if (size < length) {
    fuse_reply_err(req, ERANGE);
  } else {
    fuse_reply_buf(req, kCommentAttribute, length);
  }
}

void Init(void*, fuse_conn_info* connection) { connection->max_write = kReadBytes; }

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops operations = {};
  operations.init = Init;
  operations.lookup = Lookup;
  operations.getattr = GetAttributes;
  operations.readdir = ReadDirectoryPlain;
  operations.readdirplus = ReadDirectoryPlus;
  operations.open = Open;
  operations.read = Read;
  operations.release = Release;
  operations.getxattr = GetExtendedAttribute;
  operations.listxattr = ListExtendedAttributes;
  return operations;
}

// Goes into the background once the mount is in place: the process that
// mounted ends with `exitStatus` when the other is ready to serve. True in
// the serving process.
bool Background(int exitStatus, int& ready) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child > 0) {
    close(pipeEnds[1]);
    char byte = 0;
    const ssize_t got = platform::RetryOnSignal([&] { return read(pipeEnds[0], &byte, 1); });
    // The server ended before it was ready: it has said why on the way.
    _exit(got == 1 ? exitStatus : 2);
  }
  close(pipeEnds[0]);
  ready = pipeEnds[1];
  setsid();
  [[maybe_unused]] const int changed = chdir("/");
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  return true;
}

}  // namespace

bool ServeMount(const MountView& view, const MountSettings& settings, std::string& failure) {
  Served served{&view, settings.extendedAttributes, getuid(), getgid(), std::time(nullptr), {}};
  std::string mountOptions = "-oro,default_permissions,fsname=qxf,subtype=qxf";
  if (settings.allowOther) mountOptions += ",allow_other";
  char program[] = "qxf";
  char* arguments[] = {program, mountOptions.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(2, arguments);
  const fuse_lowlevel_ops operations = Operations();
  fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, &served);
  // The session keeps what it parsed; the argument list it may have grown
  // is ours to free.
  fuse_opt_free_args(&args);
  if (session == nullptr) {
    failure = "cannot start FUSE";
    return false;
  }
  if (fuse_set_signal_handlers(session) != 0) {
    fuse_session_destroy(session);
    failure = "cannot set the signal handlers";
    return false;
  }
  if (fuse_session_mount(session, settings.mountpoint.c_str()) != 0) {
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    failure = "cannot mount it (is /dev/fuse there, and fusermount3?)";
    return false;
  }
  int ready = -1;
  bool serving = true;
  if (!settings.foreground) {
    if (Background(settings.exitStatus, ready)) {
      view.log.ToSystemLog();
    } else {
      failure = "cannot go into the background: " + std::string(std::strerror(errno));
      serving = false;
    }
  }
  if (serving) {
    try {
      view.reader.Start();
    } catch (const std::system_error& error) {
      view.log.Say(view.archives.front().path, "-", std::string("cannot start: ") + error.what());
    }
    if (ready >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t written = write(ready, &byte, 1);
      close(ready);
    }
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_session_loop_mt(session, config);
    fuse_loop_cfg_destroy(config);
    view.reader.Stop();
  }
  fuse_session_unmount(session);
  fuse_remove_signal_handlers(session);
  fuse_session_destroy(session);
  return serving;
}

}  // namespace briskout::qxf
