// Archives made to break the reader, each named for what it breaks, and
// each run through every archive call: UNPACKALL, both variants of
// UNPACKNEWER, GETCOMMENT and GETDIRECTORY. Every call must end, within a
// bounded number of operations, with the status the table gives, leave no
// handle open and create nothing but plain names in the target directory.
//
// Hostile archives already tested elsewhere are not repeated here: a `next`
// pointing backwards or at its own entry, a `next` beyond the end of the
// file and a name without its terminator (format_test, directory_test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"
#include "writer/lzw_encoder.h"

namespace briskout {
namespace {

using archive::DirRecord;
using archive::Library;
using archive::StatusCode;
using testing::FakeDos;
using writer::Archive;
using writer::Member;
using writer::WriteArchive;

constexpr const char* kTarget = "OUT\\";
// Far more operations than any of these archives needs: a walk that loops
// would pass it.
constexpr std::size_t kOperationBound = 10'000;

std::string Text(std::size_t count) {
  std::string text;
  for (unsigned i = 0; text.size() < count; ++i)
    text += "hostile text " + std::to_string(i % 50) + " ";
  text.resize(count);
  return text;
}

Member Lzw(std::string name, std::string contents) {
  return Member(std::move(name), std::move(contents), writer::kLzwMethodByte);
}

// Offsets of the entries that WriteArchive lays out.
std::uint32_t EntryOffset(const Archive& archive, std::size_t index) {
  std::uint32_t offset = 6 + static_cast<std::uint32_t>(archive.comment.size());
  for (std::size_t i = 0; i < index; ++i) {
    const Member& member = archive.members[i];
    offset +=
        static_cast<std::uint32_t>(12 + member.name.size() + 2 + writer::EntryData(member).size());
  }
  return offset;
}

std::string LoopInChain() {
  // A -> B -> C -> B: the loop returns to an entry in the middle.
  Archive archive("", {Member("A", "a"), Member("B", "b"), Member("C", "c")});
  archive.members[2].next = EntryOffset(archive, 1);
  return WriteArchive(archive);
}

std::string NextIntoMiddleOfEntry() {
  // A's next points into B's data, where the bytes look like a header of an
  // entry HIDDEN that ends the chain.
  const std::string hidden = WriteArchive(Archive("", {Member("HIDDEN", "phantom")})).substr(6);
  Archive archive("", {Member("A", "a"), Member("B", "0123456789" + hidden)});
  archive.members[0].next = EntryOffset(archive, 1) + 15 + 10;  // B's header is 15 bytes
  return WriteArchive(archive);
}

std::string WithName(const std::string& name) {
  return WriteArchive(
      Archive("", {Member("GOOD", "g"), Member(name, "evil"), Member("LATER", "l")}));
}

// An LZW entry whose code at `position` is replaced by one above the next
// code, followed by a stored entry.
std::string CodeAboveNext(std::size_t position) {
  const std::string contents = Text(20'000);
  std::vector<std::uint16_t> codes = writer::LzwCodes(contents);
  codes.at(position) = static_cast<std::uint16_t>(256 + position + 5);
  Member bad = Lzw("BAD", contents);
  bad.data = writer::PackLzwCodes(codes);
  return WriteArchive(Archive("", {bad, Member("AFTER", "after")}));
}

std::string StreamCutMidBlock() {
  const std::string whole = WriteArchive(Archive("", {Lzw("CUT", Text(4'000))}));
  const std::size_t dataStart = 6 + 12 + 4 + 1;
  return whole.substr(0, dataStart + 288 + 150);  // a 9-bit block, then half a 10-bit one
}

std::string SizeFarLargerThanData(std::uint8_t method) {
  Member big("BIG", Text(1'000), method);
  big.size = 0xFFFFFFF0;
  // Another entry behind it, so that the decoder's block reads run on into
  // bytes that are not its own.
  return WriteArchive(Archive("", {big, Member("NEXT", "next")}));
}

std::string CommentLengthLargerThanFile() {
  Archive archive("short comment", {Member("A", "a")});
  archive.commentLength = 60'000;
  return WriteArchive(archive);
}

struct Expected {
  StatusCode unpackAll;
  StatusCode newerMissing;   // UNPACKNEWER, missing or newer (nothing exists)
  StatusCode newerExisting;  // UNPACKNEWER, existing and newer (nothing exists)
  StatusCode comment;
  StatusCode directory;
  std::vector<std::string> extracted;  // by UNPACKALL and by the first variant
};

struct HostileCase {
  const char* name;
  std::string archive;
  Expected expected;
};

std::vector<HostileCase> Cases() {
  return {
      {"loop_in_chain", LoopInChain(), {-4, -4, -4, 0, -4, {"A", "B", "C"}}},
      {"next_into_middle_of_entry", NextIntoMiddleOfEntry(), {0, 0, 0, 0, 0, {"A", "HIDDEN"}}},
      {"name_with_backslash", WithName("SUB\\EVIL"), {-2, -2, -2, 0, 0, {"GOOD"}}},
      {"name_with_slash", WithName("/ETC"), {-2, -2, -2, 0, 0, {"GOOD"}}},
      {"name_with_colon", WithName("C:EVIL"), {-2, -2, -2, 0, 0, {"GOOD"}}},
      {"name_with_dotdot", WithName(".."), {-2, -2, -2, 0, 0, {"GOOD"}}},
      {"code_above_next_at_the_first_code", CodeAboveNext(0), {-4, -4, 0, 0, 0, {"BAD"}}},
      {"code_above_next_at_a_later_code", CodeAboveNext(700), {-4, -4, 0, 0, 0, {"BAD"}}},
      {"stream_cut_mid_block", StreamCutMidBlock(), {-4, -4, 0, 0, 0, {"CUT"}}},
      {"size_far_larger_than_data_stored",
       SizeFarLargerThanData(writer::kStoredMethod),
       {-4, -4, 0, 0, 0, {"BIG"}}},
      {"size_far_larger_than_data_lzw",
       SizeFarLargerThanData(writer::kLzwMethodByte),
       {-4, -4, 0, 0, 0, {"BIG"}}},
      {"comment_length_larger_than_file", CommentLengthLargerThanFile(), {-4, -4, -4, 0, -4, {}}},
  };
}

// What every call must leave behind, whatever its status.
void CheckBounds(const FakeDos& dos) {
  EXPECT_EQ(dos.OpenHandleCount(), 0);
  EXPECT_LT(dos.log.size(), kOperationBound);
  for (const std::string& path : dos.createdPaths) {
    ASSERT_EQ(path.rfind(kTarget, 0), 0u) << path;
    const std::string name = path.substr(std::string(kTarget).size());
    EXPECT_TRUE(!name.empty() && name != "." && name != ".." &&
                name.find_first_of("\\/:") == std::string::npos)
        << path;
  }
}

StatusCode Extract(FakeDos& dos, bool newer, StatusCode variant) {
  Library library(dos);
  StatusCode status = variant;
  if (newer) {
    library.UNPACKNEWER("DATA.QXF", "OUT\\*.*", status);
  } else {
    library.UNPACKALL("DATA.QXF", "OUT\\*.*", status);
  }
  return status;
}

TEST(HostileArchive, EveryCallEndsWithItsStatusAndWritesNothingOutside) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const struct {
      const char* call;
      bool newer;
      StatusCode variant;
      StatusCode expected;
    } extractions[] = {
        {"UNPACKALL", false, 0, c.expected.unpackAll},
        {"UNPACKNEWER missing or newer", true, 0, c.expected.newerMissing},
        {"UNPACKNEWER existing and newer", true, 1, c.expected.newerExisting},
    };
    for (const auto& extraction : extractions) {
      SCOPED_TRACE(extraction.call);
      FakeDos dos;
      dos.PutFile("DATA.QXF", c.archive);
      EXPECT_EQ(Extract(dos, extraction.newer, extraction.variant), extraction.expected);
      CheckBounds(dos);
      std::vector<std::string> expectedPaths;
      if (extraction.variant == 0) {
        for (const std::string& name : c.expected.extracted)
          expectedPaths.push_back(kTarget + name);
      }
      EXPECT_EQ(dos.createdPaths, expectedPaths);
    }

    FakeDos dos;
    dos.PutFile("DATA.QXF", c.archive);
    Library library(dos);
    std::string comment;
    StatusCode status = 99;
    library.GETCOMMENT("DATA.QXF", comment, status);
    EXPECT_EQ(status, c.expected.comment);
    std::vector<DirRecord> directory;
    library.GETDIRECTORY("DATA.QXF", directory, status);
    EXPECT_EQ(status, c.expected.directory);
    CheckBounds(dos);
    EXPECT_TRUE(dos.createdPaths.empty());
  }
}

}  // namespace
}  // namespace briskout
