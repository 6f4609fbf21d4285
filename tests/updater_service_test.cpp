// The updater against the development service: its releases folder, its installers signed by the
// real minisign, its TLS under the development CA, its record of what was asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "build_config.h"
#include "dev_service.h"
#include "loopback_server.h"
#include "services/minisign.h"
#include "services/updater.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class UpdaterService : public ::testing::Test {
 protected:
  fs::path releases = fs::temp_directory_path() / ("quorvel-updater-service-" + std::to_string(::getpid()));
  ResourceTable resources;
  std::vector<json> events;
  std::optional<std::string> installed;

  void SetUp() override { fs::remove_all(releases); }
  void TearDown() override { fs::remove_all(releases); }

  void release(const std::string& version, const std::string& bytes) {
    fs::create_directories(releases / version);
    std::ofstream(releases / version / "q", std::ios::binary) << bytes;
    std::ofstream(releases / version / "release.json") << R"({"notes":"n","installers":{"linux-x86_64":"q"}})";
  }

  Updater updater(const testing::DevService& service, UpdateFetch& fetch) {
    return Updater({.endpoints = {service.origin() + "/api/update?version={{current_version}}&target={{target}}&arch={{arch}}"},
                    .current_version = "0.1.7",
                    .target = {.os = "linux", .arch = "x86_64", .bundle_type = "unknown"},
                    .platform_keys = {"linux-x86_64"},
                    .public_key = std::string(build::updater_pubkey)},
                   {.resources = resources,
                    .get = fetch.getter(),
                    .verify = verify_minisign,
                    .install = [this](std::string_view bytes, const PendingUpdate&) -> Result<> {
                      installed = std::string(bytes);
                      return {};
                    }});
  }

  static UpdateFetch fetch_for(const testing::DevService& service) {
    return UpdateFetch({.user_agent = "quorvel-updater/0.1.7",
                        .extra_ca_pem = testing::DevService::ca_pem(),
                        .extra_ca_host = HttpTransport::host_of(service.origin())});
  }

  std::uint64_t progress_total() const {
    std::uint64_t total = 0;
    for (const auto& e : events)
      if (e["event"] == "Progress") total += e["data"]["chunkLength"].get<std::uint64_t>();
    return total;
  }
};

TEST_F(UpdaterService, ChecksDownloadsAndVerifiesWithAndWithoutLength) {
  const std::string bytes = "\x7f" "ELF" + std::string(700 * 1024, 'q');
  release("0.1.8", bytes);
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
    std::vector<std::string> args = {"--releases", releases.string()};
    if (chunked) args.push_back("--chunked");
    testing::DevService service(args);
    ASSERT_TRUE(service.running());
    auto fetch = fetch_for(service);
    const auto u = updater(service, fetch);
    const auto record = u.check({{"X-Device-Id", "device"}});
    ASSERT_TRUE(record.has_value()) << record.error();
    ASSERT_FALSE(record->is_null());
    EXPECT_EQ(record->at("version"), "0.1.8");
    EXPECT_EQ(record->at("body"), "n");

    events.clear();
    installed.reset();
    const auto done = u.download_and_install(record->at("rid").get<ResourceId>(), [this](json e) { events.push_back(e); });
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(installed, bytes);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), json({{"event", "Started"}, {"data", {{"contentLength", chunked ? json(nullptr) : json(bytes.size())}}}}));
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    EXPECT_EQ(progress_total(), bytes.size());

    const auto checks = service.requests("/api/update");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0]["path"], "/api/update?version=0.1.7&target=linux&arch=x86_64");
    EXPECT_EQ(checks[0]["headers"]["accept"], "application/json");
    EXPECT_EQ(checks[0]["headers"]["user-agent"], "quorvel-updater/0.1.7");
    EXPECT_EQ(checks[0]["headers"]["x-device-id"], "device");
    const auto downloads = service.requests("/releases/0.1.8/q");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]["headers"]["accept"], "application/octet-stream");
    EXPECT_EQ(downloads[0]["headers"]["x-device-id"], "device");
  }
}

