/*
 * Holds the steps of an update check that need no network: building the address to ask, reading
 * the answer and choosing an installer. The JSON from parse_json goes into read_manifest, and its
 * Manifest into pick_installer. parse_version and the ordering of Version serve both the manifest
 * and check_signed_release, which holds a signature's trusted comment against the offered and the
 * running version. The functions share no state, and most failures come back as text meant to be
 * shown or logged.
 */
#include "services/release.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace quorvel::release {

namespace {

// The search resumes behind the inserted text, so a value that contains the pattern is not
// expanded again. from must not be empty: it would match everywhere and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// "{{name}}" spelled with its braces percent-encoded.
std::string encoded_placeholder(std::string_view name) { return "%7B%7B" + std::string(name) + "%7D%7D"; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_digit); }

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses trailing characters as well as overflow: 18446744073709551616, one above the 64-bit
  // maximum, gives nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// version parser relies on this to refuse stray dots. The parts are views into text.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool identifier_chars(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric identifier of a version core or a pre-release: no leading zero.
std::optional<std::uint64_t> strict_number(std::string_view text) {
  // "0" passes, "01" does not.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  return number(text);
}

std::optional<std::vector<std::string>> identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  for (auto id : split(text, '.')) {
    if (!identifier_chars(id)) return std::nullopt;
    // Only pre-release numbers are held to this, so "rc.01" is refused while the build "01" is
    // accepted. A pre-release number beyond 64 bits fails here too.
    if (pre_release && all_digits(id) && !strict_number(id)) return std::nullopt;
    out.emplace_back(id);
  }
  return out;
}

// Identifier lists as semver.org orders pre-releases: numeric below alphanumeric, numbers by value,
// text in ASCII order, a shorter list below a longer one that it begins.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool a_numeric = all_digits(a[i]), b_numeric = all_digits(b[i]);
    if (a_numeric && b_numeric) {
      // Build identifiers may carry leading zeros: compare the digits without them, the longer is larger.
      const auto strip = [](std::string_view s) { return s.substr(std::min(s.find_first_not_of('0'), s.size())); };
      // Comparing lengths first avoids a conversion, so numbers of any size work: "007" against
      // "10" becomes "7" against "10", and the shorter is less. A text of zeros strips to an empty
      // view.
      const auto x = strip(a[i]), y = strip(b[i]);
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
      // Equal values with different zeros still differ, "7" below "007", so that lists compare
      // equal only when they are identical.
      if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
      continue;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    if (auto c = a[i] <=> b[i]; c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ".") + id;
  return out;
}

bool absolute_url(const std::string& text) {
  CURLU* url = curl_url();
  // No flag for a default or guessed scheme is passed, so a text without a scheme fails. The flag
  // given admits schemes that this libcurl cannot fetch.
  const bool ok = curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  curl_url_cleanup(url);
  return ok;
}

// A member that must be a string or null (or absent).
Result<std::optional<std::string>> optional_text(const nlohmann::json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail(std::string("invalid type for `") + key + "`: expected a string");
  return it->get<std::string>();
}

// url and signature of a platform entry or of the dynamic form's top level.
Result<Installer> installer_of(const nlohmann::json& json, bool required) {
  // A Result around an optional: !url means a member of the wrong type, !*url a missing or null
  // one.
  auto url = optional_text(json, "url");
  if (!url) return fail(url.error());
  auto signature = optional_text(json, "signature");
  if (!signature) return fail(signature.error());
  // Where the fields are not required, a gap becomes an empty string, which pick_installer passes
  // over.
  if (required && !*url) return fail("the `url` field was not set on the updater response");
  if (required && !*signature) return fail("the `signature` field was not set on the updater response");
  // Checked whenever a url is present, so one malformed address in any platform entry refuses the
  // whole manifest.
  if (*url && !absolute_url(**url)) return fail("invalid value for `url`: `" + **url + "` is not an absolute URL");
  return Installer{url->value_or(""), signature->value_or("")};
}

