// The thread beside extract's own that does the chores of its staged files
// (platform/staged_file.h): while one member is written, the old file that
// the one before replaced is removed and the next unnamed file is made.
// Over 2,000 small files already there, that took a third of the run.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/staged_file.h"

namespace briskout::qxf {

class ChoreThread final : public platform::StagingChoreRunner {
 public:
  // Takes the chores; the thread starts when there are some.
  ChoreThread();
  // Every chore is done before the thread ends.
  ~ChoreThread() override;
  ChoreThread(const ChoreThread&) = delete;
  ChoreThread& operator=(const ChoreThread&) = delete;

  void Wake() override;
  void WaitIdle() override;

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool woken_ = false;
  bool busy_ = false;
  bool stopping_ = false;
  bool unstartable_ = false;  // no thread could be had
  std::thread thread_;
};

}  // namespace briskout::qxf
