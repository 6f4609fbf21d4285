#include "services/cookies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#if QUORVEL_POSIX_FILES
#include "kill_during_saves.h"
#endif
#include "log_capture.h"
#include "platform/fake/fake_platform.h"
#include "services/cookie_file.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::LogCapture;
using testing::read;
using testing::write;

using Time = std::chrono::system_clock::time_point;
Time at(std::int64_t unix_seconds) { return Time{std::chrono::seconds{unix_seconds}}; }

const Time now = at(1893456000);  // 2030-01-01T00:00:00Z
// 2100-01-01T00:00:00Z: far enough ahead that curl, which uses the real time, keeps these cookies.
constexpr const char* later = "4102444800";
const std::string later_utc = R"({"AtUtc":"2100-01-01T00:00:00Z"})";
const std::string later_http = "Expires=Fri, 01 Jan 2100 00:00:00 GMT";

std::string element(const std::string& raw, const std::string& path, const std::string& domain,
                    const std::string& expires = later_utc) {
  return R"({"raw_cookie":")" + raw + R"(","path":[")" + path + R"(",true],"domain":)" + domain +
         R"(,"expires":)" + expires + "}";
}

// ---- the file's form and curl's lines, both ways ----

struct BothWays {
  const char* name;
  std::string curl_line;
  std::string element;
};

const std::vector<BothWays> both_ways = {
    {"host only", std::string("a.example.org\tFALSE\t/\tFALSE\t") + later + "\tsid\tabc",
     element("sid=abc; Path=/; " + later_http, "/", R"({"HostOnly":"a.example.org"})")},
    {"suffix, secure, http only, deeper path",
     std::string("#HttpOnly_.example.com\tTRUE\t/app\tTRUE\t") + later + "\tsid\tabc",
     element("sid=abc; HttpOnly; Secure; Path=/app; Domain=example.com; " + later_http, "/app",
             R"({"Suffix":"example.com"})")},
    {"secure only", std::string("example.com\tFALSE\t/\tTRUE\t") + later + "\tk\tv",
     element("k=v; Secure; Path=/; " + later_http, "/", R"({"HostOnly":"example.com"})")},
    {"value with '=' and quotes", std::string("example.com\tFALSE\t/\tFALSE\t") + later + "\ttok\t\"a=b==\"",
     element(R"(tok=\"a=b==\"; Path=/; )" + later_http, "/", R"({"HostOnly":"example.com"})")},
    {"empty value", std::string("example.com\tFALSE\t/\tFALSE\t") + later + "\te\t",
     element("e=; Path=/; " + later_http, "/", R"({"HostOnly":"example.com"})")},
    {"non-ASCII value", std::string("example.com\tFALSE\t/\tFALSE\t") + later + "\tv\tcafé😀",
     element("v=café😀; Path=/; " + later_http, "/", R"({"HostOnly":"example.com"})")},
    {"every field of the time", "example.com\tFALSE\t/\tFALSE\t4096250889\tt\t1",
     element("t=1; Path=/; Expires=Wed, 21 Oct 2099 07:28:09 GMT", "/", R"({"HostOnly":"example.com"})",
             R"({"AtUtc":"2099-10-21T07:28:09Z"})")},
};

TEST(CookieFile, ConvertsEachCookieBothWays) {
  for (const auto& c : both_ways) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cookie_file::serialize({c.curl_line}, now), "[" + c.element + "]");
    const auto lines = cookie_file::parse("[" + c.element + "]");
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_THAT(*lines, ElementsAre(c.curl_line));
  }
}

TEST(CookieFile, KeepsTheOrderOfSeveralCookies) {
  std::vector<std::string> lines;
  std::string text = "[";
  for (const auto& c : both_ways) {
    lines.push_back(c.curl_line);
    text += (lines.size() > 1 ? "," : "") + c.element;
  }
  text += "]";
  EXPECT_EQ(cookie_file::serialize(lines, now), text);
  EXPECT_EQ(cookie_file::parse(text), lines);
}

struct LineCase {
  const char* name;
  std::string line;
};

