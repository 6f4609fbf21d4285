#pragma once
// ICoreWebView2 and its settings as the stand-in engine plays them: navigations with their events in
// the documented order, documents answered by the host's WebResourceRequested handlers, scripts run on
// document creation, and web messages both ways. There is no page and no script engine: what the page
// would do comes from the driver.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_args.h"
#include "session.h"

namespace quorvel::standin {

// ICoreWebView2Settings, every property with the default the reference gives it (all on).
class Settings final : public Object<wv::ICoreWebView2Settings> {
 public:
  Settings() : Object(Kind::Settings) {}
  bool web_messages() const { return values_[kWebMessages]; }
  nlohmann::json report() const;

#define STANDIN_SETTING(name, index)                                                       \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { return get(index, value); } \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { return put(index, value); }
  STANDIN_SETTING(IsScriptEnabled, 0)
  STANDIN_SETTING(IsWebMessageEnabled, kWebMessages)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, 2)
  STANDIN_SETTING(IsStatusBarEnabled, 3)
  STANDIN_SETTING(AreDevToolsEnabled, 4)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, 5)
  STANDIN_SETTING(AreHostObjectsAllowed, 6)
  STANDIN_SETTING(IsZoomControlEnabled, 7)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled, 8)
#undef STANDIN_SETTING

 private:
  static constexpr std::size_t kWebMessages = 1;
  HRESULT get(std::size_t index, BOOL* value) const;
  HRESULT put(std::size_t index, BOOL value);
  bool values_[9] = {true, true, true, true, true, true, true, true, true};
};

// The handlers of one event, in the order they were added, each under its token.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, wv::EventRegistrationToken* token, std::int64_t& counter) {
    if (!handler) return E_INVALIDARG;
    const std::int64_t value = ++counter;
    entries_.emplace_back(value, Held<Handler>(handler));
    if (token) token->value = value;
    return S_OK;
  }
  // An unknown token is no failure.
  HRESULT remove(wv::EventRegistrationToken token) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // A copy, so that a handler that removes itself or another one while it runs is still safe.
  std::vector<Held<Handler>> snapshot() const {
    std::vector<Held<Handler>> copy;
    for (const auto& entry : entries_) copy.push_back(entry.second);
    return copy;
  }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<std::int64_t, Held<Handler>>> entries_;
};

// add_ and remove_ of an event the web view raises.
#define STANDIN_EVENT_METHODS(name, Handler)                                                              \
  HRESULT STDMETHODCALLTYPE add_##name(wv::Handler* handler, wv::EventRegistrationToken* token) override; \
  HRESULT STDMETHODCALLTYPE remove_##name(wv::EventRegistrationToken token) override;

class WebView final : public Object<wv::ICoreWebView2> {
 public:
  // window: the web view's child window, which the controller made inside the host's.
  WebView(HWND parent, HWND window);

  // Close(): every method fails from now on, and the handlers are given back.
  void close();
  ViewRecord& record() { return *record_; }
  // The record's settings as they are now.
  void refresh() { record_->settings = settings_->report(); }
  // The scripts new documents get now, oldest first.
  nlohmann::json registered_scripts() const;

  // What the page, a frame of it or the user does, from the driver; each answers what happened.
  nlohmann::json page_navigates(const std::wstring& uri);
  nlohmann::json page_posts(const std::wstring& source, const nlohmann::json& value);
  nlohmann::json frame_navigates(const std::wstring& uri);
  nlohmann::json page_opens_window(const std::wstring& uri);
  // The resource a document of the page asks for (a script, a style sheet, an image).
  nlohmann::json page_requests(const std::wstring& uri, int context);