// 2000 is a leap year, 1900 is not.
bool leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string encode_version(std::string_view version) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    // char may be signed; without the cast a byte from 0x80 up would be negative and index outside
    // hex.
    const auto u = static_cast<unsigned char>(c);
    // A "+" left as it is could be read as a space in a query, so "1.2.0+5" becomes "1.2.0%2B5".
    if (u < 0x20 || u == '+' || u >= 0x7f) {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Only the version is encoded; the other values go in as they are. With os "linux" and version
// "1.2.0+5", "/{{target}}/{{current_version}}" becomes "/linux/1.2.0%2B5".
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, const Target& target) {
  const std::pair<std::string_view, std::string> values[] = {
      {"current_version", encode_version(current_version)},
      {"target", target.os},
      {"arch", target.arch},
      {"bundle_type", target.bundle_type.empty() ? "unknown" : target.bundle_type},
  };
  std::string url(endpoint);
  for (const auto& [name, value] : values) {
    replace_all(url, encoded_placeholder(name), value);
    replace_all(url, "{{" + std::string(name) + "}}", value);
  }
  return url;
}

// Gives back the text parse_version read, since the core has no leading zeros and identifiers are
// kept as written.
std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

// Because build metadata counts, 1.0.0 < 1.0.0+1 < 1.0.0+2, and two versions are equal only if
// their texts are.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A version without a pre-release ranks above the same version with one.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

// Cuts from the back: "1.2.0-rc.1+5" loses the build "5", then the pre-release "rc.1", and leaves
// the core "1.2.0".
std::optional<Version> parse_version(std::string_view text) {
  Version version;
  // The build must go first because it may hold a "-" of its own, as in "1.0.0+a-b", which would
  // otherwise be taken for the start of a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // The first "-" is the separator; later ones belong to the identifiers, as in "1.0.0-x-y".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = strict_number(core[0]), minor = strict_number(core[1]), patch = strict_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// The first 19 characters sit at fixed positions; from there on, at moves over the optional
// fraction and the offset and must end exactly at the end of the text.
Result<> check_rfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM); "t", "z" and a space for "T" are allowed too.
  auto digits = [&](std::size_t at, std::size_t count) -> std::optional<unsigned> {
    // The bound is tested first because substr throws when the start lies past the end.
    if (at + count > text.size() || !all_digits(text.substr(at, count))) return std::nullopt;
    // Callers ask for at most four digits, so number cannot overflow and its result can be
    // dereferenced.
    return static_cast<unsigned>(*number(text.substr(at, count)));
  };
  auto at_char = [&](std::size_t at, std::string_view allowed) {
    return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
  };
  // The shortest valid form, "2024-05-01T10:00:00Z", has 20 characters.
  if (text.size() < 20) return fail("premature end of input");
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !at_char(4, "-") || !at_char(7, "-") ||
      !at_char(10, "Tt ") || !at_char(13, ":") || !at_char(16, ":"))
    return fail("input contains invalid characters");
  static constexpr unsigned month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table lookup, which uses the month as its index.
  if (*month < 1 || *month > 12) return fail("input is out of range");
  const unsigned days = month_days[*month - 1] + (*month == 2 && leap_year(*year) ? 1 : 0);
  // Second 60 is let through for leap seconds, at any time of day.
  if (*day < 1 || *day > days || *hour > 23 || *minute > 59 || *second > 60) return fail("input is out of range");
  std::size_t at = 19;
  if (at_char(at, ".")) {
    const auto end = text.find_first_not_of("0123456789", at + 1);
    // A "." needs at least one digit after it, so "10:00:00.Z" is refused; the number of digits
    // has no upper limit.
    if (end == at + 1) return fail("input contains invalid characters");
    at = end == std::string_view::npos ? text.size() : end;
  }
  if (at_char(at, "Zz")) {
    ++at;
  } else if (at_char(at, "+-")) {
    // In "+02:00" the hours start one past the sign, the colon is at three and the minutes at
    // four, six characters in all.
    const auto offset_hour = digits(at + 1, 2), offset_minute = digits(at + 4, 2);
    if (!offset_hour || !offset_minute || !at_char(at + 3, ":")) return fail("input contains invalid characters");
    if (*offset_hour > 23 || *offset_minute > 59) return fail("input is out of range");
    at += 6;
  } else {
    return fail(at >= text.size() ? "premature end of input" : "input contains invalid characters");
  }
  if (at != text.size()) return fail("trailing input");
  return {};
}

