#include "qxf/chore_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace briskout::qxf {

ChoreThread::ChoreThread() { platform::AttachStagingChores(this); }

ChoreThread::~ChoreThread() {
  platform::AttachStagingChores(nullptr);
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

// The thread is started at the first chores, so that a run with none
// makes none. It has every signal blocked from its start: they go to the
// program's thread, whose handlers keep what a member being written had.
// Without a thread (none can be had), the chores are done here.
void ChoreThread::Wake() {
  if (!thread_.joinable() && !unstartable_) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      unstartable_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (unstartable_) {
    while (platform::DoStagingChore()) {
    }
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

void ChoreThread::WaitIdle() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !woken_ && !busy_; });
}

void ChoreThread::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return woken_ || stopping_; });
    if (!woken_) return;
    woken_ = false;
    busy_ = true;
    lock.unlock();
    while (platform::DoStagingChore()) {
    }
    lock.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

}  // namespace briskout::qxf
