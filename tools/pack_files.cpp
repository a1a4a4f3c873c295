/*
 * Builds an archive description in memory from files on disk and writes nothing itself. PackFiles
 * checks the list and the comment, then passes each file in turn to MakeMember, which examines,
 * names and reads it. The first problem ends the run; the archive may then hold the members
 * gathered so far, so a caller has to test the error text before using it.
 */
#include "tools/pack_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "platform/dos_time.h"
#include "tools/member_name.h"

namespace briskout::tools {

namespace {

// The length field in front of the comment is 16 bits wide.
constexpr std::size_t kMaxCommentBytes = 65'535;
// The member's size field is 32 bits wide.
constexpr std::uint64_t kMaxMemberBytes = std::numeric_limits<std::uint32_t>::max();

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadWhole(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  // An empty file sets failbit on the output stream, not on the input, so it still counts as read,
  // with empty contents.
  bytes << in.rdbuf();
  if (in.bad()) return false;
  contents = std::move(bytes).str();
  return true;
}

// One member from one file, or the problem with it.
std::string MakeMember(const InputFile& file, writer::Member& member) {
  struct stat info {};
  // stat follows symbolic links: a link to a regular file packs the target's bytes and time under
  // the link's own name. Type, size and name are all settled before the contents are read.
  if (stat(file.path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (static_cast<std::uint64_t>(info.st_size) > kMaxMemberBytes) {
    return "larger than an archive can hold";
  }

  const StoredName name = StoredNameFor(BaseName(file.path));
  if (!name.problem.empty()) return "not a DOS 8.3 name: " + name.problem;

  std::string contents;
  if (!ReadWhole(file.path, contents)) return "cannot be read";

  const platform::DosDateTime stamp = platform::DosDateTimeFromTime(info.st_mtime);
  member = writer::Member(name.name, std::move(contents), stamp.date, stamp.time,
                          file.stored ? writer::kStoredMethod : writer::kLzwMethodByte);
  return {};
}

}  // namespace

PackResult PackFiles(const std::vector<InputFile>& files, std::string comment) {
  PackResult result;
  if (files.empty()) {
    result.error = "no files to pack: an archive holds at least one";
    return result;
  }
  if (comment.size() > kMaxCommentBytes) {
    result.error = "the comment has " + std::to_string(comment.size()) +
                   " bytes; an archive holds at most 65535";
    return result;
  }
  result.archive.comment = std::move(comment);

  // Only the first of two equal names could ever be extracted by name.
  std::set<std::string> names;
  for (const InputFile& file : files) {
    writer::Member member;
    if (std::string problem = MakeMember(file, member); !problem.empty()) {
      result.error = file.path + ": " + problem;
      return result;
    }
    // The names compared are already upper-cased, so x/a.txt and y/A.TXT collide here.
    if (!names.insert(member.name).second) {
      result.error = file.path + ": a second file stored as " + member.name;
      return result;
    }
    result.archive.members.push_back(std::move(member));
  }

  return result;
}

}  // namespace briskout::tools
