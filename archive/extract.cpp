// UNPACKALL and UNPACKNEWER: one procedure that walks the chain, selects the
// entries whose names match the file specification, creates each one's file and
// has EXPANDENTRY fill it. UNPACKNEWER adds a date test before the creation.
#include <cstring>

#include "archive/expand.h"
#include "archive/format.h"
#include "archive/library.h"
#include "archive/selection.h"
#include "archive/work_area.h"
#include "platform/dos_case.h"

namespace briskout::archive {

void Library::UNPACKALL(std::string_view archiveName, std::string_view fileSpec,
                        StatusCode& status) {
  Extract(archiveName, fileSpec, DateTest::None, status);
}

void Library::UNPACKNEWER(std::string_view archiveName, std::string_view fileSpec,
                          StatusCode& status) {
  // On entry the status selects the variant.
  Extract(archiveName, fileSpec,
          status == 0 ? DateTest::MissingOrNewer : DateTest::ExistingAndNewer, status);
}

void Library::Extract(std::string_view archiveName, std::string_view fileSpec, DateTest dateTest,
                      StatusCode& status) {
  InstallGuard();
  StatusCode result = AcquireWorkArea();
  if (result == kSuccess) {
    result = WalkAndExtract(archiveName, fileSpec, dateTest);
    // Whatever way the call ends, it leaves no file open.
    ControlBlock& control = workArea_->control;
    if (control.archiveHandle != 0) watched_.Close(control.archiveHandle);
    if (control.outputHandle != 0) watched_.Close(control.outputHandle);
    control.archiveHandle = 0;
    control.outputHandle = 0;
  }
  status = result;
  RemoveGuard(status);
}

StatusCode Library::WalkAndExtract(std::string_view archiveName, std::string_view fileSpec,
                                   DateTest dateTest) {
  WorkArea& area = *workArea_;
  ControlBlock& control = area.control;

  if (!watched_.OpenForReading(archiveName, control.archiveHandle)) {
    control.archiveHandle = 0;
    return kCannotOpen;
  }
  ArchiveHeader archiveHeader;
  if (StatusCode status =
          ReadArchiveHeader(watched_, control.archiveHandle, control.header, archiveHeader);
      status != kSuccess) {
    return status;
  }
  if (StatusCode status = SkipComment(watched_, control.archiveHandle, archiveHeader);
      status != kSuccess) {
    return status;
  }
  control.entryOffset = kArchiveHeaderBytes + archiveHeader.commentLength;

  // The output path is the upper-cased specification; its name part is
  // replaced by each selected entry's name.
  outputPath_.assign(fileSpec);
  platform::UpperCaseInPlace(outputPath_);
  control.namePosition = static_cast<std::uint32_t>(FindNamePosition(outputPath_));
  const std::string_view namePart = std::string_view(outputPath_).substr(control.namePosition);
  // An empty name part (the file specification ends in "\" or ":") names no
  // file; nor does a specification that holds a 0 byte, which would end the
  // path there and put every member into the one file before it.
  if (namePart.empty() || fileSpec.find('\0') != std::string_view::npos) return kNoMatchingFiles;
  area.namePattern = FixPattern(namePart);

  for (;;) {
    EntryHeader& entry = control.entry;
    if (StatusCode status = ReadEntryHeader(watched_, control.archiveHandle, control.header, entry);
        status != kSuccess) {
      return status;
    }
    if (area.namePattern.Matches(entry.Name())) {
      control.matched = 1;
      // Nothing is ever written outside the directory part.
      if (!IsPlainFileName(entry.Name())) return kCannotCreate;
      outputPath_.resize(control.namePosition);
      outputPath_.append(entry.Name());
      if (StatusCode status = SeekToEntryData(watched_, control.archiveHandle, entry);
          status != kSuccess) {
        return status;
      }
      if (PassesDateTest(dateTest, entry)) {
        if (!watched_.Create(outputPath_, control.outputHandle)) {
          control.outputHandle = 0;
          return kCannotCreate;
        }
        if (StatusCode status = EXPANDENTRY(area, *lzw_, watched_); status != kSuccess)
          return status;
        // An exact name selects one entry: the first one that bears it.
        if (area.namePattern.mode == PatternMode::MatchExact) return kSuccess;
      }
    }
    if (entry.next == 0) return control.matched ? kSuccess : kNoMatchingFiles;
    if (StatusCode status =
            SeekToNextEntry(watched_, control.archiveHandle, control.entryOffset, entry.next);
        status != kSuccess) {
      return status;
    }
  }
}

bool Library::PassesDateTest(DateTest dateTest, const EntryHeader& entry) {
  if (dateTest == DateTest::None) return true;
  platform::Handle existing = 0;
  if (!watched_.OpenForDateTest(outputPath_, existing)) {
    // No file of that name: it counts as missing.
    return dateTest == DateTest::MissingOrNewer;
  }
  platform::DosDateTime onDisk;
  watched_.GetDateTime(existing, onDisk);
  watched_.Close(existing);
  // Only an entry strictly later than the file replaces it: the date first,
  // the time when the dates are equal.
  if (entry.stamp.date != onDisk.date) return entry.stamp.date > onDisk.date;
  return entry.stamp.time > onDisk.time;
}

}  // namespace briskout::archive
