#include "web_view.h"

#include <thread>

#include "base/windows/text.h"
#include "platform/windows/com.h"
#include "ui_thread.h"

namespace quorvel::standin {

namespace {

using platform::win32::Com;

// COREWEBVIEW2_WEB_ERROR_STATUS, in the reference's order.
constexpr int kUnknownError = 0;
constexpr int kOperationCanceled = 14;
constexpr int kDocumentContext = 1;  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT

std::wstring without_fragment(std::wstring_view uri) { return std::wstring(uri.substr(0, uri.find(L'#'))); }

// An absolute address: a scheme, then ":". The reference answers E_INVALIDARG for anything else.
bool is_absolute(std::wstring_view uri) {
  const auto colon = uri.find(L':');
  if (colon == 0 || colon == std::wstring_view::npos) return false;
  for (wchar_t c : uri.substr(0, colon))
    if (!iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return false;
  return iswalpha(uri[0]) != 0;
}

// The raw header text CreateWebResourceResponse took, one "Name: value" per line.
nlohmann::json header_pairs(std::wstring_view text) {
  nlohmann::json pairs = nlohmann::json::array();
  while (!text.empty()) {
    const auto end = text.find(L'\n');
    std::wstring_view line = text.substr(0, end);
    text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    const auto colon = line.find(L':');
    if (colon == std::wstring_view::npos) continue;
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
    pairs.push_back({windows::narrow(line.substr(0, colon)), windows::narrow(value)});
  }
  return pairs;
}

// The whole content of a response's stream, from where it stands.
std::string read_all(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  char chunk[16384];
  for (;;) {
    ULONG got = 0;
    const HRESULT r = stream->Read(chunk, sizeof chunk, &got);
    bytes.append(chunk, got);
    if (FAILED(r) || got == 0 || r == S_FALSE) break;
  }
  return bytes;
}

}  // namespace

bool filter_matches(std::wstring_view pattern, std::wstring_view uri) {
  // Backtracking to the last "*", over the pattern's escapes.
  std::size_t p = 0, u = 0, star = std::wstring_view::npos, resume = 0;
  while (u < uri.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = u;
      continue;
    }
    if (p < pattern.size()) {
      const bool escaped = pattern[p] == L'\\' && p + 1 < pattern.size();
      const wchar_t want = escaped ? pattern[p + 1] : pattern[p];
      if ((!escaped && want == L'?') || want == uri[u]) {
        p += escaped ? 2 : 1;
        ++u;
        continue;
      }
    }
    if (star == std::wstring_view::npos) return false;
    p = star + 1;
    u = ++resume;
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

nlohmann::json Settings::report() const {
  static constexpr const char* names[] = {
      "IsScriptEnabled",       "IsWebMessageEnabled",  "AreDefaultScriptDialogsEnabled",
      "IsStatusBarEnabled",    "AreDevToolsEnabled",   "AreDefaultContextMenusEnabled",
      "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled"};
  nlohmann::json out = nlohmann::json::object();
  for (std::size_t i = 0; i < std::size(names); ++i) out[names[i]] = values_[i];
  return out;
}

HRESULT Settings::get(std::size_t index, BOOL* value) const {
  if (!alive()) return kClosed;
  if (!value) return E_POINTER;
  *value = values_[index] ? TRUE : FALSE;
  return S_OK;
}

HRESULT Settings::put(std::size_t index, BOOL value) {
  if (!alive()) return kClosed;
  values_[index] = value != FALSE;
  return S_OK;
}

WebView::WebView(HWND parent, HWND window)
    : Object(Kind::WebView), record_(std::make_shared<ViewRecord>()), settings_(new Settings()) {
  record_->parent = parent;
  record_->window = window;
  record_->settings = settings_->report();
  Session::get().views.push_back(record_);
  Session::get().opened(this);
  count_handlers();
}

void WebView::close() {
  if (closed_) return;
  closed_ = true;
  // ICoreWebView2Controller::Close: the web view releases its references to the handlers.
  starting_.clear();
  frame_starting_.clear();
  loading_.clear();
  completed_.clear();
  messages_.clear();
  resources_.clear();
  new_windows_.clear();
  count_handlers();
  record_->closed = true;
  Session::get().closed(this);
}

void WebView::let_go() {
  close();
  settings_->Release();
}

void WebView::count_handlers() {
  record_->handlers = {{"NavigationStarting", starting_.size()},   {"FrameNavigationStarting", frame_starting_.size()},
                       {"ContentLoading", loading_.size()},        {"NavigationCompleted", completed_.size()},
                       {"WebMessageReceived", messages_.size()},   {"WebResourceRequested", resources_.size()},
                       {"NewWindowRequested", new_windows_.size()}};
}

void WebView::later(std::function<void()> fn) {
  AddRef();
  const bool posted = ui::post([this, fn = std::move(fn)] {
    if (!closed_) fn();
    Release();
  });
  if (!posted) Release();
}

HRESULT WebView::get_Settings(wv::ICoreWebView2Settings** settings) {
  return give_reference_if(alive() && !closed_, settings, settings_);
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  if (!alive() || closed_) return kClosed;
  return give_text(record_->source, uri);
}

// ICoreWebView2::Navigate: the navigation starts, and NavigationStarting is raised, some time after
// the call has returned.
HRESULT WebView::Navigate(LPCWSTR uri) {
  if (!alive() || closed_) return kClosed;
  if (!uri || !is_absolute(uri)) return E_INVALIDARG;
  start_navigation(uri, /*user=*/true);  // navigations through the API count as the user's
  return S_OK;
}

UINT64 WebView::start_navigation(const std::wstring& uri, bool user) {
  const UINT64 id = ++navigations_;
  record_->documents.push_back(Document{.id = id, .uri = uri, .user = user});
  later([this, id] { navigation_starts(id); });
  return id;
}

void WebView::end(Document& document, const char* stage, bool success, int error_status) {
  document.stage = stage;
  document.success = success;
  document.error_status = error_status;
  auto* args = new NavigationCompletedArgs(success, error_status, document.id);
  for (auto& handler : completed_.snapshot()) call_host(handler.get(), static_cast<wv::ICoreWebView2*>(this), args);
  args->Release();
}

void WebView::navigation_starts(UINT64 id) {
  Document* document = record_->document(id);
  auto* args = new NavigationStartingArgs(document->uri, document->user, id);
  for (auto& handler : starting_.snapshot()) call_host(handler.get(), static_cast<wv::ICoreWebView2*>(this), args);
  const bool cancelled = args->cancelled();
  args->Release();
  document = record_->document(id);  // the handlers may have started others
  if (cancelled) {
    // NavigationStartingEventArgs::Cancel: a cancelled navigation ends in NavigationCompleted with
    // COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED.
    document->stage = "cancelled";
    later([this, id] { end(*record_->document(id), "cancelled", false, kOperationCanceled); });
    return;
  }
  // A navigation let through ends the one still under way before it (navigation events: the first's
  // NavigationCompleted comes after the second's NavigationStarting).
  for (std::size_t i = 0; i < record_->documents.size(); ++i) {
    Document& other = record_->documents[i];
    if (other.id < id && (other.stage == "starting" || other.stage == "requested" || other.stage == "loading"))
      end(other, "superseded", false, kOperationCanceled);
  }
  record_->document(id)->stage = "requested";
  later([this, id] { document_requested(id); });
}

void WebView::document_requested(UINT64 id) {
  Document* document = record_->document(id);
  if (document->stage != "requested") return;
  if (document->uri.starts_with(L"about:")) return document_answered(id, Answer{});
  request(document->uri, kDocumentContext, [this, id](Answer answer) { document_answered(id, std::move(answer)); });
}

void WebView::document_answered(UINT64 id, Answer answer) {
  Document* document = record_->document(id);
  if (document->stage != "requested") return;  // a later navigation came first
  document->served = answer.served;
  document->status = answer.status;
  document->reason = std::move(answer.reason);
  document->headers = std::move(answer.headers);
  document->body = std::move(answer.body);
  // Without an answer there is nothing here to fetch it from: the built-in error page is shown.
  document->error_page = !answer.served && !document->uri.starts_with(L"about:");
  // AddScriptToExecuteOnDocumentCreated: what is ready when the document is created runs in it.
  for (const auto& script : scripts_) document->scripts.push_back(script.second);
  document->stage = "loading";
  record_->source = document->uri;
  record_->shown = id;
  // ContentLoading: before any content is loaded, the document-created scripts included; after
  // NavigationStarting and SourceChanged, before HistoryChanged and NavigationCompleted.
  auto* args = new ContentLoadingArgs(document->error_page, id);
  for (auto& handler : loading_.snapshot()) call_host(handler.get(), static_cast<wv::ICoreWebView2*>(this), args);
  args->Release();
  later([this, id] { navigation_completes(id); });
}

void WebView::navigation_completes(UINT64 id) {
  Document& document = *record_->document(id);
  if (document.stage != "loading") return;
  // IsSuccess is FALSE for an error page, an HTTP 4xx answer among them.
  const bool failed = document.error_page || document.status >= 400;
  end(document, "completed", !failed, failed ? kUnknownError : 0);
}

bool WebView::filtered(const std::wstring& uri, int context) const {
  const std::wstring address = without_fragment(uri);
  for (const auto& [pattern, wanted] : record_->filters)
    if ((wanted == 0 || wanted == context) && filter_matches(pattern, address)) return true;
  return false;
}

// WebResourceRequested, for a request that matches a filter; the first answer a handler puts is the
// response. The content stream is read off the UI thread, as the reference says the engine does.
void WebView::request(const std::wstring& uri, int context, std::function<void(Answer)> done) {
  if (!filtered(uri, context)) return done(Answer{});
  auto* args = new ResourceRequestedArgs(uri, context);
  for (auto& handler : resources_.snapshot()) call_host(handler.get(), static_cast<wv::ICoreWebView2*>(this), args);
  Com<wv::ICoreWebView2WebResourceResponse> response(args->take_response());
  args->Release();
  if (!response) return done(Answer{});

  Answer answer{.served = true};
  response->get_StatusCode(&answer.status);
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response->get_ReasonPhrase(&reason)) && reason) answer.reason = windows::narrow(reason);
  CoTaskMemFree(reason);
  Com<Response> own;
  if (SUCCEEDED(response->QueryInterface(Response::kOwn, reinterpret_cast<void**>(own.put())))) {
    answer.headers = header_pairs(own->headers());
  }
  IStream* content = nullptr;
  response->get_Content(&content);
  AddRef();
  std::thread([this, content, answer = std::move(answer), done = std::move(done)]() mutable {
    answer.body = read_all(content);
    if (content) content->Release();
    ui::post([this, answer = std::move(answer), done = std::move(done)]() mutable {
      if (!closed_) done(std::move(answer));
      Release();
    });
  }).detach();
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (!alive() || closed_) return kClosed;
  if (!script) return E_INVALIDARG;
  const std::wstring id = std::to_wstring(++scripts_added_);
  // Applied asynchronously: the script is ready for new documents once the handler has its id.
  later([this, id, text = std::wstring(script), held = Held(handler)] {
    scripts_.emplace_back(id, text);
    if (held) call_host(held.get(), S_OK, static_cast<LPCWSTR>(id.c_str()));
  });
  return S_OK;
}

nlohmann::json WebView::registered_scripts() const {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [id, script] : scripts_)
    out.push_back({{"id", windows::narrow(id)}, {"script", windows::narrow(script)}});
  return out;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  if (!alive() || closed_) return kClosed;
  if (!id) return E_INVALIDARG;
  std::erase_if(scripts_, [&](const auto& script) { return script.first == id; });
  return S_OK;
}

