// The verdict on one position: a set of rules that every real header keeps,
// and a score that says how much the position stands out from noise.
//
// The rules. A real header has
//   - a name of 1 to 12 bytes that DOS allows in a file name, in 8.3 shape
//     (up to 8 characters, then optionally a dot and 1 to 3 more), and its 0;
//   - a date and a time that DOS can hold (month 1-12, a day that the month
//     has, hours 0-23, minutes 0-59, seconds 0-58);
//   - a `next` of 0, or one that points at or past the end of this header and
//     leaves room for a header of one character before the end of the file;
//   - data that can fit in the rest of the file: a stored member's size in
//     bytes, an LZW member's fewest codes (before the next entry is better:
//     it scores, below);
//   - for LZW, first codes that are valid: code i of the first block is below
//     256 + i (up to 64 codes, as many as the window holds and the size needs).
// A position that breaks one is refused with the rule it broke.
//
// The score. Each check that a position passes is worth the bits of
// surprise it carries: about -log2 of the chance that noise passes it. The
// bits add up because the fields are separate bytes, and a position is
// accepted at kPlausibleEvidence bits (36) or more. The values:
//   name and its 0                       6   (random bytes: 1 in 76)
//   date and time                        1   (1 in 2.1)
//   next = 0                             24  (not 32: runs of 0 bytes are
//                                             common in real data)
//   next forward, inside the file        log2(2^32 / offsets it may take)
//   method 13                            8
//   stored: size ends the data exactly   32  at the next entry or, in the last
//                                            entry, at the end of the file
//   stored: size fits                    log2(2^32 / (bytes left + 1)): those
//                                        before the next entry, or where the
//                                        size passes it, before the end
//   LZW, next != 0: the data's length    log2(2^32 / lengths that the size
//     lies within what the size allows        allows), in place of the
//                                             forward credit of `next`
//   LZW, next = 0: the size lies within  log2(2^32 / sizes that the length
//     what the data's length allows           allows)
//   LZW: the first codes valid           log2(512 / (256 + i)) for code i,
//                                        but 13 at most: inside LZW data one
//                                        offset in 12,064 starts a cycle,
//                                        whose codes are valid too
//   the header that `next` points at     its own score (32 at most), when it
//     keeps every rule                   lies in the window; never a third
// What real headers score: a stored member inside the chain 39 and more, the
// last one 55 or more (with padding after it, 40 or more up to 128 MiB of
// it); an LZW member 36 and more even without the header after it (up to
// 16 MiB of output; 41 at 200 KiB), and its own score and the next's with
// it. Near the limit: a stored member whose data does not end where the next
// entry starts, which no writer of the format makes.
#include "archive/header_scan.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "archive/format.h"
#include "archive/lzw_cycles.h"

