// The update check and download over a scripted endpoint: placeholders, versions, manifests, the
// platform pick, the records and texts of a check, and the download's events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "log_capture.h"
#include "services/release.h"
#include "services/updater.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nlohmann::json;

const release::Target kWindows{.os = "windows", .arch = "x86_64", .bundle_type = "nsis"};

// ---- placeholders ----

TEST(Endpoint, PlaceholdersAreReplacedEncodedFirstThenPlain) {
  struct Case {
    std::string endpoint, version;
    release::Target target;
    std::string expected;
  };
  const Case cases[] = {
      {"https://s/api/update?version={{current_version}}&target={{target}}&arch={{arch}}", "0.1.7", kWindows,
       "https://s/api/update?version=0.1.7&target=windows&arch=x86_64"},
      // A template that went through an address parser has its braces percent-encoded.
      {"https://s/%7B%7Btarget%7D%7D/{{arch}}/%7B%7Bbundle_type%7D%7D", "0.1.7", kWindows, "https://s/windows/x86_64/nsis"},
      {"https://s/{{target}}-{{target}}", "0.1.7", kWindows, "https://s/windows-windows"},
      {"https://s/{{bundle_type}}", "0.1.7", {.os = "linux", .arch = "x86_64", .bundle_type = ""}, "https://s/unknown"},
      // "+", control characters, DEL and bytes from 0x80 up are encoded; the rest stays.
      {"https://s/?v={{current_version}}", "1.0.0-rc.1+b 7", kWindows, "https://s/?v=1.0.0-rc.1%2Bb 7"},
      {"https://s/?v={{current_version}}", std::string("1\n\x7f\xc3\xa9"), kWindows, "https://s/?v=1%0A%7F%C3%A9"},
      {"https://s/{{unknown}}", "0.1.7", kWindows, "https://s/{{unknown}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint + " " + c.version);
    EXPECT_EQ(release::fill_endpoint(c.endpoint, c.version, c.target), c.expected);
  }
}

// ---- versions ----

json manifest_with_version(const std::string& version) {
  return {{"version", version}, {"url", "https://s/q.exe"}, {"signature", "c2ln"}};
}

TEST(Version, ReleaseAgainstCurrentVersion) {
  const auto current = *release::parse_version("0.1.7");
  struct Case {
    std::string written;
    std::optional<bool> newer;  // none: the manifest is unreadable
  };
  const Case cases[] = {
      {"0.1.8", true},  {"v0.1.8", true},       {"vv0.1.8", true}, {"0.1.7", false},   {"0.1.6", false},
      {"v0.1.7", false}, {"0.1.8-beta.1", true}, {"0.1", {}},       {"0.1.7.1", {}},   {"01.1.8", {}},
      {"0.1.8-", {}},   {"0.1.8+", {}},         {"x.y.z", {}},     {"0.1.7-rc.1", false}, {"1.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const auto manifest = release::read_manifest(manifest_with_version(c.written));
    ASSERT_EQ(manifest.has_value(), c.newer.has_value()) << (manifest ? "" : manifest.error());
    if (manifest) {
      EXPECT_EQ(manifest->version > current, *c.newer);
    }
  }
}

TEST(Version, PrecedenceThenBuildMetadata) {
  // Each ranks strictly above the one before.
  const std::vector<std::string> ordered = {
      "0.1.7-alpha", "0.1.7-alpha.1", "0.1.7-alpha.beta", "0.1.7-beta", "0.1.7-beta.2", "0.1.7-beta.11",
      "0.1.7-rc.1",  "0.1.7",         "0.1.7+1",          "0.1.7+2",    "0.1.7+10",     "0.1.7+build",
      "0.1.7+build.1", "0.1.8",       "0.1.10",           "0.2.0",      "1.0.0",        "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE(ordered[i] + " < " + ordered[i + 1]);
    const auto lower = release::parse_version(ordered[i]), higher = release::parse_version(ordered[i + 1]);
    ASSERT_TRUE(lower && higher);
    EXPECT_TRUE(*lower < *higher);
    EXPECT_EQ(higher->text(), ordered[i + 1]);
  }
  EXPECT_TRUE(*release::parse_version("0.1.7+b") == *release::parse_version("0.1.7+b"));
  EXPECT_FALSE(release::parse_version("18446744073709551616.0.0"));
}

// ---- manifests ----

TEST(Manifest, FormsAndTheirErrors) {
  struct Case {
    std::string name;
    json manifest;
    std::string error;  // empty: readable
  };
  const json entry = {{"url", "https://s/q.exe"}, {"signature", "c2ln"}};
  const Case cases[] = {
      {"static", {{"version", "0.1.8"}, {"platforms", {{"windows-x86_64-nsis", entry}}}}, ""},
      {"dynamic", {{"version", "0.1.8"}, {"url", "https://s/q.exe"}, {"signature", "c2ln"}}, ""},
      {"name in place of version", {{"name", "v0.1.8"}, {"url", "https://s/q.exe"}, {"signature", "c2ln"}}, ""},
      {"other members ignored", {{"version", "0.1.8"}, {"platforms", json::object()}, {"extra", {1, 2}}}, ""},
      {"notes and date null", {{"version", "0.1.8"}, {"notes", nullptr}, {"pub_date", nullptr}, {"platforms", json::object()}}, ""},
      {"dynamic without url", {{"version", "0.1.8"}, {"signature", "c2ln"}}, "the `url` field was not set on the updater response"},
      {"dynamic without signature", {{"version", "0.1.8"}, {"url", "https://s/q.exe"}},
       "the `signature` field was not set on the updater response"},
      {"relative url", {{"version", "0.1.8"}, {"url", "/q.exe"}, {"signature", "c2ln"}},
       "invalid value for `url`: `/q.exe` is not an absolute URL"},
      {"bad date", {{"version", "0.1.8"}, {"pub_date", "2025-02-30T12:00:00Z"}, {"platforms", json::object()}},
       "invalid value for `pub_date`: input is out of range"},
      {"date without zone", {{"version", "0.1.8"}, {"pub_date", "2025-01-31T12:00:00"}, {"platforms", json::object()}},
       "invalid value for `pub_date`: premature end of input"},
      {"no version", {{"platforms", json::object()}}, "missing field `version`"},
      {"version not text", {{"version", 8}, {"platforms", json::object()}}, "invalid type for `version`: expected a string"},
      {"notes not text", {{"version", "0.1.8"}, {"notes", 1}, {"platforms", json::object()}}, "invalid type for `notes`: expected a string"},
      {"platforms not an object", {{"version", "0.1.8"}, {"platforms", json::array()}}, "invalid type for `platforms`: expected an object"},
      {"not an object", json::array({1}), "invalid type: expected a release manifest object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manifest = release::read_manifest(c.manifest);
    if (c.error.empty()) {
      EXPECT_TRUE(manifest.has_value()) << manifest.error();
    } else {
      EXPECT_EQ(manifest.error(), c.error);
    }
  }
}

TEST(Manifest, DatesAndNotesAreKept) {
  for (const std::string date : {"2025-01-31T12:00:00Z", "2024-02-29t23:59:60.5+01:30", "2025-01-31 12:00:00-00:00"}) {
    SCOPED_TRACE(date);
    const auto manifest = release::read_manifest({{"version", "0.1.8"}, {"notes", "n"}, {"pub_date", date}, {"platforms", json::object()}});
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->pub_date, date);
    EXPECT_EQ(manifest->notes, "n");
  }
}

TEST(Manifest, JsonParserVectorsAreAcceptedRejectedOrSurvived) {
  const std::filesystem::path folder = std::filesystem::path(QUORVEL_SHARED_TESTDATA) / "json-parsing";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no shared JSON test vectors at " << folder;
  int accepted = 0, rejected = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto parsed = release::parse_json(text);
    if (parsed) (void)release::read_manifest(*parsed);  // whatever it is, reading it must not fail hard
    if (name.starts_with("y_")) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error();
      accepted += parsed.has_value();
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(parsed.has_value());
      rejected += !parsed.has_value();
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
}

// ---- the platform pick ----

TEST(PlatformPick, KeysAreTriedInOrder) {
  const std::vector<std::string> keys = {"windows-x86_64-nsis", "windows-x86_64"};
  const json a = {{"url", "https://s/a.exe"}, {"signature", "YQ=="}};
  const json b = {{"url", "https://s/b.exe"}, {"signature", "Yg=="}};
  struct Case {
    std::string name;
    json platforms;
    std::string url;  // empty: none found
  };
  const Case cases[] = {
      {"most specific first", {{"windows-x86_64", b}, {"windows-x86_64-nsis", a}}, "https://s/a.exe"},
      {"fallback", {{"windows-x86_64", b}, {"linux-x86_64", a}}, "https://s/b.exe"},
      {"entry without signature skipped", {{"windows-x86_64-nsis", {{"url", "https://s/a.exe"}}}, {"windows-x86_64", b}}, "https://s/b.exe"},
      {"none", {{"linux-x86_64", a}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manifest = release::read_manifest({{"version", "0.1.8"}, {"platforms", c.platforms}});
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    std::vector<std::string> searched;
    const auto picked = release::pick_installer(*manifest, keys, [&](const std::string& key) { searched.push_back(key); });
    if (c.url.empty()) {
      EXPECT_EQ(picked.error(),
                "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
                "`platforms` object");
      EXPECT_EQ(searched, keys);
    } else {
      ASSERT_TRUE(picked.has_value());
      EXPECT_EQ(picked->url, c.url);
    }
  }
}

TEST(PlatformPick, DynamicFormServesEveryKey) {
  const auto manifest = release::read_manifest(manifest_with_version("0.1.8"));
  const auto picked = release::pick_installer(*manifest, {"linux-x86_64"});
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(picked->url, "https://s/q.exe");
  EXPECT_EQ(picked->signature, "c2ln");
}

// ---- what a signature says of its file ----

TEST(SignedRelease, TrustedCommentMustNameTheOfferedRelease) {
  struct Case {
    std::string comment, offered;
    std::string error;  // empty: installable
  };
  const Case cases[] = {
      {"file:Quorvel_0.1.8_x64-setup.exe version:0.1.8", "0.1.8", ""},
      {"version:v0.1.8\tfile:Quorvel_0.1.8_x64-setup.exe", "0.1.8", ""},
      // minisign's own comment names the file; a name with spaces stays whole between its tabs.
      {"timestamp:1700000000\tfile:Quorvel_0.1.8_x64-setup.exe\thashed", "0.1.8", ""},
      {"quorvel 0.1.8", "9.9.9", ""},
      {"", "9.9.9", ""},
      {"file:Quorvel_0.1.8_x64-setup.exe version:0.1.5", "9.9.9", "The signature is for version 0.1.5, not for the offered 9.9.9"},
      {"file:Quorvel_0.1.8_x64-setup.exe version:0.1.8 version:0.1.5", "0.1.8",
       "The signature is for version 0.1.5, not for the offered 0.1.8"},
      {"version:0.1.7", "0.1.7", "The signature is for version 0.1.7, which is not newer than the running 0.1.7"},
      {"version:0.1.6", "0.1.6", "The signature is for version 0.1.6, which is not newer than the running 0.1.7"},
      {"version:0.1", "0.1.8", "The signature names the version `0.1`, which is not a semantic version"},
      {"version:", "0.1.8", "The signature names the version ``, which is not a semantic version"},
      {"file:other.exe version:0.1.8", "0.1.8", "The signature is for the file other.exe, not for Quorvel_0.1.8_x64-setup.exe"},
      {"timestamp:1\tfile:Quorvel 0.1.8.exe\thashed", "0.1.8", "The signature is for the file Quorvel 0.1.8.exe, not for Quorvel_0.1.8_x64-setup.exe"},
      {"file:", "0.1.8", "The signature is for the file , not for Quorvel_0.1.8_x64-setup.exe"},
  };
  const auto current = *release::parse_version("0.1.7");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const auto checked = release::check_signed_release(c.comment, *release::parse_version(c.offered),
                                                       "Quorvel_0.1.8_x64-setup.exe", current);
    EXPECT_EQ(checked ? "" : checked.error(), c.error);
  }
}

TEST(SignedRelease, FileNameIsTheAddressLastSegmentDecoded) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://s/releases/0.1.8/Quorvel_0.1.8_x64-setup.exe", "Quorvel_0.1.8_x64-setup.exe"},
      {"https://s/releases/0.1.8%2Bb/Quorvel%200.1.8%2Bb.exe?token=1#part", "Quorvel 0.1.8+b.exe"},
      {"https://s/a%2Fb", "a/b"},
      {"https://s/releases/", ""},
      {"https://s", ""},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(release::file_name_of(url), name) << url;
}

// ---- Content-Length ----

TEST(ContentLength, DecimalWithOptionalPlusWithin64Bits) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"0", 0}, {"52428800", 52428800}, {"+17", 17}, {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", {}}, {"-1", {}}, {"", {}}, {"+", {}}, {"++1", {}}, {"1e3", {}}, {"0x10", {}}, {"1 2", {}},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(release::content_length(value), expected);
  }
}