TEST(CookieFile, WritesOnlyPersistentUnexpiredUsableCookies) {
  const std::string tail = "\tFALSE\t/\tFALSE\t";
  const std::vector<LineCase> left_out = {
      {"session", "example.com" + tail + "0\ts\t1"},
      {"expired", "example.com" + tail + "1700000000\ts\t1"},
      {"expiring this second", "example.com" + tail + "1893456000\ts\t1"},
      {"negative expiry", "example.com" + tail + "-5\ts\t1"},
      {"expiry not a number", "example.com" + tail + "soon\ts\t1"},
      {"expiry with trailing text", "example.com" + tail + "4102444800x\ts\t1"},
      {"six fields", "example.com" + tail + later + "\ts"},
      {"eight fields", "example.com" + tail + later + "\ts\t1\t2"},
      {"flag not TRUE or FALSE", std::string("example.com\tyes\t/\tFALSE\t") + later + "\ts\t1"},
      {"empty name", "example.com" + tail + later + "\t\t1"},
      {"name with '='", "example.com" + tail + later + "\ta=b\t1"},
      {"value with ';'", "example.com" + tail + later + "\ts\t1;2"},
      {"value with a control character", "example.com" + tail + later + "\ts\t1\x01"},
      {"value not UTF-8", "example.com" + tail + later + "\ts\t\xff\xfe"},
      {"value with an outer blank", "example.com" + tail + later + "\ts\t1 "},
      {"no domain", tail + later + "\ts\t1"},
      {"domain that reads as a comment", "#example.com" + tail + later + "\ts\t1"},
      {"path without its slash", std::string("example.com\tFALSE\tapp\tFALSE\t") + later + "\ts\t1"},
      {"empty line", ""},
  };
  const std::string kept = "example.com" + tail + "1893456001\tk\tv";
  const std::string kept_element =
      element("k=v; Path=/; Expires=Tue, 01 Jan 2030 00:00:01 GMT", "/", R"({"HostOnly":"example.com"})",
              R"({"AtUtc":"2030-01-01T00:00:01Z"})");
  for (const auto& c : left_out) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cookie_file::serialize({c.line, kept}, now), "[" + kept_element + "]");
  }
  EXPECT_EQ(cookie_file::serialize({}, now), "[]");
}

TEST(CookieFile, ExpiryBeyondTheYear9999IsWrittenAsItsLastSecond) {
  const std::string text =
      cookie_file::serialize({"example.com\tFALSE\t/\tFALSE\t9223372036854775807\tk\tv"}, now);
  EXPECT_EQ(text, "[" +
                      element("k=v; Path=/; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "/", R"({"HostOnly":"example.com"})",
                              R"({"AtUtc":"9999-12-31T23:59:59Z"})") +
                      "]");
  EXPECT_THAT(cookie_file::parse(text).value(),
              ElementsAre("example.com\tFALSE\t/\tFALSE\t253402300799\tk\tv"));
}

