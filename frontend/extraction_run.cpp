#include "frontend/extraction_run.h"

#include <utility>

#include "frontend/messages.h"
#include "frontend/response_file.h"

namespace briskout::frontend {

namespace {

// How every call of the run extracts, as the command line chose it.
struct DateMode {
  bool newer = false;         // /D in any form: UNPACKNEWER
  bool existingOnly = false;  // /D2: only over files that exist
};

bool EndsInSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == ':');
}

// A path that a name is put behind ends in "\" or ":".
void EndAsDirectory(std::string& path) {
  if (!EndsInSeparator(path)) path += '\\';
}

// The switch's argument; asked for at the console when the switch is given
// without one.
std::string SwitchArgument(platform::Dos& dos, CommandLine& commandLine,
                           std::string_view switchText, std::string_view prompt,
                           bool questionMark) {
  std::string argument = commandLine.GETPARAM(switchText);
  if (argument == switchText) argument = AskForArgument(dos, prompt, questionMark);
  return argument;
}

// One call into the library and its report. The variant is set afresh
// before every call, since each call leaves its result in the status.
ReportOutcome Extract(platform::Dos& dos, archive::Library& library, DateMode mode,
                      std::string_view archiveName, std::string_view fileSpec) {
  archive::StatusCode status = mode.existingOnly ? 1 : 0;
  if (mode.newer) {
    library.UNPACKNEWER(archiveName, fileSpec, status);
  } else {
    library.UNPACKALL(archiveName, fileSpec, status);
  }
  return REPORTSTATUS(dos, library, status, archiveName, fileSpec);
}

DateMode LookUpDateMode(CommandLine& commandLine) {
  const std::string argument = commandLine.GETPARAM("/D");
  return DateMode{!argument.empty(), argument == "2"};
}

void WriteProgressLine(platform::Dos& dos, std::string_view archiveName) {
  std::string line = "Decompressing ";
  line += archiveName;
  line += "\r\n";
  dos.WriteConsole(line);
}

// One call per line of the response file, each line trimmed and, with a
// destination path, moved there. A fatal status ends the loop; the lines
// after it are not read.
void ExtractListedNames(platform::Dos& dos, archive::Library& library, DateMode mode,
                        std::string_view archiveName, platform::Handle handle,
                        std::string_view destination) {
  ResponseFile responseFile(dos, handle);
  while (!responseFile.AtEnd()) {
    const std::string line = responseFile.NextLine();
    std::string fileSpec(Trim(line));
    if (!destination.empty()) fileSpec = std::string(destination) + STRIPPATH(fileSpec);
    if (Extract(dos, library, mode, archiveName, fileSpec) == ReportOutcome::RunEnds) return;
  }
}

void RunWithResponseFile(platform::Dos& dos, archive::Library& library, CommandLine& commandLine,
                         std::string_view archiveName, std::string responseName) {
  if (responseName == "/L") responseName = AskForArgument(dos, "List file name: ", true);
  platform::Handle handle = 0;
  // Whatever keeps the file from opening, an empty name included, gets the
  // same answer, before any other switch is looked at.
  if (!dos.OpenForReading(responseName, handle)) {
    dos.WriteConsole("File not found.\r\n");
    return;
  }

  std::string destination =
      SwitchArgument(dos, commandLine, "/O", "Enter the destination path: ", false);
  if (!destination.empty()) EndAsDirectory(destination);

  // /S and /T do not apply here: every name comes from the file.
  const DateMode mode = LookUpDateMode(commandLine);
  WriteProgressLine(dos, archiveName);
  ExtractListedNames(dos, library, mode, archiveName, handle, destination);
  dos.Close(handle);
}

void RunWithFileSpec(platform::Dos& dos, archive::Library& library, CommandLine& commandLine,
                     std::string_view archiveName) {
  std::string fileSpec = SwitchArgument(dos, commandLine, "/S", "Decompress file spec: ", true);
  if (fileSpec.empty()) fileSpec = "*.*";

  std::string target = commandLine.GETPARAM("/T");
  if (!target.empty()) {
    if (target == "/T") target = AskForArgument(dos, "Enter the target path: ", false);
    // An empty answer, too, becomes "\": the root of the current drive.
    EndAsDirectory(target);
    fileSpec = target + fileSpec;
  }

  const DateMode mode = LookUpDateMode(commandLine);
  WriteProgressLine(dos, archiveName);
  Extract(dos, library, mode, archiveName, fileSpec);
}

}  // namespace

std::string STRIPPATH(std::string_view path) {
  const std::size_t separator = path.find_last_of(":\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

void RunExtraction(platform::Dos& dos, archive::Library& library, CommandLine& commandLine,
                   std::string_view archiveName) {
  std::string responseName = commandLine.GETPARAM("/L");
  if (!responseName.empty()) {
    RunWithResponseFile(dos, library, commandLine, archiveName, std::move(responseName));
  } else {
    RunWithFileSpec(dos, library, commandLine, archiveName);
  }
  // The normal end, and the end after a fatal report, which has released it
  // already: releasing twice does nothing.
  const std::int16_t release = 0;
  library.FREEWORKAREA(release);
}

}  // namespace briskout::frontend
