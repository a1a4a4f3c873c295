// The one extraction call that most tests make: the archive bytes put in
// place as DATA.QXF, UNPACKALL with a fresh library, and the check that the
// call left no file open.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "archive/library.h"
#include "tests/support/fake_dos.h"

namespace briskout::testing {

inline archive::StatusCode UnpackAll(FakeDos& dos, std::string_view archiveBytes,
                                     std::string_view fileSpec = "*.*") {
  dos.PutFile("DATA.QXF", archiveBytes);
  archive::Library library(dos);
  archive::StatusCode status = 99;
  library.UNPACKALL("DATA.QXF", fileSpec, status);
  EXPECT_EQ(dos.OpenHandleCount(), 0);
  return status;
}

}  // namespace briskout::testing
