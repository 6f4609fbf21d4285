// Our web view over the stand-in engine (tests/windows/standin), installed in this test's Wine prefix
// as a runtime installs itself: the loader finds it, the page object loads our document through it,
// and what the page posts is answered or refused as the engine tells us where it came from. Each
// case is a test of the host; the engine only plays its documented part.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ole2.h>

#include <optional>

#include "../log_capture.h"
#include "base/random.h"
#include "base/windows/text.h"
#include "base/worker_pool.h"
#include "bridge/assets.h"
#include "bridge/operations.h"
#include "bridge/page.h"
#include "bridge/policy.h"
#include "platform/windows/com.h"
#include "platform/windows/event_loop.h"
#include "platform/windows/popup_window.h"
#include "platform/windows/webview.h"
#include "platform/windows/webview2_loader.h"
#include "standin/client.h"
#include "webview2_abi.h"

namespace quorvel::platform::win32 {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const WindowAttributes kAttributes{.label = "main", .title = "Quorvel", .width = 400, .height = 490};
const std::string kDocument = std::string(kAppOrigin) + "/index.html";

// Runs the loop until done() holds, checking every 10 ms, at most timeout.
bool run_until(MessageLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  static std::function<void()> tick;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool met = false;
  tick = [&] {
    met = done();
    if (met || std::chrono::steady_clock::now() >= deadline) loop.quit();
  };
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { tick(); });
  loop.run();
  KillTimer(nullptr, timer);
  tick = nullptr;
  return met;
}

bool ended(const json& document) {
  const auto stage = document["stage"].get<std::string>();
  return stage == "completed" || stage == "cancelled" || stage == "superseded";
}

class EdgeViewOverStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))) << "the loop thread is a single-threaded apartment";
    ASSERT_TRUE(register_popup_class());
    auto created = Win32Popup::create(kAttributes);
    ASSERT_TRUE(created) << created.error();
    popup_ = std::move(*created);
    operations_.add({bridge::operation("log.write", bridge::Thread::Loop, [] { return Result<>(); })});

    std::optional<Result<std::unique_ptr<WebView>>> made;
    create_edge_view(*popup_, std::filesystem::temp_directory_path() / L"quorvel-standin-profile",
                     [&](Result<std::unique_ptr<WebView>> view) { made.emplace(std::move(view)); });
    ASSERT_FALSE(made && !*made) << made->error();
    hello_ = engine_.accept(10s);
    ASSERT_TRUE(run_until([&] { return made.has_value(); }, 10s)) << "no web view came";
    ASSERT_TRUE(*made) << made->error();
    page_.emplace(loop_, system_random(), kAppOrigin, operations_);
    page_->attach(std::move(**made));
    documents_until([](const json& documents) { return !documents.empty() && ended(documents.back()); });
  }
  void TearDown() override {
    page_.reset();
    popup_.reset();
    OleUninitialize();
  }

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return win32::run_until(loop_, done, timeout);
  }
  json documents_until(const std::function<bool(const json&)>& done) {
    return engine_.until({{"cmd", "documents"}}, done);
  }
  std::string secret() { return engine_.call({{"cmd", "scripts"}})["secret"]; }
  // A call of the page's, posted as its script posts it: after the given prefix.
  json post(int id, json how) {
    how["cmd"] = "post";
    how["text"] = R"({"id":)" + std::to_string(id) + R"(,"op":"log.write","args":{}})";
    return engine_.call(how);
  }
  static std::string answer(int id) { return R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":null})"; }
  // What the host posted to the page, once the answer to a last call of our document's has come.
  std::vector<std::string> posted_after_a_last_call(int id) {
    post(id, {{"secret", true}});
    std::vector<std::string> texts;
    engine_.until({{"cmd", "posted"}}, [&](const json& posted) {
      texts.clear();
      for (const auto& message : posted) texts.push_back(message["json"]);
      return !texts.empty() && texts.back() == answer(id);
    });
    texts.pop_back();
    return texts;
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& [level, target, message] : log_.records())
      if (level == "WARN" && target == "window") out.push_back(message);
    return out;
  }

  testing::LogCapture log_;
  MessageLoop loop_;
  WorkerPool workers_{1};
  bridge::Operations operations_{loop_, workers_};
  std::unique_ptr<Win32Popup> popup_;
  standin::Client engine_{[this](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return run_until(done, timeout);
  }};
  json hello_;
  std::optional<bridge::Page> page_;
};

