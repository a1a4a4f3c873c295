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
//     256 + i (up to 64 codes, as many as the window holds and the size needs;
//     where no `next` bounds the data, as many as the size surely takes).
// A position that breaks one is refused with the rule it broke.
//
// The score. Each check that a position passes is worth the bits of
// surprise it carries: about -log2 of the chance that noise passes it. The
// bits add up because the fields are separate bytes, and a position is
// accepted at kPlausibleEvidence bits (36) or more. The values:
//   name and its 0                       6   (random bytes: 1 in 76), less
//                                            3 for each byte above 127 or
//                                            lower-case letter, which DOS
//                                            names seldom hold and machine
//                                            code is full of
//   date and time                        1   (1 in 2.1)
//   next = 0                             24  (not 32: runs of 0 bytes are
//                                             common in real data), but 8
//                                             when the data would end more
//                                             than 64 KiB before the end of
//                                             the file (a last member ends
//                                             at it, or padding does), and
//                                             for stored data that ends
//                                             short of it unless padding
//                                             (one byte value) follows it
//                                             to the end
//   next forward, inside the file        log2(2^32 / offsets it may take)
//   method 13                            8
//   stored: size ends the data exactly   32  at the next entry or, in the last
//                                            entry, at the end of the file
//   stored: size fits                    log2(2^32 / (bytes left + 1)): those
//                                        before the next entry, or where the
//                                        size passes it, before the end; but
//                                        nothing for a size of 0, the four
//                                        zero bytes of binary data's tables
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
// it, where the window holds the padding; a caller that reads it adds what
// the window could not: UnjudgedPadding); an LZW member 36 and more even
// without the header after it (up to 16 MiB of output; 41 at 200 KiB), and
// its own score and the next's with it. Near the limit: a stored member
// whose data does not end where the next entry starts, which no writer of
// the format makes.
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
constexpr double kOddNameByteBits = 3;
constexpr double kDateTimeBits = 1;
constexpr double kLastEntryBits = 24;
constexpr double kFarLastEntryBits = 8;
constexpr std::uint64_t kLastEntrySlack = 64 * 1024;
static_assert(kPaddingEvidence == kLastEntryBits - kFarLastEntryBits);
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

// The name's evidence. Names are stored as DOS shows them, in upper case,
// and mostly of letters and digits; a byte of code page 437 above 127, or
// a lower-case letter, is what machine code and binary data are full of,
// and the name earns less for each (but a real name of them is still taken
// when the chain leads to it, or the rest of its header bears it out).
double NameBits(const std::uint8_t* name, std::uint64_t length) {
  double bits = kNameBits;
  for (std::uint64_t at = 0; at < length; ++at) {
    if (name[at] >= 0x80 || (name[at] >= 'a' && name[at] <= 'z')) bits -= kOddNameByteBits;
  }
  return bits;
}

// The fields of a header whose name and date have passed; what the other
// checks read.
struct HeaderFields {
  const std::uint8_t* bytes = nullptr;  // the header, inside the window
  std::uint64_t inWindow = 0;           // the window's bytes from the header on
  std::uint64_t dataStart = 0;          // file offset of the first data byte
  std::uint32_t next = 0;
  std::uint32_t size = 0;
  bool lzw = false;
};

