// DOS path -> host path: the drive, the separators and the NUL that ends a
// DOS name; each component is then looked up case-blind, as a DOS file
// system does for free.
#include "platform/dos_path.h"

#include "platform/directory_index.h"

namespace briskout::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string ResolveDosPath(std::string_view dosPath, DirectoryIndex& index, PathStat* last) {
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
    if (!component.empty()) {
      PathStat named;
      host = JoinHostPath(host, index.LookUp(host, component, &named));
      if (last != nullptr) *last = named;
    }
    pos = end + 1;
  }
  return host.empty() ? "." : host;
}

std::string ResolveDosPath(std::string_view dosPath) {
  DirectoryIndex index;
  return ResolveDosPath(dosPath, index);
}

}  // namespace briskout::platform
