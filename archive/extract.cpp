// UNPACKALL and UNPACKNEWER: one procedure that walks the chain, selects the
// entries whose names match the file specification, creates each one's file and
// has the reader's expansion fill it. UNPACKNEWER adds a date test before the creation.
#include <cstring>

#include "archive/expansion_memory.h"
#include "archive/file_sink.h"
#include "archive/format.h"
#include "archive/library.h"
#include "archive/reader.h"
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
    Reader reader(watched_);
    result = WalkAndExtract(reader, archiveName, fileSpec, dateTest);
    // Whatever way the call ends, it leaves no file open.
    reader.Close();
    ControlBlock& control = workArea_->control;
    if (control.outputHandle != 0) watched_.Close(control.outputHandle);
    control.outputHandle = 0;
  }
  status = result;
  RemoveGuard(status);
}

StatusCode Library::WalkAndExtract(Reader& reader, std::string_view archiveName,
                                   std::string_view fileSpec, DateTest dateTest) {
  WorkArea& area = *workArea_;
  ControlBlock& control = area.control;
  ExpansionMemory memory(area, *lzw_);

  if (StatusCode status = reader.Open(archiveName); status != kSuccess) return status;
  if (StatusCode status = reader.SkipComment(); status != kSuccess) return status;

  // The output path is the upper-cased file specification; its name part is
  // replaced by each selected entry's name.
  outputPath_.assign(fileSpec);
  platform::UpperCaseInPlace(outputPath_);
  control.namePosition = static_cast<std::uint32_t>(FindNamePosition(outputPath_));
  const std::string_view namePart = std::string_view(outputPath_).substr(control.namePosition);
  // An empty name part (the file specification ends in "\" or ":") names no
  // file; nor does a directory part that holds a 0 byte, which would end the
  // path there and put every member into the one file before it. A 0 byte in
  // the name part is one more character of the pattern: the output path takes
  // the stored name in its place.
  if (namePart.empty() || fileSpec.find('\0') < control.namePosition) return kNoMatchingFiles;
  area.namePattern = FixPattern(namePart);

  for (;;) {
    if (StatusCode status = reader.NextEntry(); status != kSuccess) return status;
    const EntryHeader& entry = reader.Entry();
    if (area.namePattern.Matches(entry.Name())) {
      control.matched = 1;
      // Nothing is ever written outside the directory part.
      if (!IsPlainFileName(entry.Name())) return kCannotCreate;
      outputPath_.resize(control.namePosition);
      outputPath_.append(entry.Name());
      if (StatusCode status = reader.PlaceAtData(); status != kSuccess) return status;
      if (PassesDateTest(dateTest, entry)) {
        if (!watched_.Create(outputPath_, control.outputHandle)) {
          control.outputHandle = 0;
          return kCannotCreate;
        }
        FileSink file(watched_, control.outputHandle);
        if (StatusCode status = reader.Expand(memory, file); status != kSuccess) return status;
        // An exact name selects one entry: the first one that bears it.
        if (area.namePattern.mode == PatternMode::MatchExact) return kSuccess;
      }
    }
    if (!reader.HasNext()) return control.matched ? kSuccess : kNoMatchingFiles;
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
  // Only an entry strictly later than the file replaces it.
  return entry.stamp.IsLaterThan(onDisk);
}

}  // namespace briskout::archive
