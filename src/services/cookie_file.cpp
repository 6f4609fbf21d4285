#include "services/cookie_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "services/cookie_domain.h"

namespace quorvel::cookie_file {
namespace {

using json = nlohmann::json;
using namespace std::chrono;

constexpr std::string_view http_only_prefix = "#HttpOnly_";
// 9999-12-31T23:59:59Z, the last second a four-digit year can name.
constexpr std::int64_t last_writable_second = 253402300799;

struct Cookie {
  std::string name, value;
  std::string domain;  // without a leading dot
  bool suffix = false;  // subdomains match too
  std::string path;
  bool secure = false, http_only = false;
  std::int64_t expires = 0;  // unix seconds; 0 for a session cookie
};

// The parser refuses the whole text for one string that is not UTF-8. Inside strings each such byte
// becomes \u0000, which no cookie may hold, so only the element that has it is left out; elsewhere
// the bytes stay and the text fails as it should.
std::string mark_bad_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) {
        if (in_string) out += "\\u0000";
        else out += c;
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    out += c;
    ++i;
    if (!in_string) {
      in_string = c == '"';
    } else if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i < text.size()) {
      out += text[i++];  // whatever is escaped, even a stray byte, is the parser's to judge
    }
  }
  return out;
}

bool has_control(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}



// What both forms can carry without changing it: a curl line splits at tabs and reads a line
// starting with '#' as a comment, the raw cookie splits at ';' and '=' and drops outer blanks.
bool usable(const Cookie& c) {
  for (const std::string_view text : {std::string_view(c.name), std::string_view(c.value), std::string_view(c.domain),
                                      std::string_view(c.path)})
    if (has_control(text) || text.find(';') != std::string_view::npos || !is_valid_utf8(text)) return false;
  const auto blank_edge = [](std::string_view text) { return !text.empty() && (text.front() == ' ' || text.back() == ' '); };
  return !c.name.empty() && c.name.find('=') == std::string::npos && !blank_edge(c.name) && !blank_edge(c.value) &&
         !c.domain.empty() && c.domain.find(' ') == std::string::npos && c.domain.front() != '.' &&
         c.domain.front() != '#' && c.path.starts_with('/') && c.expires >= 0;
}

// ---- times ----

constexpr std::array<const char*, 7> weekday_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Civil {
  year_month_day date;
  hh_mm_ss<seconds> time;
};

Civil civil(std::int64_t unix_seconds) {
  const sys_seconds t{seconds{unix_seconds}};
  const auto day = floor<days>(t);
  return {year_month_day{day}, hh_mm_ss<seconds>{t - day}};
}

