// Recognising entry headers among bytes whose place in the chain is not
// known: where a `next` link is broken, the walk can go on at the next
// place where a header plausibly starts. Pure functions over bytes already
// read; the caller does the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace briskout::archive {

// A window of an archive's bytes: `length` bytes starting at file offset
// `start`, in a file of `fileSize` bytes. A header is judged only on the
// bytes of the window; a caller that slides a window over a file lets
// consecutive windows overlap by kHeaderScanLookahead bytes so that every
// position is judged with all the bytes that its verdict may need. A
// header's `next` counts from `base`, where its archive starts: 0 for the
// file itself, elsewhere for an archive found inside it.
struct ScanWindow {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::uint64_t start = 0;
  std::uint64_t fileSize = 0;
  std::uint64_t base = 0;
};

// The longest header and the first codes of its data that a verdict reads.
inline constexpr std::size_t kHeaderScanLookahead = 26 + 72;

// Why a position does not hold a plausible header, in the order of the
// checks; kPlausible when it does.
enum class HeaderVerdict {
  kPlausible,
  kCutShort,        // the header does not fit in the window or the file
  kBadName,         // no DOS file name of 1 to 12 characters and its 0
  kBadDateTime,     // not a date and time that DOS can hold
  kBadNext,         // `next` is neither 0 nor a forward offset inside the file
  kSizeDoesNotFit,  // the member's data cannot fit in the bytes left for it
  kBadCode,         // the LZW data does not start with valid codes
  kWeakEvidence,    // every rule holds, but not by enough to stand out
  kBlank,           // a header a link leads to with no name, or zeroed: damage
};

struct HeaderJudgement {
  HeaderVerdict verdict = HeaderVerdict::kCutShort;
  // How unlikely random bytes are to pass the checks that this position
  // passed, in bits (see header_scan.cpp).
  double evidence = 0;
};

// Accepted at this much evidence or more.
inline constexpr double kPlausibleEvidence = 36;
// The most that the header a `next` leads to adds to the evidence.
inline constexpr double kLinkedHeaderEvidence = 32;

// Judges whether a plausible entry header starts at file offset `offset`.
HeaderJudgement JudgeEntryHeader(const ScanWindow& window, std::uint64_t offset);

// Judges a header on its own bytes alone (never the header that its `next`
// leads to), and lets that `next` lead nowhere, with no credit: for a
// header that another one's link vouches for, whose own link may be broken.
HeaderJudgement JudgeHeaderAlone(const ScanWindow& window, std::uint64_t offset);

// Judges a header that a `next` leads to, whose place the link vouches
// for: kPlausible when its name and its date and time keep the rules, and
// its data can fit in the rest of the file (a stored member may be cut
// short by the end of the file, if its own `next` agrees). Its own `next` is
// the entry's own link.
// kBlank for a zeroed header (IsBlankHeader).
HeaderVerdict JudgeLinkedHeader(const ScanWindow& window, std::uint64_t offset);

// What a stored member marked the last earns when padding follows its
// data to the end of the file: the most that the end of the file adds to
// the evidence of a last member, less what any `next` of 0 earns.
inline constexpr double kPaddingEvidence = 16;

// Bytes that can be padding: one byte value, at least one of it.
bool IsPadding(const std::uint8_t* bytes, std::uint64_t count);

// Where the bytes after a stored member marked the last start, when its
// data ends a little before the end of the file and the window does not
// hold the rest of the file: whether they are padding (IsPadding) is left
// to a caller that reads them, and then earns kPaddingEvidence. None for
// any other header.
std::optional<std::uint64_t> UnjudgedPadding(const ScanWindow& window, std::uint64_t offset);

// A zeroed header: an empty name, or at least 10 of the 12 bytes before the
// name 0 with a date and time that DOS cannot hold. Never a member.
bool IsBlankHeader(const ScanWindow& window, std::uint64_t offset);

// A caller's say on a position whose own bytes keep every rule but say
// too little (kWeakEvidence): whether what lies beyond the window bears it
// out; kFailed when finding out failed (a read), which ends the search.
enum class Confirmation { kNo, kYes, kFailed };
using HeaderConfirm = std::function<Confirmation(std::uint64_t offset, double evidence)>;

struct HeaderSearch {
  // After a broken link, later links may be broken alike: a header whose
  // own `next` leads nowhere is judged on its own bytes (JudgeHeaderAlone)
  // and may still be confirmed.
  bool brokenLinksAlike = false;
  HeaderConfirm confirm;  // none: a weak position is passed by
};

// The first offset from `from` on, and before `to` and the end of the
// window, at which a plausible header starts, or a weak one that the
// search's confirm step bears out. None also when that step failed.
std::optional<std::uint64_t> FindEntryHeader(const ScanWindow& window, std::uint64_t from,
                                             std::uint64_t to, const HeaderSearch& search = {});

// True for a byte that DOS allows in a file name: letters, digits, the
// marks ! # $ % & ' ( ) - @ ^ _ ` { } ~, and the bytes from 128 on.
bool IsDosNameByte(std::uint8_t byte);

}  // namespace briskout::archive
