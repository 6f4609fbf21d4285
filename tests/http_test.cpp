#include "services/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "dev_service.h"
#include "loopback_server.h"
#include "platform/fake/fake_platform.h"
#include "services/cookies.h"
#include "bridge/policy.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kOrigin = "quorvel://localhost";
constexpr std::size_t kBigSize = 10 * 1024 * 1024;

// Waits for one reply; a hang fails the test instead of stalling the suite.
template <class T>
struct Awaited {
  std::shared_ptr<std::promise<Result<T>>> promise = std::make_shared<std::promise<Result<T>>>();
  std::future<Result<T>> future = promise->get_future();
  Reply<T> reply() {
    return [p = promise](Result<T> r) { p->set_value(std::move(r)); };
  }
  Result<T> get() {
    if (future.wait_for(30s) != std::future_status::ready) return fail("no reply");
    return future.get();
  }
};

class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    releases_ = fs::temp_directory_path() / ("quorvel-http-test-" + std::to_string(getpid()));
    fs::create_directories(releases_ / "9.9.9");
    std::ofstream(releases_ / "9.9.9" / "release.json")
        << R"({"notes": "big", "pub_date": "2026-01-02T03:04:05Z", "installers": {"linux-x86_64": "big.bin"}})";
    big_.resize(kBigSize);
    std::mt19937 random(7);
    for (auto& c : big_) c = static_cast<char>(random());
    std::ofstream(releases_ / "9.9.9" / "big.bin", std::ios::binary) << big_;
    service_ = new testing::DevService({"--releases", releases_.string()});
  }
  static void TearDownTestSuite() {
    delete service_;
    fs::remove_all(releases_);
  }

  void SetUp() override {
    ASSERT_TRUE(service_->running()) << "the development service did not start";
    service_->control("POST", "/reset", nlohmann::json::object());
  }

  const std::string& origin() { return service_->origin(); }

  HttpTransport::Options options() {
    return {.origin = std::string(kOrigin),
            .extra_ca_pem = testing::DevService::ca_pem(),
            .extra_ca_host = HttpTransport::host_of(origin()),  // 127.0.0.1, as the service's host
            .user_agent = "quorvel-http/test",
            .cookies = nullptr,
            .cookies_received = nullptr,
            .admitted = [o = origin()](std::string_view url) { return bridge::policy::matches(o + "/*", url); }};
  }

  HttpRequest get(const std::string& path) { return {.method = "GET", .url = origin() + path}; }

  Result<HttpHead> send(const HttpRequest& request) { return send_with(*http, request); }

  static Result<HttpHead> send_with(HttpTransport& transport, const HttpRequest& request) {
    auto id = transport.prepare(request);
    if (!id) return fail(id.error());
    Awaited<HttpHead> head;
    transport.send(*id, head.reply());
    return head.get();
  }

  // A transport whose scope is the development service and the given origins.
  std::unique_ptr<HttpTransport> transport_admitting(std::vector<std::string> origins, ResourceTable& table) {
    auto opts = options();
    origins.push_back(origin());
    opts.admitted = [origins](std::string_view url) {
      return std::ranges::any_of(origins, [&](const std::string& o) { return bridge::policy::matches(o + "/*", url); });
    };
    return std::make_unique<HttpTransport>(table, opts);
  }

  // The whole body: what came with the head, then piece by piece; also counts the pieces read.
  Result<std::string> read_all(const HttpHead& head, int* pieces = nullptr) {
    std::string all = head.start;
    if (head.whole) {
      EXPECT_FALSE(head.body) << "a whole body leaves no handle";
      return all;
    }
    if (!head.body) return fail("no body handle");
    for (;;) {
      Awaited<BodyPiece> piece;
      http->read_body(*head.body, piece.reply());
      auto got = piece.get();
      if (!got) return fail(got.error());
      EXPECT_LE(got->data.size(), 1u << 20);
      all += got->data;
      if (pieces) ++*pieces;
      if (got->done) return all;
      EXPECT_FALSE(got->data.empty());
    }
  }

  nlohmann::json last_request(const std::string& path) {
    auto requests = service_->requests(path);
    return requests.empty() ? nlohmann::json() : requests.back();
  }

  void add_fault(nlohmann::json fault) { service_->control("POST", "/faults", fault); }

  inline static testing::DevService* service_ = nullptr;
  inline static fs::path releases_;
  inline static std::string big_;
  ResourceTable resources;
  std::unique_ptr<HttpTransport> http = std::make_unique<HttpTransport>(resources, options());
};

