#include "qxf/spool.h"

namespace briskout::qxf {

namespace {

constexpr std::size_t kSpoolHeld = 1024 * 1024;

}  // namespace

Spool::~Spool() {
  if (file_ != nullptr) std::fclose(file_);
}

void Spool::Add(const std::string& text) {
  ++added_;
  held_ += text;
  if (held_.size() < kSpoolHeld) return;
  if (file_ == nullptr) file_ = std::tmpfile();
  // With no temporary file, the text stays in memory.
  if (file_ != nullptr && std::fwrite(held_.data(), 1, held_.size(), file_) == held_.size()) {
    held_.clear();
  }
}

namespace {

// Each chunk of what went to the file, in order; the file is read from
// its start.
template <typename Take>
void ReadBack(std::FILE* file, Take take) {
  std::rewind(file);
  std::string chunk(kSpoolHeld, '\0');
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got == 0) break;
    take(chunk.substr(0, got));
  }
}

}  // namespace

bool Spool::Print(Session& session) {
  bool written = true;
  if (file_ != nullptr) {
    ReadBack(file_, [&](const std::string& chunk) {
      written = session.dos.WriteStandardOutput(chunk) && written;
    });
    std::fseek(file_, 0, SEEK_END);
  }
  return session.dos.WriteStandardOutput(held_) && written;
}

void Spool::MoveTo(Spool& other) {
  if (file_ != nullptr) {
    ReadBack(file_, [&](const std::string& chunk) {
      other.Add(chunk);
      --other.added_;
    });
    std::fclose(file_);
    file_ = nullptr;
  }
  other.Add(held_);
  other.added_ += added_ - 1;
  held_.clear();
  added_ = 0;
}

}  // namespace briskout::qxf
