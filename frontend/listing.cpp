// The contents listing of /V: the archive's comment, one row per entry with
// its name, size, date and time, a pause after every 22 rows, and the
// closing count.
#include "frontend/listing.h"

#include <cstdint>
#include <string>
#include <vector>

#include "archive/dir_record.h"
#include "archive/status.h"
#include "frontend/messages.h"

namespace briskout::frontend {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kRowsPerPage = 22;
constexpr std::size_t kSizeColumnWidth = 8;

// A whole number as a blank (a minus sign when negative) and its digits.
std::string NumberText(long long number) {
  std::string text(1, number < 0 ? '-' : ' ');
  text += std::to_string(number < 0 ? -number : number);
  return text;
}

// The name's 12 bytes as they stand, except that on a terminal a control
// byte would reach it as a command: there it shows as "?". Bytes 128 to 255
// are the DOS code page and stay.
void AppendName(std::string& row, const archive::DirRecord& record, bool toTerminal) {
  for (std::uint8_t byte : record.name) {
    const bool control = byte < 32 || byte == 127;
    row.push_back(toTerminal && control ? '?' : static_cast<char>(byte));
  }
}

// On a terminal a control byte of the comment would be a command (clear the
// screen, set the title, write the clipboard): it shows as "?". TAB, CR and
// LF lay the text out and stay, as do bytes 128 to 255.
void ShowControlsAsQuestionMarks(std::string& text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && c != '\t' && c != '\r' && c != '\n') || byte == 127) c = '?';
  }
}

// The size right-justified in its column. A size too long for the column
// is written whole, so that no digit is lost.
void AppendSize(std::string& row, std::uint32_t size) {
  const std::string text = NumberText(size);
  if (text.size() < kSizeColumnWidth) row.append(kSizeColumnWidth - text.size(), ' ');
  row += text;
}

// Years 1980 to 1999 as "19" and two digits; from 2000 on all four digits,
// so that the column keeps its 10 characters and no century is lost.
void AppendDate(std::string& row, const archive::DirRecord& record) {
  row += PADTWO(record.month);
  row += '-';
  row += PADTWO(record.day);
  row += '-';
  if (record.year < 100) {
    row += "19";
    row += PADTWO(record.year);
  } else {
    row += std::to_string(1900 + record.year);
  }
}

void AppendTime(std::string& row, const archive::DirRecord& record) {
  row += PADTWO(record.hour);
  row += ':';
  row += PADTWO(record.minute);
  row += ':';
  row += PADTWO(record.second);
}

// Name in columns 1 to 12, size in 13 to 20, date from 23, time from 35.
// After a size wider than its column the date and the time keep their two
// blanks, so that the fields never run together.
std::string FormatRow(const archive::DirRecord& record, bool toTerminal) {
  std::string row;
  AppendName(row, record, toTerminal);
  AppendSize(row, record.size);
  row += "  ";
  AppendDate(row, record);
  row += "  ";
  AppendTime(row, record);
  row += kLineEnd;
  return row;
}

}  // namespace

std::string PADTWO(unsigned number) {
  const unsigned lastTwo = number % 100;
  return {static_cast<char>('0' + lastTwo / 10), static_cast<char>('0' + lastTwo % 10)};
}

int LISTCONTENTS(platform::Dos& dos, archive::Library& library, std::string_view archiveName) {
  constexpr std::string_view kNoFileSpec;
  archive::StatusCode status = archive::kSuccess;

  std::string comment;
  library.GETCOMMENT(archiveName, comment, status);
  if (REPORTSTATUS(dos, library, status, archiveName, kNoFileSpec) == ReportOutcome::RunEnds) {
    return 0;
  }
  if (!comment.empty()) {
    if (dos.ConsoleIsTerminal()) ShowControlsAsQuestionMarks(comment);
    dos.WriteConsole(comment);
    dos.WriteConsole(kLineEnd);
  }

  std::vector<archive::DirRecord> directory(1, archive::DirRecord{});
  status = archive::kSuccess;
  library.GETDIRECTORY(archiveName, directory, status);
  if (REPORTSTATUS(dos, library, status, archiveName, kNoFileSpec) == ReportOutcome::RunEnds) {
    return 0;
  }

  const bool toTerminal = dos.ConsoleIsTerminal();
  for (std::size_t i = 0; i < directory.size(); ++i) {
    dos.WriteConsole(FormatRow(directory[i], toTerminal));
    if ((i + 1) % kRowsPerPage == 0) {
      dos.WriteConsole("--more-- ");
      dos.ReadKey();
      dos.WriteConsole(kLineEnd);
    }
  }

  std::string closing = NumberText(static_cast<long long>(directory.size()));
  closing += " files found in ";
  closing += archiveName;
  closing += kLineEnd;
  dos.WriteConsole(closing);
  return 0;
}

}  // namespace briskout::frontend
