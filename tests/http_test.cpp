#include "services/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "dev_service.h"
#include "platform/fake/fake_platform.h"
#include "services/cookies.h"
#include "policy.h"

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
            .user_agent = "quorvel-http/test",
            .cookies = nullptr,
            .cookies_received = nullptr,
            .admitted = [o = origin()](std::string_view url) { return policy::matches(o + "/*", url); }};
  }

  HttpRequest get(const std::string& path) { return {.method = "GET", .url = origin() + path}; }

  Result<HttpHead> send(const HttpRequest& request) {
    auto id = http->prepare(request);
    if (!id) return fail(id.error());
    Awaited<HttpHead> head;
    http->send(*id, head.reply());
    return head.get();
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

}  // namespace
}  // namespace quorvel
