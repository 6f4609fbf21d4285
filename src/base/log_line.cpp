#include "base/log_line.h"

#include <charconv>
#include <cstdint>

namespace quorvel::log {
namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

void append_number(std::string& out, std::uint64_t value, int width) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto n = static_cast<int>(end - digits); n < width; ++n) out += '0';
  out.append(digits, end);
}

// hours, minutes and seconds joined by `separator`; the hours at least `hour_width` digits wide.
void append_clock(std::string& out, std::uint64_t hours, std::uint64_t minutes, std::uint64_t seconds_part,
                  char separator, int hour_width) {
  append_number(out, hours, hour_width);
  out += separator;
  append_number(out, minutes, 2);
  out += separator;
  append_number(out, seconds_part, 2);
}

// Local wall-clock time as a count since the epoch; the offset is applied here and nowhere else.
std::chrono::sys_time<nanoseconds> local_time(std::chrono::system_clock::time_point t,
                                              std::optional<seconds> offset) {
  return std::chrono::time_point_cast<nanoseconds>(t) + offset.value_or(seconds{0});
}

struct Civil {
  std::chrono::year_month_day date;
  std::uint64_t hour, minute, second, nanos;
};

Civil split(std::chrono::sys_time<nanoseconds> local) {
  // floor, not truncation: instants before the epoch still land on the right day
  auto day = std::chrono::floor<days>(local);
  auto since_midnight = static_cast<std::uint64_t>((local - day).count());
  constexpr std::uint64_t per_second = 1'000'000'000;
  auto secs = since_midnight / per_second;
  return {std::chrono::year_month_day{day}, secs / 3600, secs / 60 % 60, secs % 60, since_midnight % per_second};
}

}  // namespace

std::string format_date(std::chrono::year_month_day date) {
  std::string out;
  int year = static_cast<int>(date.year());
  if (year < 0) out += '-';
  else if (year > 9999) out += '+';
  append_number(out, static_cast<std::uint64_t>(year < 0 ? -static_cast<long long>(year) : year), 4);
  out += '-';
  append_number(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  append_number(out, static_cast<unsigned>(date.day()), 2);
  return out;
}

namespace {

// The date, `between`, then the time of day to the second: the start of timestamps and rotation stamps.
std::string date_and_time(const Civil& c, char between, char separator, int hour_width) {
  std::string out = format_date(c.date);
  out += between;
  append_clock(out, c.hour, c.minute, c.second, separator, hour_width);
  return out;
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point t, std::optional<seconds> offset) {
  const Civil c = split(local_time(t, offset));
  std::string out = date_and_time(c, ' ', ':', 1);
  out += '.';
  std::string fraction;
  append_number(fraction, c.nanos, 9);
  auto last = fraction.find_last_not_of('0');
  fraction.resize(last == std::string::npos ? 1 : last + 1);
  out += fraction;

  long long off = offset.value_or(seconds{0}).count();
  out += off < 0 ? " -" : " +";
  auto magnitude = static_cast<std::uint64_t>(off < 0 ? -off : off);
  append_clock(out, magnitude / 3600, magnitude / 60 % 60, magnitude % 60, ':', 2);
  return out;
}

std::string_view level_word(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

namespace {

// A record is one line: line breaks and other controls in what a record carries (a page's text, a
// service's answer) are written as escapes, so they can neither forge a record nor steer a terminal.
// Tabs stay; UTF-8 passes through, its C1 controls (U+0080..U+009F) escaped too.
void append_escaped(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 15];
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      const auto low = static_cast<unsigned char>(text[++i]);
      line += "\\u00";
      line += kHex[low >> 4];
      line += kHex[low & 15];
    } else {
      line += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point t, std::optional<seconds> offset, Level level,
                        std::string_view target, std::string_view message) {
  std::string line;
  line.reserve(48 + target.size() + message.size());
  line += '[';
  line += format_timestamp(t, offset);
  line += "] [";
  line += level_word(level);
  line += "] [";
  append_escaped(line, target);
  line += "] ";
  append_escaped(line, message);
  line += '\n';
  return line;
}

std::string rotation_stamp(std::chrono::system_clock::time_point t, std::optional<seconds> offset) {
  return date_and_time(split(local_time(t, offset)), '_', '-', 2);
}

}  // namespace quorvel::log
