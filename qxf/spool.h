// Text put aside to be written later: in memory up to a MiB, then in a
// temporary file, so that memory does not grow with what it holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "qxf/session.h"

namespace briskout::qxf {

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

}  // namespace briskout::qxf
