#pragma once
// The WebView2 interfaces this backend calls, declared by hand: nothing else of the API is used, and
// no header of its SDK is needed to build. A COM interface is its vtable, so every interface lists
// all of its methods in the order of the public API reference (its IDL declaration order), those we
// never call with loose argument types; a method left out or moved would call the wrong slot.
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace quorvel::platform::win32::webview2 {

struct EventRegistrationToken {
  std::int64_t value;
};

// ARGB, one byte each.
struct COREWEBVIEW2_COLOR {
  BYTE A, R, G, B;
};

enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
enum COREWEBVIEW2_MOVE_FOCUS_REASON { COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

#define QUORVEL_WV2 virtual HRESULT STDMETHODCALLTYPE

// Order as in the reference.
struct ICoreWebView2Settings : IUnknown {
  static constexpr IID iid{0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
  QUORVEL_WV2 get_IsScriptEnabled(BOOL* enabled) = 0;
  QUORVEL_WV2 put_IsScriptEnabled(BOOL enabled) = 0;
  QUORVEL_WV2 get_IsWebMessageEnabled(BOOL* enabled) = 0;
  QUORVEL_WV2 put_IsWebMessageEnabled(BOOL enabled) = 0;
  QUORVEL_WV2 get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
  QUORVEL_WV2 put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
  QUORVEL_WV2 get_IsStatusBarEnabled(BOOL* enabled) = 0;
  QUORVEL_WV2 put_IsStatusBarEnabled(BOOL enabled) = 0;
  QUORVEL_WV2 get_AreDevToolsEnabled(BOOL* enabled) = 0;
  QUORVEL_WV2 put_AreDevToolsEnabled(BOOL enabled) = 0;
  QUORVEL_WV2 get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  QUORVEL_WV2 put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  QUORVEL_WV2 get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  QUORVEL_WV2 put_AreHostObjectsAllowed(BOOL allowed) = 0;
  QUORVEL_WV2 get_IsZoomControlEnabled(BOOL* enabled) = 0;
  QUORVEL_WV2 put_IsZoomControlEnabled(BOOL enabled) = 0;
  QUORVEL_WV2 get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  QUORVEL_WV2 put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// Order as in the reference.
struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr IID iid{0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}};
  QUORVEL_WV2 get_Uri(LPWSTR* uri) = 0;
  QUORVEL_WV2 put_Uri(LPCWSTR uri) = 0;
  QUORVEL_WV2 get_Method(LPWSTR* method) = 0;
  QUORVEL_WV2 put_Method(LPCWSTR method) = 0;
  QUORVEL_WV2 get_Content(IStream** content) = 0;
  QUORVEL_WV2 put_Content(IStream* content) = 0;
  QUORVEL_WV2 get_Headers(IUnknown** headers) = 0;
};

// Order as in the reference. Only handed back to the engine.
struct ICoreWebView2WebResourceResponse : IUnknown {
  static constexpr IID iid{0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}};
  QUORVEL_WV2 get_Content(IStream** content) = 0;
  QUORVEL_WV2 put_Content(IStream* content) = 0;
  QUORVEL_WV2 get_Headers(IUnknown** headers) = 0;
  QUORVEL_WV2 get_StatusCode(int* status) = 0;
  QUORVEL_WV2 put_StatusCode(int status) = 0;
  QUORVEL_WV2 get_ReasonPhrase(LPWSTR* phrase) = 0;
  QUORVEL_WV2 put_ReasonPhrase(LPCWSTR phrase) = 0;
};

// Order as in the reference.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  static constexpr IID iid{0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}};
  QUORVEL_WV2 get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  QUORVEL_WV2 get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  QUORVEL_WV2 put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  QUORVEL_WV2 GetDeferral(IUnknown** deferral) = 0;
  QUORVEL_WV2 get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// Order as in the reference.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr IID iid{0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
  QUORVEL_WV2 get_Source(LPWSTR* source) = 0;
  QUORVEL_WV2 get_WebMessageAsJson(LPWSTR* json) = 0;
  QUORVEL_WV2 TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// Order as in the reference.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  static constexpr IID iid{0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
  QUORVEL_WV2 get_Uri(LPWSTR* uri) = 0;
  QUORVEL_WV2 get_IsUserInitiated(BOOL* user) = 0;
  QUORVEL_WV2 get_IsRedirected(BOOL* redirected) = 0;
  QUORVEL_WV2 get_RequestHeaders(IUnknown** headers) = 0;
  QUORVEL_WV2 get_Cancel(BOOL* cancel) = 0;
  QUORVEL_WV2 put_Cancel(BOOL cancel) = 0;
  QUORVEL_WV2 get_NavigationId(UINT64* id) = 0;
};