TEST(CookieFile, TextThatIsNotAnArrayFails) {
  for (const std::string& text : std::vector<std::string>{"", "   ", "not json", "{}", R"({"raw_cookie":"a=b"})", "\"[]\"",
                                                         "null", "[", "[] []", "[1,]", std::string("[]\0", 3),
                                                         "[\"\xff\" 1]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(cookie_file::parse(text).has_value());
  }
  EXPECT_THAT(cookie_file::parse("[]").value(), IsEmpty());
  EXPECT_THAT(cookie_file::parse(" [ ] \n").value(), IsEmpty());
}

struct ElementCase {
  const char* name;
  std::string element;
};

TEST(CookieFile, LeavesOutElementsThatMakeNoCookie) {
  const std::string host = R"({"HostOnly":"example.com"})";
  const std::vector<ElementCase> cases = {
      {"number", "1"},
      {"string", R"("sid=abc")"},
      {"null", "null"},
      {"array", "[]"},
      {"empty object", "{}"},
      {"no raw cookie", R"({"path":["/",true],"domain":{"HostOnly":"example.com"},"expires":"SessionEnd"})"},
      {"no path", R"({"raw_cookie":"a=b","domain":{"HostOnly":"example.com"},"expires":"SessionEnd"})"},
      {"no domain", R"({"raw_cookie":"a=b","path":["/",true],"expires":"SessionEnd"})"},
      {"no expires", R"({"raw_cookie":"a=b","path":["/",true],"domain":{"HostOnly":"example.com"}})"},
      {"raw cookie not a string", R"({"raw_cookie":1,"path":["/",true],"domain":{"HostOnly":"x"},"expires":"SessionEnd"})"},
      {"domain not present", element("a=b", "/", R"("NotPresent")")},
      {"domain empty", element("a=b", "/", R"("Empty")")},
      {"empty host", element("a=b", "/", R"({"HostOnly":""})")},
      {"suffix of a lone dot", element("a=b", "/", R"({"Suffix":"."})")},
      {"unknown domain kind", element("a=b", "/", R"({"Exact":"example.com"})")},
      {"host not a string", element("a=b", "/", R"({"HostOnly":1})")},
      {"two domain kinds", element("a=b", "/", R"({"HostOnly":"a.com","Suffix":"a.com"})")},
      {"host with a blank", element("a=b", "/", R"({"HostOnly":"exa mple.com"})")},
      {"host that reads as a comment", element("a=b", "/", R"({"HostOnly":"#example.com"})")},
      {"path a plain string", R"({"raw_cookie":"a=b","path":"/","domain":{"HostOnly":"x"},"expires":"SessionEnd"})"},
      {"path of one item", R"({"raw_cookie":"a=b","path":["/"],"domain":{"HostOnly":"x"},"expires":"SessionEnd"})"},
      {"path flag not a boolean", R"({"raw_cookie":"a=b","path":["/","yes"],"domain":{"HostOnly":"x"},"expires":"SessionEnd"})"},
      {"path without its slash", element("a=b", "app", host)},
      {"path with a tab", element("a=b", "/a\\tb", host)},
      {"expires unknown", element("a=b", "/", host, R"("Never")")},
      {"expires kind unknown", element("a=b", "/", host, R"({"AtLocal":"2100-01-01T00:00:00Z"})")},
      {"date only", element("a=b", "/", host, R"({"AtUtc":"2100-01-01"})")},
      {"no zone", element("a=b", "/", host, R"({"AtUtc":"2100-01-01T00:00:00"})")},
      {"month 13", element("a=b", "/", host, R"({"AtUtc":"2100-13-01T00:00:00Z"})")},
      {"February 30", element("a=b", "/", host, R"({"AtUtc":"2100-02-30T00:00:00Z"})")},
      {"hour 24", element("a=b", "/", host, R"({"AtUtc":"2100-01-01T24:00:00Z"})")},
      {"empty fraction", element("a=b", "/", host, R"({"AtUtc":"2100-01-01T00:00:00.Z"})")},
      {"bad offset", element("a=b", "/", host, R"({"AtUtc":"2100-01-01T00:00:00+0100"})")},
      {"trailing text", element("a=b", "/", host, R"({"AtUtc":"2100-01-01T00:00:00Zx"})")},
      {"before 1970", element("a=b", "/", host, R"({"AtUtc":"1960-01-01T00:00:00Z"})")},
      {"the very start of 1970", element("a=b", "/", host, R"({"AtUtc":"1970-01-01T00:00:00Z"})")},
      {"no '=' in the raw cookie", element("sid", "/", host)},
      {"empty name", element("=abc", "/", host)},
      {"empty raw cookie", element("", "/", host)},
      {"control character in the value", element("a=b\\u0001", "/", host)},
      {"tab inside the value", element("a=b\\tc", "/", host)},
      {"NUL in the name", element("a\\u0000=b", "/", host)},
      {"not UTF-8", element("a=\xff\xfe", "/", host)},
      {"truncated UTF-8 sequence", element("a=\xe2\x82", "/", host)},
      {"UTF-8 for a surrogate", element("a=\xed\xa0\x80", "/", host)},
  };
  const std::string good = element("k=v; Path=/; " + later_http, "/", host);
  const std::string good_line = std::string("example.com\tFALSE\t/\tFALSE\t") + later + "\tk\tv";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = cookie_file::parse("[" + good + "," + c.element + "," + good + "]");
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_THAT(*lines, ElementsAre(good_line, good_line));
  }
}

TEST(CookieFile, ReadsWhatAnotherWriterMayHaveWritten) {
  const std::string host = R"({"HostOnly":"example.com"})";
  const std::string plain = std::string("example.com\tFALSE\t/\tFALSE\t") + later + "\tsid\tabc";
  const std::vector<BothWays> cases = {
      {"blanks and letter case in the raw cookie", std::string("#HttpOnly_example.com\tFALSE\t/\tTRUE\t") + later + "\tsid\tabc",
       element(" sid = abc ;secure;  HTTPONLY ;Max-Age=5", "/", host)},
      {"the members decide, not the raw cookie's attributes", plain,
       element("sid=abc; Path=/other; Domain=other.org; Expires=Thu, 01 Jan 2099 00:00:00 GMT", "/", host)},
      {"a flag's name only in a value", plain, element("sid=abc; Path=/Secure; Comment=HttpOnly", "/", host)},
      {"suffix written with its dot", std::string(".example.com\tTRUE\t/\tFALSE\t") + later + "\tsid\tabc",
       element("sid=abc", "/", R"({"Suffix":".example.com"})")},
      {"session", "example.com\tFALSE\t/\tFALSE\t0\tsid\tabc", element("sid=abc", "/", host, R"("SessionEnd")")},
      {"path not from an attribute", plain,
       R"({"raw_cookie":"sid=abc","path":["/",false],"domain":{"HostOnly":"example.com"},"expires":)" + later_utc + "}"},
      {"members in another order, and one more", plain,
       R"({"expires":)" + later_utc + R"(,"x":[[[]]],"domain":{"HostOnly":"example.com"},"path":["/",true],"raw_cookie":"sid=abc"})"},
      {"fractions of a second and an offset", plain,
       element("sid=abc", "/", host, R"({"AtUtc":"2099-12-31t23:00:00.999-01:00"})")},
      {"escapes", std::string("example.com\tFALSE\t/\tFALSE\t") + later + "\tsid\ta\"/é",
       element(R"(sid=a\"\/\u00e9)", "/", host)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = cookie_file::parse("[" + c.element + "]");
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_THAT(*lines, ElementsAre(c.curl_line));
  }
}

// ---- domains no site could have set a cookie for ----

struct DomainCase {
  const char* name;
  std::string domain;       // the element's domain member
  std::string refused_for;  // the domain in the refusal, or empty when the cookie is kept
  std::string reason = {};
};

const std::string public_suffix = "the domain is a public suffix";
const std::string ip_piece = "the domain is an IP address or a part of one";

const std::vector<DomainCase> domain_cases = {
    {"top-level domain", R"({"Suffix":"com"})", "com", public_suffix},
    {"second-level public suffix", R"({"Suffix":"co.uk"})", "co.uk", public_suffix},
    {"public suffix with its dot", R"({"Suffix":".co.uk"})", "co.uk", public_suffix},
    {"public suffix in capitals", R"({"Suffix":"COM"})", "COM", public_suffix},
    {"private public suffix", R"({"Suffix":"github.io"})", "github.io", public_suffix},
    {"last part of an IP address", R"({"Suffix":"1"})", "1", ip_piece},
    {"last parts of an IP address", R"({"Suffix":"0.0.1"})", "0.0.1", ip_piece},
    {"a whole IP address for its subdomains", R"({"Suffix":"127.0.0.1"})", "127.0.0.1", ip_piece},
    {"hexadecimal IP part", R"({"Suffix":"0x7f000001"})", "0x7f000001", ip_piece},
    {"IPv6 address", R"({"Suffix":"[::1]"})", "[::1]", ip_piece},
    {"host-only IP address", R"({"HostOnly":"127.0.0.1"})", ""},
    {"domain cookie", R"({"Suffix":"example.com"})", ""},
    {"domain cookie under a public suffix", R"({"Suffix":"example.co.uk"})", ""},
    {"domain cookie under a private suffix", R"({"Suffix":"quorvel.github.io"})", ""},
    {"name outside the list", R"({"Suffix":"localhost"})", ""},
    // A host of that name may set a cookie for itself alone (RFC 6265, 5.3 step 5).
    {"host-only cookie of a host named like a suffix", R"({"HostOnly":"com"})", ""},
};

TEST(CookieFile, LeavesOutAndNamesCookiesForPublicSuffixesAndIpPieces) {
  const std::string good = element("k=v; Path=/; " + later_http, "/", R"({"HostOnly":"example.com"})");
  const std::string good_line = std::string("example.com\tFALSE\t/\tFALSE\t") + later + "\tk\tv";
  for (const auto& c : domain_cases) {
    SCOPED_TRACE(c.name);
    std::vector<cookie_file::Refused> refused;
    const auto lines = cookie_file::parse("[" + good + "," + element("sid=secret", "/", c.domain) + "]", &refused);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    if (c.refused_for.empty()) {
      EXPECT_EQ(lines->size(), 2u);
      EXPECT_THAT(refused, IsEmpty());
    } else {
      EXPECT_THAT(*lines, ElementsAre(good_line));
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(refused[0].name, "sid");
      EXPECT_EQ(refused[0].domain, c.refused_for);
      EXPECT_EQ(refused[0].reason, c.reason);
    }
  }
}

// ---- the jar ----

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

Easy easy_on(CookieJar& jar) {
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, jar.share());
  return easy;
}

// What a transfer would do on receiving the header, given as "Set-Cookie: ..." (with a Domain, as
// there is no request to take the host from).
void add(CookieJar& jar, const std::string& set_cookie) {
  curl_easy_setopt(easy_on(jar).get(), CURLOPT_COOKIELIST, set_cookie.c_str());
}

std::vector<std::string> cookies_in(CookieJar& jar) {
  const Easy easy = easy_on(jar);
  curl_slist* list = nullptr;
  EXPECT_EQ(curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &list), CURLE_OK);
  std::vector<std::string> out;
  for (auto* item = list; item; item = item->next) out.emplace_back(item->data);
  curl_slist_free_all(list);
  return out;
}


class CookieJarTest : public ::testing::Test {
 protected:
  CookieJarTest() { clock.set(now); }

  std::vector<testing::LogRecord> warnings() const {
    std::vector<testing::LogRecord> out;
    for (auto& r : log.records())
      if (std::get<1>(r) == "cookies") out.push_back(r);
    return out;
  }

  LogCapture log;
  const fs::path file = log.root() / "local/com.quorvel.desktop/.cookies";
  platform::fake::FakeRandom random;
  platform::fake::FakeClock clock;
};

const std::string loaded_element = element("old=1; Path=/; " + later_http, "/", R"({"HostOnly":"a.example.com"})");
const std::string loaded_line = std::string("a.example.com\tFALSE\t/\tFALSE\t") + later + "\told\t1";
const std::string set_cookie =
    "Set-Cookie: sid=abc; Domain=example.com; Path=/; Secure; HttpOnly; Expires=Fri, 01 Jan 2100 00:00:00 GMT";
const std::string added_element = element("sid=abc; HttpOnly; Secure; Path=/; Domain=example.com; " + later_http, "/",
                                          R"({"Suffix":"example.com"})");

TEST_F(CookieJarTest, CookiesNoSiteCouldHaveSetAreDroppedWithAWarningThatKeepsTheirValueOut) {
  std::string text = "[";
  for (std::size_t i = 0; i < domain_cases.size(); ++i)
    text += (i ? "," : "") + element("c" + std::to_string(i) + "=secret-value-" + std::to_string(i) + "; Path=/; " + later_http,
                                     "/", domain_cases[i].domain);
  write(file, text + "]");
  CookieJar jar(file, random, clock);

  std::vector<testing::LogRecord> expected;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < domain_cases.size(); ++i) {
    const auto& c = domain_cases[i];
    if (c.refused_for.empty()) {
      kept.push_back("c" + std::to_string(i));
      continue;
    }
    expected.emplace_back("WARN", "cookies",
                          "Dropped the cookie \"c" + std::to_string(i) + "\" for the domain \"" + c.refused_for +
                              "\" and its subdomains from " + file.string() + ": " + c.reason);
  }
  EXPECT_EQ(warnings(), expected);
  for (const auto& record : log.records()) EXPECT_THAT(std::get<2>(record), Not(::testing::HasSubstr("secret-value")));
  // Every kept cookie reached the jar, and nothing else did.
  std::vector<std::string> names;
  for (const auto& line : cookies_in(jar)) {
    const auto value_tab = line.rfind('\t');
    const auto name_tab = line.rfind('\t', value_tab - 1);
    names.push_back(line.substr(name_tab + 1, value_tab - name_tab - 1));
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(kept));
}

