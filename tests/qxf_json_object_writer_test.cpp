// The JSON text that qxf writes a field at a time, without building a
// value, against what nlohmann/json dumps of the same value (through
// JsonText, which also escapes DEL and the C1 controls): byte for byte,
// over hostile strings and over members of every kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "platform/dos_time.h"
#include "qxf/code_page_437.h"
#include "qxf/formatting.h"
#include "qxf/json_fields.h"
#include "qxf/json_object_writer.h"
#include "qxf/member_names.h"

namespace briskout::qxf {
namespace {

// Strings that need escaping, or bytes that are not UTF-8 and must come
// out as U+FFFD, or text that needs nothing.
std::vector<std::string> HostileStrings() {
  std::vector<std::string> strings = {"",
                                      "PLAIN.TXT",
                                      "quote\" and backslash\\ and slash/",
                                      "tab\t new line\n return\r nul" + std::string(1, '\0'),
                                      "\x7f DEL",
                                      "\xc2\x80 \xc2\x9b \xc2\x9f C1, \xc2\xa0 not C1",
                                      "\xc3\xa9t\xc3\xa9 \xe2\x95\x94 \xf0\x9f\x98\x80",
                                      "\xff \xc3\x28 \xed\xa0\x80 \xe2\x82 \xc2",
                                      std::string(300, 'L') + "\x01"};
  std::string every;
  for (int byte = 0; byte < 256; ++byte) {
    strings.emplace_back(1, static_cast<char>(byte));
    every += static_cast<char>(byte);
  }
  strings.push_back(every);
  return strings;
}

TEST(QxfJsonObjectWriter, WritesWhatJsonTextGives) {
  for (const std::string& text : HostileStrings()) {
    std::string written = "before ";
    JsonObjectWriter object(written);
    object.Field("text", text)
        .Null("none")
        .Field("zero", 0)
        .Field("most", std::numeric_limits<std::uint64_t>::max())
        .Field("least", std::numeric_limits<std::int64_t>::min())
        .Field("byte", std::uint8_t{255})
        .Field("yes", true)
        .Field("no", false)
        .BeginObject("inner")
        .Field("first", text)
        .BeginObject("empty")
        .EndObject()
        .EndObject()
        .HexField("hex", text)
        .Field("value", Json{{"array", {1, text}}, {"null", nullptr}});
    object.End();
    const Json value{{"text", text},
                     {"none", nullptr},
                     {"zero", 0},
                     {"most", std::numeric_limits<std::uint64_t>::max()},
                     {"least", std::numeric_limits<std::int64_t>::min()},
                     {"byte", std::uint8_t{255}},
                     {"yes", true},
                     {"no", false},
                     {"inner", {{"first", text}, {"empty", Json::object()}}},
                     {"hex", HexBytes(text)},
                     {"value", {{"array", {1, text}}, {"null", nullptr}}}};
    EXPECT_EQ(written, "before " + JsonText(value)) << ::testing::PrintToString(text);
  }
  std::string empty;
  JsonObjectWriter(empty).End();
  EXPECT_EQ(empty, JsonText(Json::object()));
}

// The time as extraction sets it, from mktime and localtime as the C
// library gives them.
Json ReferenceMtime(platform::DosDateTime stamp, bool epoch) {
  if (!IsValidStamp(stamp)) return nullptr;
  std::time_t when = platform::TimeFromDosDateTime(stamp);
  std::tm local{};
  localtime_r(&when, &local);
  if (epoch) return when;
  const long minutes = (local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff) / 60 % 1440;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_gmtoff < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

// A member's object as nlohmann/json builds it, field by field.
Json ReferenceMember(const ListedMember& member) {
  const bool safe = IsSafeName(member.storedName);
  return Json{
      {"index", member.index},
      {"name", NameToUtf8(member.storedName)},
      {"name_hex", HexBytes(member.storedName)},
      {"size", member.size},
      {"packed_size", member.packedKnown ? Json(member.packedSize) : Json(nullptr)},
      {"method", {{"name", member.IsLzw() ? "lzw" : "stored"}, {"byte", member.method}}},
      {"offset", member.offset},
      {"data_offset", member.dataOffset},
      {"dos_date", member.stamp.date},
      {"dos_time", member.stamp.time},
      {"date_valid", IsValidStamp(member.stamp)},
      {"mtime", ReferenceMtime(member.stamp, false)},
      {"mtime_epoch", ReferenceMtime(member.stamp, true)},
      {"extractable", safe},
      {"refused",
       safe ? Json(nullptr) : Json(member.storedName.empty() ? "empty_name" : "unsafe_name")},
      {"found_by", member.foundByScanning ? "scan" : "chain"},
      {"archive_offset", member.archiveOffset},
  };
}

// Members of every kind: hostile names, stamps that cannot be, stamps in
// and around the hours that summer time skips and repeats (one after
// another, each differing from the last in one word only), a pipe's last
// member, members found by scanning.
std::vector<ListedMember> Members() {
  std::vector<ListedMember> members;
  std::uint64_t index = 0;
  const auto add = [&](const std::string& name, platform::DosDateTime stamp) {
    ListedMember member;
    member.index = index;
    member.storedName = name;
    member.size = static_cast<std::uint32_t>(index * 40'009 % 1'000'003);
    member.packedSize = index % 7 == 0 ? 0 : std::uint64_t{1} << (index % 40);
    member.packedKnown = index % 11 != 3;
    member.method = static_cast<std::uint8_t>(index % 3 == 0 ? 13 : index % 5);
    member.stamp = stamp;
    member.offset = static_cast<std::uint32_t>(index * 97);
    member.dataOffset = member.offset + 26;
    member.foundByScanning = index % 4 == 1;
    member.archiveOffset = index % 4 == 1 ? index * 1'000 : 0;
    members.push_back(member);
    ++index;
  };
  const platform::DosDateTime plain = platform::DosDateTime::Of(1992, 5, 17, 13, 45, 8);
  for (const std::string& name : HostileStrings()) add(name, plain);
  for (const std::string name : {"..", "A/B", "C:\\D", ".", "NUL"}) add(name, plain);
  // Month 0, 15 and 12, day 0 and 31, 29 February in a leap year and not,
  // hour 24, minute 60, seconds 60.
  for (const unsigned date : {0u, 0xFFFFu, 31u, 0x1E0u | 31, (20u << 9) | (2 << 5) | 29,
                              (21u << 9) | (2 << 5) | 29, (127u << 9) | (12 << 5) | 31}) {
    for (const unsigned time : {0u, 0xFFFFu, (23u << 11) | (59 << 5) | 29, 24u << 11,
                                (12u << 11) | (60 << 5), (12u << 11) | 30}) {
      add("D.TXT", platform::DosDateTime{static_cast<std::uint16_t>(date),
                                         static_cast<std::uint16_t>(time)});
    }
  }
  for (const int year : {1990, 2021}) {
    for (const int month : {3, 10, 11}) {
      for (const int day : {1, 7, 8, 14, 25, 26, 27, 28, 29, 30, 31}) {
        for (const int hour : {0, 1, 2, 3}) {
          for (const int minute : {0, 15, 30, 59}) {
            const platform::DosDateTime stamp{platform::DosDateTime::PackDate(year, month, day),
                                              platform::DosDateTime::PackTime(hour, minute, 58)};
            add("S.TXT", stamp);
            add("S.TXT", stamp);
          }
        }
      }
    }
  }
  return members;
}

// Summer time in Europe, in North America, half an hour in Lord Howe
// Island; zones west and east of Greenwich, on the half hour.
class QxfMemberJson : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string saved_;
};

TEST_P(QxfMemberJson, IsWhatJsonTextGivesOfItsFields) {
  std::string text;
  for (const ListedMember& member : Members()) {
    text.clear();
    AppendMemberJson(member, text);
    const Json reference = ReferenceMember(member);
    ASSERT_EQ(text, JsonText(reference)) << ::testing::PrintToString(member.storedName);
    MemberResult result;
    result.fate = static_cast<Fate>(member.index % kFates);
    result.reason = member.index % 2 == 0 ? "" : "data_cut_short";
    result.message = member.index % 3 == 0 ? "" : "said \x1b[2J of " + member.storedName;
    result.path = member.index % 5 == 0 ? "" : "out/" + member.storedName;
    if (member.index % 2 == 1) result.damage = Json{{"ranges", Json::array()}, {"known_good", 9}};
    if (member.index % 4 == 1)
      result.copies = Json{{"parts", Json::array()}, {"missing_from", {1}}};
    text.clear();
    AppendMemberResultJson(member, result, text);
    Json withResult = reference;
    const auto textOrNull = [](const std::string& field) {
      return field.empty() ? Json(nullptr) : Json(field);
    };
    withResult["outcome"] = FateName(result.fate);
    withResult["reason"] = textOrNull(result.reason);
    withResult["message"] = textOrNull(result.message);
    withResult["path"] = textOrNull(result.path);
    withResult["damage"] = result.damage;
    withResult["copies"] = result.copies;
    ASSERT_EQ(text, JsonText(withResult)) << ::testing::PrintToString(member.storedName);
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, QxfMemberJson,
                         ::testing::Values("UTC0", "CET-1CEST,M3.5.0,M10.5.0/3",
                                           "EST5EDT,M3.2.0,M11.1.0",
                                           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "<-0330>3:30",
                                           "<+0545>-5:45"));

}  // namespace
}  // namespace briskout::qxf
