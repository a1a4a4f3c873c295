// qxf list: the members of each archive named, as a table or as JSON.
#include <string>
#include <vector>

#include "qxf/commands.h"
#include "qxf/json_listing.h"
#include "qxf/listing.h"

namespace briskout::qxf {

namespace {

void Print(Session& session, const std::string& text) {
  if (!session.dos.WriteStandardOutput(text)) {
    session.report.Archive("standard output", "cannot write the listing", Outcome::Incomplete);
  }
}

}  // namespace

void RunList(Session& session) {
  const Options& options = session.options;
  std::vector<ListedArchive> archives;
  bool first = true;
  for (const std::string& path : options.archives) {
    ListedArchive listed = ReadListing(session, path);
    if (options.json) {
      archives.push_back(std::move(listed));
    } else if (listed.opened) {
      // A blank line between archives.
      std::string text = first || options.quiet ? "" : "\n";
      text += ListingText(listed, options.longListing, options.quiet);
      Print(session, text);
      first = false;
    }
  }
  if (options.json) Print(session, JsonListing(archives));
}

}  // namespace briskout::qxf
