#include "qxf/member_names.h"

#include "archive/selection.h"
#include "qxf/code_page_437.h"

namespace briskout::qxf {

std::string FileName(std::string_view stored, bool lowercase) {
  std::string name = NameToUtf8(stored);
  if (lowercase) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

// The library's rule for a stored name: no "/", "\" or ":" (so no drive
// letter), and neither "", "." nor "..".
bool IsSafeName(std::string_view stored) { return archive::IsPlainFileName(stored); }

}  // namespace briskout::qxf
