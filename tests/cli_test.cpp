// The program end to end: the real executable run in a fresh directory
// with an argument list and standard input, its standard output compared
// byte for byte and the files on disk compared whole; and, in process over
// the platform double, the failures that no real disk gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "frontend/program.h"
#include "platform/dos_time.h"
#include "tests/support/fake_dos.h"
#include "tests/support/run_program.h"
#include "writer/archive_writer.h"

namespace briskout::testing {
namespace {

using writer::Archive;
using writer::DosDate;
using writer::DosTime;
using writer::kLzwMethodByte;
using writer::Member;
using writer::WriteArchive;
using Files = std::map<std::string, std::string>;
using namespace std::string_literals;

const std::string kBanner = "BRISKOUT 1.0  QXF archive extractor\r\n\r\n";
const std::string kUsage =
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
const std::string kDecompressing = "Decompressing DATA.QXF\r\n";

const std::string kA = "alpha\r\n";
const std::string kB = "bravo bravo bravo bravo bravo\r\n";
const std::string kC = std::string("charlie\0\x1A\xFF", 10);

// A.TXT and C.DOC stored, B.TXT LZW-coded, all dated 17 May 1992.
std::string DataArchive() {
  return WriteArchive(Archive(
      "demo", {Member("A.TXT", kA), Member("B.TXT", kB, kLzwMethodByte), Member("C.DOC", kC)}));
}

Files Plus(Files files, const Files& more) {
  for (const auto& [path, bytes] : more) files[path] = bytes;
  return files;
}

struct Invocation {
  std::vector<std::string> arguments = {};
  std::string input = {};  // standard input
  Files given = {};        // besides DATA.QXF
  std::vector<std::string> directories = {};
  std::string output = {};  // after the banner
  Files extracted = {};     // what is on disk afterwards besides what was given
};

void Check(const Invocation& run, const ScratchDirectory& directory, const Files& before) {
  const ProgramResult result =
      RunProgram(BRISKOUT_EXECUTABLE, run.arguments, run.input, directory.Path());
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + run.output);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(directory.Files(), Plus(before, run.extracted));
}

std::string Describe(const Invocation& run) {
  std::string text = "briskout";
  for (const std::string& argument : run.arguments) text += " [" + argument + "]";
  return text + " < " + ::testing::PrintToString(run.input);
}

void CheckAll(const std::vector<Invocation>& runs) {
  for (const Invocation& run : runs) {
    SCOPED_TRACE(Describe(run));
    ScratchDirectory directory;
    directory.Put("DATA.QXF", DataArchive());
    for (const auto& [path, bytes] : run.given) directory.Put(path, bytes);
    for (const std::string& path : run.directories) {
      std::filesystem::create_directories(directory.Path() / path);
    }
    Check(run, directory, directory.Files());
  }
}

const Files kAll = {{"A.TXT", kA}, {"B.TXT", kB}, {"C.DOC", kC}};
const Files kTexts = {{"A.TXT", kA}, {"B.TXT", kB}};

TEST(Cli, UsageScreen) {
  CheckAll({
      {.arguments = {}, .output = kUsage},
      {.arguments = {" \t", "\t "}, .output = kUsage},
      {.arguments = {"DATA", "/S", "?.TXT"}, .output = kUsage},
      {.arguments = {"DATA", "/S", "*.TXT", "/T", "WHY?"}, .output = kUsage},
  });
}

// --help and --version as the whole command line; anything more, or
// another case, is an archive name as ever.
TEST(Cli, HelpAndVersion) {
  const std::string help =
      kUsage + "\r\nqxf is the Linux-style program for the same archives: see qxf --help\r\n";
  CheckAll({
      {.arguments = {"--help"}, .output = help},
      {.arguments = {"\t--help"}, .output = help},
      {.arguments = {"--version"}, .output = "Version 1.0\r\n"},
      {.arguments = {"--HELP"},
       .output = "Decompressing --HELP.QXF\r\n--HELP.QXF: Unable to open file\r\n"},
      {.arguments = {"--help", "DATA"},
       .output = "Decompressing --HELP DATA.QXF\r\n--HELP DATA.QXF: Unable to open file\r\n"},
      {.arguments = {"--version", "/V"}, .output = "--VERSION.QXF: Unable to open file\r\n"},
      {.arguments = {"--help", "?"}, .output = kUsage},
  });
}

TEST(Cli, ArchiveName) {
  CheckAll({
      {.arguments = {"data"}, .output = kDecompressing, .extracted = kAll},
      {.arguments = {"DATA "}, .output = kDecompressing, .extracted = kAll},
      {.arguments = {"DATA.ARC"},
       .output = "Decompressing DATA.ARC\r\nDATA.ARC: Unable to open file\r\n"},
      // A "." in a directory part keeps ".QXF" off.
      {.arguments = {"v1.2\\data"},
       .given = {{"V1.2/DATA", DataArchive()}},
       .output = "Decompressing V1.2\\DATA\r\n",
       .extracted = kAll},
      {.arguments = {"/S", "*.TXT"},
       .output = "Decompressing .QXF\r\n.QXF: Unable to open file\r\n"},
  });
}

TEST(Cli, SwitchArguments) {
  const Files inOut = {{"OUT/A.TXT", kA}, {"OUT/B.TXT", kB}};
  CheckAll({
      // The argument keeps the case in which it was typed.
      {.arguments = {"DATA", "/s", "*.xyz"},
       .output = kDecompressing + "*.xyz No matching files found\r\n"},
      {.arguments = {"DATA", "/S*.TXT/TOUT\\"},
       .directories = {"OUT"},
       .output = kDecompressing,
       .extracted = inOut},
      {.arguments = {"DATA", "/S", "*.TXT", "/T", "OUT\\"},
       .directories = {"OUT"},
       .output = kDecompressing,
       .extracted = inOut},
      // The typical run: "\" is put between the target path and the pattern.
      {.arguments = {"DATA", "/S", "*.TXT", "/T", "OUT"},
       .directories = {"OUT"},
       .output = kDecompressing,
       .extracted = inOut},
      {.arguments = {"DATA", "/S", "*.XYZ", "/T", "OUT"},
       .directories = {"OUT"},
       .output = kDecompressing + "OUT\\*.XYZ No matching files found\r\n"},
      // A drive alone is used as it stands: the current directory.
      {.arguments = {"DATA", "/T", "C:"}, .output = kDecompressing, .extracted = kAll},
      // /O without /L is not looked up.
      {.arguments = {"DATA", "/O", "/S", "A.TXT"},
       .output = kDecompressing,
       .extracted = {{"A.TXT", kA}}},
  });
}

TEST(Cli, Prompts) {
  const std::string specPrompt = "Decompress file spec: ?\r\n";
  CheckAll({
      {.arguments = {"DATA", "/S"},
       .input = "*.DOC\n",
       .output = specPrompt + kDecompressing,
       .extracted = {{"C.DOC", kC}}},
      {.arguments = {"DATA", "/S", "/T", "OUT\\"},
       .input = "*.DOC\n",
       .directories = {"OUT"},
       .output = specPrompt + kDecompressing,
       .extracted = {{"OUT/C.DOC", kC}}},
      {.arguments = {"DATA", "/S"},
       .input = "  *.TXT\n",
       .output = specPrompt + kDecompressing,
       .extracted = kTexts},
      {.arguments = {"DATA", "/S"},
       .input = "A.TXT,B.TXT\n",
       .output = specPrompt + kDecompressing,
       .extracted = {{"A.TXT", kA}}},
      {.arguments = {"DATA", "/S"},
       .input = "\"X,Y.TXT\"\n",
       .output = specPrompt + kDecompressing + "X,Y.TXT No matching files found\r\n"},
      {.arguments = {"DATA", "/S"},
       .input = "\n",
       .output = specPrompt + kDecompressing,
       .extracted = kAll},
      // A 0 byte in the name part is a character of the pattern; here it lies
      // beyond the three of the extension.
      {.arguments = {"DATA", "/S"},
       .input = "*.TXT\0X\n"s,
       .output = specPrompt + kDecompressing,
       .extracted = kTexts},
      // Standard input already at its end reads as an empty line.
      {.arguments = {"DATA", "/S"}, .output = specPrompt + kDecompressing, .extracted = kAll},
      {.arguments = {"DATA", "/S", "NONE.TXT", "/T"},
       .input = "\n",
       .output = "Enter the target path: \r\n" + kDecompressing +
                 "\\NONE.TXT No matching files found\r\n"},
      {.arguments = {"DATA", "/T", "/S"},
       .input = "*.DOC\nOUT\n",
       .directories = {"OUT"},
       .output = specPrompt + "Enter the target path: \r\n" + kDecompressing,
       .extracted = {{"OUT/C.DOC", kC}}},
  });
}

TEST(Cli, ResponseFile) {
  const std::vector<std::string> withList = {"DATA", "/L", "LIST.TXT"};
  CheckAll({
      {.arguments = withList,
       .given = {{"LIST.TXT", "A.TXT\r\nC.DOC\r\n"}},
       .output = kDecompressing,
       .extracted = {{"A.TXT", kA}, {"C.DOC", kC}}},
      {.arguments = withList,
       .given = {{"LIST.TXT", "A.TXT\nC.DOC\n"}},
       .output = kDecompressing + "A.TXT\nC.DOC\n No matching files found\r\n"},
      {.arguments = withList,
       .given = {{"LIST.TXT",
                  "A.TXT\r\n\x1A"
                  "C.DOC\r\n"}},
       .output = kDecompressing,
       .extracted = {{"A.TXT", kA}}},
      // Not every member over the one file ONE.TXT: no member at all. A 0 byte
      // after the "*" of a prefix is not looked at.
      {.arguments = withList,
       .given = {{"LIST.TXT", "ONE.TXT\0\\*.*\r\nOUT\0\\A.TXT\r\nC.DOC\r\nA*\0X\r\n"s}},
       .output = kDecompressing + "ONE.TXT\0\\*.* No matching files found\r\n"s +
                 "OUT\0\\A.TXT No matching files found\r\n"s,
       .extracted = {{"C.DOC", kC}, {"A.TXT", kA}}},
      // An empty line is a file specification of its own, with no name part.
      {.arguments = withList,
       .given = {{"LIST.TXT", "A.TXT\r\n\r\nC.DOC\r\n"}},
       .output = kDecompressing + " No matching files found\r\n",
       .extracted = {{"A.TXT", kA}, {"C.DOC", kC}}},
      {.arguments = withList, .given = {{"LIST.TXT", ""}}, .output = kDecompressing},
      {.arguments = withList,
       .given = {{"LIST.TXT", "  a.txt  \r\n"}},
       .output = kDecompressing,
       .extracted = {{"A.TXT", kA}}},
      // No match on one line, and the next is still handled.
      {.arguments = withList,
       .given = {{"LIST.TXT", "*.XYZ\r\nC.DOC\r\n"}},
       .output = kDecompressing + "*.XYZ No matching files found\r\n",
       .extracted = {{"C.DOC", kC}}},
      // A fatal status on the second line: the third is never read.
      {.arguments = withList,
       .given = {{"LIST.TXT", "A.TXT\r\nNODIR\\B.TXT\r\nC.DOC\r\n"}},
       .output = kDecompressing + "DATA.QXF: Unable to create file\r\n",
       .extracted = {{"A.TXT", kA}}},
      {.arguments = {"DATA", "/L", "NOLIST.TXT", "/S"}, .output = "File not found.\r\n"},
      {.arguments = {"DATA", "/L", "/O"},
       .input = "\n",
       .output = "List file name: ?\r\nFile not found.\r\n"},
      // /S and /T do not apply to the names of a response file.
      {.arguments = {"DATA", "/L", "LIST.TXT", "/S", "/T"},
       .given = {{"LIST.TXT", "A.TXT"}},
       .output = kDecompressing,
       .extracted = {{"A.TXT", kA}}},
  });
}

TEST(Cli, DestinationPath) {
  CheckAll({
      {.arguments = {"DATA", "/L", "LIST.TXT", "/O", "NEW"},
       .given = {{"LIST.TXT", "C:\\OLD\\A.TXT\r\nB:C.DOC\r\nSUB\\\r\n"}},
       .directories = {"NEW"},
       .output = kDecompressing + "NEW\\ No matching files found\r\n",
       .extracted = {{"NEW/A.TXT", kA}, {"NEW/C.DOC", kC}}},
      {.arguments = {"DATA", "/L", "/O"},
       .input = "LIST.TXT\nNEW\\\n",
       .given = {{"LIST.TXT", "OLD\\A.TXT"}},
       .directories = {"NEW"},
       .output = "List file name: ?\r\nEnter the destination path: \r\n" + kDecompressing,
       .extracted = {{"NEW/A.TXT", kA}}},
      // An empty answer: the names are used as read.
      {.arguments = {"DATA", "/L", "LIST.TXT", "/O"},
       .input = "\n",
       .given = {{"LIST.TXT", "OLD\\A.TXT\r\n"}},
       .directories = {"OLD"},
       .output = "Enter the destination path: \r\n" + kDecompressing,
       .extracted = {{"OLD/A.TXT", kA}}},
  });
}

TEST(Cli, FatalStatuses) {
  ScratchDirectory directory;
  directory.Put("DATA.QXF", DataArchive());
  directory.Put("TRUNC.QXF", "QpVx\0\0"s);
  directory.Put("S.QXF", "QpV");
  // ABABABA is 41 84 00 14 08; four bytes hold three codes (ABAB) and part
  // of the fourth, which must never be decoded from whatever the rest of the
  // block held: any string it gave would complete the size of 5. The bytes
  // decoded before the error stay in the buffer, so the file stays empty.
  Member cut("CUT", "ABABABA", kLzwMethodByte);
  cut.data = std::string("\x41\x84\x00\x14", 4);
  cut.size = 5;
  directory.Put("CUT.QXF", WriteArchive(Archive("", {cut})));
  Archive bad("", {Member("A.TXT", kA)});
  bad.magic = "QpVy";
  directory.Put("BAD.QXF", WriteArchive(bad));
  // An archive that holds a member of its own name is never created over.
  directory.Put("SELF.QXF", WriteArchive(Archive("", {Member("SELF.QXF", "not the archive")})));
  const Files before = directory.Files();
  const Invocation runs[] = {
      {.arguments = {"DATA", "/T", "NODIR"},
       .output = kDecompressing + "DATA.QXF: Unable to create file\r\n"},
      {.arguments = {"NONE"},
       .output = "Decompressing NONE.QXF\r\nNONE.QXF: Unable to open file\r\n"},
      {.arguments = {"trunc"},
       .output = "Decompressing TRUNC.QXF\r\nTRUNC.QXF: File read/write error\r\n"},
      {.arguments = {"BAD"},
       .output = "Decompressing BAD.QXF\r\nBAD.QXF: QX file ID not found\r\n"},
      // Extraction and listing open an archive alike.
      {.arguments = {"S"}, .output = "Decompressing S.QXF\r\nS.QXF: QX file ID not found\r\n"},
      {.arguments = {"S", "/V"}, .output = "S.QXF: QX file ID not found\r\n"},
      {.arguments = {"self"},
       .output = "Decompressing SELF.QXF\r\nSELF.QXF: Unable to create file\r\n"},
      // Last, as it leaves a file behind.
      {.arguments = {"CUT"},
       .output = "Decompressing CUT.QXF\r\nCUT.QXF: File read/write error\r\n",
       .extracted = {{"CUT", ""}}},
  };
  for (const Invocation& run : runs) {
    SCOPED_TRACE(Describe(run));
    Check(run, directory, before);
  }
}

// Gives a file on disk the DOS stamp, as the platform reads it back.
void Stamp(const ScratchDirectory& directory, const std::string& path,
           platform::DosDateTime stamp) {
  timespec times[2]{};
  times[0].tv_sec = platform::TimeFromDosDateTime(stamp);
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, (directory.Path() / path).c_str(), times, 0), 0);
}