// PostWebMessageAsJson: the top-level document gets it later, unless a navigation came first.
HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (!alive() || closed_) return kClosed;
  if (!json || !settings_->web_messages()) return E_INVALIDARG;
  std::string text = windows::narrow(json);
  if (!nlohmann::json::accept(text)) return E_INVALIDARG;
  record_->posted.push_back(Posted{.json = std::move(text), .document = record_->shown});
  const std::size_t index = record_->posted.size() - 1;
  later([this, index] {
    Posted& posted = record_->posted[index];
    (posted.document == record_->shown && posted.document != 0 ? posted.delivered : posted.dropped) = true;
  });
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!alive() || closed_) return kClosed;
  // A null address is the empty one, which matches nothing.
  record_->filters.emplace_back(uri ? uri : L"", static_cast<int>(context));
  return S_OK;
}

// A filter added twice is removed twice; one never added is E_INVALIDARG.
HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!alive() || closed_) return kClosed;
  auto& filters = record_->filters;
  const auto found = std::find(filters.begin(), filters.end(), std::pair<std::wstring, int>(uri ? uri : L"", context));
  if (found == filters.end()) return E_INVALIDARG;
  filters.erase(found);
  return S_OK;
}

#define STANDIN_EVENT_BODIES(name, handlers, Handler)                                    \
  HRESULT WebView::add_##name(wv::Handler* handler, wv::EventRegistrationToken* token) { \
    if (!alive() || closed_) return kClosed;                                             \
    const HRESULT r = handlers.add(handler, token, tokens_);                             \
    count_handlers();                                                                    \
    return r;                                                                            \
  }                                                                                      \
  HRESULT WebView::remove_##name(wv::EventRegistrationToken token) {                     \
    if (!alive() || closed_) return kClosed;                                             \
    const HRESULT r = handlers.remove(token);                                            \
    count_handlers();                                                                    \
    return r;                                                                            \
  }