TEST_F(UpdaterService, EmptyInstallerSendsOnlyFinished) {
  release("0.1.8", "");
  testing::DevService service({"--releases", releases.string()});
  ASSERT_TRUE(service.running());
  auto fetch = fetch_for(service);
  const auto u = updater(service, fetch);
  const auto record = u.check({});
  ASSERT_TRUE(record.has_value()) << record.error();
  ASSERT_TRUE(u.download_and_install(record->at("rid").get<ResourceId>(), [this](json e) { events.push_back(e); }));
  EXPECT_THAT(events, ::testing::ElementsAre(json({{"event", "Finished"}})));
  EXPECT_EQ(installed, "");
}

TEST_F(UpdaterService, NothingNewerOrAFailedDownload) {
  release("0.1.7", "\x7f" "ELF");
  testing::DevService service({"--releases", releases.string()});
  ASSERT_TRUE(service.running());
  auto fetch = fetch_for(service);
  const auto u = updater(service, fetch);
  // The service answers 204 for the version the client already is.
  EXPECT_EQ(u.check({}).value(), json(nullptr));

  release("0.1.8", "\x7f" "ELF");
  const auto record = u.check({});
  ASSERT_TRUE(record.has_value()) << record.error();
  service.control("POST", "/faults", {{"path", "/releases/0.1.8/q"}, {"status", 503}, {"body", "busy"}});
  EXPECT_EQ(u.download_and_install(record->at("rid").get<ResourceId>(), [this](json e) { events.push_back(e); }).error(),
            "Download request failed with status: 503 Service Unavailable");
  EXPECT_THAT(events, ::testing::IsEmpty());
  EXPECT_FALSE(installed);
}

TEST_F(UpdaterService, UntrustedServiceFailsTheCheck) {
  testing::DevService service({"--releases", releases.string()});
  ASSERT_TRUE(service.running());
  UpdateFetch fetch({.user_agent = "quorvel-updater/0.1.7"});  // the development CA not trusted
  const auto answer = updater(service, fetch).check({});
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(), ::testing::HasSubstr("certificate"));
}

// What the page gives the check (its token, the device id) is for the service alone: an installer served
// from elsewhere is fetched without it, from the first request on.
TEST_F(UpdaterService, GivenHeadersGoToTheServiceOnly) {
  release("0.1.8", "\x7f" "ELF");
  testing::DevService service({"--releases", releases.string()});
  testing::DevService elsewhere({"--releases", releases.string()});
  ASSERT_TRUE(service.running() && elsewhere.running());
  auto fetch = fetch_for(service);
  const auto offered = updater(elsewhere, fetch).check({});
  ASSERT_TRUE(offered.has_value()) << offered.error();
  // The service's manifest names the other host's installer.
  service.control("POST", "/faults", {{"path", "/api/update"}, {"status", 200}, {"body", offered->at("rawJson")}});
  const auto u = updater(service, fetch);
  const auto record = u.check({{"Authorization", "Bearer secret"}, {"X-Device-Id", "device"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  ASSERT_TRUE(u.download_and_install(record->at("rid").get<ResourceId>(), [](json) {}));

  const auto checks = service.requests("/api/update");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0]["headers"]["authorization"], "Bearer secret");
  EXPECT_EQ(checks[0]["headers"]["x-device-id"], "device");
  const auto downloads = elsewhere.requests("/releases/0.1.8/q");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_FALSE(downloads[0]["headers"].contains("authorization"));
  EXPECT_FALSE(downloads[0]["headers"].contains("x-device-id"));
  EXPECT_EQ(downloads[0]["headers"]["accept"], "application/octet-stream");
  EXPECT_EQ(downloads[0]["headers"]["user-agent"], "quorvel-updater/0.1.7");
}

// The base64 of a signature the development key makes of file, with this trusted comment.
std::string signed_by_dev_key(const fs::path& file, const std::string& trusted_comment) {
  const fs::path signature = file.string() + ".minisig";
  const std::string command = "minisign -S -s '" + std::string(QUORVEL_DEV_SIGNING_KEY) + "' -m '" + file.string() +
                              "' -x '" + signature.string() + "' -t '" + trusted_comment + "' >/dev/null 2>&1 </dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(signature, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  fs::remove(signature);
  return to_base64(text);
}

// A signed build is the build its signature names: an older one offered as the newest is refused, and
// so is one signed under another file name. A signature that names neither (minisign's own comment)
// is taken as before.
TEST_F(UpdaterService, SignedVersionAndFileMustBeTheOnesOffered) {
  const std::string old_build = "\x7f" "ELF old build";
  release("0.1.5", old_build);
  testing::DevService service({"--releases", releases.string()});
  ASSERT_TRUE(service.running());
  auto fetch = fetch_for(service);
  const auto u = updater(service, fetch);
  const fs::path file = releases / "0.1.5" / "q";
  struct Case {
    std::string name, trusted_comment, offered;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"older build offered as newer", "file:q version:0.1.5", "9.9.9",
       "The signature is for version 0.1.5, not for the offered 9.9.9"},
      {"another file", "file:quorvel-0.1.5 version:9.9.9", "9.9.9",
       "The signature is for the file quorvel-0.1.5, not for q"},
      {"minisign's own comment", "timestamp:1700000000\tfile:q\thashed", "9.9.9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json manifest = {{"version", c.offered},
                           {"platforms", {{"linux-x86_64", {{"url", service.origin() + "/releases/0.1.5/q"},
                                                            {"signature", signed_by_dev_key(file, c.trusted_comment)}}}}}};
    service.control("POST", "/faults", {{"path", "/api/update"}, {"status", 200}, {"body", manifest}});
    installed.reset();
    const auto record = u.check({});
    ASSERT_TRUE(record.has_value()) << record.error();
    ASSERT_FALSE(record->is_null());
    const auto done = u.download_and_install(record->at("rid").get<ResourceId>(), [](json) {});
    if (c.error) {
      EXPECT_EQ(done.has_value() ? "installed" : done.error(), *c.error);
      EXPECT_FALSE(installed);
    } else {
      EXPECT_TRUE(done.has_value()) << done.error();
      EXPECT_EQ(installed, old_build);
    }
  }
}