// A.TXT on disk older than its entry, C.DOC newer, B.TXT missing.
TEST(Cli, NewerFilesOnly) {
  struct Case {
    std::vector<std::string> arguments;
    std::string list;  // the response file, when the arguments name one
    std::string output;
    bool missingCreated;
  };
  const std::string noMatch = "NOPE.TXT No matching files found\r\n";
  const Case cases[] = {
      {{"DATA", "/D"}, "", kDecompressing, true},
      {{"DATA", "/D3"}, "", kDecompressing, true},
      {{"DATA", "/D2"}, "", kDecompressing, false},
      {{"DATA", "/d2"}, "", kDecompressing, false},
      {{"DATA", "/D", "2"}, "", kDecompressing, false},
      // The variant is set again before every line, whatever the last call left.
      {{"DATA", "/D2", "/L", "LIST.TXT"}, "A.TXT\r\nB.TXT\r\nC.DOC\r\n", kDecompressing, false},
      {{"DATA", "/L", "LIST.TXT", "/D"},
       "NOPE.TXT\r\nA.TXT\r\nNOPE.TXT\r\nB.TXT\r\nC.DOC\r\n",
       kDecompressing + noMatch + noMatch,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe({.arguments = c.arguments}));
    ScratchDirectory directory;
    directory.Put("DATA.QXF", DataArchive());
    directory.Put("A.TXT", "old a");
    directory.Put("C.DOC", "new c");
    Stamp(directory, "A.TXT", {DosDate(1985, 3, 4), DosTime(10, 0, 0)});
    Stamp(directory, "C.DOC", {DosDate(2020, 3, 4), DosTime(10, 0, 0)});
    if (!c.list.empty()) directory.Put("LIST.TXT", c.list);
    const Files before = directory.Files();
    Files extracted = {{"A.TXT", kA}};
    if (c.missingCreated) extracted["B.TXT"] = kB;
    Check({.arguments = c.arguments, .output = c.output, .extracted = extracted}, directory,
          before);
  }
}

