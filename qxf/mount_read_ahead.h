// The worker threads that decode the cycles ahead of a sequential reader,
// so that its next reads find them decoded. Tasks beyond a few for each
// thread are dropped: decoding ahead never holds up the reads themselves.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace briskout::qxf {

// Runs `work(0)` to `work(threads - 1)` at once, on threads of their own
// (made without the signals that unmount), and waits for them all; what
// cannot have a thread runs on the caller's.
void RunOnThreads(unsigned threads, const std::function<void(unsigned)>& work);

class ReadAheadPool {
 public:
  explicit ReadAheadPool(unsigned threads) : threads_(threads) {}
  ~ReadAheadPool() { Stop(); }
  ReadAheadPool(const ReadAheadPool&) = delete;
  ReadAheadPool& operator=(const ReadAheadPool&) = delete;

  // Starts the threads (after the process has gone into the background:
  // threads do not survive a fork). Throws std::system_error when they
  // cannot be started.
  void Start();
  // Drops what waits, lets the tasks under way finish and ends the threads.
  void Stop();
  // Queues `task`; false when too many wait already, or nothing runs.
  bool Submit(std::function<void()> task);

 private:
  void Work();

  unsigned threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
};

}  // namespace briskout::qxf
