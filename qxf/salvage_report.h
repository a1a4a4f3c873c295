// What `--salvage` got back from an archive, member by member, and how qxf
// says it: the line about a member that is not whole, the summary, and the
// same as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/salvage.h"
#include "qxf/session.h"

namespace briskout::qxf {

enum class SalvageState {
  Whole,    // no damage found, and the size as the header says
  Partial,  // something came out, but not all of it, or not surely right
  Lost,     // nothing came out
};

struct SalvagedMember {
  std::string storedName;  // code page 437, as stored
  std::uint32_t offset = 0;
  std::uint64_t archiveOffset = 0;  // where its archive starts in the file
  archive::Reached reached = archive::Reached::kChain;
  std::uint32_t size = 0;
  std::uint64_t dataEnd = 0;  // where its data was taken to end
  archive::SalvagedData data;
  SalvageState state = SalvageState::Whole;
  std::string file;         // where extract wrote it, "" when nowhere
  bool unreadable = false;  // a read of the archive failed (and was reported)
};

struct SalvagedArchive {
  std::string path;
  std::uint64_t foundByChain = 0;
  std::uint64_t foundByScanning = 0;
  std::vector<SalvagedMember> members;  // those asked for
  std::vector<archive::ChainBreak> breaks;

  std::uint64_t Count(SalvageState state) const;
};

class ArchiveWalk;

// The walk's current member, decoded once with nothing written, to learn
// what it holds. A read that fails is reported, and the member is lost.
SalvagedMember AssessMember(ArchiveWalk& walk);

// What was found in a member that is not whole: "damaged data at archive
// bytes 12,064-24,127; 9,000 of 204,800 bytes lost or may be wrong".
std::string DamageText(const SalvagedMember& member);

// "GOOD.QXF: salvage: 10 members found, 9 by the chain and 1 by scanning;
// 8 whole, 1 partial, 1 lost".
std::string SummaryText(const SalvagedArchive& archive);

// {"archives": [{"path", "members": [{"name", "name_hex", "offset", "archive_offset",
// "found_by", "state", "size", "recovered", "lost_or_wrong", "damage":
// [{"from", "to"}], "data_ends_early", "data_runs_long", "file"}], "breaks": [{"after", "at",
// "kind", "resumed_at", "shift"}], "summary": {"found_by_chain", "found_by_scanning",
// "whole", "partial", "lost"}}]}, with a line end.
std::string SalvageJson(const std::vector<SalvagedArchive>& archives);

// The summary of each archive on standard output, or with --json the one
// document; nothing with -q.
void PrintSalvage(Session& session, const std::vector<SalvagedArchive>& archives);

}  // namespace briskout::qxf
