// What `--salvage` got back from an archive, member by member, and how qxf
// says it: the line about a member that is not whole, the summary line, and
// a member's damage as JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "archive/salvage.h"
#include "qxf/archive_copies.h"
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
  bool unreadable = false;                 // a read of the archive failed (and was reported)
  std::optional<MemberFromCopies> copies;  // --also: what the copies gave
};

// The counts of an archive's salvage; the members themselves are not kept.
struct SalvagedArchive {
  std::string path;
  std::uint64_t foundByChain = 0;
  std::uint64_t foundByScanning = 0;
  std::uint64_t whole = 0;  // of those asked for
  std::uint64_t partial = 0;
  std::uint64_t lost = 0;

  void Count(SalvageState state);
};

class ArchiveWalk;

// The walk's current member, decoded once with nothing written, to learn
// what it holds. A read that fails is reported, and the member is lost. A
// whole member that copies (--also) had a part in is reported too.
SalvagedMember AssessMember(ArchiveWalk& walk);
// The walk's current member as its bounds stand (after its expansion,
// which may move them), without what it holds.
SalvagedMember DescribeMember(ArchiveWalk& walk);
// What the expansion into `member.data`, which gave `expanded`, tells of
// the member: its state; unreadable when the expansion failed.
void JudgeMember(ArchiveWalk& walk, SalvagedMember& member, Outcome expanded);

// What was found in a member that is not whole: "damaged data at archive
// bytes 12,064-24,127; 9,000 of 204,800 bytes lost or may be wrong", and
// with --also what the copies gave.
std::string DamageText(const SalvagedMember& member);

// "GOOD.QXF: salvage: 10 members found, 9 by the chain and 1 by scanning;
// 8 whole, 1 partial, 1 lost".
std::string SummaryText(const SalvagedArchive& archive);

// Why a member is not whole: "damaged_data" where damage was found,
// "data_ends_early" where its data ends first, "data_runs_long" where it
// runs on past the member's size, "wrong_length" where the output is not
// as long as the member.
const char* SalvageReason(const SalvagedMember& member);

// {"ranges": [{"from", "to"}], "known_good", "recovered", "lost_or_wrong",
// "data_ends_early", "data_runs_long"} for a member that is not whole, null
// for one that is.
nlohmann::ordered_json DamageJson(const SalvagedMember& member);

// The summary line of each archive on standard output; nothing with -q or
// --json.
void PrintSalvage(Session& session, const std::vector<SalvagedArchive>& archives);

}  // namespace briskout::qxf