STANDIN_EVENT_BODIES(NavigationStarting, starting_, ICoreWebView2NavigationStartingEventHandler)
STANDIN_EVENT_BODIES(FrameNavigationStarting, frame_starting_, ICoreWebView2NavigationStartingEventHandler)
STANDIN_EVENT_BODIES(ContentLoading, loading_, ICoreWebView2ContentLoadingEventHandler)
STANDIN_EVENT_BODIES(NavigationCompleted, completed_, ICoreWebView2NavigationCompletedEventHandler)
STANDIN_EVENT_BODIES(WebMessageReceived, messages_, ICoreWebView2WebMessageReceivedEventHandler)
STANDIN_EVENT_BODIES(WebResourceRequested, resources_, ICoreWebView2WebResourceRequestedEventHandler)
STANDIN_EVENT_BODIES(NewWindowRequested, new_windows_, ICoreWebView2NewWindowRequestedEventHandler)
#undef STANDIN_EVENT_BODIES

// What the driver makes the page do. Each runs on the UI thread, as a message of its own: the host's
// handlers are never called from inside a call of the host's.

nlohmann::json WebView::page_navigates(const std::wstring& uri) {
  if (!is_absolute(uri)) return {{"error", "not an absolute address"}};
  return {{"navigation", start_navigation(uri, /*user=*/false)}};
}

