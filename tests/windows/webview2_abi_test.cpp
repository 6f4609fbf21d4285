// Our WebView2 declarations agree with the public SDK on every IID, base and slot they declare.
#include "webview2_abi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::testing::webview2_abi {
namespace {

using ::testing::UnorderedElementsAre;

TEST(WebView2Abi, OurDeclarationsAgreeWithTheSdk) {
  const auto sdk = load_sdk_facts();
  if (!sdk) GTEST_SKIP() << "no " << QUORVEL_SHARED_TESTDATA << "/webview2-abi.json beside the project";
  for (const auto& found : mismatches(declared_in_webview2_h(), *sdk)) ADD_FAILURE() << found;
}

// Declarations gone wrong in each way the comparison must tell apart.
struct LoadingSwapped : IUnknown {
  static constexpr IID iid = platform::win32::webview2::ICoreWebView2ContentLoadingEventArgs::iid;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) = 0;
};
struct CompletedShort : IUnknown {
  static constexpr IID iid{0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC2}};
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};
struct NotVirtual {
  static constexpr IID iid = LoadingSwapped::iid;
  HRESULT get_IsErrorPage(BOOL*) { return S_OK; }
};

TEST(WebView2Abi, SaysWhichSlotIdOrBaseIsWrong) {
  const auto sdk = load_sdk_facts();
  if (!sdk) GTEST_SKIP() << "no " << QUORVEL_SHARED_TESTDATA << "/webview2-abi.json beside the project";
  EXPECT_EQ(slot_of(&IUnknown::Release), 2u);
  const std::vector<Interface> table{
      QUORVEL_ABI_ROW_AS(LoadingSwapped, ICoreWebView2ContentLoadingEventArgs, IUnknown,
                         QUORVEL_ABI_METHOD(get_NavigationId), QUORVEL_ABI_METHOD(get_IsErrorPage)),
      QUORVEL_ABI_ROW_AS(CompletedShort, ICoreWebView2NavigationCompletedEventArgs, ICoreWebView2,
                         QUORVEL_ABI_METHOD(get_IsSuccess), QUORVEL_ABI_METHOD(get_NavigationId)),
      QUORVEL_ABI_ROW_AS(NotVirtual, ICoreWebView2ContentLoadingEventArgs, IUnknown,
                         QUORVEL_ABI_METHOD(get_IsErrorPage)),
      declared(LoadingSwapped::iid, "ICoreWebView2Loading", "IUnknown", {}),
  };
  EXPECT_THAT(
      mismatches(table, *sdk),
      UnorderedElementsAre(
          "ICoreWebView2ContentLoadingEventArgs::get_NavigationId: slot 3, the SDK's is slot 4",
          "ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage: slot 4, the SDK's is slot 3",
          "ICoreWebView2NavigationCompletedEventArgs: IID 30d68b7d-20d9-4752-a9ca-ec8448fbb5c2, the SDK's is "
          "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1",
          "ICoreWebView2NavigationCompletedEventArgs: based on ICoreWebView2, the SDK's on IUnknown",
          "ICoreWebView2NavigationCompletedEventArgs::get_NavigationId: slot 4, the SDK's is slot 5",
          "ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus (slot 4): in the SDK, not in the table",
          "ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage: not virtual, the SDK's is slot 3",
          "ICoreWebView2ContentLoadingEventArgs::get_NavigationId (slot 4): in the SDK, not in the table",
          "ICoreWebView2Loading: no such interface in the SDK"));
}

}  // namespace
}  // namespace quorvel::testing::webview2_abi
