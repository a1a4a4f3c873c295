// DOS path -> host path, with the case-insensitive lookup that a DOS file
// system gives for free.
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace briskout::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Case folding as DOS does it: only the letters a-z, never bytes above 127.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// Host path of `name` inside `directory` ("" is the current directory).
std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

bool EntryExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The name of the entry of `directory` that matches `name` apart from case,
// the first in byte order; "" when there is none or the directory cannot be
// read.
std::string FindCaseVariant(const std::string& directory, std::string_view name) {
  const std::string where = directory.empty() ? "." : directory;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(where.c_str()), closedir);
  if (!dir) return {};
  std::string best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    if (!EqualIgnoringCase(candidate, name)) continue;
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = candidate;
  }
  return best;
}

// The on-disk name to use for one component: exact, else a case variant,
// else the name as given.
std::string LookUpComponent(const std::string& directory, std::string_view name) {
  if (EntryExists(Join(directory, name))) return std::string(name);
  std::string variant = FindCaseVariant(directory, name);
  return variant.empty() ? std::string(name) : variant;
}

}  // namespace

std::string ResolveDosPath(std::string_view dosPath) {
  dosPath = dosPath.substr(0, dosPath.find('\0'));
  if (dosPath.empty()) return {};

  // There is one drive: its letter says nothing, only what follows it.
  if (dosPath.size() >= 2 && IsAsciiLetter(dosPath[0]) && dosPath[1] == ':') {
    dosPath.remove_prefix(2);
  }
  std::string host = (!dosPath.empty() && IsSeparator(dosPath[0])) ? "/" : "";

  std::size_t pos = 0;
  while (pos < dosPath.size()) {
    std::size_t end = pos;
    while (end < dosPath.size() && !IsSeparator(dosPath[end])) ++end;
    const std::string_view component = dosPath.substr(pos, end - pos);
    if (!component.empty()) host = Join(host, LookUpComponent(host, component));
    pos = end + 1;
  }
  return host.empty() ? "." : host;
}

}  // namespace briskout::platform
