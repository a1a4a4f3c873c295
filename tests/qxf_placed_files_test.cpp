// The files a run placed, told apart from those that were there before it,
// even when the filter over their identities takes one for the other.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/host_dos.h"
#include "platform/staged_file.h"
#include "qxf/placed_files.h"
#include "support/run_program.h"

namespace briskout::qxf {
namespace {

using briskout::testing::ScratchDirectory;

void Make(const std::string& path) { std::ofstream(path) << "x"; }

TEST(PlacedFiles, AFileFromBeforeTheRunIsNeverOneItPlaced) {
  ScratchDirectory directory;
  // A file changed long before the run: the project's own README.
  const std::string before = std::string(BRISKOUT_SOURCE_DIR) + "/README.md";
  for (const std::size_t bits : {PlacedFiles::kFilterBits, std::size_t{1}}) {
    SCOPED_TRACE(bits);
    // One bit: every file looks placed to the filter.
    PlacedFiles placed(bits);
    const std::string made = (directory.Path() / ("MADE" + std::to_string(bits))).string();
    const std::string other = (directory.Path() / ("OTHER" + std::to_string(bits))).string();
    Make(made);
    Make(other);
    placed.Placed(*platform::FileIdOf(made));
    platform::HostDos dos;
    EXPECT_TRUE(placed.WasPlaced(dos.Inspect(made)));
    EXPECT_FALSE(placed.WasPlaced(dos.Inspect(before)));
    // Made during the run but not placed: only the full filter can tell.
    EXPECT_EQ(placed.WasPlaced(dos.Inspect(other)), bits == 1);
  }
}

}  // namespace
}  // namespace briskout::qxf