// ---- the check ----

// A scripted endpoint: answers by address, records what was asked.
struct Answer {
  std::optional<std::string> failure;  // the transport's message
  long status = 200;
  std::vector<HttpHeader> headers;
  std::vector<std::string> chunks;
  std::size_t repeat = 1;  // the chunks served this many times over
};

struct ScriptedEndpoint {
  std::map<std::string, Answer> answers;
  std::vector<UpdateRequest> asked;
  std::size_t served = 0;  // chunks handed on, over all requests

  UpdateGet get() {
    return [this](const UpdateRequest& request, const std::function<bool(const UpdateResponse&)>& on_head,
                  const std::function<bool(std::string_view)>& on_chunk) -> Result<UpdateResponse> {
      asked.push_back(request);
      const auto it = answers.find(request.url);
      if (it == answers.end()) return fail("Could not resolve host");
      const Answer& answer = it->second;
      if (answer.failure) return fail(*answer.failure);
      const UpdateResponse response{answer.status, answer.headers};
      if (!on_head(response)) return response;
      for (std::size_t round = 0; round < answer.repeat; ++round)
        for (const auto& chunk : answer.chunks) {
          ++served;
          if (!on_chunk(chunk)) return response;
        }
      return response;
    };
  }
};

constexpr std::string_view kTemplate = "https://s/api/update?version={{current_version}}&target={{target}}&arch={{arch}}";
const std::string kCheckUrl = "https://s/api/update?version=0.1.7&target=windows&arch=x86_64";

