#pragma once
// What the update endpoint speaks: the address template and its placeholders, semantic versions, the
// release manifest and the choice of this platform's installer in it. Pure functions, no I/O.
#include <compare>
#include <functional>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvel::release {

// The values of an endpoint template's placeholders.
struct Target {
  std::string os;           // "windows", "linux"
  std::string arch;         // "x86_64"
  std::string bundle_type;  // the installer kind, "unknown" when the build has none
};

// The template with "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" replaced,
// each first in its percent-encoded spelling (%7B%7B...%7D%7D), then as written.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, const Target& target);

// Control characters, "+", DEL and bytes from 0x80 up as "%XX"; everything else as it is.
std::string encode_version(std::string_view version);

// major.minor.patch[-pre-release][+build], as semver.org defines it.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers
  std::vector<std::string> build;  // dot-separated identifiers

  std::string text() const;
  // Precedence as semver.org orders it, then the build metadata to break a tie.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

std::optional<Version> parse_version(std::string_view text);

struct Installer {
  std::string url;
  std::string signature;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // a valid RFC 3339 date-time, as received
  // The static form: entries by platform key, each with whatever of url and signature it had.
  std::optional<std::vector<std::pair<std::string, Installer>>> platforms;
  // The dynamic form: the one installer for every platform.
  std::optional<Installer> installer;
};

// The body of an update endpoint's answer as JSON; the error says why it is not.
Result<nlohmann::json> parse_json(std::string_view body);

// Reads an update endpoint's answer; the error is the reason the manifest cannot be used.
Result<Manifest> read_manifest(const nlohmann::json& json);

// The installer of the first key, in order, that the manifest has one for; otherwise the text naming
// the keys tried.
Result<Installer> pick_installer(const Manifest& manifest, const std::vector<std::string>& keys,
                                 const std::function<void(const std::string& key)>& searching = {});

// Whether text is an RFC 3339 date-time; the reason when it is not.
Result<> check_rfc3339(std::string_view text);

// Whether a signed file is the update offered, by what the signature's trusted comment says of it: its
// key:value fields, separated by tabs where the comment holds one (minisign's own
// "timestamp:<n>\tfile:<name>\thashed", whose name may hold spaces), else by white space
// ("file:<name> version:<version>"). A `version` field must be `offered` (leading "v"s dropped) and newer
// than `current`; a `file` field must be file_name. A comment that names neither passes: older releases
// were signed without. Failures say which field disagrees.
Result<> check_signed_release(std::string_view trusted_comment, const Version& offered, std::string_view file_name,
                              const Version& current);

// The last segment of an address's path, percent-decoded; empty when there is none.
std::string file_name_of(const std::string& url);

// A Content-Length value: decimal digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> content_length(std::string_view value);

}  // namespace quorvel::release