namespace briskout::archive {

namespace {

// The smallest header: a one-character name, its 0 and the method byte.
constexpr std::uint64_t kShortestEntryHeader = kNameOffset + 3;
// The most codes of the first block that a verdict reads.
constexpr std::uint64_t kCheckedCodes = 64;
constexpr unsigned kFirstBlockWidth = 9;
// Codes below this are literals; the first code of the stream is one.
constexpr std::uint64_t kLiterals = 256;
static_assert(kHeaderScanLookahead == kLongestEntryHeader + kCheckedCodes * kFirstBlockWidth / 8);

constexpr double kNameBits = 6;
constexpr double kDateTimeBits = 1;
constexpr double kLastEntryBits = 24;
constexpr double kLzwMethodBits = 8;
constexpr double kExactEndBits = 32;
constexpr double kCycleStartBits = 13;

// The bits of surprise in a 32-bit field that falls among `choices` of its
// 2^32 values.
double FieldBits(std::uint64_t choices) {
  if (choices == 0) choices = 1;
  return std::max(0.0, 32.0 - std::log2(static_cast<double>(choices)));
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool IsDosDateTime(platform::DosDateTime stamp) {
  static constexpr int kDaysIn[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int month = stamp.Month();
  if (month < 1 || month > 12 || stamp.Day() < 1) return false;
  const int daysInMonth = kDaysIn[month] + (month == 2 && IsLeapYear(stamp.Year()) ? 1 : 0);
  return stamp.Day() <= daysInMonth && stamp.Hour() <= 23 && stamp.Minute() <= 59 &&
         stamp.Second() <= 58;
}

// Code `index` of a block of 9-bit codes packed least significant bit first.
// A 9-bit code always spans two bytes.
unsigned NineBitCode(const std::uint8_t* packed, std::uint64_t index) {
  const std::uint64_t bit = index * kFirstBlockWidth;
  const unsigned pair = packed[bit / 8] | (static_cast<unsigned>(packed[bit / 8 + 1]) << 8);
  return (pair >> (bit % 8)) & 0x1FFu;
}

}  // namespace

bool IsDosNameByte(std::uint8_t byte) {
  if (byte >= 0x80) return true;
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
      (byte >= '0' && byte <= '9')) {
    return true;
  }
  static constexpr std::string_view kMarks = "!#$%&'()-@^_`{}~";
  return kMarks.find(static_cast<char>(byte)) != std::string_view::npos;
}

namespace {

// How far a verdict goes: every rule; every rule but a `next` that leads
// nowhere (its own link may be broken, with no credit for it); or those for
// a header that a `next` leads to.
enum class Checks { kAll, kAllButNext, kLinked };

// The verdict on the header's own bytes and the first codes of its data.
HeaderJudgement JudgeOwnBytes(const ScanWindow& window, std::uint64_t offset, std::uint32_t& next,
                              Checks checks = Checks::kAll) {
  HeaderJudgement judgement;
  if (offset < window.start || offset - window.start >= window.length) return judgement;
  const std::uint8_t* const header = window.bytes + (offset - window.start);
  const std::uint64_t inWindow = window.length - (offset - window.start);

  // The name, in 8.3 shape, and its 0. The cheapest test comes first: most
  // positions fail it at their first name byte.
  std::uint64_t nameLength = 0;  // L: with the 0
  unsigned base = 0;
  unsigned extension = 0;
  bool dot = false;
  for (std::uint64_t at = 0; at <= kLongestName; ++at) {
    if (kNameOffset + at >= inWindow) return judgement;  // kCutShort
    const std::uint8_t byte = header[kNameOffset + at];
    if (byte == 0) {
      nameLength = at + 1;
      break;
    }
    if (byte == '.') {
      if (dot || base == 0) break;
      dot = true;
    } else if (!IsDosNameByte(byte)) {
      break;
    } else if (dot ? ++extension > 3 : ++base > 8) {
      break;  // longer than 8.3
    }
  }
  if (nameLength < 2 || (dot && extension == 0)) {
    judgement.verdict = HeaderVerdict::kBadName;
    return judgement;
  }
  const std::uint64_t headerLength = kNameOffset + nameLength + 1;
  if (headerLength > inWindow || offset + headerLength > window.fileSize) return judgement;
  double evidence = kNameBits;

  next = ReadLittle32(header + kNextOffset);
  const platform::DosDateTime stamp{ReadLittle16(header + kDateOffset),
                                    ReadLittle16(header + kTimeOffset)};
  const std::uint32_t size = ReadLittle32(header + kSizeOffset);
  const bool lzw = header[headerLength - 1] == kLzwMethod;
  const std::uint64_t dataStart = offset + headerLength;

  if (!IsDosDateTime(stamp)) {
    judgement.verdict = HeaderVerdict::kBadDateTime;
    return judgement;
  }
  evidence += kDateTimeBits;
  if (checks == Checks::kLinked) {
    // The data fits before the end of the file: an LZW member's fewest
    // codes; a stored member's size, unless the file is cut short inside it
    // (its `next` then lies just after that size, or is 0).
    const std::uint64_t fileRoom = window.fileSize - dataStart;
    const bool fits = lzw ? LzwPackedBytes(LzwFewestCodes(size)) <= fileRoom
                          : size <= fileRoom || next == 0 || next == dataStart + size;
    judgement.verdict = fits ? HeaderVerdict::kPlausible : HeaderVerdict::kSizeDoesNotFit;
    return judgement;
  }

  // The next entry lies after this header, with room for a header of its own.
  double forwardBits = 0;
  bool leadsOn = next != 0;
  if (next == 0) {
    evidence += kLastEntryBits;
  } else if (next < dataStart || next + kShortestEntryHeader > window.fileSize) {
    if (checks != Checks::kAllButNext) {
      judgement.verdict = HeaderVerdict::kBadNext;
      return judgement;
    }
    leadsOn = false;
  } else {
    forwardBits = FieldBits(window.fileSize - kShortestEntryHeader - dataStart + 1);
  }
  const std::uint64_t dataEnd = leadsOn ? next : window.fileSize;
  // The data must fit in the rest of the file, and fits best before the
  // next entry; but where bytes were lost or added before the next entry,
  // a `next` misses it, and the size and the rest of the file still agree.
  const std::uint64_t room = dataEnd - dataStart;
  const std::uint64_t fileRoom = window.fileSize - dataStart;

  if (!lzw) {
    if (size > fileRoom) {
      judgement.verdict = HeaderVerdict::kSizeDoesNotFit;
      return judgement;
    }
    evidence += forwardBits;
    if (size == room) {
      evidence += kExactEndBits;
    } else {
      evidence += FieldBits((size < room ? room : fileRoom) + 1);
    }
  } else {
    evidence += kLzwMethodBits;
    const std::uint64_t fewest = LzwPackedBytes(LzwFewestCodes(size));
    if (fewest > fileRoom) {
      judgement.verdict = HeaderVerdict::kSizeDoesNotFit;
      return judgement;
    }
    if (leadsOn) {
      const std::uint64_t most = LzwPackedBytes(size);
      evidence += room >= fewest && room <= most ? FieldBits(most - fewest + 1) : forwardBits;
    } else if (next == 0) {
      const std::uint64_t codes = LzwCodesIn(room);
      const std::uint64_t longest = LzwLongestOutput(codes);
      if (size >= codes && size <= longest) evidence += FieldBits(longest - codes + 1);
    }
    // The first codes of the stream, as far as the window, the data and the
    // size go: each must name an entry already made.
    const std::uint64_t seen = std::min(dataEnd, window.start + window.length) - dataStart;
    const std::uint64_t whole = seen * 8 / kFirstBlockWidth;
    const std::uint64_t checked = std::min({kCheckedCodes, std::uint64_t{size}, whole});
    double codeBits = 0;
    for (std::uint64_t i = 0; i < checked; ++i) {
      if (NineBitCode(header + headerLength, i) >= kLiterals + i) {
        judgement.verdict = HeaderVerdict::kBadCode;
        return judgement;
      }
      codeBits += std::log2(512.0 / static_cast<double>(kLiterals + i));
    }
    evidence += std::min(codeBits, kCycleStartBits);
  }
  judgement.evidence = evidence;
  judgement.verdict = HeaderVerdict::kWeakEvidence;
  return judgement;
}

}  // namespace

HeaderJudgement JudgeEntryHeader(const ScanWindow& window, std::uint64_t offset) {
  std::uint32_t next = 0;
  HeaderJudgement judgement = JudgeOwnBytes(window, offset, next);
  if (judgement.verdict != HeaderVerdict::kWeakEvidence) return judgement;
  // The entry that `next` points at, when the window holds it, judged on
  // its own bytes alone.
  std::uint32_t nextOfNext = 0;
  const HeaderJudgement linked =
      next != 0 ? JudgeOwnBytes(window, next, nextOfNext) : HeaderJudgement{};
  if (linked.verdict == HeaderVerdict::kWeakEvidence) {
    judgement.evidence += std::min(linked.evidence, kLinkedHeaderEvidence);
  }
  if (judgement.evidence >= kPlausibleEvidence) judgement.verdict = HeaderVerdict::kPlausible;
  return judgement;
}

HeaderJudgement JudgeHeaderAlone(const ScanWindow& window, std::uint64_t offset) {
  std::uint32_t next = 0;
  return JudgeOwnBytes(window, offset, next, Checks::kAllButNext);
}

HeaderVerdict JudgeLinkedHeader(const ScanWindow& window, std::uint64_t offset) {
  std::uint32_t next = 0;
  return JudgeOwnBytes(window, offset, next, Checks::kLinked).verdict;
}

std::optional<std::uint64_t> FindEntryHeader(const ScanWindow& window, std::uint64_t from,
                                             std::uint64_t to) {
  const std::uint64_t end = std::min(to, window.start + window.length);
  for (std::uint64_t offset = std::max(from, window.start); offset < end; ++offset) {
    if (JudgeEntryHeader(window, offset).verdict == HeaderVerdict::kPlausible) return offset;
  }
  return std::nullopt;
}

}  // namespace briskout::archive
