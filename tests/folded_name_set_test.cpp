// The set of names as DOS compares them.
#include "platform/folded_name_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_case.h"

namespace briskout::platform {
namespace {

// Many names, each with case variants added in a shifting order: every
// lookup gives the variant first in byte order, across the table's growth.
TEST(FoldedNameSetTest, KeepsTheFirstVariantInByteOrder) {
  FoldedNameSet names;
  auto variants = [](int i) {
    const std::string base = "name" + std::to_string(i) + ".txt";
    const std::string upper = DosUpperCase(base);
    std::string mixed = base;
    mixed[0] = 'N';
    return std::vector<std::string>{base, upper, mixed};  // in byte order: upper, mixed, base
  };
  constexpr int kNames = 3000;
  for (int i = 0; i < kNames; ++i) {
    std::vector<std::string> all = variants(i);
    std::rotate(all.begin(), all.begin() + i % 3, all.end());
    for (const std::string& name : all) names.Add(name);
  }
  for (int i = 0; i < kNames; ++i) {
    const std::vector<std::string> all = variants(i);
    for (const std::string& name : all) EXPECT_EQ(names.Find(name), all[1]) << name;
  }
  EXPECT_EQ(names.Find("name.txt"), "");
  EXPECT_EQ(names.Find("NAME3000.TXT"), "");
  names.Add("x\xE9");
  EXPECT_EQ(names.Find("X\xE9"), "x\xE9");
  EXPECT_EQ(names.Find("X\xC9"), "");  // only a-z fold
}

}  // namespace
}  // namespace briskout::platform
