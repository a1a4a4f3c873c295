#include "qxf/mount_read_ahead.h"

#include <pthread.h>

#include <csignal>

namespace briskout::qxf {

namespace {

constexpr std::size_t kTasksPerThread = 32;

}  // namespace

void ReadAheadPool::Start() {
  // The signals that end a mount must reach libfuse's threads, which wake
  // on them to unmount: these threads are made without them.
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  try {
    for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    Stop();
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ReadAheadPool::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool ReadAheadPool::Submit(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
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
    task();
  }
}

}  // namespace briskout::qxf
