#include "qxf/json_document.h"

#include "qxf/command_line.h"

namespace briskout::qxf {

namespace {

// Written out once this much is waiting: a member at a time reaches a pipe
// in blocks, not a system call each.
constexpr std::size_t kFlushBytes = 64 * 1024;

// The object's fields without its braces, to be written inside a larger
// object that is still open.
std::string Fields(const Json& object) {
  const std::string text = JsonText(object);
  return text.size() <= 2 ? std::string() : text.substr(1, text.size() - 2);
}

}  // namespace

Json DocumentOpening(std::string_view command, bool dryRun) {
  return Json{{"qxf_json", kJsonVersion},
              {"program", "qxf"},
              {"version", QxfVersion()},
              {"command", command},
              {"dry_run", dryRun}};
}

std::string JsonText(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Outside strings the text is ASCII without DEL, so every DEL and every
  // C1 character stands inside a string.
  std::string escaped;
  escaped.reserve(text.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool del = byte == 0x7F;
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (!del && !c1) {
      escaped += text[i];
      continue;
    }
    const unsigned character = del ? 0x7F : static_cast<unsigned char>(text[++i]);
    escaped += "\\u00";
    escaped += kDigits[character >> 4];
    escaped += kDigits[character & 15];
  }
  return escaped;
}

JsonDocument::JsonDocument(Session& session, std::string_view command, bool dryRun)
    : session_(session) {
  const std::string opening = JsonText(DocumentOpening(command, dryRun));
  Write(opening.substr(0, opening.size() - 1) + ",\"archives\":[");
}

void JsonDocument::BeginArchive(const Json& head) {
  Write(firstArchive_ ? "\n{" : ",\n{");
  firstArchive_ = false;
  firstMember_ = true;
  const std::string fields = Fields(head);
  Write(fields.empty() ? "\"members\":[" : fields + ",\"members\":[");
}

void JsonDocument::Member(std::string_view object) {
  Write(firstMember_ ? "\n" : ",\n");
  firstMember_ = false;
  Write(object);
  if (pending_.size() >= kFlushBytes) Flush();
}

void JsonDocument::EndArchive(const Json& error, const Json& salvage, Spool* breaks,
                              const Json& summary) {
  Write(firstMember_ ? "]" : "\n]");
  Write(",\"error\":" + JsonText(error) + ",\"salvage\":");
  if (salvage.is_null()) {
    Write("null");
  } else {
    const std::string fields = Fields(salvage);
    Write("{" + fields + (fields.empty() ? "" : ",") + "\"breaks\":[");
    if (breaks != nullptr) {
      Flush();
      if (!failed_ && !breaks->Print(session_)) {
        failed_ = true;
        session_.report.Archive("standard output", "cannot write the JSON document",
                                Outcome::Incomplete);
      }
    }
    Write("]}");
  }
  Write(",\"summary\":" + JsonText(summary) + "}");
  Flush();
}

void JsonDocument::Finish(const Json& tail) {
  Write(firstArchive_ ? "]" : "\n]");
  const std::string fields = Fields(tail);
  Write((fields.empty() ? "" : "," + fields) + ",\"exit_status\":");
  // The status as it stands once everything else is out: a failure to
  // write the document would come too late to be in it.
  Flush();
  Write(std::to_string(session_.report.ExitStatus()) + "}\n");
  Flush();
}

void JsonDocument::Write(std::string_view text) { pending_ += text; }

void JsonDocument::Flush() {
  if (pending_.empty()) return;
  if (!failed_ && !session_.dos.WriteStandardOutput(pending_)) {
    failed_ = true;
    session_.report.Archive("standard output", "cannot write the JSON document",
                            Outcome::Incomplete);
  }
  pending_.clear();
}

}  // namespace briskout::qxf
