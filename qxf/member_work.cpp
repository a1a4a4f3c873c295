/*
 * Runs a command's MemberWork over the archives of a run, one member at a time. For each archive
 * it opens the walk, passes the wanted members to the work, and adds what became of them to a
 * tally that is then added to the run's. With JSON asked for and a command named, the same loop
 * writes the document as it goes: the archive's head, its members, then its end. The selection is
 * shared by all archives, so unmatched names are known only after the last one.
 */
#include "qxf/member_work.h"

#include <memory>
#include <string>
#include <vector>

#include "qxf/json_document.h"
#include "qxf/listing.h"

namespace briskout::qxf {

void WalkArchives(Session& session, MemberSelection& selection, MemberWork& work,
                  std::string_view command) {
  const std::vector<std::string>& archives = session.options.archives;
  std::unique_ptr<JsonDocument> document;
  if (session.options.json && !command.empty()) {
    document = std::make_unique<JsonDocument>(session, command, session.options.dryRun);
  }
  Tally run(true);
  std::vector<SalvagedArchive> salvage;
  std::string text;  // a member's JSON text
  for (std::size_t i = 0; i < archives.size(); ++i) {
    // An archive left out here gets no entry in the document and does not count in the run's
    // tally.
    if (!work.BeforeArchive(i)) continue;
    ArchiveWalk walk(session, archives[i]);
    const bool opened = walk.Open();
    std::string comment;
    const bool commentRead = opened && walk.ReadComment(comment);
    if (document) {
      Json head = PathFields(archives[i]);
      head["comment"] = commentRead ? CommentJson(comment) : Json(nullptr);
      document->BeginArchive(head);
    }
    Tally tally(true);
    Spool breaks;
    Json copiesJson = nullptr;
    if (document) {
      // Breaks turn up while members are being written to the document, so they are set aside and
      // go in when the archive ends.
      walk.OnBreak([&breaks](const archive::ChainBreak& broken) { AddBreak(breaks, broken); });
    }
    if (opened) {
      std::unique_ptr<ArchiveCopies> copies;
      if (walk.Salvaging() && !session.options.also.empty()) {
        copies = std::make_unique<ArchiveCopies>(session, archives[i], session.options.also);
        copies->Open();
        walk.UseCopies(copies.get());
      }
      Progress progress(session, walk.ArchiveSize(), work.BarShown());
      walk.SetProgress(&progress);
      work.ArchiveOpened(walk, progress);
      SalvagedArchive salvaged;
      salvaged.path = walk.Path();
      for (std::uint64_t index = 0; walk.Next(); ++index) {
        // The index still advances for a member passed over, so it stays the member's place in the
        // archive, not among the selected ones.
        if (!work.Wants(walk, selection)) continue;
        // What the header says is taken before the member is read.
        const ListedMember member = DescribeMember(walk, index, false);
        work.Member(walk, salvaged);
        // Has to follow Member directly, as it gives the result of the member last worked on.
        MemberResult result = work.TakeResult();
        if (document) result.copies = CopiesJson(walk.FromCopies());
        tally.Add(member);
        tally.Add(result.fate);
        if (document) {
          text.clear();
          AppendMemberResultJson(member, result, text);
          document->Member(text);
        }
        progress.Update(walk.Reader().DataOffset());
      }
      progress.Finish();
      // The walk outlives this block but the progress bar does not, so its pointer is cleared; the
      // same holds for the copies below.
      walk.SetProgress(nullptr);
      work.ArchiveDone(walk);
      if (copies) {
        copies->Finish();
        copiesJson = copies->ArchiveJson();
        walk.UseCopies(nullptr);
      }
      if (walk.Salvaging()) {
        salvaged.foundByChain = walk.FoundByChain();
        salvaged.foundByScanning = walk.FoundByScanning();
        salvage.push_back(std::move(salvaged));
      }
    }
    // Reached also when the archive did not open, so that a failed one is still counted and its
    // entry in the document is closed with the error.
    tally.AddArchive(walk.ProblemKind() != ArchiveProblem::kNone);
    if (document) {
      document->EndArchive(
          ErrorJson(ProblemName(walk.ProblemKind()), walk.Problem()),
          SalvageJson(walk.Salvaging(), walk.FoundByChain(), walk.FoundByScanning(), copiesJson),
          &breaks, tally.ArchiveSummary());
    }
    run.Add(tally);
  }
  ReportUnmatched(session, selection);
  if (session.options.salvage) PrintSalvage(session, salvage);
  if (document) document->Finish(RunTail(run, selection.Unmatched()));
}

}  // namespace briskout::qxf
