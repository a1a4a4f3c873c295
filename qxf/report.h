// What qxf says about its work: messages on standard error, one line each,
// as "qxf: ARCHIVE: MEMBER: what happened", and the exit status that they
// add up to.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace briskout::qxf {

// How far a piece of work fell short; the exit status is the worst met.
enum class Outcome {
  Done = 0,        // done, or left alone by a policy the user chose
  Incomplete = 1,  // a member damaged, skipped or not written
  Failed = 2,      // a usage error, or an archive not opened or not an archive
};

class Report {
 public:
  // `archive` as the user named it; control characters are escaped.
  void Archive(std::string_view archive, std::string_view what, Outcome outcome);
  // `member` as shown in listings, escaped already.
  void Member(std::string_view archive, std::string_view member, std::string_view what,
              Outcome outcome);
  // A line of -v, on standard output unless `toErrors`. When standard
  // output cannot take it, that is said once and the run is incomplete:
  // the lines are what the run was for (test's verdict, --dry-run, scan).
  void Progress(std::string_view line, bool toErrors = false);
  // Standard output has failed: `what` could not be written. Said once in a
  // run; the run is incomplete.
  void OutputLost(std::string_view what);
  bool IsOutputLost() const { return outputLost_; }

  // Called before each message and -v line: the progress bar clears itself.
  void SetBeforeMessage(std::function<void()> hook) { beforeMessage_ = std::move(hook); }

  void Note(Outcome outcome);
  int ExitStatus() const { return static_cast<int>(worst_); }

 private:
  void Say(std::string line) const;

  std::function<void()> beforeMessage_;
  Outcome worst_ = Outcome::Done;
  bool outputLost_ = false;
};

}  // namespace briskout::qxf
