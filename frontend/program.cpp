#include "frontend/program.h"

#include <string>
#include <string_view>

#include "archive/library.h"
#include "frontend/command_line.h"
#include "frontend/extraction_run.h"
#include "frontend/listing.h"
#include "platform/dos_case.h"

namespace briskout::frontend {

namespace {

// The version is the project's, given by the build.
constexpr std::string_view kBanner = "BRISKOUT " BRISKOUT_VERSION "  QXF archive extractor\r\n\r\n";

constexpr std::string_view kUsage =
    "  Usage: BRISKOUT filename [options]\r\n"
    "Default: Decompress (overwrite) all files to current directory\r\n"
    "\r\n"
    "/D  Unpack non-existing and newer files only\r\n"
    "/D2 Unpack only files that are newer and already exist\r\n"
    "/L  [filename] Use response file with list of file names\r\n"
    "/O  [path] Override drive/path if present in response file\r\n"
    "/S  [filespec] Decompress file specification\r\n"
    "/T  [path] Target decompress drive/path\r\n"
    "/V  View compressed file contents\r\n";

// --help and --version, the two Linux-style command lines that the program
// answers; any other text after them makes them an archive name as before.
constexpr std::string_view kHelpCommand = "--help";
constexpr std::string_view kVersionCommand = "--version";
constexpr std::string_view kLinuxProgram =
    "\r\n"
    "qxf is the Linux-style program for the same archives: see qxf --help\r\n";
constexpr std::string_view kVersion = "Version " BRISKOUT_VERSION "\r\n";

// Help is asked for by an empty command or by a "?" anywhere in it, an
// argument's included.
bool AsksForUsage(std::string_view upperCommand) {
  return upperCommand.empty() || upperCommand.find('?') != std::string_view::npos;
}

}  // namespace

int RunProgram(platform::Dos& dos) {
  // The banner stands above everything else, the usage screen included.
  dos.WriteConsole(kBanner);
  const std::string commandText = CommandText(dos.CommandTail());
  const std::string upperCommand = platform::DosUpperCase(commandText);

  archive::Library library(dos);
  if (commandText == kHelpCommand) {
    dos.WriteConsole(kUsage);
    dos.WriteConsole(kLinuxProgram);
  } else if (commandText == kVersionCommand) {
    dos.WriteConsole(kVersion);
  } else if (AsksForUsage(upperCommand)) {
    dos.WriteConsole(kUsage);
  } else {
    const std::string archiveName = ArchiveName(upperCommand);
    CommandLine commandLine(dos);
    if (!commandLine.GETPARAM("/V").empty()) {
      // /V takes no other switch into account.
      LISTCONTENTS(dos, library, archiveName);
    } else {
      RunExtraction(dos, library, commandLine, archiveName);
    }
  }
  // Every way to the end comes through here; releasing what is no longer
  // held does nothing.
  const std::int16_t release = 0;
  library.FREEWORKAREA(release);
  // Scripts rely on 0, whatever happened.
  return 0;
}

}  // namespace briskout::frontend
