#pragma once
// Our WebView2 declarations against the public SDK's facts (../shared/testdata/webview2-abi.json):
// each interface's IID, its base, and the vtable slot of every method it declares. A COM call goes
// through a slot number, so a method declared out of its place calls another one, and nothing but a
// comparison like this one shows it before an engine does.
//
// Under mingw-w64 (the Itanium C++ ABI) a pointer to a virtual member function holds 1 + the byte
// offset of its vtable slot, so &I::Navigate says where I puts Navigate without reading any header.
// A table names each declared method once; mismatches() compares a table with the facts.
//
// For other declarations of the same interfaces (a stand-in engine's classes): write a table of them
// the same way, one QUORVEL_ABI_ROW_AS per class (or declared(iid, ...) for a class without the IID),
// and check it with mismatches(table, *load_sdk_facts()).
// declared_in_webview2_h() is the table of src/platform/windows/webview2.h. The including target
// defines QUORVEL_SHARED_TESTDATA, the folder of the facts.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows/webview2.h"

namespace quorvel::testing::webview2_abi {

struct Method {
  std::string name;
  std::optional<std::size_t> slot;  // none when the member is not virtual
};

struct Interface {
  std::string name;  // as the SDK names it
  IID iid;
  std::string base;  // as the SDK names it
  std::vector<Method> methods;  // those the interface adds to its base, each once
};

// The vtable slot a pointer to a virtual member function calls, counted from 0 (QueryInterface).
template <class Member>
std::optional<std::size_t> slot_of(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "an Itanium pointer to member function");
  std::ptrdiff_t parts[2];  // the function or 1 + the slot's offset; the adjustment of `this`
  std::memcpy(parts, &member, sizeof parts);
  if ((parts[0] & 1) == 0) return std::nullopt;
  return static_cast<std::size_t>(parts[0] - 1) / sizeof(void*);
}

template <class Member>
Method method(const char* name, Member member) {
  return {name, slot_of(member)};
}

// A row of a table: the class whose slots are read, the SDK's name of the interface it declares, its
// base there, and its methods, each QUORVEL_ABI_METHOD(name) for the class's own. The class carries
// the interface's IID as a static `iid` (ours do, and so do classes derived from them).
#define QUORVEL_ABI_ROW_AS(Class, Name, Base, ...)                                      \
  [] {                                                                                 \
    using I = Class;                                                                   \
    return ::quorvel::testing::webview2_abi::declared<I>(#Name, #Base, {__VA_ARGS__}); \
  }()
// The same for one of our own interfaces, whose name is the SDK's.
#define QUORVEL_ABI_ROW(Interface, Base, ...) QUORVEL_ABI_ROW_AS(Interface, Interface, Base, __VA_ARGS__)
#define QUORVEL_ABI_METHOD(name) ::quorvel::testing::webview2_abi::method(#name, &I::name)
// The row of a handler interface named as the SDK names it: IUnknown's methods and Invoke.
#define QUORVEL_ABI_HANDLER(H) QUORVEL_ABI_ROW(H, IUnknown, QUORVEL_ABI_METHOD(Invoke))

inline Interface declared(const IID& iid, std::string name, std::string base, std::vector<Method> methods) {
  return {std::move(name), iid, std::move(base), std::move(methods)};
}
// For our declarations, which carry their IID.
template <class I>
Interface declared(std::string name, std::string base, std::vector<Method> methods) {
  return declared(I::iid, std::move(name), std::move(base), std::move(methods));
}

inline std::string iid_text(const IID& iid) {
  char text[37];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1], iid.Data4[2],
                iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
  return text;
}

// The facts, or none where the shared test data is not beside the project.
inline std::optional<nlohmann::json> load_sdk_facts() {
  std::ifstream in(std::filesystem::path(QUORVEL_SHARED_TESTDATA) / "webview2-abi.json");
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in);
}