// Failures that no real disk gives, through the platform double.
TEST(Cli, FailuresOfThePlatform) {
  struct Case {
    std::string tail;
    bool refuseWorkArea = false;
    std::vector<FakeDos::Fault> faults;
    std::string output;  // after the banner and the progress line
  };
  using Fault = FakeDos::Fault;
  using Kind = FakeDos::FaultKind;
  const Case cases[] = {
      {"DATA", true, {}, "DATA.QXF: Unable to allocate work area\r\n"},
      {"DATA",
       false,
       {Fault{.op = FakeDos::Op::Write, .kind = Kind::Short, .shortCount = 2}},
       "DATA.QXF: Write attempt failed (disk full)\r\n"},
      {"DATA",
       false,
       {Fault{.op = FakeDos::Op::Read, .kind = Kind::DeviceError, .code = 2}},
       "DATA.QXF: Critical error\r\nDrive not ready\r\n"},
      {"DATA",
       false,
       {Fault{.op = FakeDos::Op::Create, .kind = Kind::DeviceError, .code = 0}},
       "DATA.QXF: Critical error\r\nDisk write-protected\r\n"},
      {"DATA",
       false,
       {Fault{.op = FakeDos::Op::Open, .kind = Kind::DeviceError, .code = 9}},
       "DATA.QXF: Critical error\r\n\r\n"},
      {"DATA",
       false,
       {Fault{.op = FakeDos::Op::Read, .kind = Kind::DeviceError, .code = 16}},
       "DATA.QXF: Critical error\r\nUnknown error\r\n"},
      // In the response-file loop: the list is opened first (open 1), the
      // archive by every call (opens 2 and 3); the third line is never read.
      {"DATA /L LIST.TXT",
       false,
       {Fault{.op = FakeDos::Op::Open, .occurrence = 3, .kind = Kind::DeviceError, .code = 11}},
       "DATA.QXF: Critical error\r\nRead fault\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    FakeDos dos;
    dos.commandTail = c.tail;
    dos.refuseWorkArea = c.refuseWorkArea;
    dos.PutFile("DATA.QXF", DataArchive());
    dos.PutFile("LIST.TXT", "A.TXT\r\nB.TXT\r\nC.DOC\r\n");
    for (const Fault& fault : c.faults) dos.Inject(fault);
    EXPECT_EQ(frontend::RunProgram(dos), 0);
    EXPECT_EQ(dos.consoleOutput, kBanner + kDecompressing + c.output);
    EXPECT_FALSE(dos.Exists("C.DOC"));
    EXPECT_EQ(dos.workAreasHeld, 0);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
  }
}

TEST(Cli, WorkAreaReleasedAtTheNormalEnd) {
  FakeDos dos;
  dos.commandTail = "DATA /L LIST.TXT";
  dos.PutFile("DATA.QXF", DataArchive());
  dos.PutFile("LIST.TXT", "A.TXT\r\nNOPE\r\nC.DOC");
  EXPECT_EQ(frontend::RunProgram(dos), 0);
  EXPECT_EQ(dos.consoleOutput, kBanner + kDecompressing + "NOPE No matching files found\r\n");
  EXPECT_EQ(dos.workAreaAllocations, 1);  // kept across the calls of the loop
  EXPECT_EQ(dos.workAreasHeld, 0);
  EXPECT_EQ(dos.OpenHandleCount(), 0);
  EXPECT_EQ(dos.FileAt("C.DOC").bytes, kC);
}

}  // namespace
}  // namespace briskout::testing
