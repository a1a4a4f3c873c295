#include "archive/parallel_expand.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/expand.h"
#include "archive/lzw_cycles.h"
#include "archive/lzw_state.h"
#include "archive/raw_access.h"
#include "archive/skipping_sink.h"

namespace briskout::archive {

namespace {

// Each batch is a hand-over between the writer and a worker: few and large.
constexpr std::uint32_t kMostCyclesPerBatch = 32;
// A batch's bytes once decoded: text of 32 cycles takes under 1 MiB.
// Cycles that would take more (long runs of one byte give up to 31 MB a
// cycle) are decoded by the writer itself, straight through.
constexpr std::uint32_t kBatchOutputBytes = 4 * 1024 * 1024;
// The batches in flight. Writing the bytes out is slower than decoding
// them on a few threads, so a few batches beyond the threads keep the
// writer fed; more only cost memory touched for the first time (a page
// fault for each 4 KiB), which slowed a run on 14 threads by a fifth.
constexpr std::size_t kLeastBatches = 16;
// Decoding in order writes once a whole string leaves this many bytes held,
// so it never stops short with more than one fewer held back.
constexpr std::uint32_t kHeldBack = kOutputWriteThreshold - 1;

// The cycles of one batch: their code bytes, and what the worker made of
// them.
struct Batch {
  std::uint32_t memberSize = 0;
  std::uint64_t firstCycle = 0;
  // Where the worker reads the code bytes itself: the archive, at `offset`;
  // nullptr when the writer has read them.
  const RawAccess* source = nullptr;
  std::uint64_t offset = 0;
  std::uint32_t wanted = 0;  // the code bytes asked for
  std::uint32_t cycles = 0;  // cycles read, the last of them perhaps in part
  std::uint32_t inputBytes = 0;
  std::unique_ptr<std::uint8_t[]> input;
  std::unique_ptr<std::uint8_t[]> output;
  // For the first `decoded` cycles, what each gave and where its bytes
  // start in `output`; the writer decodes the rest.
  std::uint32_t decoded = 0;
  LzwRun runs[kMostCyclesPerBatch];
  std::uint32_t starts[kMostCyclesPerBatch] = {};
  bool done = false;