  HRESULT STDMETHODCALLTYPE get_Settings(wv::ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  STANDIN_NOT_IMPLEMENTED(NavigateToString(LPCWSTR))
  STANDIN_EVENT_METHODS(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_EVENT_METHODS(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  STANDIN_NO_EVENT(SourceChanged)
  STANDIN_NO_EVENT(HistoryChanged)
  STANDIN_EVENT_METHODS(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  STANDIN_EVENT_METHODS(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_NO_EVENT(FrameNavigationCompleted)
  STANDIN_NO_EVENT(ScriptDialogOpening)
  STANDIN_NO_EVENT(PermissionRequested)
  STANDIN_NO_EVENT(ProcessFailed)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  STANDIN_NOT_IMPLEMENTED(ExecuteScript(LPCWSTR, IUnknown*))
  STANDIN_NOT_IMPLEMENTED(CapturePreview(int, IStream*, IUnknown*))
  STANDIN_NOT_IMPLEMENTED(Reload())
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  STANDIN_NOT_IMPLEMENTED(PostWebMessageAsString(LPCWSTR))
  STANDIN_EVENT_METHODS(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  STANDIN_NOT_IMPLEMENTED(CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*))
  STANDIN_NOT_IMPLEMENTED(get_BrowserProcessId(UINT32*))
  STANDIN_NOT_IMPLEMENTED(get_CanGoBack(BOOL*))
  STANDIN_NOT_IMPLEMENTED(get_CanGoForward(BOOL*))
  STANDIN_NOT_IMPLEMENTED(GoBack())
  STANDIN_NOT_IMPLEMENTED(GoForward())
  STANDIN_NOT_IMPLEMENTED(GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**))
  STANDIN_NOT_IMPLEMENTED(Stop())
  STANDIN_EVENT_METHODS(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  STANDIN_NO_EVENT(DocumentTitleChanged)
  STANDIN_NOT_IMPLEMENTED(get_DocumentTitle(LPWSTR*))
  STANDIN_NOT_IMPLEMENTED(AddHostObjectToScript(LPCWSTR, VARIANT*))
  STANDIN_NOT_IMPLEMENTED(RemoveHostObjectFromScript(LPCWSTR))
  STANDIN_NOT_IMPLEMENTED(OpenDevToolsWindow())
  STANDIN_NO_EVENT(ContainsFullScreenElementChanged)
  STANDIN_NOT_IMPLEMENTED(get_ContainsFullScreenElement(BOOL*))
  STANDIN_EVENT_METHODS(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                             wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  STANDIN_NO_EVENT(WindowCloseRequested)
#undef STANDIN_EVENT_METHODS

 protected:
  void let_go() override;

 private:
  // What a handler answered for a request, its body read.
  struct Answer {
    bool served = false;
    int status = 0;
    std::string reason;
    nlohmann::json headers = nlohmann::json::array();
    std::string body;
  };

  // The steps of one navigation, each a message of its own on the UI thread.
  UINT64 start_navigation(const std::wstring& uri, bool user);
  void navigation_starts(UINT64 id);
  void document_requested(UINT64 id);
  void document_answered(UINT64 id, Answer answer);
  void navigation_completes(UINT64 id);
  void end(Document& document, const char* stage, bool success, int error_status);
  // Asks the handlers for uri; done gets the answer once its body has been read.
  void request(const std::wstring& uri, int context, std::function<void(Answer)> done);
  bool filtered(const std::wstring& uri, int context) const;
  // Runs fn on the UI thread later, with this view kept alive meanwhile; not once it is closed.
  void later(std::function<void()> fn);
  void count_handlers();

  std::shared_ptr<ViewRecord> record_;
  Settings* settings_;
  std::int64_t tokens_ = 0;
  UINT64 navigations_ = 0;
  unsigned scripts_added_ = 0;
  std::vector<std::pair<std::wstring, std::wstring>> scripts_;  // id, script: those ready for new documents
  bool closed_ = false;
  Handlers<wv::ICoreWebView2NavigationStartingEventHandler> starting_, frame_starting_;
  Handlers<wv::ICoreWebView2ContentLoadingEventHandler> loading_;
  Handlers<wv::ICoreWebView2NavigationCompletedEventHandler> completed_;
  Handlers<wv::ICoreWebView2WebMessageReceivedEventHandler> messages_;
  Handlers<wv::ICoreWebView2WebResourceRequestedEventHandler> resources_;
  Handlers<wv::ICoreWebView2NewWindowRequestedEventHandler> new_windows_;
};

// The glob of AddWebResourceRequestedFilter: * any run of characters, ? one, \ takes the next one as
// it is; matched against the whole address without its fragment.
bool filter_matches(std::wstring_view pattern, std::wstring_view uri);

}  // namespace quorvel::standin