TEST_F(CookieJarTest, TemporaryFilesOfAKilledWriteAreRemovedAtTheStart) {
  // The writer's names for ".cookies" start with a dot of their own.
  const fs::path leftover = file.parent_path() / "..cookies.00112233aabbccdd.tmp";
  const std::vector<fs::path> others = {file.parent_path() / ".cookies.00112233aabbccdd.tmp",
                                        file.parent_path() / "..cookies.txt.00112233aabbccdd.tmp"};
  write(leftover, "half a list");
  for (const auto& other : others) write(other, "not ours");
  CookieJar jar(file, random, clock);
  EXPECT_FALSE(fs::exists(leftover));
  for (const auto& other : others) EXPECT_EQ(read(other), "not ours") << other;
}

// Killing a child in the middle of a save: fork() and SIGKILL, POSIX only.
#if QUORVEL_POSIX_FILES
TEST_F(CookieJarTest, AWriteKilledAtAnyMomentLeavesTheOldOrTheNewFileAndTheNextStartNoLeftovers) {
  const testing::ScratchFolder scratch("cookies-kill");
  const fs::path cookie_file_path = scratch.path() / "com.quorvel.desktop/.cookies";
  const auto cookie = [](const std::string& value) {
    return "Set-Cookie: sid=" + value + "; Domain=example.com; Path=/; Expires=Fri, 01 Jan 2100 00:00:00 GMT";
  };
  const auto saved_text = [&](const std::string& value) {
    CookieJar jar(cookie_file_path, random, clock);
    add(jar, cookie(value));
    jar.save_and_wait();
    return read(cookie_file_path);
  };
  const std::string new_text = saved_text("new-value");
  const std::string old_text = saved_text("old-value");  // the file starts with the old cookie
  ASSERT_NE(old_text, new_text);
  int olds = 0, news = 0, with_leftovers = 0;

  // The jar's writer thread runs in the child only: the parent has no thread when it forks.
  testing::kill_during_saves(
      100,
      [&](testing::Progress& progress) {
        Random& fresh = system_random();
        CookieJar jar(cookie_file_path, fresh, clock);
        for (bool now_new = true;; now_new = !now_new) {
          add(jar, cookie(now_new ? "new-value" : "old-value"));
          jar.save_and_wait();
          progress.tick();
        }
      },
      [&](int) {
        const auto text = read(cookie_file_path);
        ASSERT_TRUE(text == old_text || text == new_text) << ::testing::PrintToString(text);
        (text == old_text ? olds : news)++;
        if (!testing::leftovers_of(cookie_file_path).empty()) ++with_leftovers;

        CookieJar next_start(cookie_file_path, random, clock);
        EXPECT_THAT(cookies_in(next_start), ElementsAre(std::string(".example.com\tTRUE\t/\tFALSE\t") + later +
                                                        "\tsid\t" + (text == old_text ? "old-value" : "new-value")));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(cookie_file_path.parent_path())) names.push_back(entry.path().filename());
        EXPECT_THAT(names, ElementsAre(".cookies"));
      });
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
  std::printf(".cookies: %d kills left the old file, %d the new one, %d left a temporary file\n", olds, news,
              with_leftovers);
  EXPECT_THAT(warnings(), IsEmpty());
}
#endif

