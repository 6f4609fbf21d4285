// Our web view over objects in the engine's place: what it asks of the engine when a document of ours
// is loaded, and that it gives back every reference it took.
#include "platform/windows/webview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_engine.h"

namespace quorvel::platform::win32 {
namespace {

using namespace webview2;
using testing::Fake;
using ScriptHandler = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

// Answers what the view asks while it starts and loads, and records the navigations.
struct Engine {
  Fake<ICoreWebView2Settings> settings;
  Fake<ICoreWebView2> core;
  Fake<ICoreWebView2Controller> controller;
  Fake<ICoreWebView2Environment> environment;
  Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_asked;
  HRESULT script_refusal = S_OK;
  std::vector<Com<ScriptHandler>> scripts_taken;
  std::vector<std::wstring> scripts, navigations;

  Engine() {
    environment.on<&ICoreWebView2Environment::CreateCoreWebView2Controller>(
        [this](HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
          controller_asked = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler);
          return S_OK;
        });
    controller.on<&ICoreWebView2Controller::get_CoreWebView2>([this](ICoreWebView2** out) {
      *out = core.handed_out();
      return S_OK;
    });
    core.on<&ICoreWebView2::get_Settings>([this](ICoreWebView2Settings** out) {
      *out = settings.handed_out();
      return S_OK;
    });
    core.on<&ICoreWebView2::AddScriptToExecuteOnDocumentCreated>([this](LPCWSTR script, ScriptHandler* handler) {
      scripts.emplace_back(script);
      if (FAILED(script_refusal)) return script_refusal;
      scripts_taken.push_back(Com<ScriptHandler>::retain(handler));
      return S_OK;
    });
    core.on<&ICoreWebView2::Navigate>([this](LPCWSTR uri) {
      navigations.emplace_back(uri);
      return S_OK;
    });
  }
  // As the engine answers, later than the request.
  void give_controller() {
    auto handler = std::move(controller_asked);
    ASSERT_TRUE(handler);
    handler->Invoke(S_OK, controller.get());
  }
};

class EdgeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(register_popup_class());
    auto created = Win32Popup::create({.label = "main", .title = "Quorvel", .width = 400, .height = 490});
    ASSERT_TRUE(created) << created.error();
    popup_ = std::move(*created);
  }

  // The view over the engine, started, with its events wired to nothing but the script.
  std::unique_ptr<WebView> start(Engine& engine) {
    std::unique_ptr<WebView> view;
    create_edge_view(*popup_, Com<ICoreWebView2Environment>::retain(engine.environment.get()),
                     [&](Result<std::unique_ptr<WebView>> made) {
                       EXPECT_TRUE(made) << made.error();
                       if (made) view = std::move(*made);
                     });
    engine.give_controller();
    if (!view) return nullptr;
    view->on_events({.document_coming = [] { return std::string("the send script"); },
                     .document_committed = [] {},
                     .navigation_started = [] {},
                     .document_loaded = [] {},
                     .message = [](std::string_view, const std::string&) {}});
    return view;
  }

  std::unique_ptr<Win32Popup> popup_;
};

TEST_F(EdgeViewTest, TheDocumentLoadsWhetherOrNotItsScriptIsRegistered) {
  struct Case {
    const char* name;
    HRESULT refusal;  // of the registration itself
    HRESULT answer;   // of the registration's handler, when it was taken
  };
  const Case cases[] = {
      {"registered", S_OK, S_OK},
      {"refused at once", E_OUTOFMEMORY, S_OK},
      {"failed in its answer", S_OK, E_FAIL},
  };
  for (const Case& c : cases) {
    Engine engine;
    engine.script_refusal = c.refusal;
    {
      auto view = start(engine);
      ASSERT_TRUE(view) << c.name;
      view->load("/index.html");
      if (SUCCEEDED(c.refusal)) {
        EXPECT_TRUE(engine.navigations.empty()) << c.name << ": the script first";
        ASSERT_EQ(engine.scripts_taken.size(), 1u) << c.name;
        auto handler = std::move(engine.scripts_taken[0]);
        handler->Invoke(c.answer, SUCCEEDED(c.answer) ? L"script-1" : nullptr);
      }
      EXPECT_EQ(engine.scripts, std::vector<std::wstring>{L"the send script"}) << c.name;
      EXPECT_EQ(engine.navigations, std::vector<std::wstring>{L"http://quorvel.localhost/index.html"}) << c.name;
    }
    for (ULONG held : {engine.core.references(), engine.controller.references(), engine.settings.references(),
                       engine.environment.references()})
      EXPECT_EQ(held, 1u) << c.name << ": a reference is kept after the view is gone";
  }
}

}  // namespace
}  // namespace quorvel::platform::win32
