/*
 * Serialises an archive description: magic, comment length, comment, then the entries as a forward
 * chain of offsets. Numbers go out low byte first, whatever the host's order. Overrides in the
 * description replace computed values unchecked, so a field may disagree with the bytes it
 * describes.
 */
#include "writer/archive_writer.h"

#include "platform/dos.h"
#include "writer/lzw_encoder.h"

namespace briskout::writer {

namespace {

void Put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

std::uint16_t DosDate(int year, int month, int day) {
  return platform::DosDateTime::PackDate(year, month, day);
}

std::uint16_t DosTime(int hour, int minute, int second) {
  return platform::DosDateTime::PackTime(hour, minute, second);
}

std::string EntryData(const Member& member) {
  // Given data goes out as it stands, even under the LZW method.
  if (member.data) return *member.data;
  if (member.method == kLzwMethodByte) return EncodeLzw(member.contents);
  return member.contents;
}

std::string WriteArchive(const Archive& archive) {
  std::string out = archive.magic;
  Put16(out, archive.commentLength.value_or(static_cast<std::uint16_t>(archive.comment.size())));
  out += archive.comment;
  for (std::size_t i = 0; i < archive.members.size(); ++i) {
    const Member& member = archive.members[i];
    const std::string data = EntryData(member);
    // The 12 bytes are next offset 4, time 2, date 2 and size 4; the final 1 is the method byte.
    // "A.TXT" with its terminator makes 19.
    const std::size_t headerLength = 12 + member.name.size() + (member.terminateName ? 1 : 0) + 1;
    const bool last = i + 1 == archive.members.size();
    // Must be computed before anything of this entry is appended, while out.size() is still the
    // entry's own offset.
    const auto following = static_cast<std::uint32_t>(out.size() + headerLength + data.size());
    Put32(out, member.next.value_or(last ? 0 : following));
    Put16(out, member.time);
    Put16(out, member.date);
    // The length before coding, also for LZW members.
    Put32(out, member.size.value_or(static_cast<std::uint32_t>(member.contents.size())));
    out += member.name;
    if (member.terminateName) out.push_back('\0');
    out.push_back(static_cast<char>(member.method));
    out += data;
  }
  return out;
}

}  // namespace briskout::writer
