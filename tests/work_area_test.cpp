// The work area's lifetime and the critical-error guard around every call.
#include <gtest/gtest.h>

#include "archive/library.h"
#include "tests/support/fake_dos.h"
#include "writer/archive_writer.h"

namespace briskout {
namespace {

using archive::Library;
using archive::StatusCode;
using testing::FakeDos;
using writer::WriteArchive;
using Op = FakeDos::Op;

class WorkAreaTest : public ::testing::Test {
 protected:
  void SetUp() override { dos.PutFile("DATA.QXF", WriteArchive({"", {{"A", "alpha"}}})); }
  StatusCode Unpack(std::string_view spec = "*.*") {
    StatusCode status = 99;
    library.UNPACKALL("DATA.QXF", spec, status);
    return status;
  }
  FakeDos dos;
  Library library{dos};
};

TEST_F(WorkAreaTest, IsAllocatedOnceAndKeptUntilReleased) {
  EXPECT_EQ(Unpack(), 0);
  EXPECT_EQ(Unpack(), 0);
  EXPECT_EQ(dos.workAreaAllocations, 1);
  const std::int16_t other = 1;
  library.FREEWORKAREA(other);  // any other selector releases nothing
  EXPECT_EQ(dos.workAreasHeld, 1);
  const std::int16_t release = 0;
  library.FREEWORKAREA(release);
  library.FREEWORKAREA(release);  // a second release does nothing
  EXPECT_EQ(dos.workAreasHeld, 0);
  EXPECT_EQ(Unpack(), 0);  // and the next call allocates afresh
  EXPECT_EQ(dos.workAreaAllocations, 2);
}

TEST_F(WorkAreaTest, RefusedAllocationOpensNothing) {
  dos.refuseWorkArea = true;
  EXPECT_EQ(Unpack(), -1);
  EXPECT_TRUE(dos.CallsOf(Op::Open).empty());
}

TEST_F(WorkAreaTest, CriticalErrorReplacesSuccessAndIsKeptForGetCritError) {
  // The last close of the call meets a drive that is not ready.
  dos.Inject({Op::Close, 2, FakeDos::FaultKind::DeviceError, 0, 2});
  EXPECT_EQ(Unpack(), -10);
  EXPECT_EQ(dos.FileAt("A").bytes, "alpha");
  EXPECT_EQ(library.GETCRITERROR(), 2);
  EXPECT_EQ(library.GETCRITERROR(), 0);
}

TEST_F(WorkAreaTest, CriticalErrorEndsTheCallAtTheNextWatchedOperation) {
  // A write-protected disk when the output file is created.
  dos.Inject({Op::Create, 1, FakeDos::FaultKind::DeviceError, 0, 0});
  EXPECT_EQ(Unpack(), -10);
  EXPECT_EQ(library.GETCRITERROR(), 0);
  EXPECT_EQ(dos.OpenHandleCount(), 0);
}

TEST_F(WorkAreaTest, HandlerInForceBeforeTheCallIsRestored) {
  int calls = 0;
  const platform::CriticalErrorVector before{[](void* n, std::uint8_t) { ++*static_cast<int*>(n); },
                                             &calls};
  dos.SetCriticalErrorVector(before);
  EXPECT_EQ(Unpack(), 0);
  EXPECT_EQ(dos.GetCriticalErrorVector(), before);
  dos.Inject({Op::Read, 1, FakeDos::FaultKind::DeviceError, 0, 11});
  EXPECT_EQ(Unpack(), -10);
  EXPECT_EQ(dos.GetCriticalErrorVector(), before);
  EXPECT_EQ(Unpack("NOTHERE"), -13);
  EXPECT_EQ(dos.GetCriticalErrorVector(), before);
  EXPECT_EQ(calls, 0);  // the library's own handler took the error
}

}  // namespace
}  // namespace briskout