TEST_F(EdgeViewOverStandIn, TheLoaderFindsTheInstalledRuntimeAndTheViewIsSetUpAsAPopup) {
  EXPECT_EQ(hello_["version"], "120.0.2210.91");
  const json state = engine_.call({{"cmd", "state"}});
  ASSERT_EQ(state["environments"].size(), 1u);
  const json view = state["view"];
  EXPECT_EQ(view["settings"], (json{{"IsScriptEnabled", true},
                                    {"IsWebMessageEnabled", true},
                                    {"AreDefaultScriptDialogsEnabled", true},
                                    {"IsStatusBarEnabled", false},
                                    {"AreDevToolsEnabled", false},
                                    {"AreDefaultContextMenusEnabled", true},
                                    {"AreHostObjectsAllowed", false},
                                    {"IsZoomControlEnabled", false},
                                    {"IsBuiltInErrorPageEnabled", true}}));
  EXPECT_EQ(view["filters"], json::array({json::array({std::string(kAppOrigin) + "/*", 0})}))
      << "every request of our origin, any kind";
  for (const auto& [event, count] : view["handlers"].items()) EXPECT_EQ(count, 1) << event;
  RECT client{};
  GetClientRect(popup_->handle(), &client);
  EXPECT_EQ(view["bounds"], (json{0, 0, client.right, client.bottom}));
  EXPECT_TRUE(view["visible"]);
}

TEST_F(EdgeViewOverStandIn, OurDocumentIsServedWithItsPolicyAndComesWithTheSendScript) {
  const json documents = engine_.call({{"cmd", "documents"}});
  ASSERT_EQ(documents.size(), 1u) << "one navigation, let through: " << documents.dump();
  const json& document = documents[0];
  EXPECT_EQ(document["uri"], kDocument);
  EXPECT_EQ(document["stage"], "completed");
  EXPECT_TRUE(document["success"]);
  EXPECT_TRUE(document["served"]);
  EXPECT_EQ(document["status"], 200);
  EXPECT_EQ(document["reason"], "OK");
  EXPECT_THAT(document["headers"],
              Contains(json{"Content-Security-Policy", bridge::policy::content_security_policy()}));
  EXPECT_THAT(document["headers"], Contains(json{"X-Content-Type-Options", "nosniff"}));
  EXPECT_THAT(document["headers"], Contains(json{"Content-Type", "text/html"}));
  EXPECT_EQ(document["body"], bridge::find_asset("/index.html")->body);
  // The send script, with the document's own secret, was in place before the document was made.
  const std::string secret = document["secret"];
  ASSERT_EQ(secret.size(), bridge::PageSecrets::kChars);
  EXPECT_EQ(document["scripts"],
            (json{bridge::Page::send_script(kAppOrigin, "global.chrome && global.chrome.webview", secret)}));
  EXPECT_EQ(engine_.call({{"cmd", "state"}})["view"]["source"], kDocument);
}