// The name check: a name in 8.3 shape and its 0, then a header that fits
// in the window and the file. The cheapest test comes first: most positions
// fail it at their first name byte. `length` is L, with the 0.
HeaderVerdict CheckName(const std::uint8_t* header, std::uint64_t inWindow, std::uint64_t& length) {
  length = 0;
  unsigned base = 0;
  unsigned extension = 0;
  bool dot = false;
  for (std::uint64_t at = 0; at <= kLongestName; ++at) {
    if (kNameOffset + at >= inWindow) return HeaderVerdict::kCutShort;
    const std::uint8_t byte = header[kNameOffset + at];
    if (byte == 0) {
      length = at + 1;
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
  return length < 2 || (dot && extension == 0) ? HeaderVerdict::kBadName
                                               : HeaderVerdict::kPlausible;
}

// The name check and the date and time, with the evidence they carry:
// kPlausible here means only that the later checks may go on.
HeaderJudgement ReadFields(const ScanWindow& window, std::uint64_t offset, HeaderFields& fields) {
  HeaderJudgement judgement;
  if (offset < window.start || offset - window.start >= window.length) return judgement;
  fields.bytes = window.bytes + (offset - window.start);
  fields.inWindow = window.length - (offset - window.start);
  std::uint64_t nameLength = 0;
  judgement.verdict = CheckName(fields.bytes, fields.inWindow, nameLength);
  if (judgement.verdict != HeaderVerdict::kPlausible) return judgement;
  const std::uint64_t headerLength = kNameOffset + nameLength + 1;
  if (headerLength > fields.inWindow || offset + headerLength > window.fileSize) {
    judgement.verdict = HeaderVerdict::kCutShort;
    return judgement;
  }
  judgement.evidence = NameBits(fields.bytes + kNameOffset, nameLength - 1);
  const platform::DosDateTime stamp{ReadLittle16(fields.bytes + kDateOffset),
                                    ReadLittle16(fields.bytes + kTimeOffset)};
  if (!IsDosDateTime(stamp)) {
    judgement.verdict = HeaderVerdict::kBadDateTime;
    return judgement;
  }
  judgement.evidence += kDateTimeBits;
  fields.next = ReadLittle32(fields.bytes + kNextOffset);
  fields.size = ReadLittle32(fields.bytes + kSizeOffset);
  fields.lzw = fields.bytes[headerLength - 1] == kLzwMethod;
  fields.dataStart = offset + headerLength;
  return judgement;
}

// The fit check: whether the member's data can fit in the rest of the file
// at all: a stored member's size, an LZW member's fewest codes.
bool DataFits(const HeaderFields& fields, std::uint64_t fileRoom) {
  return fields.lzw ? LzwPackedBytes(LzwFewestCodes(fields.size)) <= fileRoom
                    : fields.size <= fileRoom;
}

// Where the data may run, as the header's `next` has it.
struct DataRoom {
  bool leadsOn = false;    // `next` leads forward inside the file
  double forwardBits = 0;  // what a forward `next` is worth
  std::uint64_t room = 0;  // bytes up to the next entry, or to the end of the file
  std::uint64_t fileRoom = 0;
};

// A stored member's evidence: a size that ends the data exactly where the
// next entry (or the file) does is worth most; one that falls short of the
// next entry is worth as much as the sizes that fit before it; one that runs
// past it (bytes lost or added before the next entry) only as much as the
// sizes that fit in the rest of the file.
double StoredEvidence(const HeaderFields& fields, const DataRoom& room) {
  if (fields.size == room.room) return room.forwardBits + kExactEndBits;
  // A size of 0 is four zero bytes, the commonest field of binary data.
  if (fields.size == 0) return room.forwardBits;
  return room.forwardBits + FieldBits((fields.size < room.room ? room.room : room.fileRoom) + 1);
}

// An LZW member's evidence: the data's length against the size, and the
// first codes of the stream, as far as the window, the data and the size
// go: each must name an entry already made. kBadCode when one does not.
HeaderJudgement LzwEvidence(const ScanWindow& window, const HeaderFields& fields,
                            const DataRoom& room) {
  HeaderJudgement judgement;
  judgement.verdict = HeaderVerdict::kWeakEvidence;
  double evidence = kLzwMethodBits;
  const std::uint64_t fewest = LzwPackedBytes(LzwFewestCodes(fields.size));
  if (room.leadsOn) {
    const std::uint64_t most = LzwPackedBytes(fields.size);
    evidence +=
        room.room >= fewest && room.room <= most ? FieldBits(most - fewest + 1) : room.forwardBits;
  } else if (fields.next == 0) {
    const std::uint64_t codes = LzwCodesIn(room.room);
    const std::uint64_t longest = LzwLongestOutput(codes);
    if (fields.size >= codes && fields.size <= longest) evidence += FieldBits(longest - codes + 1);
  }
  const std::uint64_t dataEnd = fields.dataStart + room.room;
  const std::uint64_t seen = std::min(dataEnd, window.start + window.length) - fields.dataStart;
  const std::uint64_t whole = seen * 8 / kFirstBlockWidth;
  // Where no `next` bounds the data, a short stream (a small member, or one
  // that codes well) is followed by the next header's bytes, which are no
  // codes: only the codes that the size surely takes are checked.
  const std::uint64_t sure = room.leadsOn ? fields.size : LzwFewestCodes(fields.size);
  const std::uint64_t checked = std::min({kCheckedCodes, sure, whole});
  const std::uint8_t* const codes = window.bytes + (fields.dataStart - window.start);
  double codeBits = 0;
  for (std::uint64_t i = 0; i < checked; ++i) {
    if (LzwNarrowCode(codes, i, kFirstBlockWidth) >= kLiterals + i) {
      judgement.verdict = HeaderVerdict::kBadCode;
      return judgement;
    }
    codeBits += std::log2(512.0 / static_cast<double>(kLiterals + i));
  }
  judgement.evidence = evidence + std::min(codeBits, kCycleStartBits);
  return judgement;
}

// The verdict on the header's own bytes and the first codes of its data,
// kWeakEvidence with its evidence when every rule holds. A `next` that
// leads nowhere breaks a rule, unless `lenientNext`: then it earns nothing
// and the data may run to the end of the file.
HeaderJudgement JudgeOwnBytes(const ScanWindow& window, std::uint64_t offset, std::uint32_t& next,
                              bool lenientNext) {
  HeaderFields fields;
  HeaderJudgement judgement = ReadFields(window, offset, fields);
  if (judgement.verdict != HeaderVerdict::kPlausible) return judgement;
  next = fields.next;

  // The next entry lies after this header, with room for a header of its own.
  DataRoom room;
  room.leadsOn = fields.next != 0;
  const std::uint64_t target = window.base + fields.next;
  if (fields.next == 0) {
    // A last member's data ends at the end of the file, or a little before
    // it (padding); one that would leave much of the file after it is what
    // the runs of zeros of binary data look like. Stored data that ends
    // short of the end is followed by padding, one byte value to the end;
    // where the window does not hold that far, the caller may look
    // (UnjudgedPadding).
    const std::uint64_t fileRoom = window.fileSize - fields.dataStart;
    const std::uint64_t least =
        fields.lzw ? LzwPackedBytes(LzwFewestCodes(fields.size)) : std::uint64_t{fields.size};
    bool last = least + kLastEntrySlack >= fileRoom;
    if (last && !fields.lzw && fields.size < fileRoom) {
      const std::uint64_t tail = fields.dataStart + fields.size;
      last = window.start + window.length >= window.fileSize &&
             IsPadding(window.bytes + (tail - window.start), window.fileSize - tail);
    }
    judgement.evidence += last ? kLastEntryBits : kFarLastEntryBits;
  } else if (target < fields.dataStart || target + kShortestEntryHeader > window.fileSize) {
    if (!lenientNext) {
      judgement.verdict = HeaderVerdict::kBadNext;
      return judgement;
    }
    room.leadsOn = false;
  } else {
    room.forwardBits = FieldBits(window.fileSize - kShortestEntryHeader - fields.dataStart + 1);
  }
  // The data must fit in the rest of the file, and fits best before the
  // next entry; but where bytes were lost or added before the next entry,
  // a `next` misses it, and the size and the rest of the file still agree.
  room.room = (room.leadsOn ? target : window.fileSize) - fields.dataStart;
  room.fileRoom = window.fileSize - fields.dataStart;
  if (!DataFits(fields, room.fileRoom)) {
    judgement.verdict = HeaderVerdict::kSizeDoesNotFit;
    return judgement;
  }
  if (!fields.lzw) {
    judgement.evidence += StoredEvidence(fields, room);
    judgement.verdict = HeaderVerdict::kWeakEvidence;
    return judgement;
  }
  const HeaderJudgement lzw = LzwEvidence(window, fields, room);
  judgement.verdict = lzw.verdict;
  judgement.evidence += lzw.evidence;
  return judgement;
}

}  // namespace

HeaderJudgement JudgeEntryHeader(const ScanWindow& window, std::uint64_t offset) {
  std::uint32_t next = 0;
  HeaderJudgement judgement = JudgeOwnBytes(window, offset, next, false);
  if (judgement.verdict != HeaderVerdict::kWeakEvidence) return judgement;
  // The entry that `next` points at, when the window holds it, judged on
  // its own bytes alone.
  std::uint32_t nextOfNext = 0;
  const HeaderJudgement linked =
      next != 0 ? JudgeOwnBytes(window, window.base + next, nextOfNext, false) : HeaderJudgement{};
  if (linked.verdict == HeaderVerdict::kWeakEvidence) {
    judgement.evidence += std::min(linked.evidence, kLinkedHeaderEvidence);
  }
  if (judgement.evidence >= kPlausibleEvidence) judgement.verdict = HeaderVerdict::kPlausible;
  return judgement;
}

HeaderJudgement JudgeHeaderAlone(const ScanWindow& window, std::uint64_t offset) {
  std::uint32_t next = 0;
  return JudgeOwnBytes(window, offset, next, true);
}

// A header that a link vouches for: the name and the date and time, and
// data that fits before the end of the file: an LZW member's fewest codes,
// a stored member's size. An empty name, or fields
// mostly 0 with no date DOS can hold, is a zeroed header: damage.
HeaderVerdict JudgeLinkedHeader(const ScanWindow& window, std::uint64_t offset) {
  HeaderFields fields;
  const HeaderJudgement judgement = ReadFields(window, offset, fields);
  if (judgement.verdict == HeaderVerdict::kBadName ||
      judgement.verdict == HeaderVerdict::kBadDateTime) {
    return IsBlankHeader(window, offset) ? HeaderVerdict::kBlank : judgement.verdict;
  }
  if (judgement.verdict != HeaderVerdict::kPlausible) return judgement.verdict;
  // A stored size too large for the file is borne by a link of its own
  // that leads on inside it (the size is damaged), or that agrees with the
  // size (the file is cut short).
  const std::uint64_t fileRoom = window.fileSize - fields.dataStart;
  const std::uint64_t next = window.base + fields.next;
  const bool leadsOn = fields.next != 0 && next >= fields.dataStart &&
                       next + kShortestEntryHeader <= window.fileSize;
  const bool borne = !fields.lzw && (fields.next == 0 || leadsOn);
  return DataFits(fields, fileRoom) || borne ? HeaderVerdict::kPlausible
                                             : HeaderVerdict::kSizeDoesNotFit;
}

bool IsPadding(const std::uint8_t* bytes, std::uint64_t count) {
  return count != 0 &&
         std::all_of(bytes, bytes + count, [&](std::uint8_t b) { return b == bytes[0]; });
}

std::optional<std::uint64_t> UnjudgedPadding(const ScanWindow& window, std::uint64_t offset) {
  HeaderFields fields;
  if (ReadFields(window, offset, fields).verdict != HeaderVerdict::kPlausible) return std::nullopt;
  const std::uint64_t fileRoom = window.fileSize - fields.dataStart;
  if (fields.next != 0 || fields.lzw || fields.size >= fileRoom ||
      fields.size + kLastEntrySlack < fileRoom || window.start + window.length >= window.fileSize) {
    return std::nullopt;
  }
  return fields.dataStart + fields.size;
}

bool IsBlankHeader(const ScanWindow& window, std::uint64_t offset) {
  if (offset < window.start || offset - window.start + kNameOffset + 1 > window.length) {
    return false;
  }
  const std::uint8_t* const header = window.bytes + (offset - window.start);
  if (header[kNameOffset] == 0) return true;
  unsigned zeros = 0;
  for (std::uint64_t at = 0; at < kNameOffset; ++at) zeros += header[at] == 0 ? 1 : 0;
  const platform::DosDateTime stamp{ReadLittle16(header + kDateOffset),
                                    ReadLittle16(header + kTimeOffset)};
  return zeros >= kNameOffset - 2 && !IsDosDateTime(stamp);
}

std::optional<std::uint64_t> FindEntryHeader(const ScanWindow& window, std::uint64_t from,
                                             std::uint64_t to, const HeaderSearch& search) {
  const std::uint64_t end = std::min(to, window.start + window.length);
  for (std::uint64_t offset = std::max(from, window.start); offset < end; ++offset) {
    HeaderJudgement judgement = JudgeEntryHeader(window, offset);
    if (judgement.verdict == HeaderVerdict::kPlausible) return offset;
    if (judgement.verdict == HeaderVerdict::kBadNext && search.brokenLinksAlike) {
      judgement = JudgeHeaderAlone(window, offset);
    }
    if (judgement.verdict != HeaderVerdict::kWeakEvidence || !search.confirm) continue;
    switch (search.confirm(offset, judgement.evidence)) {
      case Confirmation::kYes: return offset;
      case Confirmation::kFailed: return std::nullopt;
      case Confirmation::kNo: break;
    }
  }
  return std::nullopt;
}

}  // namespace briskout::archive
