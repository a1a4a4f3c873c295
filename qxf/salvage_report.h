// What `--salvage` got back from an archive, member by member, and how qxf
// says it: the line about a member that is not whole, the summary, and the
// same as JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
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

// Text put aside for a document printed at the end: in memory up to a
// MiB, then in a temporary file, so that memory does not grow with what it
// holds.
class Spool {
 public:
  Spool() = default;
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void Add(const std::string& text);
  bool Empty() const { return added_ == 0; }
  // Everything added, in order, to standard output; false when a write
  // failed.
  bool Print(Session& session);
  // Everything added, appended to `other`; this spool is empty after.
  void MoveTo(Spool& other);

 private:
  std::string held_;
  std::FILE* file_ = nullptr;
  std::uint64_t added_ = 0;
};

// What a salvage got back from one archive: counts, and with --json each
// member and break as JSON, put aside as they come (no member is held).
class SalvagedArchive {
 public:
  SalvagedArchive(std::string archivePath, bool json);

  std::string path;
  std::uint64_t foundByChain = 0;
  std::uint64_t foundByScanning = 0;

  void Add(const SalvagedMember& member);
  void AddBreak(const archive::ChainBreak& broken);
  std::uint64_t Count(SalvageState state) const { return counts_[static_cast<int>(state)]; }
  // The archive's object of the JSON document, on standard output.
  bool PrintJson(Session& session);

 private:
  std::uint64_t counts_[3] = {};
  bool json_;
  std::unique_ptr<Spool> members_;
  std::unique_ptr<Spool> breaks_;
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
// [{"from", "to"}], "data_ends_early", "data_runs_long", "file"}], "breaks":
// [{"after", "at", "kind", "resumed_at", "shift"}], "summary":
// {"found_by_chain", "found_by_scanning", "whole", "partial", "lost"}}]},
// with a line end: with --json, the one document, on standard output;
// else the summary line of each archive; nothing with -q.
void PrintSalvage(Session& session, std::vector<SalvagedArchive>& archives);

}  // namespace briskout::qxf