TEST_F(EdgeViewOverStandIn, OnlyOurDocumentsTopFrameWithItsSecretIsAnswered) {
  ASSERT_TRUE(page_->emit("clipboard-text", "selected words"));
  post(1, {{"secret", true}});
  struct Case {
    const char* name;
    json how;
    const char* warning;
  };
  const Case refused[] = {
      {"another origin, with the secret",
       {{"secret", true}, {"source", "https://elsewhere.example/page"}},
       "Refused a page message from another origin: https://elsewhere.example"},
      {"a frame of our document",
       {{"source", std::string(kAppOrigin) + "/frame.html"}},
       "Refused a page message from a frame other than our document's top frame"},
      {"our document without the secret", json::object(),
       "Refused a page message from a frame other than our document's top frame"},
      {"our document with another secret",
       {{"secret", std::string(bridge::PageSecrets::kChars, 'a')}},
       "Refused a page message from a frame other than our document's top frame"},
  };
  int id = 2;
  for (const Case& c : refused) EXPECT_TRUE(post(id++, c.how)["delivered"]) << c.name;
  engine_.call({{"cmd", "post"}, {"json", {{"id", id++}, {"op", "log.write"}}}});  // not text: not read
  EXPECT_THAT(posted_after_a_last_call(id),
              ElementsAre(R"({"event":"clipboard-text","payload":"selected words"})", answer(1)));
  std::vector<std::string> expected;
  for (const Case& c : refused) expected.push_back(c.warning);
  EXPECT_EQ(warnings(), expected);
}

TEST_F(EdgeViewOverStandIn, ANewDocumentOfOursTakesTheSecretOfTheOneBefore) {
  const std::string before = secret();
  // The page reloads itself: the host stops that navigation and starts its own, with a new script.
  engine_.call({{"cmd", "navigate"}, {"uri", kDocument}});
  const json documents = documents_until([](const json& d) { return d.size() == 3 && ended(d[2]); });
  EXPECT_EQ(documents[1]["stage"], "cancelled");
  EXPECT_EQ(documents[2]["stage"], "completed");
  EXPECT_EQ(documents[2]["uri"], kDocument);
  const std::string after = documents[2]["secret"];
  EXPECT_NE(after, before);
  EXPECT_EQ(engine_.call({{"cmd", "scripts"}})["registered"].size(), 1u) << "the old document's script is gone";
  post(1, {{"secret", before}});
  EXPECT_THAT(posted_after_a_last_call(2), IsEmpty()) << "only the new secret opens a message";
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"Refused a page message from a frame other than our document's top frame"});
}

TEST_F(EdgeViewOverStandIn, ThePopupShowsOurOriginAndNothingElse) {
  engine_.call({{"cmd", "navigate"}, {"uri", "https://elsewhere.example/"}});
  const json documents = documents_until([](const json& d) { return d.size() == 2 && ended(d[1]); });
  EXPECT_EQ(documents[1]["stage"], "cancelled");
  EXPECT_FALSE(documents[1]["served"]);
  EXPECT_EQ(engine_.call({{"cmd", "state"}})["view"]["source"], kDocument);

  EXPECT_TRUE(engine_.call({{"cmd", "frame_navigate"}, {"uri", "https://elsewhere.example/frame"}})["cancelled"]);
  EXPECT_FALSE(
      engine_.call({{"cmd", "frame_navigate"}, {"uri", std::string(kAppOrigin) + "/frame.html"}})["cancel_asked"]);
  EXPECT_EQ(engine_.call({{"cmd", "new_window"}, {"uri", "https://elsewhere.example/"}})["opened"], false);
}

TEST_F(EdgeViewOverStandIn, EveryReferenceComesBackOnceTheViewIsGone) {
  post(1, {{"secret", true}});
  EXPECT_THAT(posted_after_a_last_call(2), ElementsAre(answer(1)));
  page_.reset();
  const json counts = engine_.until(
      {{"cmd", "counts"}}, [](const json& c) { return c["live_total"] == 0; }, 3s);
  EXPECT_EQ(counts["over_released"], json::object());
  EXPECT_EQ(counts["used_after_release"], json::object());
  EXPECT_EQ(counts["references_held"], 0) << "the engine still holds handlers of ours";
  EXPECT_EQ(counts["host_exceptions"], 0);
}