  std::uint32_t CycleBytes(std::uint32_t cycle) const {
    return std::min(kLzwCycleBytes, inputBytes - cycle * kLzwCycleBytes);
  }
};

// The cycles of a batch for `codeBytes` of a member on `jobs` threads:
// several batches for each thread, so that the threads stay busy to the
// end of a member of a few MiB.
std::uint32_t CyclesPerBatch(std::uint64_t codeBytes, unsigned jobs) {
  const std::uint64_t cycles = (codeBytes + kLzwCycleBytes - 1) / kLzwCycleBytes;
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(cycles / (4 * std::uint64_t{jobs}), 1, kMostCyclesPerBatch));
}

// The most that cycle `cycle` of a member of `size` bytes can add: every
// code yields at least one byte, so the cycles before it gave at least one
// byte per code.
std::uint32_t MostNeeded(std::uint32_t size, std::uint64_t cycle) {
  const std::uint64_t before = cycle * kLzwCodesPerCycle;
  return before >= size ? 0 : static_cast<std::uint32_t>(size - before);
}

void DecodeBatch(Batch& batch, LzwState& lzw) {
  if (batch.source != nullptr) {
    std::uint32_t got = 0;
    if (!batch.source->ReadConcurrently(batch.offset, batch.input.get(), batch.wanted, got)) {
      got = 0;
    }
    batch.inputBytes = got;
    batch.cycles = (got + kLzwCycleBytes - 1) / kLzwCycleBytes;
  }
  const std::uint32_t size = batch.memberSize;
  std::uint32_t used = 0;
  batch.decoded = 0;
  for (std::uint32_t cycle = 0; cycle < batch.cycles; ++cycle) {
    const std::uint32_t needed = MostNeeded(size, batch.firstCycle + cycle);
    LzwRun& run = batch.runs[cycle];
    run = LzwRun{};
    run.dataBytes = batch.CycleBytes(cycle);
    run.outputBytes = std::min(needed, kBatchOutputBytes - used);
    if (run.outputBytes == 0 && needed != 0) return;
    DecodeLzwRun(lzw, batch.input.get() + cycle * kLzwCycleBytes, batch.output.get() + used, run);
    // Stopped by the room left rather than by the member: not decoded.
    if (run.end == LzwRunEnd::kOutputDone && run.produced < needed) return;
    batch.starts[cycle] = used;
    used += run.produced;
    batch.decoded = cycle + 1;
  }
}

// Worker threads, each with a dictionary of its own, decoding batches as
// they are handed over.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned jobs) {
    for (unsigned i = 0; i < jobs; ++i)
      states_.push_back(std::make_unique_for_overwrite<LzwState>());
    try {
      for (unsigned i = 0; i < jobs; ++i) threads_.emplace_back([this, i] { Work(*states_[i]); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~WorkerPool() { Stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the batches, and wakes a worker when none is awake. A worker
  // that takes a batch wakes another while more are queued, so the writer
  // seldom makes the system call (which, on a busy machine, may cost it
  // its processor).
  void Submit(const std::vector<Batch*>& batches) {
    {
      const std::lock_guard lock(mutex_);
      for (Batch* batch : batches) {
        batch->done = false;
        queue_.push_back(batch);
      }
      if (batches.empty() || idle_ < threads_.size()) return;
    }
    work_.notify_one();
  }
  void WaitFor(const Batch& batch) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return batch.done; });
  }
  // Until `batch` is done, the writer decodes the batches that no worker
  // has taken yet (the workers are all busy, or not given a processor),
  // the oldest first, rather than sleep: a thread that sleeps on a busy
  // machine may wait long for a processor once woken.
  void HelpUntil(const Batch& batch, LzwState& lzw) {
    for (;;) {
      Batch* other = nullptr;
      {
        std::unique_lock lock(mutex_);
        if (batch.done) return;
        if (queue_.empty()) {
          finished_.wait(lock, [&] { return batch.done; });
          return;
        }
        other = queue_.front();
        queue_.pop_front();
      }
      DecodeBatch(*other, lzw);
      const std::lock_guard lock(mutex_);
      other->done = true;
    }
  }
  // The batches not yet taken are dropped, as if done.
  void Drop() {
    const std::lock_guard lock(mutex_);
    for (Batch* batch : queue_) batch->done = true;
    queue_.clear();
  }

 private:
  void Work(LzwState& lzw) {
    for (;;) {
      Batch* batch = nullptr;
      bool more = false;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;
        batch = queue_.front();
        queue_.pop_front();
        more = !queue_.empty() && idle_ > 0;
      }
      if (more) work_.notify_one();
      DecodeBatch(*batch, lzw);
      {
        const std::lock_guard lock(mutex_);
        batch->done = true;
      }
      finished_.notify_all();
    }
  }
  // The batches not yet taken are dropped; those being decoded are finished.
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  std::vector<std::unique_ptr<LzwState>> states_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable finished_;
  std::deque<Batch*> queue_;
  std::size_t idle_ = 0;  // the workers waiting for a batch
  bool stopping_ = false;
};

// Passes the member's bytes on in order, always keeping the last kHeldBack
// of them, which decoding in order might not have written had it stopped.
class HeldBackSink : public OutputSink {
 public:
  explicit HeldBackSink(OutputSink& inner) : inner_(inner) { tail_.reserve(kHeldBack); }

  StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    if (tail_.size() + count <= kHeldBack) {
      tail_.insert(tail_.end(), bytes, bytes + count);
      return kSuccess;
    }
    const auto send = static_cast<std::uint32_t>(tail_.size() + count - kHeldBack);
    const auto fromTail = std::min(static_cast<std::uint32_t>(tail_.size()), send);
    if (StatusCode status = Pass(tail_.data(), fromTail); status != kSuccess) return status;
    tail_.erase(tail_.begin(), tail_.begin() + fromTail);
    if (StatusCode status = Pass(bytes, send - fromTail); status != kSuccess) return status;
    tail_.insert(tail_.end(), bytes + (send - fromTail), bytes + count);
    return kSuccess;
  }
  StatusCode Finish(platform::DosDateTime) override { return kSuccess; }

  // The member is complete: nothing need be held back any longer.
  StatusCode Release() {
    const StatusCode status = Pass(tail_.data(), static_cast<std::uint32_t>(tail_.size()));
    tail_.clear();
    return status;
  }
  std::uint64_t Sent() const { return sent_; }

 private:
  StatusCode Pass(const std::uint8_t* bytes, std::uint32_t count) {
    if (count == 0) return kSuccess;
    if (StatusCode status = inner_.Write(bytes, count); status != kSuccess) return status;
    sent_ += count;
    return kSuccess;
  }

  OutputSink& inner_;
  std::vector<std::uint8_t> tail_;
  std::uint64_t sent_ = 0;
};