TEST_F(HttpTest, GetAnswersHeadAndBodyWithOurOriginAndUserAgent) {
  auto head = send(get("/about"));
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->status_text, "OK");
  EXPECT_EQ(head->url, origin() + "/about");
  EXPECT_THAT(head->headers, ::testing::Contains(::testing::Key("Content-Type")));
  auto body = read_all(*head);
  ASSERT_TRUE(body) << body.error();
  EXPECT_THAT(*body, HasSubstr("<html"));

  const auto recorded = last_request("/about");
  EXPECT_EQ(recorded["headers"]["origin"], kOrigin);
  EXPECT_EQ(recorded["headers"]["user-agent"], "quorvel-http/test");
  // The handles are released: the request once sent, the body once read to its end.
  EXPECT_EQ(resources.size(), 0u);
}

TEST_F(HttpTest, ForbiddenHeadersAreDroppedAndOthersPass) {
  HttpRequest request = get("/about");
  request.headers = {{"Origin", "https://evil.example"}, {"Cookie", "stolen=1"}, {"Host", "evil.example"},
                     {"Proxy-Authorization", "Basic eA=="}, {"Sec-Fetch-Mode", "cors"}, {"Connection", "close"},
                     {"X-Kept", "  yes  "}, {"User-Agent", "page/1"}};
  ASSERT_TRUE(send(request));
  const auto headers = last_request("/about")["headers"];
  EXPECT_EQ(headers["origin"], kOrigin);
  EXPECT_EQ(headers["host"], origin().substr(std::string_view("https://").size()));
  EXPECT_FALSE(headers.contains("cookie"));
  EXPECT_FALSE(headers.contains("proxy-authorization"));
  EXPECT_FALSE(headers.contains("sec-fetch-mode"));
  EXPECT_EQ(headers["x-kept"], "yes");
  EXPECT_EQ(headers["user-agent"], "page/1");
}

TEST_F(HttpTest, BodylessPostAndPutCarryContentLengthZero) {
  for (const std::string method : {"POST", "PUT"}) {
    HttpRequest request = get("/about");
    request.method = method;
    ASSERT_TRUE(send(request)) << method;
    const auto recorded = last_request("/about");
    EXPECT_EQ(recorded["method"], method);
    EXPECT_EQ(recorded["headers"]["content-length"], "0") << method;
    EXPECT_FALSE(recorded["headers"].contains("content-type")) << method;
  }
}

TEST_F(HttpTest, BodyIsSentAsGiven) {
  HttpRequest request = get("/about");
  request.method = "post";  // normalised like the standard methods
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"a":"é"})";
  ASSERT_TRUE(send(request));
  const auto recorded = last_request("/about");
  EXPECT_EQ(recorded["method"], "POST");
  EXPECT_EQ(recorded["headers"]["content-type"], "application/json");
  EXPECT_EQ(recorded["headers"]["content-length"], std::to_string(request.body->size()));
  EXPECT_THAT(recorded.dump(), HasSubstr("\\\"a\\\""));
}

TEST_F(HttpTest, RangeAsksForTheIdentityEncoding) {
  HttpRequest request = get("/about");
  request.headers = {{"Range", "bytes=0-3"}, {"Accept-Encoding", "gzip"}};
  ASSERT_TRUE(send(request));
  EXPECT_EQ(last_request("/about")["headers"]["accept-encoding"], "identity");
}