std::string rfc3339(std::int64_t unix_seconds) {
  const auto [date, time] = civil(unix_seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// The form of the Expires attribute: "Wed, 21 Oct 2026 07:28:00 GMT".
std::string http_date(std::int64_t unix_seconds) {
  const auto [date, time] = civil(unix_seconds);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                weekday_names[weekday{sys_days{date}}.c_encoding()], static_cast<unsigned>(date.day()),
                month_names[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Exactly n digits at text[at].
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
  if (at + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "2026-10-21T07:28:00Z", with optional fractions of a second (dropped) and a numeric offset in
// place of the Z.
std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::string_view rest = text.substr(19);
  if (rest.starts_with('.')) {
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 1) return std::nullopt;
    rest.remove_prefix(n);
  }
  std::int64_t offset = 0;
  if (rest != "Z" && rest != "z") {
    const auto off_hour = digits(rest, 1, 2), off_minute = digits(rest, 4, 2);
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' || !off_hour || !off_minute ||
        *off_hour > 23 || *off_minute > 59)
      return std::nullopt;
    offset = (rest[0] == '-' ? -1 : 1) * (*off_hour * 3600 + *off_minute * 60);
  }
  return sys_days{date}.time_since_epoch() / 1s + *hour * 3600 + *minute * 60 + *second - offset;
}

// ---- the file's elements ----

const json* member(const json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The one member of an object such as {"AtUtc": ...}, when it is a string.
std::optional<std::pair<std::string, std::string>> tagged_string(const json& value) {
  if (!value.is_object() || value.size() != 1 || !value.begin().value().is_string()) return std::nullopt;
  return std::pair{value.begin().key(), value.begin().value().get<std::string>()};
}

std::optional<Cookie> from_element(const json& element) {
  if (!element.is_object()) return std::nullopt;
  const json* raw = member(element, "raw_cookie");
  const json* path = member(element, "path");
  const json* domain = member(element, "domain");
  const json* expires = member(element, "expires");
  if (!raw || !raw->is_string() || !path || !path->is_array() || path->size() != 2 || !(*path)[0].is_string() ||
      !(*path)[1].is_boolean() || !domain || !expires)
    return std::nullopt;

  Cookie c;
  c.path = (*path)[0].get<std::string>();
  // "NotPresent" and "Empty" name no host the cookie could be sent to.
  const auto scope = tagged_string(*domain);
  if (!scope || (scope->first != "HostOnly" && scope->first != "Suffix")) return std::nullopt;
  c.suffix = scope->first == "Suffix";
  c.domain = scope->second;
  if (c.suffix && c.domain.starts_with('.')) c.domain.erase(0, 1);

  if (*expires != "SessionEnd") {
    const auto at = tagged_string(*expires);
    if (!at || at->first != "AtUtc") return std::nullopt;
    const auto seconds = parse_rfc3339(at->second);
    // 0 would read as a session cookie; anything that early has long expired.
    if (!seconds || *seconds <= 0) return std::nullopt;
    c.expires = *seconds;
  }

  const std::string_view text = raw->get_ref<const std::string&>();
  std::size_t end = text.find(';');
  const std::string_view pair = text.substr(0, end);
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  c.name = trim_blanks(pair.substr(0, equals));
  c.value = trim_blanks(pair.substr(equals + 1));
  while (end != std::string_view::npos) {
    const std::size_t start = end + 1;
    end = text.find(';', start);
    const std::string_view attribute = text.substr(start, end == std::string_view::npos ? end : end - start);
    const std::string_view key = trim_blanks(attribute.substr(0, attribute.find('=')));
    if (equals_ignoring_ascii_case(key, "Secure")) c.secure = true;
    else if (equals_ignoring_ascii_case(key, "HttpOnly")) c.http_only = true;
  }
  if (!usable(c)) return std::nullopt;
  return c;
}

// curl keeps no record of whether a path came from a Path attribute, so every path is written as if
// it had: the raw cookie then carries its path as any Set-Cookie header would.
nlohmann::ordered_json to_element(const Cookie& c) {
  const std::int64_t expires = std::min(c.expires, last_writable_second);
  std::string raw = c.name + "=" + c.value;
  if (c.http_only) raw += "; HttpOnly";
  if (c.secure) raw += "; Secure";
  raw += "; Path=" + c.path;
  if (c.suffix) raw += "; Domain=" + c.domain;
  raw += "; Expires=" + http_date(expires);
  return {{"raw_cookie", std::move(raw)},
          {"path", nlohmann::ordered_json::array({c.path, true})},
          {"domain", {{c.suffix ? "Suffix" : "HostOnly", c.domain}}},
          {"expires", {{"AtUtc", rfc3339(expires)}}}};
}

// ---- curl lines ----

std::optional<Cookie> from_curl_line(std::string_view line) {
  Cookie c;
  if (line.starts_with(http_only_prefix)) {
    c.http_only = true;
    line.remove_prefix(http_only_prefix.size());
  }
  std::array<std::string_view, 7> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t tab = line.find('\t');
    if ((tab == std::string_view::npos) != (i + 1 == fields.size())) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
  }
  const auto flag = [](std::string_view text) -> std::optional<bool> {
    if (text == "TRUE") return true;
    if (text == "FALSE") return false;
    return std::nullopt;
  };
  const auto suffix = flag(fields[1]), secure = flag(fields[3]);
  const std::string_view expiry = fields[4];
  const auto [end, error] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), c.expires);
  if (!suffix || !secure || error != std::errc{} || end != expiry.data() + expiry.size()) return std::nullopt;
  c.suffix = *suffix;
  c.secure = *secure;
  std::string_view domain = fields[0];
  if (c.suffix && domain.starts_with('.')) domain.remove_prefix(1);
  c.domain = domain;
  c.path = fields[2];
  c.name = fields[5];
  c.value = fields[6];
  if (!usable(c)) return std::nullopt;
  return c;
}

std::string to_curl_line(const Cookie& c) {
  std::string line = c.http_only ? std::string(http_only_prefix) : std::string();
  line += (c.suffix ? "." : "") + c.domain;
  line += c.suffix ? "\tTRUE\t" : "\tFALSE\t";
  line += c.path;
  line += c.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(c.expires) + "\t" + c.name + "\t" + c.value;
  return line;
}

}  // namespace

Result<std::vector<std::string>> parse(std::string_view text, std::vector<Refused>* refused) {
  if (!refuse_nul_in_json(text)) return fail("the cookie file holds a NUL byte");
  const json document = is_valid_utf8(text) ? json::parse(text, nullptr, false) : json::parse(mark_bad_utf8(text), nullptr, false);
  if (!document.is_array()) return fail("the cookie file is not a JSON array");
  std::vector<std::string> lines;
  for (const json& element : document) {
    const auto cookie = from_element(element);
    if (!cookie) continue;
    if (cookie->suffix) {
      if (auto why = cookie_domain::why_refused(cookie->domain)) {
        if (refused) refused->push_back({.name = cookie->name, .domain = cookie->domain, .reason = std::move(*why)});
        continue;
      }
    }
    lines.push_back(to_curl_line(*cookie));
  }
  return lines;
}

std::string serialize(const std::vector<std::string>& curl_lines, std::chrono::system_clock::time_point now) {
  const std::int64_t now_seconds = floor<seconds>(now).time_since_epoch().count();
  auto document = nlohmann::ordered_json::array();
  for (const std::string& line : curl_lines) {
    const auto cookie = from_curl_line(line);
    if (cookie && cookie->expires != 0 && cookie->expires > now_seconds) document.push_back(to_element(*cookie));
  }
  // Every string was checked to be UTF-8 above, so the writer has nothing to refuse.
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorvel::cookie_file
