// The archive library: the six operations that the front end calls. Every
// archive call installs the critical-error guard, does its work, closes what
// it opened, removes the guard and leaves a StatusCode in the caller's
// variable. The library never prints and never aborts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dir_record.h"
#include "archive/status.h"
#include "archive/watched_dos.h"
#include "platform/dos.h"

namespace briskout::archive {

struct WorkArea;
struct LzwState;
struct EntryHeader;
class Reader;

class Library {
 public:
  // --- work_area.cpp: construction and destruction. ---

  explicit Library(platform::Dos& dos);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // --- directory.cpp: the listing's two calls. ---

  // Reads the archive's comment into `comment`; a comment length of 0
  // leaves `comment` as it was.
  void GETCOMMENT(std::string_view archiveName, std::string& comment, StatusCode& status);
  // Replaces `directory` with one record per entry, in chain order.
  void GETDIRECTORY(std::string_view archiveName, std::vector<DirRecord>& directory,
                    StatusCode& status);

  // --- extract.cpp: the extraction calls. ---

  // Extracts every entry that matches the name part of `fileSpec` into its
  // directory part, overwriting.
  void UNPACKALL(std::string_view archiveName, std::string_view fileSpec, StatusCode& status);
  // As UNPACKALL, but only entries newer than the file of their name. On
  // entry `status` selects the variant: 0 also extracts entries whose file is
  // missing, any other value only those whose file exists.
  void UNPACKNEWER(std::string_view archiveName, std::string_view fileSpec, StatusCode& status);

  // --- work_area.cpp: the work area and the critical error. ---

  // With selector 0, gives the work area back; any other selector does nothing.
  void FREEWORKAREA(const std::int16_t& selector);
  // The critical-error code recorded during the last archive call; clears it.
  std::int16_t GETCRITERROR();

  // For tests: whether a work area is held.
  bool HoldsWorkArea() const { return workArea_ != nullptr; }

 private:
  enum class DateTest { None, MissingOrNewer, ExistingAndNewer };

  // --- work_area.cpp: the guard and the work-area slot. ---

  // The guard: installed at the start of every archive call, removed at its
  // end, where a recorded critical error replaces the status.
  void InstallGuard();
  void RemoveGuard(StatusCode& status);
  static void OnCriticalError(void* record, std::uint8_t code);

  StatusCode AcquireWorkArea();

  // --- extract.cpp: the extraction walk. ---

  void Extract(std::string_view archiveName, std::string_view fileSpec, DateTest dateTest,
               StatusCode& status);
  StatusCode WalkAndExtract(Reader& reader, std::string_view archiveName, std::string_view fileSpec,
                            DateTest dateTest);
  bool PassesDateTest(DateTest dateTest, const EntryHeader& entry);

  // --- directory.cpp: the directory of the listing. ---

  StatusCode ReadDirectory(Reader& reader, std::vector<DirRecord>& directory);

  platform::Dos& dos_;
  WatchedDos watched_;
  WorkArea* workArea_ = nullptr;  // the work-area slot
  // The LZW decoder's dictionary and output window, held with the work area.
  std::unique_ptr<LzwState> lzw_;
  platform::CriticalErrorVector savedVector_;
  CriticalErrorRecord criticalError_;
  // The upper-cased file specification, its name part overwritten by each
  // selected entry's name: the path of the file to create. Kept between
  // calls so that its storage is reused.
  std::string outputPath_;
};

}  // namespace briskout::archive
