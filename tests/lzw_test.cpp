// The LZW decoder: round trips through the project's encoder, members
// checked against a plain decode of the format, the sizes of its block reads
// and output writes, and malformed code streams.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "tests/support/unpack_all.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout {
namespace {

using archive::Library;
using archive::StatusCode;
using testing::FakeDos;
using writer::Archive;
using writer::Member;
using writer::WriteArchive;
using Op = FakeDos::Op;

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Text with a realistic amount of repetition.
std::string Text(std::size_t count) {
  static const char* const words[] = {"the ", "archive ",    "holds ", "entries ", "and ",
                                      "a ",   "comment\r\n", "DOS ",   "file ",    "12345 "};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < count) text += words[random() % 10];
  text.resize(count);
  return text;
}

Member Lzw(std::string name, std::string contents) {
  return Member(std::move(name), std::move(contents), writer::kLzwMethodByte);
}

StatusCode Extract(FakeDos& dos, const Archive& archive) {
  return testing::UnpackAll(dos, WriteArchive(archive));
}

TEST(LzwDecoder, RoundTrips) {
  struct Case {
    const char* what;
    std::string contents;
    // The coded bytes, where they are known apart from the project's encoder.
    std::optional<std::string> coded = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"ABABABA: 65, 66, 256, 258 in 9 bits, the last the entry still being defined", "ABABABA",
       std::string("\x41\x84\x00\x14\x08", 5)},
      {"random bytes", RandomBytes(100'000, 1)},
      {"text", Text(200'000)},
      {"one repeated byte: code 256 read while the next code is 257", std::string(5'000, 'a')},
      {"a single byte", "x"},
      {"every byte value", RandomBytes(256, 3)},
      {"long enough to wrap the dictionary several times", RandomBytes(40'000, 2) + Text(300'000)},
      // Strings of 1 to 7,936 bytes: the dictionary starts over only after
      // code 8,191, with a write due inside nearly every string.
      {"34,000,000 zeros: a whole cycle of the longest strings, and more",
       std::string(34'000'000, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    Member member = Lzw("OUT.BIN", c.contents);
    if (c.coded) {
      EXPECT_EQ(writer::EncodeLzw(c.contents), *c.coded);
      member.data = c.coded;
    }
    member.date = writer::DosDate(2003, 11, 30);
    member.time = writer::DosTime(23, 59, 58);
    // A stored entry behind it, so that the decoder's whole-block reads run
    // on into the next entry's bytes.
    ASSERT_EQ(Extract(dos, Archive("", {member, Member("NEXT", "after")})), 0);
    const FakeDos::File& file = dos.FileAt("OUT.BIN");
    EXPECT_TRUE(file.bytes == c.contents);
    EXPECT_EQ(file.stamp, (platform::DosDateTime{member.date, member.time}));
    EXPECT_EQ(dos.FileAt("NEXT").bytes, "after");
  }
}

// The code stream decoded the plainest way, from the rules of the format
// alone: a bit reader over blocks of 256 codes, and the dictionary as a
// table of whole strings. `ends` receives the output offset at which each
// code's string ends.
std::string PlainDecode(std::string_view data, std::uint32_t size,
                        std::vector<std::size_t>* ends = nullptr) {
  std::vector<std::string> strings(8'192);
  for (unsigned c = 0; c < 256; ++c) strings[c] = std::string(1, static_cast<char>(c));
  std::string out;
  std::string previous;
  std::uint32_t next = 256;
  std::size_t blockStart = 0;  // in bytes
  while (out.size() < size) {
    const unsigned width = next < 512     ? 9
                           : next < 1'024 ? 10
                           : next < 2'048 ? 11
                           : next < 4'096 ? 12
                                          : 13;
    for (unsigned j = 0; j < 256 && out.size() < size; ++j) {
      const std::size_t bit = blockStart * 8 + j * width;
      if (bit + width > data.size() * 8) return out;  // the stream ran out
      std::uint32_t code = 0;
      for (unsigned b = 0; b < width; ++b) {
        const auto byte = static_cast<std::uint8_t>(data[(bit + b) / 8]);
        code |= static_cast<std::uint32_t>((byte >> ((bit + b) % 8)) & 1) << b;
      }
      if (code >= next) return out;  // not yet defined
      // The entry just below the next code waits for its suffix: the first
      // byte of this code's string.
      std::string current = strings[code];
      if (code == next - 1 && next > 256) {
        current = previous;
        current.push_back(previous.front());
      }
      if (next > 256) {
        strings[next - 1] = previous;
        strings[next - 1].push_back(current.front());
      }
      out += current;
      if (ends != nullptr) ends->push_back(out.size());
      previous = current;
      if (++next == 8'192) next = 256;
    }
    blockStart += 32 * width;
  }
  out.resize(size);
  return out;
}

// Four cycles of valid codes picked at random: nearly all name one of the
// four entries made last, so that strings grow long and each cycle outgrows
// the window many times over; one in 32 names any entry made before, whose
// string may have been last written anywhere, gone from the window or just
// before the part of it that a move kept.
std::vector<std::uint16_t> RandomValidCodes(unsigned seed) {
  std::mt19937 engine(seed);
  auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
  std::vector<std::uint16_t> codes;
  for (unsigned cycle = 0; cycle < 4; ++cycle) {
    for (std::uint32_t next = 256; next < 8'192; ++next) {
      std::uint32_t code = random() % 256;
      if (next > 256) {
        const std::uint32_t nearest = next > 260 ? next - 4 : 0;
        code = random() % 32 != 0 ? nearest + random() % (next - nearest) : random() % next;
      }
      codes.push_back(static_cast<std::uint16_t>(code));
    }
  }
  return codes;
}

TEST(LzwDecoder, AgreesWithAPlainDecodeOfTheFormat) {
  struct Case {
    const char* what;
    std::string contents;
    std::uint32_t cut = 0;  // bytes dropped from the end of the entry's size
    std::optional<std::string> coded = std::nullopt;  // a code stream of no contents
  };
  const std::string opening = RandomBytes(3'000, 8) + Text(3'000);
  const std::string zeros(420 * 1024, '\0');
  std::vector<Case> cases = {
      // The zeros give the longest strings and carry the strings of the
      // opening, which come back after them, far out of the window; and
      // they move the window many times.
      {"zeros between the same opening twice", opening + zeros + opening},
      {"a MiB of text", Text(1024 * 1024)},
      {"random bytes", RandomBytes(256 * 1024, 9)},
      {"a size that ends inside a string", Text(200'000) + std::string(60'000, 'z'), 25'000},
      {"random valid codes, four cycles", "", 0, writer::PackLzwCodes(RandomValidCodes(5))},
  };
  Archive archive;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Member member = Lzw(std::to_string(i) + ".BIN", cases[i].contents);
    member.size = static_cast<std::uint32_t>(cases[i].contents.size()) - cases[i].cut;
    if (cases[i].coded) {
      member.data = cases[i].coded;
      member.size = static_cast<std::uint32_t>(PlainDecode(*cases[i].coded, ~0u).size());
    }
    archive.members.push_back(member);
  }
  // All in one archive, so that each entry starts on the tables and the
  // window that the one before it left.
  FakeDos dos;
  ASSERT_EQ(Extract(dos, archive), 0);
  // The writes of each member, in the order of the creates.
  std::vector<std::vector<std::uint32_t>> writes;
  for (const FakeDos::Call& call : dos.log) {
    if (call.op == Op::Create) writes.emplace_back();
    if (call.op == Op::Write) writes.back().push_back(call.requested);
  }
  ASSERT_EQ(writes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Member& member = archive.members[i];
    std::vector<std::size_t> ends;
    const std::string expected = PlainDecode(writer::EntryData(member), *member.size, &ends);
    ASSERT_EQ(expected.size(), *member.size);
    if (cases[i].cut != 0) {
      EXPECT_TRUE(std::find(ends.begin(), ends.end(), expected.size()) == ends.end());
    }
    EXPECT_TRUE(dos.FileAt(member.name).bytes == expected);
    // A write goes out after the first whole string that leaves 6,689 bytes
    // or more held, and the last one at the end.
    std::vector<std::uint32_t> rhythm;
    std::size_t written = 0;
    for (std::size_t end : ends) {
      if (end >= expected.size()) break;
      if (end - written >= 6'689) {
        rhythm.push_back(static_cast<std::uint32_t>(end - written));
        written = end;
      }
    }
    rhythm.push_back(static_cast<std::uint32_t>(expected.size() - written));
    EXPECT_EQ(writes[i], rhythm);
  }
}

TEST(LzwDecoder, WrapsTheDictionaryAfter7936Codes) {
  const std::string contents = RandomBytes(20'000, 4);
  ASSERT_GT(writer::LzwCodes(contents).size(), 2u * 7'936);
  FakeDos dos;
  ASSERT_EQ(Extract(dos, Archive("", {Lzw("R", contents)})), 0);
  EXPECT_TRUE(dos.FileAt("R").bytes == contents);
}

TEST(LzwDecoder, SizeEndingInsideTheLastStringDropsTheRest) {
  Member member = Lzw("CUT", std::string(1'000, 'z'));
  member.size = 997;
  FakeDos dos;
  ASSERT_EQ(Extract(dos, Archive("", {member})), 0);
  EXPECT_EQ(dos.FileAt("CUT").bytes, std::string(997, 'z'));
}

TEST(LzwDecoder, ReadsBlocksOf32TimesTheWidth) {
  const std::string contents = RandomBytes(12'000, 5);  // about 9,000 codes
  FakeDos dos;
  ASSERT_EQ(Extract(dos, Archive("", {Lzw("R", contents)})), 0);
  std::vector<std::uint32_t> blockReads;
  for (const auto& call : dos.CallsOf(Op::Read)) {
    if (call.requested != 6 && call.requested != 26) blockReads.push_back(call.requested);
  }
  ASSERT_GE(blockReads.size(), 33u);
  EXPECT_EQ(blockReads[0], 288u);
  EXPECT_EQ(blockReads[1], 320u);
  EXPECT_EQ(blockReads[2], 320u);
  EXPECT_EQ(blockReads[3], 352u);
  EXPECT_EQ(blockReads[7], 384u);
  EXPECT_EQ(blockReads[15], 416u);
  EXPECT_EQ(blockReads[30], 416u);
  EXPECT_EQ(blockReads[31], 288u);  // the next code is back at 256
  EXPECT_EQ(blockReads[32], 320u);
}

TEST(LzwDecoder, WritesAtLeast6689BytesExceptTheLast) {
  // Each write but the last comes as soon as the buffer holds 6,689 bytes:
  // it holds that many and less than one more string.
  struct Case {
    const char* what;
    std::string contents;
    std::uint32_t longestString;
  };
  const std::vector<Case> cases = {
      {"text, whose strings grow long", Text(100'000), 7'936},
      {"random bytes, whose strings stay a few bytes long", RandomBytes(100'000, 6), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    ASSERT_EQ(Extract(dos, Archive("", {Lzw("T", c.contents)})), 0);
    const auto writes = dos.CallsOf(Op::Write);
    ASSERT_GT(writes.size(), 2u);
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (i + 1 < writes.size()) {
        EXPECT_GE(writes[i].requested, 6'689u);
        EXPECT_LT(writes[i].requested, 6'689u + c.longestString);
      }
      total += writes[i].requested;
    }
    EXPECT_EQ(total, c.contents.size());
  }
}

TEST(LzwDecoder, MalformedStreamsEndWithReadWriteError) {
  const auto codes = writer::LzwCodes(Text(5'000));
  auto withCode = [&](std::size_t at, std::uint16_t code) {
    auto changed = codes;
    changed[at] = code;
    return writer::PackLzwCodes(changed);
  };
  const std::string whole = writer::PackLzwCodes(codes);
  // ABABABA ends in 258, the entry still being defined, and leaves 259
  // defined with a string of 4 bytes.
  const Member ababab = Lzw("ABABABA", "ABABABA");
  struct Case {
    const char* what;
    std::string data;
    std::uint32_t size = 5'000;
    std::vector<Member> before = {};
  };
  const std::vector<Case> cases = {
      {"first code not a literal", withCode(0, 256)},
      {"a later code at the next code", withCode(300, static_cast<std::uint16_t>(256 + 300))},
      {"a later code far above the next code", withCode(10, 511)},
      {"stream cut in the middle of a block", whole.substr(0, 288 + 100)},
      {"stream cut inside a code", whole.substr(0, 5)},
      // 259 is the next code: its slot holds the string of the entry before,
      // long enough to complete the size, but it is refused.
      {"the last code at the next code, the size reached right after it",
       writer::PackLzwCodes({65, 66, 256, 259}),
       7,
       {ababab}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member member = Lzw("BAD", Text(5'000));
    member.data = c.data;
    member.size = c.size;
    std::vector<Member> members = c.before;
    members.push_back(member);
    FakeDos dos;
    EXPECT_EQ(Extract(dos, Archive("", members)), -4);
    // The file stays with what was written, undated.
    EXPECT_TRUE(dos.Exists("BAD"));
    EXPECT_EQ(dos.FileAt("BAD").stamp, platform::DosDateTime{});
  }
}

TEST(LzwDecoder, StaleBytesOfAShortBlockAreNeverDecoded) {
  // The first entry leaves its codes in the block; the second, cut short,
  // must not decode them as its own.
  Member first = Lzw("A", Text(3'000));
  Member second = Lzw("B", "abcabcabcabc");
  second.size = 500;  // far more than its codes give
  FakeDos dos;
  EXPECT_EQ(Extract(dos, Archive("", {first, second})), -4);
  EXPECT_LT(dos.FileAt("B").bytes.size(), 500u);
}

TEST(LzwDecoder, EmptyEntryNeedsNoData) {
  for (std::uint8_t method : {writer::kStoredMethod, writer::kLzwMethodByte}) {
    Member empty("EMPTY", "", method);
    FakeDos dos;
    ASSERT_EQ(Extract(dos, Archive("", {empty})), 0);
    EXPECT_EQ(dos.FileAt("EMPTY").bytes, "");
    EXPECT_EQ(dos.FileAt("EMPTY").stamp, (platform::DosDateTime{empty.date, empty.time}));
  }
}

}  // namespace
}  // namespace briskout
