// Host errno -> DOS critical-error code. Only errors that DOS would have
// raised as a device error map to a code; everything else is an ordinary
// failure that the caller reports without the critical-error vector.
#include "platform/device_error.h"

#include <cerrno>

#include "platform/dos.h"

namespace briskout::platform {

std::optional<std::uint8_t> CriticalErrorCode(int error, Transfer transfer) {
  switch (error) {
    case EROFS: return kWriteProtected;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return kDriveNotReady;
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE: return kUnknownMedia;
#endif
    case EIO: return transfer == Transfer::Reading ? kReadFault : kWriteFault;
    default: return std::nullopt;
  }
}

}  // namespace briskout::platform
