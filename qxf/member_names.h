// A member's stored name, a DOS name in code page 437, as qxf shows it and as
// the file it becomes.
#pragma once

#include <string>
#include <string_view>

namespace briskout::qxf {

// The UTF-8 name of the file to create; -L lowers every letter that has a
// small one in code page 437 (A to Z, É, Ä, Ç, ...).
std::string FileName(std::string_view stored, bool lowercase);
// Whether the stored name may become a file in the target directory: not
// empty, and nothing that could lead out of it.
bool IsSafeName(std::string_view stored);

}  // namespace briskout::qxf
