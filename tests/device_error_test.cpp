// Device errors: errno to DOS critical-error codes, raised through the
// vector, and quiet failure without a handler.
#include "platform/device_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix_dos.h"
#include "tests/support/platform_tree.h"

namespace briskout::platform {
namespace {

using testing::Raised;
using testing::TreeTest;

// A table first checks which errno values become critical-error codes; the later tests then
// provoke a real ENXIO through PosixDos with a socket file. The direction of the transfer belongs
// to the input because EIO gives a read fault or a write fault by it, while a full disk or a
// missing file gives no code at all. The fixture binds the socket before each test, once with a
// vector set and once without.
TEST(CriticalErrorCodeTest, MapsDeviceErrorsOnly) {
  const struct {
    int error;
    Transfer transfer;
    std::optional<std::uint8_t> code;
  } cases[] = {
      {EROFS, Transfer::Writing, kWriteProtected},
      {EROFS, Transfer::Reading, kWriteProtected},
      {ENXIO, Transfer::Reading, kDriveNotReady},
      {ENODEV, Transfer::Writing, kDriveNotReady},
      {ENOMEDIUM, Transfer::Reading, kDriveNotReady},
      {EMEDIUMTYPE, Transfer::Reading, kUnknownMedia},
      {EIO, Transfer::Reading, kReadFault},
      {EIO, Transfer::Writing, kWriteFault},
      {ENOSPC, Transfer::Writing, std::nullopt},
      {EDQUOT, Transfer::Writing, std::nullopt},
      {ENOENT, Transfer::Reading, std::nullopt},
      {EACCES, Transfer::Writing, std::nullopt},
      {EISDIR, Transfer::Writing, std::nullopt},
      {EBADF, Transfer::Reading, std::nullopt},
      {0, Transfer::Reading, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CriticalErrorCode(c.error, c.transfer), c.code) << std::strerror(c.error);
  }
}

// A Unix socket in the tree: open(2) refuses it with ENXIO, a device error.
class DeviceErrorTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The relative name makes bind put the socket in the current directory, so the base set-up has
    // to run first. It also fits the short fixed array sun_path, however long the path of the tree
    // is.
    std::strcpy(address.sun_path, "sock");
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  // GoogleTest calls this even after a fatal failure in SetUp; socket_ may then still be -1, for
  // which close just returns an error.
  void TearDown() override {
    close(socket_);
    TreeTest::TearDown();
  }
  int socket_ = -1;
};

TEST_F(DeviceErrorTest, RaisesTheCodeThroughTheVectorAndFails) {
  PosixDos dos;
  EXPECT_EQ(dos.GetCriticalErrorVector(), CriticalErrorVector{});
  Raised raised;
  dos.SetCriticalErrorVector(raised.Vector());
  EXPECT_EQ(dos.GetCriticalErrorVector(), raised.Vector());

  Handle handle = 0;
  EXPECT_FALSE(dos.OpenForReading("SOCK", handle));
  // A socket in the way of a create is refused before any open.
  EXPECT_FALSE(dos.Create("Sock", handle));
  // Two calls failed but one code came: the open raised it, and the create added none.
  EXPECT_EQ(raised.codes, (std::vector<std::uint8_t>{kDriveNotReady}));
  EXPECT_EQ(handle, 0);
}

TEST_F(DeviceErrorTest, FailsQuietlyWithNoHandler) {
  PosixDos dos;
  Handle handle = 0;
  EXPECT_FALSE(dos.OpenForReading("sock", handle));
  EXPECT_FALSE(dos.Create("sock", handle));
}

}  // namespace
}  // namespace briskout::platform
