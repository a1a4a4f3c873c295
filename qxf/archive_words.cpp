/*
 * Splits a command line's words into archives and member patterns, keeping their order within
 * each; the file system is consulted only for a word that its position and spelling leave
 * undecided.
 */
#include "qxf/archive_words.h"

#include <algorithm>
#include <cstdint>

#include "archive/format.h"

namespace briskout::qxf {

namespace {

// A file that can be opened and whose first bytes are the archive magic.
bool BeginsAsAnArchive(platform::HostDos& dos, const std::string& path) {
  const platform::PathKind kind = dos.Inspect(path).kind;
  if (kind != platform::PathKind::File && kind != platform::PathKind::Link) return false;
  platform::Handle handle = 0;
  if (!dos.OpenForReading(path, handle)) return false;
  std::uint8_t magic[sizeof archive::kArchiveMagic] = {};
  std::uint32_t got = 0;
  const bool read = dos.Read(handle, magic, sizeof magic, got);
  dos.Close(handle);
  // A file shorter than the magic yields a smaller count, and so is no archive.
  return read && got == sizeof magic &&
         std::equal(magic, magic + sizeof magic, archive::kArchiveMagic);
}

}  // namespace

bool EndsInQxf(const std::string& word) {
  constexpr std::string_view kExtension = ".QXF";
  // Without this, a word such as "a.q" would start the comparison before its first character.
  if (word.size() < kExtension.size()) return false;
  return std::equal(kExtension.begin(), kExtension.end(), word.end() - kExtension.size(),
                    [](char a, char b) {
                      // Only the word's letter is raised, since kExtension is in capitals already:
                      // 'q' matches as 'Q'.
                      return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : b);
                    });
}

void SortArchivesAndPatterns(platform::HostDos& dos, std::vector<std::string>& words,
                             std::vector<std::string>& patterns) {
  std::vector<std::string> archives;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == 0 || words[i] == "-" || EndsInQxf(words[i]) || BeginsAsAnArchive(dos, words[i])) {
      archives.push_back(std::move(words[i]));
    } else {
      patterns.push_back(std::move(words[i]));
    }
  }
  // Until here words holds moved-from strings; patterns is appended to, never cleared.
  words = std::move(archives);
}

}  // namespace briskout::qxf