// How many slots an interface of the facts has, its bases' included; none for an unknown one.
inline std::optional<std::size_t> slot_count(const nlohmann::json& sdk, const std::string& name) {
  if (name == "IUnknown") return 3;
  const auto found = sdk.find(name);
  if (found == sdk.end()) return std::nullopt;
  const auto base = slot_count(sdk, found->at("base").get<std::string>());
  if (!base) return std::nullopt;
  return *base + found->at("methods").size();
}

// Every way the table departs from the facts, one sentence each; empty when it agrees.
inline std::vector<std::string> mismatches(const std::vector<Interface>& table, const nlohmann::json& sdk) {
  std::vector<std::string> found;
  for (const auto& ours : table) {
    const auto fact = sdk.find(ours.name);
    if (fact == sdk.end()) {
      found.push_back(ours.name + ": no such interface in the SDK");
      continue;
    }
    const auto uuid = fact->at("uuid").get<std::string>();
    if (iid_text(ours.iid) != uuid)
      found.push_back(ours.name + ": IID " + iid_text(ours.iid) + ", the SDK's is " + uuid);
    const auto base = fact->at("base").get<std::string>();
    if (ours.base != base) found.push_back(ours.name + ": based on " + ours.base + ", the SDK's on " + base);
    const auto first = slot_count(sdk, base);
    if (!first) {
      found.push_back(ours.name + ": the SDK's base " + base + " is not among its interfaces");
      continue;
    }
    const auto& methods = fact->at("methods");
    std::vector<bool> named(methods.size(), false);
    for (const auto& method : ours.methods) {
      const std::string where = ours.name + "::" + method.name;
      std::optional<std::size_t> index;
      for (std::size_t i = 0; i < methods.size(); ++i)
        if (methods[i].at(0).get<std::string>() == method.name) index = i;
      if (!index) {
        found.push_back(where + ": no such method in the SDK");
        continue;
      }
      named[*index] = true;
      const std::size_t expected = *first + *index;
      if (!method.slot)
        found.push_back(where + ": not virtual, the SDK's is slot " + std::to_string(expected));
      else if (*method.slot != expected)
        found.push_back(where + ": slot " + std::to_string(*method.slot) + ", the SDK's is slot " +
                        std::to_string(expected));
    }
    for (std::size_t i = 0; i < methods.size(); ++i)
      if (!named[i])
        found.push_back(ours.name + "::" + methods[i].at(0).get<std::string>() + " (slot " +
                        std::to_string(*first + i) + "): in the SDK, not in the table");
  }
  return found;
}

