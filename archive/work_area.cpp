// The library's state for the whole run: the work-area slot, the saved
// critical-error vector and the CriticalErrorRecord, with the guard that
// every archive call installs and removes.
#include "archive/work_area.h"

#include <new>

#include "archive/library.h"
#include "archive/lzw_state.h"

namespace briskout::archive {

Library::Library(platform::Dos& dos) : dos_(dos), watched_(dos, criticalError_) {}

Library::~Library() {
  const std::int16_t release = 0;
  FREEWORKAREA(release);
}

void Library::OnCriticalError(void* record, std::uint8_t code) {
  // Record the error and let the operation come back; the watched operation
  // then counts as failed.
  auto& criticalError = *static_cast<CriticalErrorRecord*>(record);
  criticalError.code = code;
  criticalError.happened = true;
}

void Library::InstallGuard() {
  criticalError_ = {};
  savedVector_ = dos_.GetCriticalErrorVector();
  dos_.SetCriticalErrorVector({&Library::OnCriticalError, &criticalError_});
}

void Library::RemoveGuard(StatusCode& status) {
  dos_.SetCriticalErrorVector(savedVector_);
  // A critical error at any time in the call, the closing included, wins
  // over every other outcome. The record stays for GETCRITERROR.
  if (criticalError_.happened) status = kCriticalError;
}

StatusCode Library::AcquireWorkArea() {
  if (workArea_ == nullptr) {
    // The decoder's state comes with the work area and goes with it; without
    // it there is no work area either. Neither is cleared: a valid stream
    // defines every entry before it uses one.
    if (!lzw_) lzw_.reset(new (std::nothrow) LzwState);
    if (!lzw_) return kWorkAreaRefused;
    void* block = dos_.AllocateWorkArea();
    if (block == nullptr) return kWorkAreaRefused;
    // Only the working fields get a value; the tables keep whatever the
    // block held.
    workArea_ = new (block) WorkArea;
  }
  workArea_->control = ControlBlock{};
  return kSuccess;
}

void Library::FREEWORKAREA(const std::int16_t& selector) {
  if (selector != 0) return;
  WorkArea* held = workArea_;
  workArea_ = nullptr;
  if (held != nullptr) {
    held->~WorkArea();
    dos_.FreeWorkArea(held);
  }
  lzw_.reset();
}

std::int16_t Library::GETCRITERROR() {
  const std::int16_t code = criticalError_.code;
  criticalError_ = {};
  return code;
}

}  // namespace briskout::archive
