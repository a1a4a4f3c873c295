// qxf scan: the archives found in any file (a disk image, a raw copy of a
// device, archives one after another) by the walk of a salvage: where each
// starts, how long it is, its members found by the chain and by scanning,
// and whether it starts with an archive header. Nothing is decoded.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "qxf/archive_walk.h"
#include "qxf/code_page_437.h"
#include "qxf/commands.h"
#include "qxf/formatting.h"
#include "qxf/json_document.h"
#include "qxf/json_fields.h"
#include "qxf/spool.h"

namespace briskout::qxf {

namespace {

using Json = nlohmann::ordered_json;

struct FoundArchive {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // where its last member's data ends
  std::uint64_t byChain = 0;
  std::uint64_t byScanning = 0;
  bool headerIntact = true;
};

std::string Row(const FoundArchive& found) {
  char row[128];
  std::snprintf(row, sizeof row, "%14s %14s %9s %9s  %s", Grouped(found.offset).c_str(),
                Grouped(found.end - found.offset).c_str(), Grouped(found.byChain).c_str(),
                Grouped(found.byScanning).c_str(), found.headerIntact ? "intact" : "damaged");
  return row;
}

std::string ArchiveJson(const FoundArchive& found) {
  return JsonText(Json{{"offset", found.offset},
                       {"length", found.end - found.offset},
                       {"found_by_chain", found.byChain},
                       {"found_by_scanning", found.byScanning},
                       {"header_intact", found.headerIntact}});
}

// One file: a row for each archive as its last member is passed (or its
// JSON put aside); false when the file could not be read as one.
bool ScanFile(Session& session, const std::string& path, bool first, Spool& json, Tally& run) {
  ArchiveWalk walk(session, path);
  walk.SayBreaks(false);
  const bool asJson = session.options.json;
  Tally tally(false);
  if (!walk.Open()) {
    tally.AddArchive(true);
    run.Add(tally);
    if (asJson) {
      Json file = PathFields(path);
      file["archives"] = Json::array();
      file["error"] = ErrorJson(ProblemName(walk.ProblemKind()), walk.Problem());
      json.Add(std::string(json.Empty() ? "\n" : ",\n") + JsonText(file));
    }
    return false;
  }
  if (!asJson && !session.options.quiet) {
    session.report.Progress(std::string(first ? "" : "\n") + EscapeControls(path) + ":");
    session.report.Progress("        Offset         Length  By chain  Scanned  Header");
  }
  Spool archives;
  std::uint64_t count = 0;
  std::optional<FoundArchive> current;
  auto done = [&] {
    if (!current) return;
    ++count;
    if (asJson) {
      archives.Add(std::string(archives.Empty() ? "" : ",") + ArchiveJson(*current));
    } else if (!session.options.quiet) {
      session.report.Progress(Row(*current));
    }
  };
  while (walk.Next()) {
    if (!current || current->offset != walk.ArchiveStart()) {
      done();
      current = FoundArchive{walk.ArchiveStart(), 0, 0, 0, walk.ArchiveHeaderIntact()};
    }
    ++(walk.HowReached() == archive::Reached::kScan ? current->byScanning : current->byChain);
    tally.Add(DescribeMember(walk, 0, false));
    // A last stored member ends where its size says; what follows it is
    // not the archive's (an LZW member's end is not known without decoding).
    const archive::EntryHeader& entry = walk.Entry();
    const std::uint64_t data = walk.Reader().DataOffset();
    current->end = data + walk.SalvagedPackedSize();
    if (entry.next == 0 && !entry.IsLzw()) {
      current->end = std::min<std::uint64_t>(current->end, data + entry.size);
    }
  }
  done();
  if (count == 0) session.report.Archive(path, "no archive found", Outcome::Incomplete);
  tally.AddArchive(count == 0);
  run.Add(tally);
  if (asJson) {
    const std::string head = JsonText(PathFields(path));
    json.Add(std::string(json.Empty() ? "\n" : ",\n") + head.substr(0, head.size() - 1) +
             ",\"archives\":[");
    archives.MoveTo(json);
    json.Add(
        "],\"error\":" +
        JsonText(count == 0 ? ErrorJson("not_an_archive", "no archive found") : Json(nullptr)) +
        "}");
  } else if (!session.options.quiet) {
    session.report.Progress(Grouped(count) + (count == 1 ? " archive" : " archives"));
  }
  return true;
}

}  // namespace

void RunScan(Session& session) {
  // The walk of a salvage, over any file.
  session.options.salvage = true;
  Spool json;
  Tally run(false);
  bool first = true;
  for (const std::string& path : session.options.archives) {
    if (ScanFile(session, path, first, json, run)) first = false;
  }
  if (!session.options.json) return;
  // The document of every command, its files in place of its archives.
  const std::string opening = JsonText(DocumentOpening("scan", false));
  bool written = session.dos.WriteStandardOutput(opening.substr(0, opening.size() - 1) +
                                                 ",\"archives\":[],\"files\":[");
  written = json.Print(session) && written;
  const std::string tail = JsonText(RunTail(run, {}));
  written = session.dos.WriteStandardOutput("\n]," + tail.substr(1, tail.size() - 2) +
                                            ",\"exit_status\":") &&
            written;
  if (!written) {
    session.report.Archive("standard output", "cannot write the document", Outcome::Incomplete);
  }
  session.dos.WriteStandardOutput(std::to_string(session.report.ExitStatus()) + "}\n");
}

}  // namespace briskout::qxf