// One member: reading, handing out and writing back in order.
class ParallelExpansion {
 public:
  ParallelExpansion(Reader& reader, LzwState& lzw, OutputSink& sink, WorkerPool& pool,
                    std::vector<Batch>& batches, unsigned jobs, std::uint64_t extent)
      : reader_(reader),
        raw_(reader),
        lzw_(lzw),
        pool_(pool),
        size_(reader.Entry().size),
        extent_(extent),
        out_(sink) {
    // One byte read where the member's data starts tells whether the
    // platform reads at an offset of its own.
    std::uint8_t probe = 0;
    std::uint32_t got = 0;
    concurrent_ = raw_.ReadConcurrently(reader.DataOffset(), &probe, 1, got);
    cyclesPerBatch_ = CyclesPerBatch(extent, jobs);
    for (Batch& batch : batches) free_.push_back(&batch);
    batches_ = batches.size();
    submitted_.reserve(batches_);
  }
  // No batch of this member is left with the workers.
  ~ParallelExpansion() {
    pool_.Drop();
    for (const Batch* batch : inFlight_) pool_.WaitFor(*batch);
  }
  ParallelExpansion(const ParallelExpansion&) = delete;
  ParallelExpansion& operator=(const ParallelExpansion&) = delete;

  // 0 with the member written and finished; a failed write's status; or
  // kStoppedShort when only decoding in order can tell the outcome.
  StatusCode Run();
  std::uint64_t Sent() const { return out_.Sent(); }

  static constexpr StatusCode kStoppedShort = 1;

 private:
  void ReadAhead();
  StatusCode WriteBatch(Batch& batch);

  Reader& reader_;
  RawAccess raw_;
  bool concurrent_ = false;  // the workers read their own code bytes
  LzwState& lzw_;
  WorkerPool& pool_;
  std::uint32_t size_;
  std::uint64_t extent_;
  std::uint32_t cyclesPerBatch_ = 1;
  std::size_t batches_ = 0;
  std::deque<Batch*> free_;
  std::vector<Batch*> submitted_;  // by one call of ReadAhead
  std::deque<Batch*> inFlight_;
  HeldBackSink out_;
  std::uint64_t read_ = 0;  // the code bytes read so far
  std::uint64_t nextCycle_ = 0;
  bool readEnded_ = false;
  std::uint32_t left_ = 0;  // the member's bytes still to come
};

// Hands out the next batches. Where the platform lets them, the workers
// read their batches' code bytes themselves, each at its own offset, and
// the writer only writes; elsewhere the writer reads them in turn.
void ParallelExpansion::ReadAhead() {
  submitted_.clear();
  while (!readEnded_ && !free_.empty() && read_ < extent_) {
    Batch& batch = *free_.front();
    free_.pop_front();
    const auto wanted = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{cyclesPerBatch_} * kLzwCycleBytes, extent_ - read_));
    batch.memberSize = size_;
    batch.firstCycle = nextCycle_;
    batch.wanted = wanted;
    batch.decoded = 0;
    inFlight_.push_back(&batch);
    if (concurrent_) {
      batch.source = &raw_;
      batch.offset = reader_.DataOffset() + read_;
      read_ += wanted;
      nextCycle_ += (wanted + kLzwCycleBytes - 1) / kLzwCycleBytes;
      submitted_.push_back(&batch);
      continue;
    }
    std::uint32_t got = 0;
    batch.source = nullptr;
    // After a read that fails or comes short, decoding in order tells the
    // rest.
    if (raw_.ReadAt(reader_.DataOffset() + read_, batch.input.get(), wanted, got) != kSuccess) {
      got = 0;
    }
    if (got < wanted) readEnded_ = true;
    batch.inputBytes = got;
    batch.cycles = (got + kLzwCycleBytes - 1) / kLzwCycleBytes;
    read_ += got;
    nextCycle_ += batch.cycles;
    if (batch.cycles > 0) {
      // At once, so that a worker decodes it while the writer reads on.
      submitted_.assign(1, &batch);
      pool_.Submit(submitted_);
      submitted_.clear();
    } else {
      batch.done = true;
    }
  }
  pool_.Submit(submitted_);
}