Result<nlohmann::json> parse_json(std::string_view body) {
  // Manifests are flat; the bound keeps a hostile answer from being built at all.
  constexpr std::size_t kMaxDepth = 64;
  // This and the depth test work on the raw text and must precede the parse, which builds the
  // whole tree.
  if (auto no_nul = refuse_nul_in_json(body); !no_nul) return fail("error decoding response body: " + no_nul.error());
  if (json_text_depth(body) > kMaxDepth)
    return fail("error decoding response body: nested more than " + std::to_string(kMaxDepth) + " levels deep");
  // The library reports bad syntax by throwing; the exception is turned into a Result so that
  // callers have one way to handle errors.
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("error decoding response body: ") + e.what());
  }
}

// Reads field by field and stops at the first one that is wrong, so no partly filled manifest gets
// out.
Result<Manifest> read_manifest(const nlohmann::json& json) {
  if (!json.is_object()) return fail("invalid type: expected a release manifest object");
  auto version_member = json.find("version");
  // "name" is consulted only when "version" is absent; a null "version" is an error, not a reason
  // to fall back.
  if (version_member == json.end()) version_member = json.find("name");
  if (version_member == json.end()) return fail("missing field `version`");
  if (!version_member->is_string()) return fail("invalid type for `version`: expected a string");
  const std::string& written = version_member->get_ref<const std::string&>();
  // Drops every leading "v", so "v1.4.0" is read as "1.4.0". A text of nothing but "v" becomes
  // empty and is refused by parse_version.
  const std::string_view bare = std::string_view(written).substr(std::min(written.find_first_not_of('v'), written.size()));
  auto version = parse_version(bare);
  if (!version) return fail("invalid value for `version`: `" + written + "` is not a semantic version");

  Manifest manifest{.version = std::move(*version)};
  auto notes = optional_text(json, "notes");
  if (!notes) return fail(notes.error());
  manifest.notes = std::move(*notes);
  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return fail(pub_date.error());
  if (*pub_date)
    if (auto valid = check_rfc3339(**pub_date); !valid) return fail("invalid value for `pub_date`: " + valid.error());
  manifest.pub_date = std::move(*pub_date);

  const auto platforms = json.find("platforms");
  // The mere presence of "platforms" selects the static form: top-level url and signature are then
  // ignored, and a null "platforms" is an error.
  if (platforms == json.end()) {
    auto installer = installer_of(json, true);
    if (!installer) return fail(installer.error());
    manifest.installer = std::move(*installer);
    return manifest;
  }
  if (!platforms->is_object()) return fail("invalid type for `platforms`: expected an object");
  // Set even when the object has no entries, because pick_installer tells the two forms apart by
  // it.
  manifest.platforms.emplace();
  for (const auto& [key, entry] : platforms->items()) {
    if (!entry.is_object()) return fail("invalid type for `platforms." + key + "`: expected an object");
    auto installer = installer_of(entry, false);
    if (!installer) return fail(installer.error());
    manifest.platforms->emplace_back(key, std::move(*installer));
  }
  return manifest;
}