// The engine declares no interface of its own: its classes implement ours (webview2.h), whose IIDs,
// bases and slots webview2_abi_test compares with the SDK. What it answers QueryInterface for is its
// own: the SDK's IIDs of what each object is, and none of the later interfaces it does not implement,
// which a host asking for them gets refused, as from an older runtime.
TEST_F(EdgeViewOverStandIn, TheEnginesObjectsAnswerTheSdksIidsOfWhatTheyAreAndNoOthers) {
  const auto facts = testing::webview2_abi::load_sdk_facts();
  if (!facts) GTEST_SKIP() << "the SDK's facts (../shared/testdata) are not beside the project";
  const json& sdk = *facts;
  const auto iid_of = [&](const std::string& name) {
    IID iid{};
    IIDFromString(windows::wide("{" + sdk.at(name).at("uuid").get<std::string>() + "}").c_str(), &iid);
    return iid;
  };
  using namespace webview2;
  // An environment, a controller and a web view of the test's own, straight from the engine.
  SystemRuntimeSources sources;
  auto runtime = find_runtime(sources);
  ASSERT_TRUE(runtime) << runtime.error();
  using Create = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  const auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(
      GetProcAddress(LoadLibraryW(runtime->client.c_str()), "CreateWebViewEnvironmentWithOptionsInternal")));
  ASSERT_TRUE(create);
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  auto environment_made = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>::make([&](HRESULT, ICoreWebView2Environment* made) {
    environment = Com<ICoreWebView2Environment>::retain(made);
    return S_OK;
  });
  const std::wstring folder = (std::filesystem::temp_directory_path() / L"quorvel-standin-abi").wstring();
  ASSERT_EQ(create(false, 0, folder.c_str(), nullptr, environment_made.get()), S_OK);
  ASSERT_TRUE(run_until([&] { return static_cast<bool>(environment); }, 10s));
  auto controller_made =
      Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>::make(
          [&](HRESULT, ICoreWebView2Controller* made) {
            controller = Com<ICoreWebView2Controller>::retain(made);
            return S_OK;
          });
  ASSERT_TRUE(SUCCEEDED(environment->CreateCoreWebView2Controller(popup_->handle(), controller_made.get())));
  ASSERT_TRUE(run_until([&] { return static_cast<bool>(controller); }, 10s));
  Com<ICoreWebView2> view;
  Com<ICoreWebView2Settings> settings;
  Com<ICoreWebView2WebResourceResponse> response;
  ASSERT_TRUE(SUCCEEDED(controller->get_CoreWebView2(view.put())));
  ASSERT_TRUE(SUCCEEDED(view->get_Settings(settings.put())));
  ASSERT_TRUE(SUCCEEDED(environment->CreateWebResourceResponse(nullptr, 204, L"No Content", L"", response.put())));

  struct Case {
    IUnknown* object;
    std::vector<std::string> answers, refuses;
  };
  const Case cases[] = {
      {environment.get(), {"ICoreWebView2Environment"}, {"ICoreWebView2Environment2"}},
      {controller.get(), {"ICoreWebView2Controller", "ICoreWebView2Controller2"}, {"ICoreWebView2Controller3"}},
      {view.get(), {"ICoreWebView2"}, {"ICoreWebView2_2"}},
      {settings.get(), {"ICoreWebView2Settings"}, {"ICoreWebView2Settings2"}},
      {response.get(), {"ICoreWebView2WebResourceResponse"}, {}},
  };
  for (const Case& c : cases) {
    for (const auto& name : c.answers) {
      void* found = nullptr;
      EXPECT_EQ(c.object->QueryInterface(iid_of(name), &found), S_OK) << name;
      EXPECT_EQ(found, c.object) << name << ": one object, each interface at its start";
      if (found) static_cast<IUnknown*>(found)->Release();
    }
    for (const auto& name : c.refuses) {
      void* found = c.object;
      EXPECT_EQ(c.object->QueryInterface(iid_of(name), &found), E_NOINTERFACE) << name;
      EXPECT_EQ(found, nullptr) << name;
    }
  }
  controller->Close();
}

}  // namespace
}  // namespace quorvel::platform::win32
