// Numbers, dates and bytes as qxf shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace briskout::qxf {

// ISO 8601 with a blank, "2024-03-01 13:45:10", from the DOS fields as
// they stand: a month of 0 shows as 00.
std::string DateTimeText(platform::DosDateTime stamp);
// "40,000".
std::string Grouped(std::uint64_t number);
// "40,000th", "1st", "22nd".
std::string Ordinal(std::uint64_t number);
// strerror's text for a host errno, starting in lower case as the rest of
// a message does.
std::string HostError(int error);
// Two lower-case hex digits a byte.
std::string HexBytes(std::string_view bytes);

}  // namespace briskout::qxf
