// The bundled demo archive extracts to exactly the files it was made from,
// so DEMO.QXF cannot fall behind examples/demo/ unnoticed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/library.h"
#include "tests/support/fake_dos.h"

namespace briskout {
namespace {

// Both tests copy the archive from the source tree into an in-memory FakeDos and work on it
// through a Library there. One unpacks everything and holds names and bytes against examples/demo;
// the other reads just the directory records and looks at their years.
const std::filesystem::path kExamples = std::filesystem::path(BRISKOUT_SOURCE_DIR) / "examples";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

TEST(DemoArchive, ExtractsToTheFilesItWasMadeFrom) {
  testing::FakeDos dos;
  dos.PutFile("DEMO.QXF", ReadFile(kExamples / "DEMO.QXF"));
  archive::Library library(dos);
  archive::StatusCode status = 0;
  library.UNPACKALL("DEMO.QXF", "OUT\\*.*", status);
  ASSERT_EQ(status, 0);

  std::map<std::string, std::string> extracted;
  for (const auto& [path, file] : dos.files) {
    if (path.rfind("OUT\\", 0) == 0) extracted[path.substr(4)] = file.bytes;
  }
  std::map<std::string, std::string> sources;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples / "demo")) {
    sources[entry.path().filename().string()] = ReadFile(entry.path());
  }
  // Without a floor, an empty source directory would match an extraction that gave nothing.
  ASSERT_GE(sources.size(), 12u);

  // The loop over the sources cannot notice a surplus extracted file, and extracted[name] makes an
  // empty entry for a missing one, so the names are compared as sets first.
  std::set<std::string> extractedNames, sourceNames;
  for (const auto& [name, bytes] : extracted) extractedNames.insert(name);
  for (const auto& [name, bytes] : sources) sourceNames.insert(name);
  EXPECT_EQ(extractedNames, sourceNames);
  for (const auto& [name, bytes] : sources) {
    // Compared whole, not printed: some of them are binary.
    EXPECT_TRUE(extracted[name] == bytes) << name << " differs from examples/demo/" << name;
  }
}

TEST(DemoArchive, DatesReachFromThe1980sToThe2000s) {
  testing::FakeDos dos;
  dos.PutFile("DEMO.QXF", ReadFile(kExamples / "DEMO.QXF"));
  archive::Library library(dos);
  archive::StatusCode status = 0;
  std::vector<archive::DirRecord> directory;
  library.GETDIRECTORY("DEMO.QXF", directory, status);
  ASSERT_EQ(status, 0);
  std::set<int> decades;
  // Integer division drops the last digit: year 92 gives 1992 / 10 * 10 = 1990.
  for (const archive::DirRecord& record : directory) decades.insert((1900 + record.year) / 10 * 10);
  EXPECT_TRUE(decades.count(1980) && decades.count(1990) && decades.count(2000));
}

}  // namespace
}  // namespace briskout
