// Gathers files on disk into an archive description for the archive writer:
// each file's stored name, contents, DOS date and time, and method.
#pragma once

#include <string>
#include <vector>

#include "writer/archive_writer.h"

namespace briskout::tools {

struct InputFile {
  std::string path;
  bool stored = false;  // false: LZW-coded
};

struct PackResult {
  writer::Archive archive;
  std::string error;  // empty on success; otherwise names the file and the problem
};

// Reads every file and makes it a member, in the order given. A member's
// date and time are the file's last-write time in local time, clamped to
// the range the DOS words hold. Fails on a file that cannot be read or is
// not a regular file, a name that is not a DOS 8.3 name, two files with the
// same stored name, a file too large for the 32-bit size field, and a comment
// of more than 65,535 bytes.
PackResult PackFiles(const std::vector<InputFile>& files, std::string comment);

}  // namespace briskout::tools
