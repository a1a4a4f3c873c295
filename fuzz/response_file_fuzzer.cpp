// Fuzz target: the response-file reader against a plain model of its rules,
// over the platform double. Input: two control bytes, then the file's
// bytes. Byte 0 modulo 3: 0 no fault, 1 one read comes back short, 2 one
// read fails; byte 1 chooses which read (modulo 8) and the length of the
// short one. A short read changes nothing; a failed one ends the file
// where the bytes read before it end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/response_file.h"
#include "fuzz/fuzz_checks.h"

namespace {

using briskout::testing::FakeDos;
using namespace briskout::fuzz;

constexpr std::size_t kControlBytes = 2;

// The rules: a line ends at CR, and an LF right after the CR belongs to
// that line end; the file ends at its last byte or its first Ctrl-Z.
std::vector<std::string> ModelLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  auto atEnd = [&] { return at == bytes.size() || bytes[at] == '\x1A'; };
  while (!atEnd()) {
    std::string line;
    while (!atEnd()) {
      const char c = bytes[at++];
      if (c == '\r') {
        if (!atEnd() && bytes[at] == '\n') ++at;
        break;
      }
      line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlBytes) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + kControlBytes),
                          size - kControlBytes);
  const unsigned faultKind = data[0] % 3;
  const int occurrence = 1 + data[1] % 8;

  FakeDos dos;
  dos.PutFile("LIST.TXT", bytes);
  if (faultKind == 1) {
    dos.Inject({FakeDos::Op::Read, occurrence, FakeDos::FaultKind::Short,
                static_cast<std::uint32_t>(1 + data[1] / 8)});
  } else if (faultKind == 2) {
    dos.Inject({FakeDos::Op::Read, occurrence, FakeDos::FaultKind::Fail});
  }
  briskout::platform::Handle handle = 0;
  Require(dos.OpenForReading("LIST.TXT", handle), "the response file does not open");

  std::vector<std::string> lines;
  briskout::frontend::ResponseFile responseFile(dos, handle);
  while (!responseFile.AtEnd()) {
    lines.push_back(responseFile.NextLine());
    // Every line takes at least one byte, so the loop ends.
    Require(lines.size() <= bytes.size(), "more lines than bytes");
  }
  Require(responseFile.AtEnd(), "the end does not stay the end");
  dos.Close(handle);

  // What the reader saw: everything, or what came before the failed read.
  std::size_t delivered = bytes.size();
  if (faultKind == 2) {
    std::size_t before = 0;
    const auto reads = dos.CallsOf(FakeDos::Op::Read);
    for (std::size_t i = 0; i < reads.size() && static_cast<int>(i) + 1 < occurrence; ++i) {
      before += reads[i].done;
    }
    if (static_cast<int>(reads.size()) >= occurrence) delivered = before;
  }
  Require(lines == ModelLines(std::string_view(bytes).substr(0, delivered)),
          "the lines differ from the rules");
  return 0;
}
