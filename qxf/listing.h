// What `qxf list` learns about an archive, and the table it prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "qxf/session.h"

namespace briskout::qxf {

struct ListedMember {
  std::string storedName;  // the name's bytes as stored, code page 437
  std::uint32_t size = 0;
  std::uint64_t packedSize = 0;  // from the data's start to the next entry or the end
  std::uint8_t method = 0;
  platform::DosDateTime stamp;
  std::uint32_t offset = 0;      // of the entry's header
  std::uint32_t dataOffset = 0;  // of its first data byte
  bool foundByScanning = false;  // --salvage: reached by scanning, not by the chain
  bool IsLzw() const;
};

struct ListedArchive {
  std::string path;  // as the user named it
  bool opened = false;
  std::string comment;  // the bytes as stored
  std::vector<ListedMember> members;
  std::string problem;    // what went wrong, "" when nothing did
  bool salvaged = false;  // read with --salvage
};

// Reads the archive's comment and every member's header; reports what
// goes wrong on the way.
ListedArchive ReadListing(Session& session, const std::string& path);

// The table: comment, one row per member, a total line; `longForm` adds the
// method, packed size and ratio; `quiet` leaves only the rows.
std::string ListingText(const ListedArchive& archive, bool longForm, bool quiet);

}  // namespace briskout::qxf
