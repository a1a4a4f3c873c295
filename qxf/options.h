// What one qxf command line asks for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace briskout::qxf {

enum class Command { List, Extract, Test, Cat, Mount, Scan };

// What extract does about a file that is already there.
enum class Overwrite {
  Ask,      // ask on a terminal, otherwise leave the file and say so
  Force,    // -f: replace it
  Never,    // -n: leave it, without asking
  Update,   // -u: replace it when the member is newer; extract members whose file is missing
  Freshen,  // --freshen: replace it when the member is newer; make no new files
};

// A member asked for: a shell pattern, or (--exact) a name taken as it is,
// every character standing for itself and case counting.
struct MemberName {
  std::string text;
  bool exact = false;
  bool operator==(const MemberName&) const = default;
};

// An --exact name, and how many of the command's other words came before it.
struct ExactName {
  std::string name;
  std::size_t after = 0;
};

// The most threads that -j takes.
inline constexpr unsigned kMostJobs = 256;

struct Options {
  Command command = Command::List;
  std::vector<std::string> archives;
  std::vector<std::string> patterns;  // the members asked for; none: every member
  std::vector<ExactName> exact;       // --exact
  // The patterns and the --exact names in the order given; none: every member.
  std::vector<MemberName> members;
  std::vector<std::string> excludes;
  std::string directory;  // -C; empty: the current directory
  Overwrite overwrite = Overwrite::Ask;
  bool longListing = false;
  bool json = false;
  bool lowercase = false;
  bool each = false;
  bool dryRun = false;  // --dry-run: say what extract would do, and do nothing  // --each: every
                        // archive into a directory of its own
  bool text = false;
  bool quiet = false;
  bool verbose = false;
  bool salvage = false;  // look past a broken chain and go on past damaged data
  // --also: other copies of the archive salvaged, whose parts stand in for
  // its damaged ones.
  std::vector<std::string> also;
  unsigned jobs = 0;  // -j: threads for a large LZW member; 0: the cores available
  // mount: the directory, -f, and the -o options as given.
  std::string mountpoint;
  bool foreground = false;
  std::vector<std::string> mountOptions;
};

}  // namespace briskout::qxf
