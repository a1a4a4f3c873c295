// The walk over the archive's chain, through the extraction call that walks
// it: what a well-formed archive gives, and how every malformed one ends.
#include <gtest/gtest.h>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "tests/support/unpack_all.h"
#include "writer/archive_writer.h"

namespace briskout {
namespace {

using archive::Library;
using archive::StatusCode;
using testing::FakeDos;
using writer::Archive;
using writer::Member;
using writer::WriteArchive;

using testing::UnpackAll;

TEST(ArchiveWalk, ExtractsWellFormedArchives) {
  struct Case {
    const char* what;
    std::string comment;
    std::vector<Member> members;
  };
  // A comment of 65,535 bytes is the most the two-byte length field can state. A twelve-character
  // name fills a 26-byte header exactly: 12 fixed bytes, 12 of name, the 0 and the method byte.
  // The entry S takes only 15 + 2 = 17 bytes, so a read of 26 there comes back short and must
  // still be accepted.
  const std::vector<Case> cases = {
      {"no comment, one entry", "", {{"A", "alpha"}}},
      {"longest comment", std::string(65'535, 'c'), {{"A", "alpha"}, {"B", "beta"}}},
      {"twelve-character name", "x", {{"ABCDEFGH.TXT", "twelve"}, {"Z", "zed"}}},
      {"short last entry, header and data under 26 bytes",
       "",
       {{"LONGNAME.DAT", "first"}, {"S", "ab"}}},
      {"short LZW last entry", "", {{"L", "q", 0, 0, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh disk for each case, so that a file A left by an earlier case cannot pass for this
    // one's.
    FakeDos dos;
    EXPECT_EQ(UnpackAll(dos, WriteArchive({c.comment, c.members})), 0);
    for (const Member& m : c.members) {
      ASSERT_TRUE(dos.Exists(m.name)) << m.name;
      EXPECT_EQ(dos.FileAt(m.name).bytes, m.contents);
    }
  }
}

TEST(ArchiveWalk, FirstEntryLiesRightAfterTheComment) {
  FakeDos dos;
  ASSERT_EQ(UnpackAll(dos, WriteArchive({"", {{"A", "alpha"}}})), 0);
  // The header read at 0, then one read of 26 bytes for the entry at 6.
  const auto seeks = dos.CallsOf(FakeDos::Op::Seek);
  ASSERT_FALSE(seeks.empty());
  EXPECT_EQ(seeks[0].requested, 0u);  // the comment skipped by a move of 0
  const auto reads = dos.CallsOf(FakeDos::Op::Read);
  // Four bytes of magic and two of comment length.
  EXPECT_EQ(reads[0].requested, 6u);
  // The entry is only 12 + 1 + 1 + 1 + 5 = 20 bytes long, so this read asks for more than the file
  // has left.
  EXPECT_EQ(reads[1].requested, 26u);
}

TEST(ArchiveWalk, EveryFailureHasItsStatus) {
  // A takes 20 bytes from offset 6, so B starts at 26; the cuts below count from A's offset.
  const std::string good = WriteArchive({"", {{"A", "alpha"}, {"B", "beta"}}});
  Archive backwards{"", {{"A", "alpha"}, {"B", "beta"}}};
  backwards.members[1].next = 6;  // back to the first entry: a loop
  Archive selfLoop{"", {{"A", "alpha"}}};
  selfLoop.members[0].next = 6;
  Archive beyondEnd{"", {{"A", "alpha"}}};
  beyondEnd.members[0].next = 100'000;
  // Thirteen characters also fill the byte where the 0 after a twelve-character name would stand.
  Archive noTerminator{"", {{"ABCDEFGHIJKLM", "x"}}};
  noTerminator.members[0].terminateName = false;
  // With a single entry the chain ends here, so a cut copy can fail only for its header. A cut
  // copy of the two-entry archive would also have a next beyond its end, which gives -4 as well.
  const std::string one = WriteArchive({"", {{"A", "alpha"}}});
  struct Case {
    const char* what;
    std::string bytes;
    StatusCode status;
    const char* fileSpec = "*.*";
  };
  // Too few bytes give -4 when the file is empty or the magic is whole, but -5 when the magic
  // itself is incomplete. An archive without entries counts as malformed.
  const std::vector<Case> cases = {
      {"empty file", "", -4},
      {"wrong magic", "QpVy" + good.substr(4), -5},
      {"three bytes, no magic", "QpV", -5},
      {"magic without comment length", "QpVx\x01", -4},
      {"ends right after the comment", WriteArchive({"hello", {}}), -4},
      {"next beyond the end of the file", WriteArchive(beyondEnd), -4},
      {"next pointing backwards", WriteArchive(backwards), -4},
      {"next pointing at its own entry", WriteArchive(selfLoop), -4},
      {"name without terminator", WriteArchive(noTerminator), -4},
      {"header cut inside the name", good.substr(0, 6 + 12), -4},
      {"header cut before the method byte", good.substr(0, 6 + 12 + 2), -4},
      // The header is malformed whether or not the entry is selected.
      {"header of an entry not selected cut before the method byte", one.substr(0, 6 + 12 + 2), -4,
       "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    EXPECT_EQ(UnpackAll(dos, c.bytes, c.fileSpec), c.status);
  }
}

TEST(ArchiveWalk, MissingArchiveCannotBeOpened) {
  FakeDos dos;
  Library library(dos);
  // Starts as success, so the -3 must come from the call.
  StatusCode status = 0;
  library.UNPACKALL("NONE.QXF", "*.*", status);
  EXPECT_EQ(status, -3);
}

TEST(ArchiveWalk, AnyLengthOfArchiveNameWorks) {
  FakeDos dos;
  const std::string name = std::string(200, 'D') + ".QXF";
  dos.PutFile(name, WriteArchive({"", {{"A", "alpha"}}}));
  Library library(dos);
  // Starts at a value other than 0, so that success has to be written by the call.
  StatusCode status = 99;
  library.UNPACKALL(name, "*.*", status);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace briskout
