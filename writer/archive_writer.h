// A writer of .QXF archives for qxfpack, the tests, the benchmarks and the
// fuzz seeds: the header, a comment, and entries stored or LZW-coded. Every
// field can be overridden, so that malformed archives (wrong magic, bad
// chains, names without a terminator, truncation) are written the same way
// as good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace briskout::writer {

inline constexpr std::uint8_t kStoredMethod = 0;
inline constexpr std::uint8_t kLzwMethodByte = 13;

// A DOS date and time from calendar fields (seconds rounded down to even).
std::uint16_t DosDate(int year, int month, int day);
std::uint16_t DosTime(int hour, int minute, int second);

struct Member {
  Member() = default;
  Member(std::string storedName, std::string memberContents,
         std::uint8_t memberMethod = kStoredMethod)
      : name(std::move(storedName)), contents(std::move(memberContents)), method(memberMethod) {}
  Member(std::string storedName, std::string memberContents, std::uint16_t memberDate,
         std::uint16_t memberTime, std::uint8_t memberMethod = kStoredMethod)
      : name(std::move(storedName)),
        contents(std::move(memberContents)),
        date(memberDate),
        time(memberTime),
        method(memberMethod) {}

  std::string name;      // the stored name bytes, without the terminator
  std::string contents;  // the member file's bytes
  std::uint16_t date = DosDate(1992, 5, 17);
  std::uint16_t time = DosTime(13, 45, 8);
  std::uint8_t method = kStoredMethod;  // 13 codes the contents as LZW

  // Overrides for writing malformed entries.
  std::optional<std::uint32_t> next;  // in place of the offset of the entry after it
  std::optional<std::uint32_t> size;  // in place of the contents' length
  std::optional<std::string> data;    // in place of the stored or coded contents
  bool terminateName = true;          // false: no 0 byte after the name
};

// A member whose contents are coded as LZW.
inline Member LzwMember(std::string name, std::string contents) {
  return Member(std::move(name), std::move(contents), kLzwMethodByte);
}

struct Archive {
  Archive() = default;
  Archive(std::string archiveComment, std::vector<Member> archiveMembers)
      : comment(std::move(archiveComment)), members(std::move(archiveMembers)) {}

  std::string comment;
  std::vector<Member> members;
  std::string magic = "QpVx";
  std::optional<std::uint16_t> commentLength;  // in place of the comment's length
};

// The entry's data as written: the contents stored, or coded for method 13.
std::string EntryData(const Member& member);

// The whole archive file.
std::string WriteArchive(const Archive& archive);

}  // namespace briskout::writer