class UpdateCheck : public ::testing::Test {
 protected:
  testing::LogCapture log;
  ResourceTable resources;
  ScriptedEndpoint endpoint;
  std::vector<std::string> verified, installed;
  std::optional<std::string> verify_failure;
  std::string trusted_comment = "file:q.exe version:0.1.8";

  Updater make(std::vector<std::string> endpoints = {std::string(kTemplate)}) {
    return Updater({.endpoints = std::move(endpoints),
                    .current_version = "0.1.7",
                    .target = kWindows,
                    .platform_keys = {"windows-x86_64-nsis", "windows-x86_64"},
                    .public_key = "cHVi"},
                   {.resources = resources,
                    .get = endpoint.get(),
                    .verify = [this](std::string_view key, std::string_view signature,
                                     std::string_view data) -> Result<std::string> {
                      verified.push_back(std::string(key) + "|" + std::string(signature) + "|" + std::string(data));
                      if (verify_failure) return fail(*verify_failure);
                      return trusted_comment;
                    },
                    .install = [this](std::string_view bytes, const PendingUpdate& update) -> Result<> {
                      installed.push_back(update.version + "|" + std::string(bytes));
                      return {};
                    }});
  }

  void serve_manifest(const json& manifest, const std::string& url = kCheckUrl) {
    endpoint.answers[url] = {.chunks = {manifest.dump()}};
  }

  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& [level, target, message] : log.records())
      if (level == "ERROR") out.push_back(target + ": " + message);
    return out;
  }
};