// Writes the batch's cycles in order; kStoppedShort at the first that does
// not carry the member on whole to the next.
StatusCode ParallelExpansion::WriteBatch(Batch& batch) {
  // The bytes of the cycles decoded are one run in `output`.
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  auto flushDecoded = [&] {
    const StatusCode status = out_.Write(batch.output.get() + from, to - from);
    from = to;
    return status;
  };
  for (std::uint32_t cycle = 0; cycle < batch.cycles; ++cycle) {
    LzwRun run;
    std::uint32_t taken = 0;
    if (cycle < batch.decoded) {
      run = batch.runs[cycle];
      taken = std::min(run.produced, left_);
      to = batch.starts[cycle] + taken;
    } else {
      if (StatusCode status = flushDecoded(); status != kSuccess) return status;
      run.dataBytes = batch.CycleBytes(cycle);
      run.outputBytes = left_;
      const StatusCode status =
          DecodeLzwRun(lzw_, batch.input.get() + cycle * kLzwCycleBytes, out_, run);
      if (status != kSuccess) return status;
      taken = run.produced;
    }
    left_ -= taken;
    if (left_ == 0) break;
    // A cycle cut short can only be the last one read.
    if (run.end != LzwRunEnd::kEndOfData) {
      if (StatusCode status = flushDecoded(); status != kSuccess) return status;
      return kStoppedShort;
    }
  }
  return flushDecoded();
}

StatusCode ParallelExpansion::Run() {
  left_ = size_;
  while (left_ != 0) {
    // The batches go out in bunches, once half of them are free: each
    // waking of the workers is a system call that may cost the writer its
    // processor, so it wakes them seldom.
    if (inFlight_.empty() || 2 * free_.size() >= batches_) ReadAhead();
    if (inFlight_.empty()) return kStoppedShort;  // the data ends before the member does
    Batch& batch = *inFlight_.front();
    inFlight_.pop_front();
    pool_.HelpUntil(batch, lzw_);
    if (StatusCode status = WriteBatch(batch); status != kSuccess) return status;
    // The batches after one that came short hold nothing of the member.
    if (batch.inputBytes < batch.wanted && left_ != 0) return kStoppedShort;
    free_.push_back(&batch);
  }
  return out_.Release();
}

// A salvage's cycles decoded ahead of it, on the grid counted from the last
// start it asked for, in batches handed out as the plain expansion hands
// them out. The workers read the code bytes themselves, each at its own
// offset; where the platform cannot read so, nothing is decoded ahead, so
// that the reader serves the salvage alone.
class GridAhead final : public CyclesAhead {
 public:
  GridAhead(WorkerPool& pool, std::vector<Batch>& batches, unsigned jobs)
      : pool_(pool), jobs_(jobs) {
    for (Batch& batch : batches) free_.push_back(&batch);
    batches_ = batches.size();
  }
  ~GridAhead() override { End(); }
  GridAhead(const GridAhead&) = delete;
  GridAhead& operator=(const GridAhead&) = delete;

  void Begin(Reader& reader, ExpansionMemory& memory, std::uint64_t start,
             std::uint64_t dataEnd) override;
  const CycleAhead* At(std::uint64_t start) override;
  void End() override;

 private:
  // Drops what is ahead, and goes on from `from`.
  void Restart(std::uint64_t from);
  void Send();
  // No batch is left with the workers.
  void Drain();
  // A batch done with: free, but for the one whose cycle was given last,
  // whose bytes hold until the next call.
  void Recycle(Batch& batch);

  WorkerPool& pool_;
  unsigned jobs_;
  std::size_t batches_ = 0;
  std::optional<RawAccess> raw_;  // while a member is ahead
  LzwState* lzw_ = nullptr;
  std::uint64_t dataEnd_ = 0;
  std::uint32_t cyclesPerBatch_ = 1;
  std::deque<Batch*> free_;
  std::deque<Batch*> inFlight_;
  std::vector<Batch*> submitted_;
  std::uint64_t next_ = 0;  // where the next batch handed out starts
  CycleAhead cycle_;
  Batch* given_ = nullptr;  // the batch of the cycle given last
  std::uint32_t givenIndex_ = 0;
  Batch* retired_ = nullptr;  // done with, but its bytes hold until the next call
};

void GridAhead::Begin(Reader& reader, ExpansionMemory& memory, std::uint64_t start,
                      std::uint64_t dataEnd) {
  End();
  raw_.emplace(reader);
  std::uint8_t probe = 0;
  std::uint32_t got = 0;
  if (start >= dataEnd || !raw_->ReadConcurrently(start, &probe, 1, got)) {
    raw_.reset();
    return;
  }
  lzw_ = &memory.Lzw();
  dataEnd_ = dataEnd;
  cyclesPerBatch_ = CyclesPerBatch(dataEnd - start, jobs_);
  Restart(start);
}