TEST_F(HttpTest, RefusalsComeBeforeAnythingIsSent) {
  const std::string o = origin();
  const std::string host = o.substr(std::string_view("https://").size());
  struct Case {
    HttpRequest request;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{.url = "https://example.com/about"}, "url not allowed on the configured scope: https://example.com/about"},
      {{.url = "https://" + host + ".evil.com/about"}, "url not allowed on the configured scope: https://" + host + ".evil.com/about"},
      {{.url = "https://" + host + "@evil.com/about"}, "url not allowed on the configured scope: https://" + host + "@evil.com/about"},
      {{.url = "HTTPS://" + host + "/about"}, "url not allowed on the configured scope: HTTPS://" + host + "/about"},
      {{.url = "file:///etc/passwd"}, "scheme file not supported"},
      {{.url = "javascript:alert(1)"}, "scheme javascript not supported"},
      {{.url = "/about"}, "invalid url: /about"},
      {{.url = o + "/about", .headers = {{"X-A", "one\r\nX-B: two"}}}, "invalid header value for X-A"},
      {{.url = o + "/about", .headers = {{"X-A", std::string("del\x7f")}}}, "invalid header value for X-A"},
      {{.url = o + "/about", .headers = {{"X-A: b\r\nX-C", "d"}}}, "invalid header name: X-A: b\r\nX-C"},
      {{.method = "GET /x HTTP/1.1\r\n", .url = o + "/about"}, "invalid method: GET /x HTTP/1.1\r\n"},
      {{.method = "TRACE", .url = o + "/about"}, "method TRACE is not allowed"},
      {{.method = "GET", .url = o + "/about", .body = "x"}, "a GET request cannot have a body"},
  };
  for (const auto& c : cases) {
    auto id = http->prepare(c.request);
    ASSERT_FALSE(id) << c.request.url;
    EXPECT_EQ(id.error(), c.text);
  }
  EXPECT_TRUE(service_->requests("/about").empty());
  // A tab is the one control character a value may hold.
  EXPECT_TRUE(http->prepare({.url = o + "/about", .headers = {{"X-A", "a\tb"}}}));
}

TEST_F(HttpTest, NoContentAnswerHasNoBody) {
  auto head = send(get("/api/update?version=99.0.0&target=linux&arch=x86_64"));
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 204);
  EXPECT_EQ(head->status_text, "No Content");
  EXPECT_FALSE(head->body);
  EXPECT_TRUE(head->start.empty());
}

TEST_F(HttpTest, LargeBodyIsStreamedInPieces) {
  auto head = send(get("/releases/9.9.9/big.bin"));
  ASSERT_TRUE(head) << head.error();
  ASSERT_TRUE(head->body);
  EXPECT_LE(head->start.size(), 1u << 20);
  // A reader that is slow to start: the transfer fills its buffer, pauses, and resumes as pieces go.
  std::this_thread::sleep_for(300ms);
  int pieces = 0;
  auto body = read_all(*head, &pieces);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->size(), big_.size());
  EXPECT_TRUE(*body == big_);
  // At most 1 MiB a piece, the head's start among them.
  EXPECT_GE(pieces + (head->start.empty() ? 0 : 1), 10);
}

TEST_F(HttpTest, CancelDuringSendEndsItWithRequestCanceled) {
  add_fault({{"path", "/about"}, {"delayMs", 20000}});
  auto id = http->prepare(get("/about"));
  ASSERT_TRUE(id);
  Awaited<HttpHead> head;
  http->send(*id, head.reply());
  ASSERT_TRUE(http->cancel_request(*id));
  auto answer = head.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Request canceled");
  EXPECT_EQ(http->cancel_request(*id).error(), "The resource id " + std::to_string(*id) + " is invalid.");
}

TEST_F(HttpTest, CancelDuringBodyReleasesItsHandle) {
  auto head = send(get("/releases/9.9.9/big.bin"));
  ASSERT_TRUE(head && head->body);
  Awaited<BodyPiece> first;
  http->read_body(*head->body, first.reply());
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(http->cancel_body(*head->body));
  Awaited<BodyPiece> after;
  http->read_body(*head->body, after.reply());
  auto answer = after.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The resource id " + std::to_string(*head->body) + " is invalid.");
  // The transport goes on serving other requests.
  EXPECT_TRUE(send(get("/about")));
}