// The table of src/platform/windows/webview2.h: every interface it declares, every method once. An
// interface added there gets its row here.
inline std::vector<Interface> declared_in_webview2_h() {
  using namespace platform::win32::webview2;
  return {
      QUORVEL_ABI_ROW(ICoreWebView2Settings, IUnknown,
                      QUORVEL_ABI_METHOD(get_IsScriptEnabled), QUORVEL_ABI_METHOD(put_IsScriptEnabled),
                      QUORVEL_ABI_METHOD(get_IsWebMessageEnabled), QUORVEL_ABI_METHOD(put_IsWebMessageEnabled),
                      QUORVEL_ABI_METHOD(get_AreDefaultScriptDialogsEnabled),
                      QUORVEL_ABI_METHOD(put_AreDefaultScriptDialogsEnabled),
                      QUORVEL_ABI_METHOD(get_IsStatusBarEnabled), QUORVEL_ABI_METHOD(put_IsStatusBarEnabled),
                      QUORVEL_ABI_METHOD(get_AreDevToolsEnabled), QUORVEL_ABI_METHOD(put_AreDevToolsEnabled),
                      QUORVEL_ABI_METHOD(get_AreDefaultContextMenusEnabled),
                      QUORVEL_ABI_METHOD(put_AreDefaultContextMenusEnabled),
                      QUORVEL_ABI_METHOD(get_AreHostObjectsAllowed), QUORVEL_ABI_METHOD(put_AreHostObjectsAllowed),
                      QUORVEL_ABI_METHOD(get_IsZoomControlEnabled), QUORVEL_ABI_METHOD(put_IsZoomControlEnabled),
                      QUORVEL_ABI_METHOD(get_IsBuiltInErrorPageEnabled),
                      QUORVEL_ABI_METHOD(put_IsBuiltInErrorPageEnabled)),
      QUORVEL_ABI_ROW(ICoreWebView2WebResourceRequest, IUnknown,
                      QUORVEL_ABI_METHOD(get_Uri), QUORVEL_ABI_METHOD(put_Uri), QUORVEL_ABI_METHOD(get_Method),
                      QUORVEL_ABI_METHOD(put_Method), QUORVEL_ABI_METHOD(get_Content),
                      QUORVEL_ABI_METHOD(put_Content), QUORVEL_ABI_METHOD(get_Headers)),
      QUORVEL_ABI_ROW(ICoreWebView2WebResourceResponse, IUnknown,
                      QUORVEL_ABI_METHOD(get_Content), QUORVEL_ABI_METHOD(put_Content),
                      QUORVEL_ABI_METHOD(get_Headers), QUORVEL_ABI_METHOD(get_StatusCode),
                      QUORVEL_ABI_METHOD(put_StatusCode), QUORVEL_ABI_METHOD(get_ReasonPhrase),
                      QUORVEL_ABI_METHOD(put_ReasonPhrase)),
      QUORVEL_ABI_ROW(ICoreWebView2WebResourceRequestedEventArgs, IUnknown,
                      QUORVEL_ABI_METHOD(get_Request), QUORVEL_ABI_METHOD(get_Response),
                      QUORVEL_ABI_METHOD(put_Response), QUORVEL_ABI_METHOD(GetDeferral),
                      QUORVEL_ABI_METHOD(get_ResourceContext)),
      QUORVEL_ABI_ROW(ICoreWebView2WebMessageReceivedEventArgs, IUnknown,
                      QUORVEL_ABI_METHOD(get_Source), QUORVEL_ABI_METHOD(get_WebMessageAsJson),
                      QUORVEL_ABI_METHOD(TryGetWebMessageAsString)),
      QUORVEL_ABI_ROW(ICoreWebView2NavigationStartingEventArgs, IUnknown,
                      QUORVEL_ABI_METHOD(get_Uri), QUORVEL_ABI_METHOD(get_IsUserInitiated),
                      QUORVEL_ABI_METHOD(get_IsRedirected), QUORVEL_ABI_METHOD(get_RequestHeaders),
                      QUORVEL_ABI_METHOD(get_Cancel), QUORVEL_ABI_METHOD(put_Cancel),
                      QUORVEL_ABI_METHOD(get_NavigationId)),
      QUORVEL_ABI_ROW(ICoreWebView2NavigationCompletedEventArgs, IUnknown,
                      QUORVEL_ABI_METHOD(get_IsSuccess), QUORVEL_ABI_METHOD(get_WebErrorStatus),
                      QUORVEL_ABI_METHOD(get_NavigationId)),
      QUORVEL_ABI_ROW(ICoreWebView2ContentLoadingEventArgs, IUnknown,
                      QUORVEL_ABI_METHOD(get_IsErrorPage), QUORVEL_ABI_METHOD(get_NavigationId)),
      QUORVEL_ABI_ROW(ICoreWebView2NewWindowRequestedEventArgs, IUnknown,
                      QUORVEL_ABI_METHOD(get_Uri), QUORVEL_ABI_METHOD(put_NewWindow),
                      QUORVEL_ABI_METHOD(get_NewWindow), QUORVEL_ABI_METHOD(put_Handled),
                      QUORVEL_ABI_METHOD(get_Handled), QUORVEL_ABI_METHOD(get_IsUserInitiated),
                      QUORVEL_ABI_METHOD(GetDeferral), QUORVEL_ABI_METHOD(get_WindowFeatures)),
      QUORVEL_ABI_ROW(ICoreWebView2, IUnknown,
                      QUORVEL_ABI_METHOD(get_Settings), QUORVEL_ABI_METHOD(get_Source), QUORVEL_ABI_METHOD(Navigate),
                      QUORVEL_ABI_METHOD(NavigateToString), QUORVEL_ABI_METHOD(add_NavigationStarting),
                      QUORVEL_ABI_METHOD(remove_NavigationStarting), QUORVEL_ABI_METHOD(add_ContentLoading),
                      QUORVEL_ABI_METHOD(remove_ContentLoading), QUORVEL_ABI_METHOD(add_SourceChanged),
                      QUORVEL_ABI_METHOD(remove_SourceChanged), QUORVEL_ABI_METHOD(add_HistoryChanged),
                      QUORVEL_ABI_METHOD(remove_HistoryChanged), QUORVEL_ABI_METHOD(add_NavigationCompleted),
                      QUORVEL_ABI_METHOD(remove_NavigationCompleted), QUORVEL_ABI_METHOD(add_FrameNavigationStarting),
                      QUORVEL_ABI_METHOD(remove_FrameNavigationStarting),
                      QUORVEL_ABI_METHOD(add_FrameNavigationCompleted),
                      QUORVEL_ABI_METHOD(remove_FrameNavigationCompleted),
                      QUORVEL_ABI_METHOD(add_ScriptDialogOpening), QUORVEL_ABI_METHOD(remove_ScriptDialogOpening),
                      QUORVEL_ABI_METHOD(add_PermissionRequested), QUORVEL_ABI_METHOD(remove_PermissionRequested),
                      QUORVEL_ABI_METHOD(add_ProcessFailed), QUORVEL_ABI_METHOD(remove_ProcessFailed),
                      QUORVEL_ABI_METHOD(AddScriptToExecuteOnDocumentCreated),
                      QUORVEL_ABI_METHOD(RemoveScriptToExecuteOnDocumentCreated), QUORVEL_ABI_METHOD(ExecuteScript),
                      QUORVEL_ABI_METHOD(CapturePreview), QUORVEL_ABI_METHOD(Reload),
                      QUORVEL_ABI_METHOD(PostWebMessageAsJson), QUORVEL_ABI_METHOD(PostWebMessageAsString),
                      QUORVEL_ABI_METHOD(add_WebMessageReceived), QUORVEL_ABI_METHOD(remove_WebMessageReceived),
                      QUORVEL_ABI_METHOD(CallDevToolsProtocolMethod), QUORVEL_ABI_METHOD(get_BrowserProcessId),
                      QUORVEL_ABI_METHOD(get_CanGoBack), QUORVEL_ABI_METHOD(get_CanGoForward),
                      QUORVEL_ABI_METHOD(GoBack), QUORVEL_ABI_METHOD(GoForward),
                      QUORVEL_ABI_METHOD(GetDevToolsProtocolEventReceiver), QUORVEL_ABI_METHOD(Stop),
                      QUORVEL_ABI_METHOD(add_NewWindowRequested), QUORVEL_ABI_METHOD(remove_NewWindowRequested),
                      QUORVEL_ABI_METHOD(add_DocumentTitleChanged), QUORVEL_ABI_METHOD(remove_DocumentTitleChanged),
                      QUORVEL_ABI_METHOD(get_DocumentTitle), QUORVEL_ABI_METHOD(AddHostObjectToScript),
                      QUORVEL_ABI_METHOD(RemoveHostObjectFromScript), QUORVEL_ABI_METHOD(OpenDevToolsWindow),
                      QUORVEL_ABI_METHOD(add_ContainsFullScreenElementChanged),
                      QUORVEL_ABI_METHOD(remove_ContainsFullScreenElementChanged),
                      QUORVEL_ABI_METHOD(get_ContainsFullScreenElement), QUORVEL_ABI_METHOD(add_WebResourceRequested),
                      QUORVEL_ABI_METHOD(remove_WebResourceRequested),
                      QUORVEL_ABI_METHOD(AddWebResourceRequestedFilter),
                      QUORVEL_ABI_METHOD(RemoveWebResourceRequestedFilter),
                      QUORVEL_ABI_METHOD(add_WindowCloseRequested), QUORVEL_ABI_METHOD(remove_WindowCloseRequested)),
      QUORVEL_ABI_ROW(ICoreWebView2Controller, IUnknown,
                      QUORVEL_ABI_METHOD(get_IsVisible), QUORVEL_ABI_METHOD(put_IsVisible),
                      QUORVEL_ABI_METHOD(get_Bounds), QUORVEL_ABI_METHOD(put_Bounds),
                      QUORVEL_ABI_METHOD(get_ZoomFactor), QUORVEL_ABI_METHOD(put_ZoomFactor),
                      QUORVEL_ABI_METHOD(add_ZoomFactorChanged), QUORVEL_ABI_METHOD(remove_ZoomFactorChanged),
                      QUORVEL_ABI_METHOD(SetBoundsAndZoomFactor), QUORVEL_ABI_METHOD(MoveFocus),
                      QUORVEL_ABI_METHOD(add_MoveFocusRequested), QUORVEL_ABI_METHOD(remove_MoveFocusRequested),
                      QUORVEL_ABI_METHOD(add_GotFocus), QUORVEL_ABI_METHOD(remove_GotFocus),
                      QUORVEL_ABI_METHOD(add_LostFocus), QUORVEL_ABI_METHOD(remove_LostFocus),
                      QUORVEL_ABI_METHOD(add_AcceleratorKeyPressed), QUORVEL_ABI_METHOD(remove_AcceleratorKeyPressed),
                      QUORVEL_ABI_METHOD(get_ParentWindow), QUORVEL_ABI_METHOD(put_ParentWindow),
                      QUORVEL_ABI_METHOD(NotifyParentWindowPositionChanged), QUORVEL_ABI_METHOD(Close),
                      QUORVEL_ABI_METHOD(get_CoreWebView2)),
      QUORVEL_ABI_ROW(ICoreWebView2Controller2, ICoreWebView2Controller,
                      QUORVEL_ABI_METHOD(get_DefaultBackgroundColor), QUORVEL_ABI_METHOD(put_DefaultBackgroundColor)),
      QUORVEL_ABI_ROW(ICoreWebView2Environment, IUnknown,
                      QUORVEL_ABI_METHOD(CreateCoreWebView2Controller), QUORVEL_ABI_METHOD(CreateWebResourceResponse),
                      QUORVEL_ABI_METHOD(get_BrowserVersionString),
                      QUORVEL_ABI_METHOD(add_NewBrowserVersionAvailable),
                      QUORVEL_ABI_METHOD(remove_NewBrowserVersionAvailable)),
      // The handlers: IUnknown and one Invoke each.
      QUORVEL_ABI_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
      QUORVEL_ABI_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
      QUORVEL_ABI_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
      QUORVEL_ABI_HANDLER(ICoreWebView2WebMessageReceivedEventHandler),
      QUORVEL_ABI_HANDLER(ICoreWebView2WebResourceRequestedEventHandler),
      QUORVEL_ABI_HANDLER(ICoreWebView2NavigationStartingEventHandler),
      QUORVEL_ABI_HANDLER(ICoreWebView2NavigationCompletedEventHandler),
      QUORVEL_ABI_HANDLER(ICoreWebView2ContentLoadingEventHandler),
      QUORVEL_ABI_HANDLER(ICoreWebView2NewWindowRequestedEventHandler),
  };
}

}  // namespace quorvel::testing::webview2_abi