const json kStatic = {{"version", "v0.1.8"},
                      {"notes", "Faster."},
                      {"pub_date", "2025-12-01T12:00:00Z"},
                      {"platforms", {{"windows-x86_64", {{"url", "https://s/releases/q.exe"}, {"signature", "c2ln"}}}}}};

TEST_F(UpdateCheck, AnswersTheRecordAndKeepsThePendingUpdate) {
  serve_manifest(kStatic);
  const auto updater = make();
  const auto record = updater.check({{"X-Device-Id", "d"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->at("currentVersion"), "0.1.7");
  EXPECT_EQ(record->at("version"), "0.1.8");
  EXPECT_EQ(record->at("date"), "2025-12-01T12:00:00Z");
  EXPECT_EQ(record->at("body"), "Faster.");
  EXPECT_EQ(record->at("rawJson"), kStatic);
  const auto pending = resources.get<PendingUpdate>(record->at("rid").get<ResourceId>());
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ((*pending)->installer.url, "https://s/releases/q.exe");
  EXPECT_EQ((*pending)->version, "0.1.8");
  EXPECT_THAT((*pending)->headers, ElementsAre(HttpHeader{"X-Device-Id", "d"}));
  EXPECT_EQ((*pending)->service_url, kCheckUrl);
  ASSERT_EQ(endpoint.asked.size(), 1u);
  EXPECT_EQ(endpoint.asked[0].url, kCheckUrl);
  EXPECT_THAT(endpoint.asked[0].headers, ElementsAre(HttpHeader{"Accept", "application/json"}));
  EXPECT_THAT(endpoint.asked[0].service_headers, ElementsAre(HttpHeader{"X-Device-Id", "d"}));
  EXPECT_EQ(endpoint.asked[0].service_url, kCheckUrl);
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(UpdateCheck, AGivenAcceptOrUserAgentGoesEverywhere) {
  serve_manifest(kStatic);
  ASSERT_TRUE(make().check({{"accept", "text/plain"}, {"User-Agent", "u"}, {"Authorization", "Bearer t"}}).has_value());
  EXPECT_THAT(endpoint.asked[0].headers, ElementsAre(HttpHeader{"accept", "text/plain"}, HttpHeader{"User-Agent", "u"}));
  EXPECT_THAT(endpoint.asked[0].service_headers, ElementsAre(HttpHeader{"Authorization", "Bearer t"}));
}

TEST_F(UpdateCheck, NothingNewerOr204AnswersNull) {
  serve_manifest({{"version", "0.1.7"}, {"platforms", json::object()}});
  EXPECT_EQ(make().check({}).value(), json(nullptr));
  // 204 ends the check at once: the second endpoint is not asked.
  endpoint.answers[kCheckUrl] = {.status = 204};
  serve_manifest(kStatic, "https://t/u");
  endpoint.asked.clear();
  EXPECT_EQ(make({std::string(kTemplate), "https://t/u"}).check({}).value(), json(nullptr));
  EXPECT_EQ(endpoint.asked.size(), 1u);
  EXPECT_THAT(errors(), IsEmpty());
  EXPECT_EQ(resources.size(), 0u);
}

TEST_F(UpdateCheck, FailuresGiveTheirTextsAndRecords) {
  struct Case {
    std::string name;
    Answer answer;
    std::string error;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"unreachable", {.failure = "Failed to connect to s port 443"}, "Failed to connect to s port 443",
       {"updater: failed to check for updates: Failed to connect to s port 443"}},
      {"not successful", {.status = 500, .chunks = {"{}"}}, "Could not fetch a valid release JSON from the remote",
       {"updater: update endpoint did not respond with a successful status code"}},
      {"not JSON", {.chunks = {"<html>"}}, "error decoding response body: ", {}},
      {"unreadable manifest", {.chunks = {R"({"version":"0.1.8","url":"https://s/q.exe"})"}},
       "the `signature` field was not set on the updater response",
       {"updater: failed to deserialize update response: the `signature` field was not set on the updater response"}},
      {"unreadable version", {.chunks = {R"({"version":"0.1","platforms":{}})"}},
       "invalid value for `version`: `0.1` is not a semantic version",
       {"updater: failed to deserialize update response: invalid value for `version`: `0.1` is not a semantic version"}},
      {"no platform", {.chunks = {R"({"version":"0.1.8","platforms":{"linux-x86_64":{"url":"https://s/q","signature":"c2ln"}}})"}},
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response `platforms` object",
       {}},
      {"cleartext installer", {.chunks = {R"({"version":"0.1.8","url":"http://127.0.0.1:8080/q.exe?t=1","signature":"c2ln"})"}},
       "The update's installer address must use a secure protocol like `https`: http://127.0.0.1:8080/q.exe?<redacted>",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint.answers[kCheckUrl] = c.answer;
    const auto before = errors().size();
    const auto answer = make().check({});
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    const auto all = errors();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.records);
  }
  EXPECT_EQ(resources.size(), 0u);
}

TEST_F(UpdateCheck, EndpointsAreTriedInOrderUntilOneReads) {
  const std::string second = "https://t/update";
  endpoint.answers[kCheckUrl] = {.failure = "timed out"};
  serve_manifest(kStatic, second);
  const auto record = make({std::string(kTemplate), second}).check({});
  ASSERT_TRUE(record.has_value()) << record.error();  // the first failure is forgotten
  EXPECT_EQ(record->at("version"), "0.1.8");
  EXPECT_THAT(errors(), ElementsAre("updater: failed to check for updates: timed out"));
}

TEST_F(UpdateCheck, ConfigurationRefusals) {
  const auto insecure = make({"http://s/api/update?version={{current_version}}"});
  EXPECT_EQ(insecure.refused(), std::string(Updater::insecure_endpoint_text));
  EXPECT_EQ(insecure.check({}).error(), Updater::insecure_endpoint_text);
  EXPECT_EQ(insecure.download_and_install(1, [](json) {}).error(), Updater::insecure_endpoint_text);
  EXPECT_EQ(make({}).check({}).error(), Updater::no_endpoints_text);
  // An address that does not parse ends the check with the parser's text, before anything is sent.
  EXPECT_FALSE(make({"https://s/ bad {{target}}"}).check({}).has_value());
  EXPECT_THAT(endpoint.asked, IsEmpty());
}

// ---- the download ----

class UpdateDownload : public UpdateCheck {
 protected:
  const std::string installer_url = "https://s/releases/q.exe";
  std::vector<json> events;

  ResourceId found(std::vector<HttpHeader> headers = {{"Authorization", "Bearer t"}}) {
    serve_manifest(kStatic);
    auto record = make().check(std::move(headers));
    EXPECT_TRUE(record.has_value());
    return record ? record->at("rid").get<ResourceId>() : 0;
  }

  Result<> download(ResourceId rid) {
    return make().download_and_install(rid, [this](json event) { events.push_back(std::move(event)); });
  }
};

json started(json length) { return {{"event", "Started"}, {"data", {{"contentLength", length}}}}; }
json progress(std::size_t n) { return {{"event", "Progress"}, {"data", {{"chunkLength", n}}}}; }
const json kFinished = {{"event", "Finished"}};

TEST_F(UpdateDownload, EventsInOrderThenVerifiedAndInstalled) {
  const auto rid = found();
  endpoint.answers[installer_url] = {.headers = {{"Content-Length", "+7"}}, .chunks = {"MZ", "abcde"}};
  ASSERT_TRUE(download(rid).has_value());
  EXPECT_THAT(events, ElementsAre(started(7), progress(2), progress(5), kFinished));
  EXPECT_THAT(verified, ElementsAre("cHVi|c2ln|MZabcde"));
  EXPECT_THAT(installed, ElementsAre("0.1.8|MZabcde"));
  // The check's headers without its own Accept, for the service that answered the check; the download's.
  EXPECT_EQ(endpoint.asked.back().url, installer_url);
  EXPECT_THAT(endpoint.asked.back().headers, ElementsAre(HttpHeader{"Accept", "application/octet-stream"}));
  EXPECT_THAT(endpoint.asked.back().service_headers, ElementsAre(HttpHeader{"Authorization", "Bearer t"}));
  EXPECT_EQ(endpoint.asked.back().service_url, kCheckUrl);
}

TEST_F(UpdateDownload, LengthUnknownOrEmptyBody) {
  const auto rid = found();
  endpoint.answers[installer_url] = {.headers = {{"content-length", "-3"}}, .chunks = {"MZ"}};
  ASSERT_TRUE(download(rid).has_value());
  EXPECT_THAT(events, ElementsAre(started(nullptr), progress(2), kFinished));
  events.clear();
  endpoint.answers[installer_url] = {.headers = {{"Content-Length", "0"}}};
  ASSERT_TRUE(download(rid).has_value());
  EXPECT_THAT(events, ElementsAre(kFinished));
}

TEST_F(UpdateDownload, FailuresChangeNothing) {
  const auto rid = found({{"Accept", "*/*"}});
  endpoint.answers[installer_url] = {.status = 404, .chunks = {"missing"}};
  EXPECT_EQ(download(rid).error(), "Download request failed with status: 404 Not Found");
  EXPECT_THAT(events, IsEmpty());
  EXPECT_THAT(endpoint.asked.back().headers, ElementsAre(HttpHeader{"Accept", "*/*"}));

  endpoint.answers[installer_url] = {.failure = "Connection reset by peer"};
  EXPECT_EQ(download(rid).error(), "Connection reset by peer");

  endpoint.answers[installer_url] = {.chunks = {"MZ"}};
  verify_failure = "The signature verification failed";
  EXPECT_EQ(download(rid).error(), "The signature verification failed");
  EXPECT_THAT(events.back(), kFinished);  // finished comes before the verification
  verify_failure.reset();
  trusted_comment = "file:q.exe version:0.1.5";
  EXPECT_EQ(download(rid).error(), "The signature is for version 0.1.5, not for the offered 0.1.8");
  EXPECT_THAT(installed, IsEmpty());

  EXPECT_EQ(download(rid + 100).error(), ResourceTable::invalid_id_text(rid + 100));
}

// Counted as the bytes come, whatever the server claims; a claim above the bound is not read at all.
TEST_F(UpdateDownload, LargerThanTheBoundStopsAtOnce) {
  constexpr std::size_t bound = Updater::max_installer_bytes;
  static_assert(bound == 256u << 20);
  const std::string mib(1u << 20, 'x');
  struct Case {
    std::string name;
    Answer answer;
    std::size_t served;  // chunks read before the transfer ended
    bool fits;
  };
  const Case cases[] = {
      {"claimed above the bound", {.headers = {{"Content-Length", std::to_string(bound + 1)}}, .chunks = {"MZ"}}, 0, false},
      {"claimed at the bound", {.headers = {{"Content-Length", std::to_string(bound)}}, .chunks = {"MZ"}}, 1, true},
      {"sent beyond the bound without a length", {.chunks = {mib}, .repeat = 300}, 257, false},
  };
  const auto rid = found();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint.answers[installer_url] = c.answer;
    endpoint.served = 0;
    events.clear();
    verified.clear();
    const auto result = download(rid);
    EXPECT_EQ(endpoint.served, c.served);
    if (c.fits) {
      EXPECT_TRUE(result.has_value());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The update is larger than 256 MiB");
    EXPECT_TRUE(events.empty() || events.back() != kFinished);
    EXPECT_THAT(verified, IsEmpty());
  }
  EXPECT_THAT(installed, ElementsAre("0.1.8|MZ"));
}

}  // namespace
}  // namespace quorvel
