// Fuzz target: the whole program over the platform double, with a small
// archive DATA.QXF and a response file LIST.TXT present. Input: the command
// tail, a 0 byte, what is typed at the console, a 0 byte, the response
// file's bytes. Checks: exit code 0, no handle open and none closed twice,
// the work area released, no file written but those the run created (the
// tail may name either file as the archive); and GETPARAM's results are of
// its three kinds, and an answer is taken from its typed line.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "frontend/command_line.h"
#include "frontend/program.h"
#include "fuzz/fuzz_checks.h"
#include "platform/dos_case.h"
#include "writer/archive_writer.h"

namespace {

using briskout::testing::FakeDos;
using briskout::writer::Archive;
using briskout::writer::Member;
using namespace briskout::fuzz;
namespace frontend = briskout::frontend;
namespace platform = briskout::platform;

constexpr std::string_view kBanner = "BRISKOUT 1.0  QXF archive extractor\r\n\r\n";
constexpr const char* kSwitches[] = {"/D", "/L", "/O", "/S", "/T", "/V"};

const std::string& SmallArchive() {
  static const std::string bytes = briskout::writer::WriteArchive(
      Archive("a comment\r\n",
              {Member("A.TXT", "alpha\r\n"),
               Member("B.TXT", "bravo bravo bravo bravo\r\n", briskout::writer::kLzwMethodByte),
               Member("C.DOC", std::string("charlie\0\x1A", 9))}));
  return bytes;
}

// Splits off the text up to the next 0 byte, or the rest.
std::string_view Take(std::string_view& input) {
  const std::size_t end = input.find('\0');
  const std::string_view part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return platform::DosUpperCase(a) == platform::DosUpperCase(b);
}

// Only files that the run created are written: every write goes to a
// handle of a create, and a file that was there before and was not created
// again keeps its bytes.
void CheckOnlyCreatedFilesWritten(const FakeDos& dos, const std::string& path,
                                  std::string_view before) {
  std::set<briskout::platform::Handle> created;
  for (const FakeDos::Call& call : dos.log) {
    if (call.op == FakeDos::Op::Create && call.succeeded) created.insert(call.handle);
    if (call.op == FakeDos::Op::Close) created.erase(call.handle);
    if (call.op == FakeDos::Op::Write)
      Require(created.count(call.handle) == 1, "a write to a file not created");
  }
  bool recreated = false;
  for (const std::string& createdPath : dos.createdPaths)
    recreated = recreated || EqualIgnoringCase(createdPath, path);
  Require(recreated || dos.FileAt(path).bytes == before, "a file written that was not created");
}

void CheckGetParam(std::string_view tail) {
  FakeDos dos;
  dos.commandTail = std::string(tail);
  frontend::CommandLine commandLine(dos);
  const std::string upperCommand = platform::DosUpperCase(frontend::CommandText(tail));
  for (const char* switchText : kSwitches) {
    const std::string result = commandLine.GETPARAM(switchText);
    Require(result == commandLine.GETPARAM(switchText), "GETPARAM: a second call differs");
    const bool present = upperCommand.find(switchText) != std::string::npos;
    Require(result.empty() != present, "GETPARAM: presence misreported");
    if (result.empty() || result == switchText) continue;
    Require(result.find('/') == std::string::npos, "GETPARAM: an argument holding a /");
    Require(frontend::Trim(result) == result, "GETPARAM: an argument not trimmed");
    Require(upperCommand.find(platform::DosUpperCase(result)) != std::string::npos,
            "GETPARAM: an argument not from the command");
  }
}

void CheckAnswers(std::string_view typed) {
  while (!typed.empty()) {
    const std::size_t end = typed.find_first_of("\r\n");
    const std::string_view line = typed.substr(0, end);
    const std::string answer = frontend::AnswerFromLine(line);
    Require(line.find(answer) != std::string_view::npos, "an answer not taken from its line");
    typed.remove_prefix(end == std::string_view::npos ? typed.size() : end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view tail = Take(input);
  const std::string_view typed = Take(input);
  const std::string_view responseFile = input;

  CheckGetParam(tail);
  CheckAnswers(typed);

  FakeDos dos;
  dos.commandTail = std::string(tail);
  dos.consoleInput = std::string(typed);
  dos.PutFile("DATA.QXF", SmallArchive());
  dos.PutFile("LIST.TXT", responseFile);
  Require(frontend::RunProgram(dos) == 0, "an exit code other than 0");
  Require(dos.consoleOutput.compare(0, kBanner.size(), kBanner) == 0, "no banner first");
  CheckHandles(dos, 0);
  Require(dos.workAreasHeld == 0, "the work area not released");
  CheckOnlyCreatedFilesWritten(dos, "DATA.QXF", SmallArchive());
  CheckOnlyCreatedFilesWritten(dos, "LIST.TXT", responseFile);
  return 0;
}
