// The members of one name met in several archives of a run that go into one
// directory: which archive each came from and what it held, so that a later
// archive knows the name was written in this run and the end of the run can
// name those whose contents differ. What is kept of each name lies in a
// table that moves from memory into a temporary file once it outgrows
// 256 KiB, read and written a record at a time, so that the run's memory does
// not grow with its members. Only the names whose contents differ are held
// at the end, to be reported in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace briskout::qxf {

// Bytes at offsets, in memory up to 256 KiB and then in a temporary file
// (in memory all the same when no temporary file can be had).
class RecordStore {
 public:
  RecordStore() = default;
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  void Read(std::uint64_t at, void* bytes, std::size_t count) const;
  void Write(std::uint64_t at, const void* bytes, std::size_t count);
  // Appends, and says where.
  std::uint64_t Append(const void* bytes, std::size_t count);
  // Makes the store `size` bytes long, the bytes added all 0.
  void Extend(std::uint64_t size);
  std::uint64_t Size() const { return size_; }

 private:
  // Once the store outgrows memory; false when it stays there.
  bool MoveToFile();

  std::string held_;
  std::FILE* file_ = nullptr;
  bool fileRefused_ = false;
  std::uint64_t size_ = 0;
};

class SharedNames {
 public:
  struct Source {
    std::size_t archive = 0;
    std::uint64_t hash = 0;
    platform::DosDateTime stamp;  // of the member
  };
  // The last member met at a name.
  struct Met {
    std::size_t archive = 0;
    platform::DosDateTime stamp;
  };

  SharedNames();

  // The last member met at `path`, when one of those met there came from
  // another archive than `archive`; nothing otherwise.
  std::optional<Met> Before(const std::string& path, std::size_t archive) const;
  // `source` was met at `path`; `holds`: its file is the one there now.
  void Meet(const std::string& path, const Source& source, bool holds);
  // Each name whose members differ, in the order of the names: the
  // archives it came from, in the order met, and the one whose member the
  // file holds.
  void ForEachDiffering(
      const std::function<void(const std::string& path, const std::vector<std::size_t>& archives,
                               std::size_t holder)>& take) const;

 private:
  struct Slot;
  // The slot of `path`, or the empty one where it would go.
  std::uint64_t Find(const std::string& path, Slot& slot) const;
  std::string PathOf(const Slot& slot) const;
  // Each slot in use, read a thousand at a time.
  void EachSlot(const std::function<void(const Slot&)>& take) const;
  void Grow();

  std::uint64_t capacity_;  // slots, a power of two
  std::uint64_t used_ = 0;
  std::unique_ptr<RecordStore> slots_;
  RecordStore heap_;  // the names, and each name's archives as a chain
};

}  // namespace briskout::qxf
