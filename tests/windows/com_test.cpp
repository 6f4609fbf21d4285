// The handlers we give the engine: what their Invoke answers, whatever the function behind it does.
#include "platform/windows/com.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "../log_capture.h"
#include "platform/windows/webview2.h"

namespace quorvel::platform::win32 {
namespace {

using namespace webview2;
using ::testing::ElementsAre;
using testing::LogRecord;
using Completed =
    Callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;

TEST(ComCallback, AnExceptionStopsAtInvokeAndTheEngineGetsAnError) {
  testing::LogCapture log;
  struct Case {
    const char* name;
    std::function<HRESULT(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*)> fn;
    HRESULT answer;
  };
  const Case cases[] = {
      {"answers", [](auto, auto) { return S_FALSE; }, S_FALSE},
      {"throws a standard exception", [](auto, auto) -> HRESULT { throw std::runtime_error("no document"); },
       E_UNEXPECTED},
      {"throws something else", [](auto, auto) -> HRESULT { throw 42; }, E_UNEXPECTED},
      {"is empty", nullptr, E_UNEXPECTED},
  };
  for (const auto& c : cases) {
    auto handler = Completed::make(c.fn);
    EXPECT_EQ(handler->Invoke(nullptr, nullptr), c.answer) << c.name;
  }
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"ERROR", "window", "A web view handler failed: no document"},
                          LogRecord{"ERROR", "window", "A web view handler failed: an exception of unknown type"},
                          LogRecord{"ERROR", "window", "A web view handler failed: bad_function_call"}));
}

}  // namespace
}  // namespace quorvel::platform::win32
