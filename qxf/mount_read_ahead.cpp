/*
 * Runs work on further threads in two ways: RunOnThreads hands out indexes and waits for them,
 * while ReadAheadPool keeps workers that take queued tasks until Stop. Both make their threads
 * with the ending signals blocked, since a new thread inherits its maker's mask. The pool's queue
 * and stopping flag are shared under one mutex.
 */
#include "qxf/mount_read_ahead.h"

#include <pthread.h>

#include <csignal>
#include <system_error>

namespace briskout::qxf {

namespace {

constexpr std::size_t kTasksPerThread = 32;

// The signals that end a mount must reach libfuse's threads, which wake on
// them to unmount: the threads of qxf's own are made without them.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

void RunOnThreads(unsigned threads, const std::function<void(unsigned)>& work) {
  std::vector<std::thread> others;
  unsigned started = 1;
  {
    const EndingSignalsBlocked blocked;
    try {
      for (; started < threads; ++started) others.emplace_back(work, started);
    } catch (const std::system_error&) {
    }
  }
  // Indexes that got no thread run here, one after another: with 4 asked for and two made,
  // `started` is 3, so this thread runs 3, then 0.
  for (unsigned rest = started; rest < threads; ++rest) work(rest);
  work(0);
  for (std::thread& other : others) other.join();
}

void ReadAheadPool::Start() {
  const EndingSignalsBlocked blocked;
  try {
    for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // Workers already made must be joined before the error leaves: destroying a joinable
    // std::thread ends the program.
    Stop();
    throw;
  }
}

void ReadAheadPool::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // Tasks still waiting are dropped; one already running is finished before its worker can be
    // joined.
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool ReadAheadPool::Submit(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    // A full queue refuses rather than waits: with 4 workers, at most 128 tasks wait.
    if (stopping_ || workers_.empty() || queue_.size() >= kTasksPerThread * workers_.size()) {
      return false;
    }
    queue_.push_back(std::move(task));
  }
  work_.notify_one();
  return true;
}

void ReadAheadPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run without the lock, so that other workers and Submit can reach the queue meanwhile.
    task();
  }
}

}  // namespace briskout::qxf
