// Writes the inputs of bench/memory: archives of many members, to show that
// qxf's memory does not grow with their number, and one large text member.
//   COUNT10.QXF, COUNT2K.QXF, COUNT100K.QXF, COUNT1M.QXF
//                 10, 2,000, 100,000 and 1,000,000 stored members of 1 byte,
//                 M0000000.TXT on
//   TEXT64M.QXF   A.TXT (1 byte), then BIG.TXT, 64 MiB of DOS text, stored
// Usage: member_count_inputs DIRECTORY
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "writer/archive_writer.h"

namespace {

bool Write(const std::string& path, const briskout::writer::Archive& archive) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = WriteArchive(archive);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::cerr << "member_count_inputs: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: member_count_inputs DIRECTORY\n";
    return 2;
  }
  using briskout::writer::Member;
  const std::string directory = argv[1];
  for (const auto& [count, name] :
       {std::pair{10u, "COUNT10.QXF"}, std::pair{2'000u, "COUNT2K.QXF"},
        std::pair{100'000u, "COUNT100K.QXF"}, std::pair{1'000'000u, "COUNT1M.QXF"}}) {
    briskout::writer::Archive archive;
    for (unsigned i = 0; i < count; ++i) {
      char member[16];
      std::snprintf(member, sizeof member, "M%07u.TXT", i);
      archive.members.push_back(Member(member, "x"));
    }
    if (!Write(directory + "/" + name, archive)) return 1;
  }
  std::string text;
  for (unsigned i = 0; text.size() < (64u << 20); ++i) text += "line " + std::to_string(i) + "\r\n";
  briskout::writer::Archive archive("", {Member("A.TXT", "a"), Member("BIG.TXT", text)});
  return Write(directory + "/TEXT64M.QXF", archive) ? 0 : 1;
}