// Order as in the reference.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  static constexpr IID iid{0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
  QUORVEL_WV2 get_IsSuccess(BOOL* success) = 0;
  QUORVEL_WV2 get_WebErrorStatus(int* status) = 0;
  QUORVEL_WV2 get_NavigationId(UINT64* id) = 0;
};

// Order as in the reference.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  static constexpr IID iid{0x0C8A1275, 0x9B6B, 0x4901, {0x87, 0xAD, 0x70, 0xDF, 0x25, 0xBA, 0xFA, 0x6E}};
  QUORVEL_WV2 get_IsErrorPage(BOOL* error_page) = 0;
  QUORVEL_WV2 get_NavigationId(UINT64* id) = 0;
};

// Order as in the reference.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  static constexpr IID iid{0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};
  QUORVEL_WV2 get_Uri(LPWSTR* uri) = 0;
  QUORVEL_WV2 put_NewWindow(ICoreWebView2* window) = 0;
  QUORVEL_WV2 get_NewWindow(ICoreWebView2** window) = 0;
  QUORVEL_WV2 put_Handled(BOOL handled) = 0;
  QUORVEL_WV2 get_Handled(BOOL* handled) = 0;
  QUORVEL_WV2 get_IsUserInitiated(BOOL* user) = 0;
  QUORVEL_WV2 GetDeferral(IUnknown** deferral) = 0;
  QUORVEL_WV2 get_WindowFeatures(IUnknown** features) = 0;
};

// The handlers we implement: IUnknown and one Invoke each.
#define QUORVEL_WV2_HANDLER(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8, ...) \
  struct name : IUnknown {                                                      \
    static constexpr IID iid{l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};      \
    QUORVEL_WV2 Invoke(__VA_ARGS__) = 0;                                        \
  };

QUORVEL_WV2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4E8A3389, 0xC9D8, 0x4BD2, 0xB6,
                    0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D, HRESULT result, ICoreWebView2Environment* environment)
QUORVEL_WV2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6C4819F3, 0xC9B7, 0x4260, 0x81, 0x27,
                    0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C, HRESULT result, ICoreWebView2Controller* controller)
QUORVEL_WV2_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xB99369F3, 0x9B11, 0x47B5,
                    0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17, HRESULT result, LPCWSTR id)
QUORVEL_WV2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, 0x57213F19, 0x00E6, 0x49FA, 0x8E, 0x07, 0x89, 0x8E,
                    0xA0, 0x1E, 0xCB, 0xD2, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args)
QUORVEL_WV2_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, 0xAB00B74C, 0x15F1, 0x4646, 0x80, 0xE8, 0xE7, 0x63,
                    0x41, 0xD2, 0x5D, 0x71, ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args)
QUORVEL_WV2_HANDLER(ICoreWebView2NavigationStartingEventHandler, 0x9ADBE429, 0xF36D, 0x432B, 0x9D, 0xDC, 0xF8, 0x88,
                    0x1F, 0xBD, 0x76, 0xE3, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args)
QUORVEL_WV2_HANDLER(ICoreWebView2NavigationCompletedEventHandler, 0xD33A35BF, 0x1C49, 0x4F98, 0x93, 0xAB, 0x00, 0x6E,
                    0x05, 0x33, 0xFE, 0x1C, ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args)
QUORVEL_WV2_HANDLER(ICoreWebView2ContentLoadingEventHandler, 0x364471E7, 0xF2BE, 0x4910, 0xBD, 0xBA, 0xD7, 0x20, 0x77,
                    0xD5, 0x1C, 0x4B, ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args)
QUORVEL_WV2_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, 0xD4C185FE, 0xC81C, 0x4989, 0x97, 0xAF, 0x2D, 0x3F,
                    0xA7, 0xAB, 0x56, 0x51, ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args)

#undef QUORVEL_WV2_HANDLER