TEST_F(CookieJarTest, LoadsTheFileAndWritesItBackWithTheCookiesAdded) {
  write(file, "[" + loaded_element + "]");
  CookieJar jar(file, random, clock);
  EXPECT_THAT(cookies_in(jar), ElementsAre(loaded_line));

  add(jar, set_cookie);
  jar.save_and_wait();
  EXPECT_EQ(read(file), "[" + loaded_element + "," + added_element + "]");
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(CookieJarTest, SessionCookiesStayInTheJarOnly) {
  CookieJar jar(file, random, clock);
  add(jar, "Set-Cookie: s=1; Domain=example.com");
  add(jar, set_cookie);
  jar.save_and_wait();
  EXPECT_EQ(read(file), "[" + added_element + "]");
  EXPECT_THAT(cookies_in(jar), Contains(".example.com\tTRUE\t/\tFALSE\t0\ts\t1"));
}

TEST_F(CookieJarTest, CookiesExpireByTheInjectedClock) {
  write(file, "[" + loaded_element + "]");
  CookieJar jar(file, random, clock);
  clock.set(at(4102444800));
  jar.save_and_wait();
  EXPECT_EQ(read(file), "[]");
}

TEST_F(CookieJarTest, UnreadableFileStartsAnEmptyJarSilentlyAndIsReplacedAtTheNextSave) {
  for (const std::string& text :
       std::vector<std::string>{"garbage", R"({"cookies":[]})", std::string("\xff\xfe\x00\x01", 4), "[", ""}) {
    SCOPED_TRACE(text);
    write(file, text);
    {
      CookieJar jar(file, random, clock);
      EXPECT_THAT(cookies_in(jar), IsEmpty());
      EXPECT_EQ(read(file), text);  // left alone until there is something to save
      add(jar, set_cookie);
      jar.save_and_wait();
    }
    EXPECT_EQ(read(file), "[" + added_element + "]");
  }
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(CookieJarTest, CreatesTheFolderAndAnEmptyFile) {
  ASSERT_FALSE(fs::exists(file.parent_path()));
  {
    CookieJar jar(file, random, clock);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(read(file), "");
    EXPECT_THAT(cookies_in(jar), IsEmpty());
  }
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(CookieJarTest, APendingSaveIsWrittenBeforeTheJarGoes) {
  {
    CookieJar jar(file, random, clock);
    add(jar, set_cookie);
    jar.request_save();
  }
  EXPECT_EQ(read(file), "[" + added_element + "]");
}

TEST_F(CookieJarTest, SavesFromManyThreadsWhileCookiesArrive) {
  CookieJar jar(file, random, clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&jar, t] {
      for (int i = 0; i < 20; ++i) {
        add(jar, "Set-Cookie: c" + std::to_string(t) + "_" + std::to_string(i) +
                     "=1; Domain=example.com; Expires=Fri, 01 Jan 2100 00:00:00 GMT");
        if (i % 2) jar.request_save();
        else jar.save_and_wait();
      }
    });
  for (auto& thread : threads) thread.join();
  jar.save_and_wait();
  const auto lines = cookie_file::parse(read(file));
  ASSERT_TRUE(lines.has_value()) << lines.error();
  EXPECT_EQ(lines->size(), 80u);
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(CookieJarTest, AFailedWriteIsAWarningAndTheNextSaveWorks) {
  CookieJar jar(file, random, clock);
  add(jar, set_cookie);
  // A folder in the file's place cannot be replaced by a file.
  fs::remove(file);
  fs::create_directories(file / "child");
  jar.save_and_wait();
  const auto logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(std::get<0>(logged[0]), "WARN");
  EXPECT_TRUE(fs::is_directory(file));

  fs::remove_all(file);
  jar.save_and_wait();
  EXPECT_EQ(read(file), "[" + added_element + "]");
}

}  // namespace
}  // namespace quorvel
