#include "base/log_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace quorvel::log {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

system_clock::time_point at(year_month_day date, nanoseconds since_midnight) {
  return time_point_cast<system_clock::duration>(sys_days{date} + since_midnight);
}

struct TimestampCase {
  const char* name;
  system_clock::time_point utc;
  std::optional<seconds> offset;
  const char* expected;
};

TEST(LogLine, Timestamp) {
  const TimestampCase cases[] = {
      {"one hour ahead", at(2025y / 3 / 4, 8h + 7min + 5s + 250ms), 1h, "2025-03-04 9:07:05.25 +01:00:00"},
      {"whole second keeps one digit", at(2025y / 3 / 4, 8h), 0s, "2025-03-04 8:00:00.0 +00:00:00"},
      {"one nanosecond", at(2025y / 3 / 4, 1ns), 0s, "2025-03-04 0:00:00.000000001 +00:00:00"},
      {"half a second", at(2025y / 3 / 4, 23h + 59min + 59s + 500ms), 0s, "2025-03-04 23:59:59.5 +00:00:00"},
      {"negative offset with minutes", at(2025y / 3 / 4, 14h + 7min + 5s), -(5h + 30min),
       "2025-03-04 8:37:05.0 -05:30:00"},
      {"offset with seconds", at(2025y / 3 / 4, 0h), 45min + 30s, "2025-03-04 0:45:30.0 +00:45:30"},
      {"offset crosses back a day and a year", at(2025y / 1 / 1, 2h), -3h, "2024-12-31 23:00:00.0 -03:00:00"},
      {"offset crosses forward a day", at(2024y / 2 / 28, 23h), 2h, "2024-02-29 1:00:00.0 +02:00:00"},
      {"unknown offset is UTC", at(2025y / 3 / 4, 8h + 7min + 5s + 250ms), std::nullopt,
       "2025-03-04 8:07:05.25 +00:00:00"},
      {"before the epoch", at(1969y / 12 / 31, 23h + 59min + 59s + 750ms), 0s, "1969-12-31 23:59:59.75 +00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_timestamp(c.utc, c.offset), c.expected) << c.name;
  }
}

TEST(LogLine, DateYearPaddingAndSign) {
  const std::pair<year_month_day, const char*> cases[] = {
      {2025y / 3 / 4, "2025-03-04"},   {999y / 1 / 2, "0999-01-02"},   {0y / 12 / 31, "0000-12-31"},
      {9999y / 12 / 31, "9999-12-31"}, {10000y / 1 / 1, "+10000-01-01"}, {-1y / 6 / 15, "-0001-06-15"},
      {-12345y / 1 / 1, "-12345-01-01"},
  };
  for (const auto& [date, expected] : cases) EXPECT_EQ(format_date(date), expected);
}

TEST(LogLine, WholeLine) {
  auto t = at(2025y / 3 / 4, 8h + 7min + 5s + 250ms);
  EXPECT_EQ(format_line(t, 1h, Level::Info, "app", "Started | version=0.1.7"),
            "[2025-03-04 9:07:05.25 +01:00:00] [INFO] [app] Started | version=0.1.7\n");
  EXPECT_EQ(format_line(t, 1h, Level::Warn, "", ""), "[2025-03-04 9:07:05.25 +01:00:00] [WARN] [] \n");
}

TEST(LogLine, ControlCharactersCannotForgeARecord) {
  auto t = at(2025y / 3 / 4, 8h + 7min + 5s + 250ms);
  const std::string head = "[2025-03-04 9:07:05.25 +01:00:00] [INFO] ";
  struct Case {
    std::string target, message, want;
  };
  const std::vector<Case> cases = {
      {"app", "Opening https://x\n[2025-03-04 9:07:05 +00:00:00] [INFO] [app] Signed in",
       "[app] Opening https://x\\n[2025-03-04 9:07:05 +00:00:00] [INFO] [app] Signed in"},
      {"app", "a\r\nb", "[app] a\\r\\nb"},
      {"app", std::string("nul\0esc\x1b[2Jbel\adel\x7f", 19), "[app] nul\\x00esc\\x1b[2Jbel\\x07del\\x7f"},
      {"app", "tab\tstays", "[app] tab\tstays"},
      {"app", "next line \xc2\x85, csi \xc2\x9b, but \xc2\xa0 and \xc3\xa9 stay", "[app] next line \\u0085, csi \\u009b, but \xc2\xa0 and \xc3\xa9 stay"},
      {"webview:f@a.ts:1\n2", "x", "[webview:f@a.ts:1\\n2] x"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_line(t, 1h, Level::Info, c.target, c.message), head + c.want + "\n") << c.want;
}

TEST(LogLine, LevelWords) {
  EXPECT_EQ(level_word(Level::Error), "ERROR");
  EXPECT_EQ(level_word(Level::Warn), "WARN");
  EXPECT_EQ(level_word(Level::Info), "INFO");
  EXPECT_EQ(level_word(Level::Debug), "DEBUG");
  EXPECT_EQ(level_word(Level::Trace), "TRACE");
}

TEST(LogLine, RotationStampUsesLocalTimeOrUtc) {
  auto t = at(2025y / 3 / 4, 23h + 7min + 5s + 999ms);
  EXPECT_EQ(rotation_stamp(t, 1h), "2025-03-05_00-07-05");
  EXPECT_EQ(rotation_stamp(t, -(9h + 30min)), "2025-03-04_13-37-05");
  EXPECT_EQ(rotation_stamp(t, std::nullopt), "2025-03-04_23-07-05");
  EXPECT_EQ(rotation_stamp(at(2025y / 1 / 2, 3h + 4min + 5s), 0s), "2025-01-02_03-04-05");
}

}  // namespace
}  // namespace quorvel::log