// Order as in the reference.
struct ICoreWebView2 : IUnknown {
  static constexpr IID iid{0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
  QUORVEL_WV2 get_Settings(ICoreWebView2Settings** settings) = 0;
  QUORVEL_WV2 get_Source(LPWSTR* uri) = 0;
  QUORVEL_WV2 Navigate(LPCWSTR uri) = 0;
  QUORVEL_WV2 NavigateToString(LPCWSTR html) = 0;
  QUORVEL_WV2 add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_NavigationStarting(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_ContentLoading(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_SourceChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_SourceChanged(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_HistoryChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_HistoryChanged(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Frames' navigations take the same handler and arguments as the document's.
  QUORVEL_WV2 add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                          EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_FrameNavigationCompleted(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_ScriptDialogOpening(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_PermissionRequested(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_PermissionRequested(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_ProcessFailed(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_ProcessFailed(EventRegistrationToken token) = 0;
  QUORVEL_WV2 AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  QUORVEL_WV2 RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  QUORVEL_WV2 ExecuteScript(LPCWSTR script, IUnknown* handler) = 0;
  QUORVEL_WV2 CapturePreview(int format, IStream* image, IUnknown* handler) = 0;
  QUORVEL_WV2 Reload() = 0;
  QUORVEL_WV2 PostWebMessageAsJson(LPCWSTR json) = 0;
  QUORVEL_WV2 PostWebMessageAsString(LPCWSTR text) = 0;
  QUORVEL_WV2 add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_WebMessageReceived(EventRegistrationToken token) = 0;
  QUORVEL_WV2 CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters, IUnknown* handler) = 0;
  QUORVEL_WV2 get_BrowserProcessId(UINT32* id) = 0;
  QUORVEL_WV2 get_CanGoBack(BOOL* can) = 0;
  QUORVEL_WV2 get_CanGoForward(BOOL* can) = 0;
  QUORVEL_WV2 GoBack() = 0;
  QUORVEL_WV2 GoForward() = 0;
  QUORVEL_WV2 GetDevToolsProtocolEventReceiver(LPCWSTR event, IUnknown** receiver) = 0;
  QUORVEL_WV2 Stop() = 0;
  QUORVEL_WV2 add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                     EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_NewWindowRequested(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_DocumentTitleChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  QUORVEL_WV2 get_DocumentTitle(LPWSTR* title) = 0;
  QUORVEL_WV2 AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  QUORVEL_WV2 RemoveHostObjectFromScript(LPCWSTR name) = 0;
  QUORVEL_WV2 OpenDevToolsWindow() = 0;
  QUORVEL_WV2 add_ContainsFullScreenElementChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  QUORVEL_WV2 get_ContainsFullScreenElement(BOOL* contains) = 0;
  QUORVEL_WV2 add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                       EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_WebResourceRequested(EventRegistrationToken token) = 0;
  QUORVEL_WV2 AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  QUORVEL_WV2 RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  QUORVEL_WV2 add_WindowCloseRequested(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Order as in the reference.
struct ICoreWebView2Controller : IUnknown {
  static constexpr IID iid{0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
  QUORVEL_WV2 get_IsVisible(BOOL* visible) = 0;
  QUORVEL_WV2 put_IsVisible(BOOL visible) = 0;
  QUORVEL_WV2 get_Bounds(RECT* bounds) = 0;
  QUORVEL_WV2 put_Bounds(RECT bounds) = 0;
  QUORVEL_WV2 get_ZoomFactor(double* factor) = 0;
  QUORVEL_WV2 put_ZoomFactor(double factor) = 0;
  QUORVEL_WV2 add_ZoomFactorChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  QUORVEL_WV2 SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  QUORVEL_WV2 MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  QUORVEL_WV2 add_MoveFocusRequested(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_GotFocus(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_GotFocus(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_LostFocus(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_LostFocus(EventRegistrationToken token) = 0;
  QUORVEL_WV2 add_AcceleratorKeyPressed(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  QUORVEL_WV2 get_ParentWindow(HWND* parent) = 0;
  QUORVEL_WV2 put_ParentWindow(HWND parent) = 0;
  QUORVEL_WV2 NotifyParentWindowPositionChanged() = 0;
  QUORVEL_WV2 Close() = 0;
  QUORVEL_WV2 get_CoreWebView2(ICoreWebView2** view) = 0;
};

// Order as in the reference: the controller's methods, then these two.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  static constexpr IID iid{0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
  QUORVEL_WV2 get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) = 0;
  QUORVEL_WV2 put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};

// Order as in the reference.
struct ICoreWebView2Environment : IUnknown {
  static constexpr IID iid{0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
  QUORVEL_WV2 CreateCoreWebView2Controller(HWND parent,
                                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  QUORVEL_WV2 CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                        ICoreWebView2WebResourceResponse** response) = 0;
  QUORVEL_WV2 get_BrowserVersionString(LPWSTR* version) = 0;
  QUORVEL_WV2 add_NewBrowserVersionAvailable(IUnknown* handler, EventRegistrationToken* token) = 0;
  QUORVEL_WV2 remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

#undef QUORVEL_WV2

}  // namespace quorvel::platform::win32::webview2
