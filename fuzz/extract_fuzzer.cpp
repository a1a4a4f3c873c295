// Fuzz target: UNPACKALL and UNPACKNEWER on an arbitrary archive over the
// platform double, with one injected fault. After each call: the status is
// one of the failure tables, every created file lies directly in the
// file specification's directory, no handle is open and none was closed twice,
// a device error and -10 go together, a success finished every file it
// created, and the archive was never written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/library.h"
#include "fuzz/extract_input.h"
#include "fuzz/fuzz_checks.h"
#include "platform/dos_case.h"

namespace {

using briskout::archive::DirRecord;
using briskout::archive::Library;
using briskout::archive::StatusCode;
using briskout::platform::DosUpperCase;
using briskout::platform::Handle;
using briskout::testing::FakeDos;
using namespace briskout::fuzz;

// The directory part: up to and including the last "\" or ":", as the
// double keys it.
std::string DirectoryPart(std::string_view spec) {
  const std::size_t separator = spec.find_last_of("\\:");
  return FakeDos::Normalise(DosUpperCase(
      separator == std::string_view::npos ? std::string_view{} : spec.substr(0, separator + 1)));
}

void CheckCreatedPaths(const FakeDos& dos, std::size_t from, const std::string& directory) {
  for (std::size_t i = from; i < dos.createdPaths.size(); ++i) {
    const std::string& path = dos.createdPaths[i];
    Require(path.compare(0, directory.size(), directory) == 0, "a file created outside the target");
    const std::string_view name = std::string_view(path).substr(directory.size());
    Require(!name.empty() && name != "." && name != "..", "a created name that names no file");
    Require(name.find_first_of("\\/:") == std::string_view::npos,
            "a file created below or beside the target");
  }
}

// Whether the file specification's name part selects every entry.
bool SelectsAll(std::string_view spec) {
  const std::size_t separator = spec.find_last_of("\\:");
  const std::string_view name =
      separator == std::string_view::npos ? spec : spec.substr(separator + 1);
  return name == "*" || (name.size() >= 3 && name[0] == '*' && name[2] == '*');
}

// With status 0 every file that the call created was finished: dated and
// closed by the expansion.
void CheckSuccessFinishedEveryFile(const FakeDos& dos, std::size_t from) {
  int created = 0;
  int dated = 0;
  for (std::size_t i = from; i < dos.log.size(); ++i) {
    if (dos.log[i].op == FakeDos::Op::Create && dos.log[i].succeeded) ++created;
    if (dos.log[i].op == FakeDos::Op::SetDateTime) ++dated;
  }
  Require(created == dated, "success reported for a file left unfinished");
}

// UNPACKALL of every entry that ends with status 0 has written each entry
// whole: as many files as the directory has records, each of its size.
void CheckEveryEntryWhole(const FakeDos& dos, std::size_t from) {
  std::vector<DirRecord> directory;
  StatusCode status = 77;
  FakeDos reader;
  reader.PutFile(kArchivePath, dos.FileAt(kArchivePath).bytes);
  Library readerLibrary(reader);
  readerLibrary.GETDIRECTORY(kArchivePath, directory, status);
  Require(status == 0, "extracted whole, yet the directory cannot be read");
  std::map<Handle, std::uint64_t> written;
  std::vector<Handle> order;
  for (std::size_t i = from; i < dos.log.size(); ++i) {
    const FakeDos::Call& call = dos.log[i];
    if (call.op == FakeDos::Op::Create && call.succeeded) {
      order.push_back(call.handle);
      written[call.handle] = 0;
    } else if (call.op == FakeDos::Op::Write && written.count(call.handle) != 0) {
      written[call.handle] += call.done;
    } else if (call.op == FakeDos::Op::Close && written.count(call.handle) != 0) {
      const std::size_t index = order.size() - 1;
      Require(index < directory.size(), "more files than entries");
      Require(written[call.handle] == directory[index].size, "a file not of its entry's size");
      written.erase(call.handle);
    }
  }
  Require(order.size() == directory.size(), "not every entry extracted");
}

StatusCode Call(Library& library, unsigned kind, const std::string& spec) {
  StatusCode status = 77;
  switch (kind & 3) {
    case 1:
      status = 0;
      library.UNPACKNEWER(kArchivePath, spec, status);
      break;
    case 2:
      status = 1;
      library.UNPACKNEWER(kArchivePath, spec, status);
      break;
    default: library.UNPACKALL(kArchivePath, spec, status); break;
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kExtractControlBytes) return 0;
  const std::uint8_t calls = data[0];
  std::size_t at = kExtractControlBytes;
  std::string spec;
  if (data[1] < 128) {
    spec = kSpecs[data[1] % kSpecCount];
  } else {
    if (at >= size) return 0;
    const std::size_t length = data[at++] % 17;
    if (size - at < length) return 0;
    spec = "OUT\\" + std::string(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  const ChosenFault chosen = ChooseFault(data[2], data[3], data[4]);
  const std::string archive(reinterpret_cast<const char*>(data + at), size - at);
  const std::string directory = DirectoryPart(spec);

  FakeDos dos;
  dos.PutFile(kArchivePath, archive);
  {
    Library library(dos);
    if (chosen.any) dos.Inject(chosen.fault);
    const unsigned callCount = (calls & 0x10) ? 2 : 1;
    std::map<FakeDos::Op, int> countedBefore;
    for (unsigned call = 0; call < callCount; ++call) {
      const std::size_t logFrom = dos.log.size();
      const std::size_t createdFrom = dos.createdPaths.size();
      const StatusCode status = Call(library, call == 0 ? calls : calls >> 2, spec);

      Require(IsTableStatus(status), "a status outside the failure tables");
      CheckHandles(dos, logFrom);
      const auto counted = CheckHandles(dos, 0);
      CheckCreatedPaths(dos, createdFrom, directory);
      if (status == 0) CheckSuccessFinishedEveryFile(dos, logFrom);
      const unsigned kind = (call == 0 ? calls : calls >> 2) & 3;
      if (status == 0 && call == 0 && !chosen.any && (kind == 0 || kind == 3) && SelectsAll(spec)) {
        CheckEveryEntryWhole(dos, logFrom);
      }
      const bool raised = DeviceErrorRaised(chosen, countedBefore, counted);
      countedBefore = counted;
      Require(raised == (status == -10), "a device error without -10, or -10 without one");
      if (raised) Require(library.GETCRITERROR() == chosen.fault.code, "the wrong device code");
      Require(dos.workAreasHeld == 1, "the work area not held once");
      Require(dos.FileAt(kArchivePath).bytes == archive, "the archive was written");
    }
    const std::int16_t release = 0;
    library.FREEWORKAREA(release);
  }
  Require(dos.workAreasHeld == 0, "the work area outlives the library");
  return 0;
}