TEST_F(HttpTest, UnknownHandlesAreInvalid) {
  Awaited<HttpHead> head;
  http->send(4242, head.reply());
  EXPECT_EQ(head.get().error(), "The resource id 4242 is invalid.");
  EXPECT_EQ(http->cancel_body(4242).error(), "The resource id 4242 is invalid.");
  // A request handle is not a body handle.
  auto id = http->prepare(get("/about"));
  Awaited<BodyPiece> piece;
  http->read_body(*id, piece.reply());
  EXPECT_EQ(piece.get().error(), "The resource id " + std::to_string(*id) + " is invalid.");
}

TEST_F(HttpTest, RequestsRunSideBySide) {
  add_fault({{"path", "/account"}, {"delayMs", 1500}});
  auto slow_id = http->prepare(get("/account"));
  ASSERT_TRUE(slow_id);
  Awaited<HttpHead> slow;
  http->send(*slow_id, slow.reply());
  // The quick request finishes while the slow one still waits.
  ASSERT_TRUE(send(get("/about")));
  EXPECT_EQ(slow.future.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(slow.get());
}

TEST_F(HttpTest, RedirectionsAreFollowedOnlyToHttpAndHttps) {
  add_fault({{"path", "/account"}, {"status", 302}, {"body", ""}, {"headers", {{"Location", origin() + "/about"}}}});
  auto head = send(get("/account"));
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->url, origin() + "/about");

  add_fault({{"path", "/account"}, {"status", 302}, {"body", ""}, {"headers", {{"Location", "file:///etc/passwd"}}}});
  auto refused = send(get("/account"));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("file"));
}

TEST_F(HttpTest, TransportFailuresCarryTheTransportsText) {
  add_fault({{"path", "/about"}, {"drop", true}});
  auto head = send(get("/about"));
  ASSERT_FALSE(head);
  EXPECT_FALSE(head.error().empty());
  EXPECT_TRUE(send(get("/about")));
}

TEST_F(HttpTest, ResponseHeaderValuesMustBeUtf8) {
  add_fault({{"path", "/about"}, {"status", 200}, {"body", "x"}, {"headers", {{"x-latin", "caf\u00e9"}}}});
  auto head = send(get("/about"));
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "the value of the response header x-latin is not valid UTF-8");
}

TEST_F(HttpTest, CookiesAreSentBackAndOnlyPersistentOnesReachTheFile) {
  const fs::path home = releases_.parent_path() / ("quorvel-http-cookies-" + std::to_string(getpid()));
  const fs::path file = home / "com.quorvel.desktop" / ".cookies";
  platform::fake::FakeRandom random;
  platform::fake::FakeClock clock;
  clock.set(std::chrono::system_clock::now());
  {
    CookieJar jar(file, random, clock);
    auto opts = options();
    opts.cookies = jar.share();
    opts.cookies_received = [&jar] { jar.request_save(); };
    ResourceTable table;
    {
      HttpTransport with_jar(table, opts);
      auto exchange = [&](HttpRequest request) {
        auto id = with_jar.prepare(std::move(request));
        Awaited<HttpHead> head;
        with_jar.send(*id, head.reply());
        auto answer = head.get();
        if (answer && answer->body) with_jar.cancel_body(*answer->body);
        return answer;
      };
      HttpRequest start = get("/auth/device/start");
      start.method = "POST";
      start.headers = {{"Content-Type", "application/json"}, {"X-Device-Id", "00000000-0000-4000-8000-000000000000"}};
      start.body = R"({"deviceId":"00000000-0000-4000-8000-000000000000"})";
      auto answer = exchange(start);
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->status, 200);
      ASSERT_TRUE(exchange(get("/about")));
    }
    EXPECT_EQ(table.size(), 0u);
    jar.save_and_wait();
  }
  const std::string cookie = last_request("/about")["headers"].value("cookie", "");
  EXPECT_THAT(cookie, HasSubstr("qv_device="));
  EXPECT_THAT(cookie, HasSubstr("qv_session="));

  std::ifstream in(file);
  const std::string saved{std::istreambuf_iterator<char>(in), {}};
  EXPECT_THAT(saved, HasSubstr(R"("raw_cookie":"qv_device=)"));
  EXPECT_THAT(saved, HasSubstr(R"("domain":{"HostOnly":"127.0.0.1"})"));
  EXPECT_THAT(saved, ::testing::Not(HasSubstr("qv_session")));
  fs::remove_all(home);
}

