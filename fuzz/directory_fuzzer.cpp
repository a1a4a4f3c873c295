// Fuzz target: GETCOMMENT and GETDIRECTORY on an arbitrary archive over the
// platform double, with one injected fault. Input: three control bytes (the
// fault: which, its occurrence, its byte count and device code, as in
// ChooseFault), then the archive. After each call: a status of the failure
// tables, no handle open and none closed twice, nothing created or written,
// no work area taken, a device error and -10 together, and on success a
// comment of its full length and records whose names hold no 0 byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/library.h"
#include "fuzz/fuzz_checks.h"

namespace {

using briskout::archive::DirRecord;
using briskout::archive::Library;
using briskout::archive::StatusCode;
using briskout::testing::FakeDos;
using namespace briskout::fuzz;

constexpr std::size_t kControlBytes = 3;
constexpr const char* kArchivePath = "DATA.QXF";

bool IsReaderStatus(StatusCode status) {
  return status == 0 || status == -3 || status == -4 || status == -5 || status == -10;
}

void CheckNothingWritten(const FakeDos& dos) {
  Require(dos.CallsOf(FakeDos::Op::Create).empty(), "the reader created a file");
  Require(dos.CallsOf(FakeDos::Op::Write).empty(), "the reader wrote");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlBytes) return 0;
  const ChosenFault chosen = ChooseFault(data[0], data[1], data[2]);
  const std::string archive(reinterpret_cast<const char*>(data + kControlBytes),
                            size - kControlBytes);

  FakeDos dos;
  dos.PutFile(kArchivePath, archive);
  Library library(dos);
  if (chosen.any) dos.Inject(chosen.fault);

  std::string comment = "kept";
  StatusCode status = 77;
  library.GETCOMMENT(kArchivePath, comment, status);
  Require(IsReaderStatus(status), "GETCOMMENT: a status outside the failure tables");
  const auto afterComment = CheckHandles(dos, 0);
  const bool raisedInComment = DeviceErrorRaised(chosen, {}, afterComment);
  Require(raisedInComment == (status == -10),
          "GETCOMMENT: a device error without -10, or -10 without one");
  if (raisedInComment)
    Require(library.GETCRITERROR() == chosen.fault.code, "GETCOMMENT: the wrong code");
  if (status == 0 && archive.size() >= 6) {
    const auto commentLength = static_cast<std::size_t>(
        static_cast<std::uint8_t>(archive[4]) | (static_cast<std::uint8_t>(archive[5]) << 8));
    Require(commentLength == 0 ? comment == "kept" : comment.size() == commentLength,
            "GETCOMMENT: a comment not of its stated length");
  }

  const std::size_t logFrom = dos.log.size();
  std::vector<DirRecord> directory(3);
  status = 77;
  library.GETDIRECTORY(kArchivePath, directory, status);
  Require(IsReaderStatus(status), "GETDIRECTORY: a status outside the failure tables");
  CheckHandles(dos, logFrom);
  const auto afterDirectory = CheckHandles(dos, 0);
  const bool raisedInDirectory = DeviceErrorRaised(chosen, afterComment, afterDirectory);
  Require(raisedInDirectory == (status == -10),
          "GETDIRECTORY: a device error without -10, or -10 without one");
  if (raisedInDirectory)
    Require(library.GETCRITERROR() == chosen.fault.code, "GETDIRECTORY: the wrong code");
  if (status == 0) {
    // Offsets only grow along the chain, so there are never more entries
    // than bytes.
    Require(!directory.empty() && directory.size() <= archive.size(),
            "GETDIRECTORY: a count out of bounds");
    for (const DirRecord& record : directory) {
      Require(std::memchr(record.name, 0, sizeof record.name) == nullptr,
              "GETDIRECTORY: a 0 in a name");
      Require(record.second % 2 == 0 && record.second <= 62, "GETDIRECTORY: odd seconds");
    }
  }

  CheckNothingWritten(dos);
  Require(!library.HoldsWorkArea() && dos.workAreaAllocations == 0, "the reader took a work area");
  return 0;
}
