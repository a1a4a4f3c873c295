// The memory that expanding an entry works in: the work area and the LZW
// decoder's dictionary and window. The six operations lend theirs, which
// they hold with the work area; any other face holds memory of its own,
// made when it is first needed.
#pragma once

#include <memory>

#include "archive/work_area.h"

namespace briskout::archive {

struct LzwState;

class ExpansionMemory {
 public:
  // Memory of its own, made at the first call that needs it (which throws
  // std::bad_alloc when none can be had).
  ExpansionMemory();
  // Memory lent by its holder, which keeps it for longer.
  ExpansionMemory(WorkArea& area, LzwState& lzw);
  ~ExpansionMemory();
  ExpansionMemory(const ExpansionMemory&) = delete;
  ExpansionMemory& operator=(const ExpansionMemory&) = delete;

  WorkArea& Area();
  LzwState& Lzw();

 private:
  WorkArea* area_ = nullptr;
  LzwState* lzw_ = nullptr;
  std::unique_ptr<WorkArea> ownArea_;
  std::unique_ptr<LzwState> ownLzw_;
};

}  // namespace briskout::archive
