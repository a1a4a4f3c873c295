// qxf list: the members of each archive named, as a table or as JSON.
#include <string>
#include <vector>

#include "qxf/commands.h"
#include "qxf/json_document.h"
#include "qxf/json_fields.h"
#include "qxf/listing.h"

namespace briskout::qxf {

namespace {

void Print(Session& session, const std::string& text) {
  if (session.report.IsOutputLost()) return;
  if (!session.dos.WriteStandardOutput(text)) session.report.OutputLost("cannot write the listing");
}

// One archive into the document, a member at a time.
void ListAsJson(Session& session, const std::string& path, JsonDocument& document, Tally& run) {
  Tally tally(false);
  ListingVisitor visitor;
  visitor.onComment = [&](const ListedArchive& listed) {
    Json head = PathFields(path);
    head["comment"] = CommentJson(listed.comment);
    document.BeginArchive(head);
  };
  // One string for every member's text: no allocation a member once it
  // has grown to the longest.
  std::string text;
  visitor.onMember = [&](const ListedMember& member) {
    tally.Add(member);
    text.clear();
    AppendMemberJson(member, text);
    document.Member(text);
  };
  Spool breaks;
  visitor.onBreak = [&breaks](const archive::ChainBreak& broken) { AddBreak(breaks, broken); };
  const ListedArchive listed = ReadListing(session, path, visitor);
  tally.AddArchive(listed.problemKind != ArchiveProblem::kNone);
  document.EndArchive(ErrorJson(ProblemName(listed.problemKind), listed.problem),
                      SalvageJson(listed.salvaged, listed.foundByChain, listed.foundByScanning),
                      &breaks, tally.ArchiveSummary());
  run.Add(tally);
}

// The table of one archive, printed as it is read: a member at a time, in
// pieces of at most kPiece bytes, and each row at once from a pipe, which
// may be slow or endless.
constexpr std::size_t kPiece = 16 * 1024;

void ListAsTable(Session& session, const std::string& path, bool& first) {
  const Options& options = session.options;
  ListingTable table(options.longListing, options.quiet);
  std::string text;
  bool pipe = false;
  ListingVisitor visitor;
  visitor.onComment = [&](const ListedArchive& listed) {
    if (!listed.opened) return;
    // A blank line between archives.
    if (!first && !options.quiet) text += "\n";
    first = false;
    text += table.Head(listed);
    const platform::PathKind kind = session.dos.Inspect(path).kind;
    pipe = kind != platform::PathKind::File && kind != platform::PathKind::Link;
  };
  visitor.onMember = [&](const ListedMember& member) {
    text += table.Row(member);
    if (pipe || text.size() >= kPiece) {
      Print(session, text);
      text.clear();
    }
  };
  if (ReadListing(session, path, visitor).opened) text += table.Total();
  if (!text.empty()) Print(session, text);
}

}  // namespace

void RunList(Session& session) {
  const Options& options = session.options;
  if (options.json) {
    JsonDocument document(session, "list");
    Tally run(false);
    for (const std::string& path : options.archives) ListAsJson(session, path, document, run);
    document.Finish(RunTail(run, {}));
    return;
  }
  bool first = true;
  for (const std::string& path : options.archives) ListAsTable(session, path, first);
}

}  // namespace briskout::qxf