// WebMessageReceived: what the page posted, with the address of the document that posted it (the
// top-level document's, or a frame's own). Only with IsWebMessageEnabled: otherwise the page has no
// window.chrome.webview to post through.
nlohmann::json WebView::page_posts(const std::wstring& source, const nlohmann::json& value) {
  if (!settings_->web_messages()) return {{"delivered", false}, {"why", "web messages are disabled"}};
  std::optional<std::wstring> text;
  if (value.is_string()) text = windows::wide(value.get<std::string>());
  auto* args = new WebMessageArgs(source, windows::wide(value.dump()), std::move(text));
  for (auto& handler : messages_.snapshot()) call_host(handler.get(), static_cast<wv::ICoreWebView2*>(this), args);
  args->Release();
  return {{"delivered", true}, {"handlers", messages_.size()}};
}

// FrameNavigationStarting. A cancellation of a frame's navigation to about:blank or srcdoc is not
// supported: the engine ignores it.
nlohmann::json WebView::frame_navigates(const std::wstring& uri) {
  auto* args = new NavigationStartingArgs(uri, false, ++navigations_);
  for (auto& handler : frame_starting_.snapshot())
    call_host(handler.get(), static_cast<wv::ICoreWebView2*>(this), args);
  const bool asked = args->cancelled();
  args->Release();
  const bool unstoppable = uri == L"about:blank" || uri == L"about:srcdoc";
  return {{"cancel_asked", asked}, {"cancelled", asked && !unstoppable}};
}

// NewWindowRequested: unless a handler set Handled or gave a window of its own, the engine would open
// the address in a window of its own.
nlohmann::json WebView::page_opens_window(const std::wstring& uri) {
  auto* args = new NewWindowArgs(uri, true);
  for (auto& handler : new_windows_.snapshot()) call_host(handler.get(), static_cast<wv::ICoreWebView2*>(this), args);
  nlohmann::json out = {{"handled", args->handled()},
                        {"window_given", args->window_given()},
                        {"opened", !args->handled() && !args->window_given()}};
  args->Release();
  return out;
}

nlohmann::json WebView::page_requests(const std::wstring& uri, int context) {
  // The answer is recorded once its body is read.
  request(uri, context, [this, uri](Answer answer) {
    record_->resources.push_back({{"uri", windows::narrow(uri)},
                                  {"served", answer.served},
                                  {"status", answer.status},
                                  {"reason", answer.reason},
                                  {"headers", answer.headers},
                                  {"body", answer.body},
                                  {"size", answer.body.size()}});
  });
  return {{"requested", windows::narrow(uri)}};
}

}  // namespace quorvel::standin