// Redirections: every hop passes the scope before anything is sent to it.

HttpRequest post_with_secrets(const std::string& url) {
  return {.method = "POST",
          .url = url,
          .headers = {{"Content-Type", "application/json"}, {"X-Secret", "s3cret"}, {"Authorization", "Bearer t0ken"}},
          .body = R"({"secret":"body"})"};
}

TEST_F(HttpTest, RedirectionsOutOfTheScopeAreRefusedBeforeTheOtherHostIsContacted) {
  testing::LoopbackServer other([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nstolen"); });
  const std::string port = std::to_string(other.port());
  struct Target {
    std::string location, refused;
  };
  const std::vector<Target> targets = {
      {other.origin() + "/steal", other.origin() + "/steal"},
      {"//127.0.0.1:" + port + "/steal", "https://127.0.0.1:" + port + "/steal"},  // relative to our https
      {"http://127.0.0.1:" + port + "/st eal?q=1#f", "http://127.0.0.1:" + port + "/st%20eal?q=1#f"},
  };
  for (const long status : {301, 302, 303, 307, 308}) {
    for (const auto& target : targets) {
      add_fault({{"path", "/account"}, {"status", status}, {"body", "moved"}, {"headers", {{"Location", target.location}}}});
      auto answer = send(post_with_secrets(origin() + "/account"));
      ASSERT_FALSE(answer) << status << " " << target.location;
      EXPECT_EQ(answer.error(), "url not allowed on the configured scope: " + target.refused) << status;
    }
  }
  EXPECT_EQ(service_->requests("/account").size(), 15u);
  std::this_thread::sleep_for(100ms);  // a connection under way would have been accepted by now
  EXPECT_EQ(other.connections(), 0);
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(resources.size(), 0u);
}

TEST_F(HttpTest, RedirectionsWithinTheScopeAreFollowedAsFetchDoes) {
  struct Case {
    long status;
    std::string method;  // what reaches the target
    bool keeps_body;
  };
  for (const auto& c : std::vector<Case>{{301, "GET", false}, {302, "GET", false}, {303, "GET", false},
                                         {307, "POST", true}, {308, "POST", true}}) {
    for (const std::string& location : {origin() + "/about", std::string("/about?from=") + std::to_string(c.status)}) {
      service_->control("DELETE", "/requests");
      add_fault({{"path", "/account"}, {"status", c.status}, {"body", ""}, {"headers", {{"Location", location}}}});
      auto head = send(post_with_secrets(origin() + "/account"));
      ASSERT_TRUE(head) << c.status << ": " << head.error();
      EXPECT_EQ(head->status, c.keeps_body ? 405 : 200) << c.status;  // the about page takes no POST
      EXPECT_EQ(head->url, location.starts_with("/") ? origin() + location : location);
      if (head->body) http->cancel_body(*head->body);
      const auto recorded = last_request("/about");
      EXPECT_EQ(recorded["method"], c.method) << c.status;
      EXPECT_EQ(recorded["body"], c.keeps_body ? R"({"secret":"body"})" : "") << c.status;
      EXPECT_EQ(recorded["headers"].contains("content-type"), c.keeps_body) << c.status;
      EXPECT_EQ(recorded["headers"]["x-secret"], "s3cret") << c.status;
      EXPECT_EQ(recorded["headers"]["authorization"], "Bearer t0ken") << c.status;  // the same origin
      EXPECT_EQ(recorded["headers"]["origin"], kOrigin);
    }
  }
  // A HEAD stays a HEAD after a 303.
  add_fault({{"path", "/account"}, {"status", 303}, {"body", ""}, {"headers", {{"Location", "/about"}}}});
  ASSERT_TRUE(send({.method = "HEAD", .url = origin() + "/account"}));
  EXPECT_EQ(last_request("/about")["method"], "HEAD");
}

TEST_F(HttpTest, HttpsNeverRedirectsToHttpEvenWithinTheScope) {
  testing::LoopbackServer plain([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain"); });
  ResourceTable table;
  auto transport = transport_admitting({plain.origin()}, table);
  for (const long status : {301, 302, 303, 307, 308}) {
    add_fault({{"path", "/account"}, {"status", status}, {"body", ""}, {"headers", {{"Location", plain.origin() + "/x"}}}});
    auto answer = send_with(*transport, post_with_secrets(origin() + "/account"));
    ASSERT_FALSE(answer) << status;
    EXPECT_EQ(answer.error(), "url not allowed on the configured scope: " + plain.origin() + "/x");
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(plain.connections(), 0);
  // The scope does admit it: asked directly, it answers.
  auto direct = send_with(*transport, {.url = plain.origin() + "/x"});
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->start, "plain");
  EXPECT_EQ(plain.connections(), 1);
}

TEST_F(HttpTest, AuthorizationStaysWithItsOriginAcrossARedirection) {
  testing::LoopbackServer target([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
  testing::LoopbackServer first([&](const std::string&) {
    return "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + target.origin() + "/x\r\nContent-Length: 0\r\n\r\n";
  });
  ResourceTable table;
  auto transport = transport_admitting({first.origin(), target.origin()}, table);
  auto head = send_with(*transport, post_with_secrets(first.origin() + "/a"));
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->url, target.origin() + "/x");
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_THAT(first.requests()[0], HasSubstr("Authorization: Bearer t0ken"));
  ASSERT_EQ(target.requests().size(), 1u);
  const std::string arrived = target.requests()[0];
  EXPECT_THAT(arrived, ::testing::StartsWith("POST /x HTTP/1.1\r\n"));
  EXPECT_THAT(arrived, HasSubstr("X-Secret: s3cret"));
  EXPECT_THAT(arrived, ::testing::Not(HasSubstr("Authorization")));
}

TEST_F(HttpTest, RedirectionsStopAtTheLimitAndNoneAreFollowedWithoutOne) {
  add_fault({{"path", "/account"}, {"count", 30}, {"status", 302}, {"body", ""}, {"headers", {{"Location", "/account"}}}});
  auto looping = send(get("/account"));
  ASSERT_FALSE(looping);
  EXPECT_EQ(looping.error(), "Maximum (20) redirects followed");
  EXPECT_EQ(service_->requests("/account").size(), 21u);

  HttpRequest unfollowed = get("/account");
  unfollowed.max_redirections = 0;
  auto head = send(unfollowed);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 302);
  EXPECT_THAT(head->headers, ::testing::Contains(::testing::Pair("Location", "/account")));
}

// The development CA is trusted for the service's host (127.0.0.1 here) and no other, although the
// service's certificate also names localhost.

TEST_F(HttpTest, TheExtraCaIsTrustedForTheServiceHostOnly) {
  const std::string localhost = "https://localhost:" + origin().substr(origin().rfind(':') + 1);
  ResourceTable table;
  auto transport = transport_admitting({localhost}, table);
  const auto is_certificate_failure = HasSubstr("SSL certificate problem");
  for (int round = 0; round < 2; ++round) {  // also once the service's connection is open
    ASSERT_TRUE(send_with(*transport, {.url = origin() + "/about"}));
    auto direct = send_with(*transport, {.url = localhost + "/about"});
    ASSERT_FALSE(direct);
    EXPECT_THAT(direct.error(), is_certificate_failure);
    add_fault({{"path", "/account"}, {"status", 307}, {"body", ""}, {"headers", {{"Location", localhost + "/about"}}}});
    auto redirected = send_with(*transport, post_with_secrets(origin() + "/account"));
    ASSERT_FALSE(redirected);
    EXPECT_THAT(redirected.error(), is_certificate_failure);
  }
  // Only the service's own requests arrived; the POST never reached /about over localhost.
  for (const auto& recorded : service_->requests("/about")) EXPECT_EQ(recorded["method"], "GET");
  EXPECT_EQ(service_->requests("/about").size(), 2u);
  // Without a host for it, the extra CA is trusted nowhere.
  auto opts = options();
  opts.extra_ca_host.clear();
  HttpTransport untrusting(table, opts);
  auto refused = send_with(untrusting, {.url = origin() + "/about"});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), is_certificate_failure);
}

// A compressed body counts against the buffer limit as it is decoded.

constexpr std::size_t kBlock = 1 << 20;

// Block i of the bomb's content: its number in 8 digits, then zeros. The numbers show the order.
std::string numbered_block(std::size_t i) {
  std::string block(kBlock, '\0');
  const std::string number = std::to_string(100000000 + i).substr(1);
  block.replace(0, number.size(), number);
  return block;
}

// gzip of the given number of numbered blocks: about a thousandth of their size.
std::string gzip_bomb(std::size_t blocks) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_RLE) != Z_OK) return {};
  std::string out;
  char buffer[1 << 16];
  for (std::size_t i = 0; i < blocks; ++i) {
    std::string block = numbered_block(i);
    z.next_in = reinterpret_cast<Bytef*>(block.data());
    z.avail_in = static_cast<uInt>(block.size());
    const int flush = i + 1 == blocks ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
  }
  deflateEnd(&z);
  return out;
}

