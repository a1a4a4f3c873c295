// The names met in several archives of one run: enough of them that the
// table outgrows memory and is moved and grown in its temporary file, every
// answer checked against what was met.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qxf/shared_names.h"

namespace briskout::qxf {
namespace {

std::string Name(unsigned i) { return "dir/M" + std::to_string(i) + ".TXT"; }

TEST(SharedNames, TellsWhatEachNameMetAcrossManyNames) {
  constexpr unsigned kNames = 40'000;
  SharedNames names;
  const platform::DosDateTime first{0x5021, 0x1000};
  const platform::DosDateTime second{0x5022, 0x2000};
  // Archive 0 writes every name; archive 1 meets every third one, with the
  // same contents every other time, holding the file when it writes it.
  for (unsigned i = 0; i < kNames; ++i) names.Meet(Name(i), {0, i, first}, true);
  for (unsigned i = 0; i < kNames; ++i) {
    EXPECT_FALSE(names.Before(Name(i), 0)) << i;
    ASSERT_TRUE(names.Before(Name(i), 1)) << i;
  }
  std::vector<std::string> expected;
  for (unsigned i = 0; i < kNames; i += 3) {
    const bool same = i % 2 == 0;
    names.Meet(Name(i), {1, same ? i : i + 1, second}, i % 4 == 1);
    if (!same) expected.push_back(Name(i));
  }
  names.Meet("dir/M1.TXT", {2, 1, first}, false);
  for (unsigned i = 0; i < kNames; ++i) {
    const auto before = names.Before(Name(i), 2);
    ASSERT_TRUE(before) << i;
    const bool met = i % 3 == 0;
    EXPECT_EQ(before->archive, i == 1 ? 2u : (met ? 1u : 0u)) << i;
    EXPECT_EQ(before->stamp, i == 1 || !met ? first : second) << i;
  }
  EXPECT_FALSE(names.Before("dir/M40000.TXT", 1));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> differing;
  names.ForEachDiffering(
      [&](const std::string& path, const std::vector<std::size_t>& archives, std::size_t holder) {
        differing.push_back(path);
        EXPECT_EQ(archives, (std::vector<std::size_t>{0, 1})) << path;
        const unsigned long i = std::stoul(path.substr(5));
        EXPECT_EQ(holder, i % 4 == 1 ? 1u : 0u) << path;
      });
  EXPECT_EQ(differing, expected);
}

}  // namespace
}  // namespace briskout::qxf
