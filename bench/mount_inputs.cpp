// Writes the input of bench/mount beyond those of make_inputs:
//   MANY100K.QXF  100,000 entries M0000000.TXT to M0099999.TXT of 20 to 200
//                 bytes, every other one stored
// Usage: mount_inputs DIRECTORY
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "writer/archive_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mount_inputs DIRECTORY\n";
    return 2;
  }
  using briskout::writer::Member;
  briskout::writer::Archive archive;
  for (unsigned i = 0; i < 100'000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%07u.TXT", i);
    const std::string text(20 + i % 181, static_cast<char>('a' + i % 26));
    archive.members.push_back(
        Member(name, text,
               i % 2 == 0 ? briskout::writer::kStoredMethod : briskout::writer::kLzwMethodByte));
  }
  const std::string path = std::string(argv[1]) + "/MANY100K.QXF";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = WriteArchive(archive);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "mount_inputs: cannot write " << path << "\n";
    return 1;
  }
  std::printf("%-12s %9zu bytes, 100000 entries\n", "MANY100K.QXF", bytes.size());
  return 0;
}
