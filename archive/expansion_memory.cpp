/*
 * Each accessor tests its pointer first, so lent memory and memory made by an earlier call come
 * back alike.
 */
#include "archive/expansion_memory.h"

#include "archive/lzw_state.h"

namespace briskout::archive {

// Defined here, where LzwState is complete, as its unique_ptr needs to delete it.
ExpansionMemory::ExpansionMemory() = default;

ExpansionMemory::ExpansionMemory(WorkArea& area, LzwState& lzw) : area_(&area), lzw_(&lzw) {}

ExpansionMemory::~ExpansionMemory() = default;

WorkArea& ExpansionMemory::Area() {
  if (area_ == nullptr) {
    ownArea_ = std::make_unique_for_overwrite<WorkArea>();
    area_ = ownArea_.get();
  }
  return *area_;
}

LzwState& ExpansionMemory::Lzw() {
  if (lzw_ == nullptr) {
    ownLzw_ = std::make_unique_for_overwrite<LzwState>();
    lzw_ = ownLzw_.get();
  }
  return *lzw_;
}

}  // namespace briskout::archive