// A cleartext answer could be anyone's: neither the manifest nor the installer may come over http.
TEST_F(UpdaterService, NoRedirectionFromHttpsToHttp) {
  release("0.1.8", "\x7f" "ELF");
  testing::DevService service({"--releases", releases.string()});
  ASSERT_TRUE(service.running());
  auto fetch = fetch_for(service);
  const auto u = updater(service, fetch);
  const auto found = u.check({});
  ASSERT_TRUE(found.has_value()) << found.error();
  const auto rid = found->at("rid").get<ResourceId>();
  const std::string manifest_text = json({{"version", "0.1.9"},
                                          {"platforms", {{"linux-x86_64", {{"url", service.origin() + "/releases/0.1.8/q"},
                                                                           {"signature", "c2ln"}}}}}})
                                        .dump();
  testing::LoopbackServer plain([&](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(manifest_text.size()) + "\r\nConnection: close\r\n\r\n" +
           manifest_text;
  });
  struct Case {
    std::string name, path;
    std::function<Result<>()> run;
  };
  const Case cases[] = {
      {"check", "/api/update", [&]() -> Result<> {
         const auto record = u.check({});
         if (!record) return fail(record.error());
         return {};
       }},
      {"download", "/releases/0.1.8/q", [&] { return u.download_and_install(rid, [this](json e) { events.push_back(e); }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string to = plain.origin() + "/cleartext";
    service.control("POST", "/faults", {{"path", c.path}, {"status", 302}, {"headers", {{"Location", to}}}});
    const auto answer = c.run();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "url not allowed: an https request may not be redirected to http: " + to);
  }
  EXPECT_THAT(plain.requests(), ::testing::IsEmpty());
  EXPECT_FALSE(installed);
}

// The service's headers go with every exchange at its origin and with no other, the first one and
// redirections alike; Accept and User-Agent go everywhere.
TEST(UpdateFetch, ServiceHeadersGoToTheServiceOriginOnly) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  const auto moved = [](const std::string& to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
  };
  std::atomic<int> service_port = 0;
  testing::LoopbackServer other([&](const std::string& head) {
    return head.starts_with("GET /back") ? moved("http://127.0.0.1:" + std::to_string(service_port) + "/there") : ok;
  });
  testing::LoopbackServer service([&](const std::string& head) {
    if (head.starts_with("GET /same")) return moved("/there");
    if (head.starts_with("GET /away")) return moved(other.origin() + "/there");
    return ok;
  });
  service_port = service.port();
  struct Case {
    std::string name, url;
    std::size_t at_service, elsewhere;  // exchanges
  };
  const Case cases[] = {
      {"the service", service.origin() + "/there", 1, 0},
      {"elsewhere from the first exchange", other.origin() + "/there", 0, 1},
      {"redirected within the service", service.origin() + "/same", 2, 0},
      {"redirected from the service elsewhere", service.origin() + "/away", 1, 1},
      {"redirected from elsewhere to the service", other.origin() + "/back", 1, 1},
  };
  UpdateFetch fetch({.user_agent = "quorvel-updater/0.1.7"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto service_before = service.requests().size(), other_before = other.requests().size();
    std::string body;
    long head_status = 0;
    const auto answer = fetch.get({.url = c.url,
                                   .headers = {{"Accept", "application/octet-stream"}},
                                   .service_headers = {{"Authorization", "Bearer secret"}, {"X-Device-Id", "d"}},
                                   .service_url = service.origin() + "/api/update"},
                                  [&](const UpdateResponse& r) { head_status = r.status; return true; },
                                  [&](std::string_view chunk) { body.append(chunk); return true; });
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(head_status, 200);
    EXPECT_EQ(body, "ok");  // a redirection's own body is not handed on
    const auto at_service = service.requests(), elsewhere = other.requests();
    ASSERT_EQ(at_service.size() - service_before, c.at_service);
    ASSERT_EQ(elsewhere.size() - other_before, c.elsewhere);
    for (auto head = at_service.begin() + static_cast<std::ptrdiff_t>(service_before); head != at_service.end(); ++head) {
      EXPECT_THAT(*head, ::testing::HasSubstr("\r\nAuthorization: Bearer secret\r\n"));
      EXPECT_THAT(*head, ::testing::HasSubstr("\r\nX-Device-Id: d\r\n"));
    }
    for (auto head = elsewhere.begin() + static_cast<std::ptrdiff_t>(other_before); head != elsewhere.end(); ++head) {
      EXPECT_THAT(*head, ::testing::Not(::testing::HasSubstr("Authorization")));
      EXPECT_THAT(*head, ::testing::Not(::testing::HasSubstr("X-Device-Id")));
      EXPECT_THAT(*head, ::testing::HasSubstr("\r\nAccept: application/octet-stream\r\n"));
      EXPECT_THAT(*head, ::testing::HasSubstr("\r\nUser-Agent: quorvel-updater/0.1.7\r\n"));
    }
  }
}

// A Location is resolved against the address that answered it the way the page's transport resolves
// one; one that is no address fails the request before anything else is sent.
TEST(UpdateFetch, LocationsAreResolvedAgainstTheAnsweringAddress) {
  testing::LoopbackServer server([](const std::string& head) {
    const auto moved = [](const std::string& to) { return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n"; };
    if (head.starts_with("GET /dir/spaced ")) return moved("in here");
    if (head.starts_with("GET /dir/broken ")) return moved("/x\x01y");
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  struct Case {
    std::string path;
    std::optional<std::string> followed_to, error;  // the request line's target, or the failure
  };
  const Case cases[] = {
      {"/dir/spaced", "/dir/in%20here", std::nullopt},
      {"/dir/broken", std::nullopt, "the update server redirected to an address that does not parse: /x\x01y"},
  };
  UpdateFetch fetch({.user_agent = "quorvel-updater/0.1.7"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto before = server.requests().size();
    const auto answer = fetch.get({.url = server.origin() + c.path}, [](const UpdateResponse&) { return true; },
                                  [](std::string_view) { return true; });
    const auto requests = server.requests();
    if (c.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), *c.error);
      EXPECT_EQ(requests.size() - before, 1u);
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(answer->status, 200);
      ASSERT_EQ(requests.size() - before, 2u);
      EXPECT_THAT(requests.back(), ::testing::StartsWith("GET " + *c.followed_to + " HTTP/1.1\r\n"));
    }
  }
}

}  // namespace
}  // namespace quorvel