const CycleAhead* GridAhead::At(std::uint64_t start) {
  if (retired_ != nullptr) free_.push_back(retired_);
  retired_ = nullptr;
  if (!raw_) return nullptr;
  while (!inFlight_.empty()) {
    Batch& batch = *inFlight_.front();
    if (start < batch.offset || (start - batch.offset) % kLzwCycleBytes != 0) break;
    const std::uint64_t cycle = (start - batch.offset) / kLzwCycleBytes;
    if (batch.offset + batch.wanted <= start) {
      // The batch is behind: the next one may hold the cycle.
      pool_.HelpUntil(batch, *lzw_);
      inFlight_.pop_front();
      Recycle(batch);
      continue;
    }
    pool_.HelpUntil(batch, *lzw_);
    if (2 * free_.size() >= batches_) Send();
    if (cycle >= batch.decoded) {
      given_ = nullptr;
      return nullptr;
    }
    const auto index = static_cast<std::uint32_t>(cycle);
    cycle_.run = batch.runs[index];
    cycle_.code = batch.input.get() + index * kLzwCycleBytes;
    cycle_.bytes = batch.output.get() + batch.starts[index];
    cycle_.follows = given_ == &batch && givenIndex_ + 1 == index;
    given_ = &batch;
    givenIndex_ = index;
    return &cycle_;
  }
  Restart(start + kLzwCycleBytes);
  given_ = nullptr;
  return nullptr;
}

void GridAhead::Recycle(Batch& batch) {
  if (&batch == given_) {
    retired_ = &batch;
  } else {
    free_.push_back(&batch);
  }
}

void GridAhead::Restart(std::uint64_t from) {
  Drain();
  next_ = from;
  Send();
}

void GridAhead::Send() {
  submitted_.clear();
  while (!free_.empty() && next_ < dataEnd_) {
    Batch& batch = *free_.front();
    free_.pop_front();
    batch.wanted = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{cyclesPerBatch_} * kLzwCycleBytes, dataEnd_ - next_));
    // No size bounds a cycle here: each is decoded to its data's end, or to
    // an undefined code, as far as the batch has room.
    batch.memberSize = 0xFFFF'FFFFu;
    batch.firstCycle = 0;
    batch.source = &*raw_;
    batch.offset = next_;
    batch.decoded = 0;
    next_ += batch.wanted;
    inFlight_.push_back(&batch);
    submitted_.push_back(&batch);
  }
  pool_.Submit(submitted_);
}

void GridAhead::Drain() {
  pool_.Drop();
  for (Batch* batch : inFlight_) {
    pool_.WaitFor(*batch);
    Recycle(*batch);
  }
  inFlight_.clear();
}

void GridAhead::End() {
  given_ = nullptr;
  Drain();
  if (retired_ != nullptr) free_.push_back(retired_);
  retired_ = nullptr;
  raw_.reset();
}

}  // namespace

unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

struct ParallelExpander::Parts {
  explicit Parts(unsigned threads)
      : jobs(threads),
        batches(std::max<std::size_t>(kLeastBatches, threads + 2)),
        pool(threads),
        ahead(pool, batches, threads) {
    for (Batch& batch : batches) {
      batch.input =
          std::make_unique_for_overwrite<std::uint8_t[]>(kMostCyclesPerBatch * kLzwCycleBytes);
      batch.output = std::make_unique_for_overwrite<std::uint8_t[]>(kBatchOutputBytes);
    }
  }

  unsigned jobs;
  std::vector<Batch> batches;
  // Declared after the batches, so that the workers stop before they go.
  WorkerPool pool;
  // The same batches and workers, for a salvage.
  GridAhead ahead;
};

ParallelExpander::ParallelExpander(unsigned jobs) : parts_(std::make_unique<Parts>(jobs)) {}
ParallelExpander::~ParallelExpander() = default;

CyclesAhead& ParallelExpander::Ahead() { return parts_->ahead; }

StatusCode ParallelExpander::Expand(Reader& reader, ExpansionMemory& memory, OutputSink& sink) {
  const EntryHeader& entry = reader.Entry();
  std::uint64_t packed = 0;
  if (reader.PackedSize(packed) != kSuccess) return reader.Expand(memory, sink);
  // No more than `size` codes are ever needed.
  const std::uint64_t extent = std::min(packed, LzwPackedBytes(entry.size));
  std::uint64_t sent = 0;
  {
    ParallelExpansion expansion(reader, memory.Lzw(), sink, parts_->pool, parts_->batches,
                                parts_->jobs, extent);
    const StatusCode status = expansion.Run();
    if (status == kSuccess) return sink.Finish(entry.stamp);
    if (status != ParallelExpansion::kStoppedShort) return status;
    sent = expansion.Sent();
  }
  // Only decoding in order tells how far it gets, and what it has written
  // by then.
  SkippingSink rest(sink, sent);
  if (StatusCode rewound = RawAccess(reader).ReturnToData(); rewound != kSuccess) return rewound;
  return reader.Expand(memory, rest);
}

}  // namespace briskout::archive