// The order of keys is the order of preference. In the dynamic form each key leads to the same
// installer, but an empty list still fails because the loop does not run.
Result<Installer> pick_installer(const Manifest& manifest, const std::vector<std::string>& keys,
                                 const std::function<void(const std::string& key)>& searching) {
  for (const auto& key : keys) {
    // Called before the lookup, so the callback also hears of keys that turn out to have no entry.
    if (searching) searching(key);
    const Installer* found = nullptr;
    if (manifest.platforms) {
      const auto it = std::ranges::find(*manifest.platforms, key, &std::pair<std::string, Installer>::first);
      if (it != manifest.platforms->end()) found = &it->second;
    } else if (manifest.installer) {
      found = &*manifest.installer;
    }
    // An entry without url or signature counts as not found, and the search goes on with the next
    // key.
    if (found && !found->url.empty() && !found->signature.empty()) return *found;
  }
  std::string tried;
  for (const auto& key : keys) tried += (tried.empty() ? "\"" : ", \"") + key + "\"";
  return fail("None of the fallback platforms `[" + tried + "]` were found in the response `platforms` object");
}

// Walks the comment once and checks each file and version field it meets, so a repeated field must
// agree every time.
Result<> check_signed_release(std::string_view trusted_comment, const Version& offered, std::string_view file_name,
                              const Version& current) {
  // With a tab present, "file:My App.exe" stays one field; splitting at the space would cut the
  // name to "My".
  const std::string_view separators = trusted_comment.find('\t') != std::string_view::npos ? "\t" : " \t";
  for (std::size_t start = 0; start < trusted_comment.size();) {
    // Without a further separator find_first_of gives npos, and min turns that into the end of the
    // comment; otherwise end + 1 below would wrap to 0 and the loop would start over.
    const auto end = std::min(trusted_comment.find_first_of(separators, start), trusted_comment.size());
    const std::string_view field = trusted_comment.substr(start, end - start);
    start = end + 1;
    const auto colon = field.find(':');
    // Skips words such as "hashed" and the empty fields between adjacent separators.
    if (colon == std::string_view::npos) continue;
    // Split at the first colon, so a value may contain more of them.
    const std::string_view key = field.substr(0, colon), value = field.substr(colon + 1);
    if (key == "file" && value != file_name)
      return fail("The signature is for the file " + std::string(value) + ", not for " + std::string(file_name));
    if (key != "version") continue;
    const auto signed_version = parse_version(value.substr(std::min(value.find_first_not_of('v'), value.size())));
    if (!signed_version) return fail("The signature names the version `" + std::string(value) + "`, which is not a semantic version");
    // Build metadata counts here: a signature for 1.2.0 does not fit an offered 1.2.0+1.
    if (*signed_version != offered)
      return fail("The signature is for version " + std::string(value) + ", not for the offered " + offered.text());
    // A correctly signed but older release is stopped here, as is the running version itself.
    if (!(*signed_version > current))
      return fail("The signature is for version " + std::string(value) + ", which is not newer than the running " +
                  current.text());
  }
  return {};
}

// The path "/dl/My%20App.exe" gives "My App.exe"; one that ends in "/" gives an empty name, as
// does an address curl cannot parse.
std::string file_name_of(const std::string& url) {
  CURLU* parsed = curl_url();
  char* path = nullptr;
  std::string name;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
    // Decoded after the split, so that an encoded "/" stays inside the name.
    const std::string_view raw = path;
    const std::string_view segment = raw.substr(raw.rfind('/') + 1);
    int length = 0;
    // For a length of 0 curl measures the text itself; the segment ends at the path's NUL, so an
    // empty one stays empty.
    if (char* decoded = curl_easy_unescape(nullptr, segment.data(), static_cast<int>(segment.size()), &length)) {
      // The length is passed on because an encoded NUL may sit inside the decoded text.
      name.assign(decoded, static_cast<std::size_t>(length));
      curl_free(decoded);
    }
  }
  // Freed last, since segment points into it. After a failed parse path is still null, which
  // curl_free accepts.
  curl_free(path);
  curl_url_cleanup(parsed);
  return name;
}

// Only one "+" is dropped, so "+42" gives 42 while "++42", "+" and an empty value give nullopt.
// Surrounding spaces are refused too.
std::optional<std::uint64_t> content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (!all_digits(value)) return std::nullopt;
  return number(value);
}

}  // namespace quorvel::release
