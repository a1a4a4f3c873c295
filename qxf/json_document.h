// The one JSON document of a `--json` run, written to standard output as
// the run goes: the opening fields first, then each archive's fields and
// its members one object at a time, then the summary and the exit status.
// Nothing of the document is held beyond the object being written, so its
// memory does not grow with the number of members.
//
//   {"qxf_json": 1, "program": "qxf", "version": "1.0", "command": "list",
//    "dry_run": false, "archives": [
//   {"path": ..., ..., "members": [
//   {"index": 0, ...},
//   {"index": 1, ...}
//   ], "error": null, "summary": {...}}
//   ], "summary": {...}, "error": null, "exit_status": 0}
//
// docs/qxf-json.schema.json describes every field; docs/man/qxf.1 says
// what each one means.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "qxf/session.h"
#include "qxf/spool.h"

namespace briskout::qxf {

using Json = nlohmann::ordered_json;

// The schema version: raised only when a field changes its meaning.
inline constexpr int kJsonVersion = 1;

// Compact JSON text of `value`, every control character escaped: those
// below U+0020 as JSON has it, and also U+007F and U+0080 to U+009F, which
// JSON would let through raw. A string that is not UTF-8 has each bad
// byte replaced by U+FFFD.
std::string JsonText(const Json& value);

class JsonDocument {
 public:
  // The document of `command`; with `dryRun`, an extract that writes
  // nothing.
  JsonDocument(Session& session, std::string_view command, bool dryRun = false);
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // An archive's object: the fields of `head`, then its members.
  void BeginArchive(const Json& head);
  // A member's object, the JSON text of it (AppendMemberJson,
  // AppendMemberResultJson).
  void Member(std::string_view object);
  // The archive's object ends with "error", "salvage" (null, or its
  // fields and "breaks": the objects that `breaks` holds, each after a
  // comma but the first) and "summary".
  void EndArchive(const Json& error, const Json& salvage, Spool* breaks, const Json& summary);
  // The document ends with the fields of `tail` ("unmatched_patterns",
  // "summary", "error") and the exit status that the run ends with.
  void Finish(const Json& tail);

 private:
  void Write(std::string_view text);
  void Flush();

  Session& session_;
  std::string pending_;
  bool firstArchive_ = true;
  bool firstMember_ = true;
  bool failed_ = false;
};

// The opening fields: "qxf_json", "program", "version", "command",
// "dry_run".
Json DocumentOpening(std::string_view command, bool dryRun);

}  // namespace briskout::qxf