// From /proc/self/status, in bytes: "VmRSS", or "VmHWM", the peak since reset_peak.
std::size_t memory(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1)) * 1024;
  return 0;
}
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// Under a sanitizer the resident size holds its shadow memory too, so a bound on it says nothing.
#ifdef QUORVEL_SANITIZED
constexpr bool kResidentSizeIsOurs = false;
#else
constexpr bool kResidentSizeIsOurs = true;
#endif

TEST_F(HttpTest, ACompressedBodyIsHeldWithinTheLimitAsItIsDecoded) {
  // 256 MiB decoded from 260 KB: before the write callback paused, all of it piled up in the host.
  constexpr std::size_t kBlocks = 256;
  // Our 4 MiB, and what libcurl keeps of one read's decoded bytes while paused (1032:1 at most for
  // gzip, so under 17 MiB from a 16 KiB read); while it hands them back, briefly twice.
  constexpr std::size_t kStalledBound = 48u << 20, kReadingBound = 80u << 20;
  const std::string bomb = gzip_bomb(kBlocks);
  ASSERT_LT(bomb.size(), 1u << 20);
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n"
                             "Content-Length: " + std::to_string(bomb.size()) + "\r\n\r\n" + bomb;
  testing::LoopbackServer server([&](const std::string&) { return answer; });
  ResourceTable table;
  auto transport = transport_admitting({server.origin()}, table);

  const bool peak_known = reset_peak();
  const std::size_t before = memory("VmRSS");
  auto grown = [&] { return (memory(peak_known ? "VmHWM" : "VmRSS") - before) >> 20; };
  auto head = send_with(*transport, {.url = server.origin() + "/bomb"});
  ASSERT_TRUE(head) << head.error();
  ASSERT_TRUE(head->body);
  EXPECT_THAT(head->headers, ::testing::Contains(::testing::Pair("Content-Encoding", "gzip")));
  // The page does not read yet: the transfer stops at the limit instead of decoding on.
  std::this_thread::sleep_for(500ms);
  if (kResidentSizeIsOurs) {
    EXPECT_LT(grown(), kStalledBound >> 20) << "MiB grown while nobody read";
  }

  // Then all of it comes, decoded, in order, each byte once.
  const std::size_t expected_size = kBlocks * kBlock;
  std::string content = head->start;
  std::size_t checked = 0;
  bool in_order = true;
  auto check_blocks = [&] {  // compares and drops each whole block received
    std::size_t at = 0;
    for (; content.size() - at >= kBlock; at += kBlock, ++checked)
      in_order &= content.compare(at, kBlock, numbered_block(checked)) == 0;
    content.erase(0, at);
  };
  for (;;) {
    check_blocks();
    Awaited<BodyPiece> piece;
    transport->read_body(*head->body, piece.reply());
    auto got = piece.get();
    ASSERT_TRUE(got) << got.error();
    content += got->data;
    if (got->done) break;
  }
  check_blocks();
  EXPECT_EQ(checked * kBlock + content.size(), expected_size);
  EXPECT_TRUE(in_order);
  if (peak_known && kResidentSizeIsOurs) {
    EXPECT_LT(grown(), kReadingBound >> 20) << "MiB at the peak while reading";
  }
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace quorvel
