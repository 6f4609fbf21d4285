#include "platform/windows/webview.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows/com.h"
#include "base/windows/text.h"
#include "platform/windows/web_address.h"
#include "platform/windows/webview2.h"
#include "platform/windows/webview2_loader.h"

namespace quorvel::platform::win32 {

namespace {

using namespace webview2;

using ControllerDone =
    Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using MessageReceived =
    Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting =
    Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                     ICoreWebView2NavigationCompletedEventArgs*>;
using ContentLoading =
    Callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using NewWindowRequested =
    Callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;

// A text the engine allocated, taken over and freed.
std::string take(LPWSTR text) {
  std::string out = text ? windows::narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

std::string failure(std::string_view what, HRESULT result) {
  return std::string(what) + ": " + windows::error_text(static_cast<DWORD>(result));
}

// Every frame of every document gets the script our documents are armed with, and any frame may post
// web messages; the script is what tells our document's top frame from the rest.
constexpr std::string_view kChannelExpression = "global.chrome && global.chrome.webview";

// One more origin the web view may be navigated to. Only the probe executable names one, exported
// from it: its end-to-end test loads a page of another origin there to show that such a page gets
// nothing from the host. The product exports no such function, so every navigation away from our
// document is refused.
const std::string& probe_foreign_origin() {
  static const std::string origin = [] {
    using Named = const char* (*)();
    auto named = reinterpret_cast<Named>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "quorvel_probe_foreign_origin")));
    const char* value = named ? named() : nullptr;
    return std::string(value ? value : "");
  }();
  return origin;
}

std::string_view reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    default: return status >= 500 ? "Server Error" : "";
  }
}

class EdgeView : public WebView {
 public:
  EdgeView(Win32Popup& popup, Com<ICoreWebView2Environment> environment, Com<ICoreWebView2Controller> controller,
           Com<ICoreWebView2> core);
  ~EdgeView() override;
  Result<> start();

  void serve(std::function<Resource(const std::string&)> handler) override { server_ = std::move(handler); }
  void on_events(WebViewEvents events) override { events_ = std::move(events); }
  void load(const std::string& path) override { arm(windows::wide(std::string(kAppOrigin) + path)); }
  std::string page_origin() const override;
  std::string_view channel_expression() const override { return kChannelExpression; }
  void post_message(std::string json) override;

 private:
  void arm(const std::wstring& uri);
  void follow_window(HostChange change);
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);

  Win32Popup& popup_;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> core_;
  // Handlers the engine may still hold after we are gone check this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  EventRegistrationToken starting_{}, frame_starting_{}, loading_{}, completed_{}, message_{}, resource_{},
      new_window_{};

  std::wstring script_id_;    // of the script for the newest document of ours, once the engine has it
  unsigned generation_ = 0;   // of the latest arm(); an older script that arrives late is removed
  bool armed_ = false;        // the next navigation to our origin is the one arm() started
  // A navigation that was refused ends too, later, and must not count as the one let through.
  UINT64 navigation_ = 0;  // the document navigation let through last
  std::function<Resource(const std::string&)> server_;
  WebViewEvents events_;
};

EdgeView::EdgeView(Win32Popup& popup, Com<ICoreWebView2Environment> environment, Com<ICoreWebView2Controller> controller,
                   Com<ICoreWebView2> core)
    : popup_(popup),
      environment_(std::move(environment)),
      controller_(std::move(controller)),
      core_(std::move(core)) {}

Result<> EdgeView::start() {
  Com<ICoreWebView2Settings> settings;
  if (const HRESULT r = core_->get_Settings(settings.put()); FAILED(r)) return fail(failure("No web view settings", r));
  // A popup, not a browser: no developer tools, status bar, zoom or objects of the host in the page.
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);

  std::weak_ptr<bool> alive = alive_;
  auto checked = [alive](auto fn) {
    return [alive, fn](auto... args) -> HRESULT { return alive.expired() ? S_OK : fn(args...); };
  };
  auto starting = NavigationStarting::make(checked([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
    return on_navigation_starting(a);
  }));
  auto loading = ContentLoading::make(checked([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
    events_.document_committed();
    return S_OK;
  }));
  auto frame_starting =
      NavigationStarting::make(checked([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
        return on_frame_navigation_starting(a);
      }));
  auto completed = NavigationCompleted::make(checked([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
    return on_navigation_completed(a);
  }));
  auto message = MessageReceived::make(checked([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
    return on_web_message(a);
  }));
  auto resource = ResourceRequested::make(checked([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
    return on_resource_requested(a);
  }));
  // No new windows: links that leave the popup go through the opener, which checks them.
  auto new_window = NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
    return a->put_Handled(TRUE);
  });

  const std::wstring ours = windows::wide(std::string(kAppOrigin) + "/*");
  HRESULT r = core_->add_NavigationStarting(starting.get(), &starting_);
  if (SUCCEEDED(r)) r = core_->add_FrameNavigationStarting(frame_starting.get(), &frame_starting_);
  if (SUCCEEDED(r)) r = core_->add_ContentLoading(loading.get(), &loading_);
  if (SUCCEEDED(r)) r = core_->add_NavigationCompleted(completed.get(), &completed_);
  if (SUCCEEDED(r)) r = core_->add_WebMessageReceived(message.get(), &message_);
  if (SUCCEEDED(r)) r = core_->add_NewWindowRequested(new_window.get(), &new_window_);
  if (SUCCEEDED(r)) r = core_->AddWebResourceRequestedFilter(ours.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (SUCCEEDED(r)) r = core_->add_WebResourceRequested(resource.get(), &resource_);
  if (FAILED(r)) return fail(failure("Could not set up the web view", r));

  popup_.on_host_change([this](HostChange change) { follow_window(change); });
  follow_window(HostChange::Resized);
  controller_->put_IsVisible(TRUE);
  return {};
}

EdgeView::~EdgeView() {
  popup_.on_host_change(nullptr);
  core_->remove_NavigationStarting(starting_);
  core_->remove_FrameNavigationStarting(frame_starting_);
  core_->remove_ContentLoading(loading_);
  core_->remove_NavigationCompleted(completed_);
  core_->remove_WebMessageReceived(message_);
  core_->remove_NewWindowRequested(new_window_);
  core_->remove_WebResourceRequested(resource_);
  controller_->Close();
}

void EdgeView::follow_window(HostChange change) {
  switch (change) {
    case HostChange::Resized: {
      RECT client{};
      if (GetClientRect(popup_.handle(), &client)) controller_->put_Bounds(client);
      break;
    }
    case HostChange::Shown:
      // A web view that loaded while its window was hidden may stay blank until told it is shown.
      controller_->put_IsVisible(TRUE);
      controller_->NotifyParentWindowPositionChanged();
      break;
    case HostChange::Focused:
      controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
  }
}

std::string EdgeView::page_origin() const {
  LPWSTR source = nullptr;
  if (FAILED(core_->get_Source(&source))) return {};
  return origin_of(take(source));
}

// The script for the document coming in, and only once the engine has it the navigation to uri: the
// script must be in place before the document that needs it is created.
void EdgeView::arm(const std::wstring& uri) {
  const std::wstring script = windows::wide(events_.document_coming());
  if (!script_id_.empty()) core_->RemoveScriptToExecuteOnDocumentCreated(script_id_.c_str());
  script_id_.clear();
  armed_ = false;
  const unsigned generation = ++generation_;
  std::weak_ptr<bool> alive = alive_;
  // The handler keeps a copy: the fallback below navigates to the address too.
  auto added = ScriptAdded::make([this, alive, generation, uri](HRESULT result, LPCWSTR id) {
    if (alive.expired()) return S_OK;
    if (generation != generation_) {
      // A later arm() has replaced this one: its script must not stay behind.
      if (SUCCEEDED(result) && id) core_->RemoveScriptToExecuteOnDocumentCreated(id);
      return S_OK;
    }
    // Without the script the page shows, but has no way to the host.
    if (SUCCEEDED(result) && id) script_id_ = id;
    armed_ = true;
    if (FAILED(core_->Navigate(uri.c_str()))) armed_ = false;
    return S_OK;
  });
  if (FAILED(core_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get()))) {
    armed_ = true;
    if (FAILED(core_->Navigate(uri.c_str()))) armed_ = false;
  }
}

HRESULT EdgeView::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return args->put_Cancel(TRUE);
  const std::string uri = take(raw);
  const std::string target = origin_of(uri);
  if (target == kAppOrigin) {
    if (armed_) {
      armed_ = false;
      args->get_NavigationId(&navigation_);
      events_.navigation_started();
      return S_OK;
    }
    // A reload, or the page going elsewhere in our origin: the document gets a script of its own first.
    args->put_Cancel(TRUE);
    arm(windows::wide(uri));
    return S_OK;
  }
  // The popup shows our document and nothing else.
  if (target.empty() || target != probe_foreign_origin()) return args->put_Cancel(TRUE);
  args->get_NavigationId(&navigation_);
  events_.navigation_started();
  return S_OK;
}

// Frames inside our document may show our documents and nothing else. The engine ignores the
// cancellation of a frame's navigation to about:blank or about:srcdoc: such a frame has our document's
// origin, and the send script gives it nothing, as it stops outside the top frame.
HRESULT EdgeView::on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return args->put_Cancel(TRUE);
  const std::string target = origin_of(take(raw));
  if (target == kAppOrigin || (!target.empty() && target == probe_foreign_origin())) return S_OK;
  return args->put_Cancel(TRUE);
}

HRESULT EdgeView::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  if (FAILED(args->get_NavigationId(&id)) || id != navigation_) return S_OK;
  events_.document_loaded();
  return S_OK;
}

HRESULT EdgeView::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&raw))) return S_OK;
  const std::string uri = take(raw);
  if (origin_of(uri) != kAppOrigin) return S_OK;
  const Resource resource = server_ ? server_(path_of(uri)) : Resource{.status = 404};

  std::string headers;
  if (!resource.mime.empty()) headers += "Content-Type: " + resource.mime;
  for (const auto& [name, value] : resource.headers) headers += (headers.empty() ? "" : "\r\n") + name + ": " + value;

  // The stream owns a copy of the body and frees it with itself. An empty block would be a discarded
  // one, which no stream takes.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(resource.body.size(), 1));
  if (!memory) return E_OUTOFMEMORY;
  if (void* bytes = GlobalLock(memory)) {
    if (!resource.body.empty()) std::memcpy(bytes, resource.body.data(), resource.body.size());
    GlobalUnlock(memory);
  }
  Com<IStream> content;
  if (const HRESULT r = CreateStreamOnHGlobal(memory, TRUE, content.put()); FAILED(r)) {
    GlobalFree(memory);
    return r;
  }
  ULARGE_INTEGER size{};
  size.QuadPart = resource.body.size();
  content->SetSize(size);  // a movable block may be larger than asked

  Com<ICoreWebView2WebResourceResponse> response;
  const HRESULT r = environment_->CreateWebResourceResponse(
      content.get(), resource.status, windows::wide(reason_of(resource.status)).c_str(), windows::wide(headers).c_str(), response.put());
  if (FAILED(r)) return r;
  return args->put_Response(response.get());
}

HRESULT EdgeView::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  // Our script sends text only; anything else is refused unread.
  if (FAILED(args->TryGetWebMessageAsString(&raw))) return S_OK;
  const std::string message = take(raw);
  LPWSTR source = nullptr;
  const std::string origin = SUCCEEDED(args->get_Source(&source)) ? origin_of(take(source)) : std::string();
  events_.message(message, origin);
  return S_OK;
}

// The engine delivers it to the top frame alone.
void EdgeView::post_message(std::string json) { core_->PostWebMessageAsJson(windows::wide(json).c_str()); }

// What the creation of one view carries from step to step.
struct Creation {
  Win32Popup& popup;
  std::function<void(Result<std::unique_ptr<WebView>>)> done;
  Com<ICoreWebView2Environment> environment;
};

HRESULT on_controller(const std::shared_ptr<Creation>& creation, HRESULT result, ICoreWebView2Controller* raw) {
  if (FAILED(result) || !raw) {
    creation->done(fail(failure("Could not create the web view", FAILED(result) ? result : E_FAIL)));
    return S_OK;
  }
  auto controller = Com<ICoreWebView2Controller>::retain(raw);
  Com<ICoreWebView2> core;
  if (const HRESULT r = controller->get_CoreWebView2(core.put()); FAILED(r) || !core) {
    controller->Close();
    creation->done(fail(failure("Could not reach the web view", FAILED(r) ? r : E_POINTER)));
    return S_OK;
  }
  auto view = std::make_unique<EdgeView>(creation->popup, std::move(creation->environment), std::move(controller),
                                         std::move(core));
  if (auto started = view->start(); !started) {
    creation->done(fail(started.error()));
    return S_OK;
  }
  creation->done(std::unique_ptr<WebView>(std::move(view)));
  return S_OK;
}

}  // namespace

void create_edge_view(Win32Popup& popup, Com<ICoreWebView2Environment> environment,
                      std::function<void(Result<std::unique_ptr<WebView>>)> done) {
  auto creation = std::make_shared<Creation>(Creation{popup, std::move(done), std::move(environment)});
  auto next = ControllerDone::make(
      [creation](HRESULT r, ICoreWebView2Controller* controller) { return on_controller(creation, r, controller); });
  if (const HRESULT r = creation->environment->CreateCoreWebView2Controller(creation->popup.handle(), next.get());
      FAILED(r))
    creation->done(fail(failure("Could not create the web view", r)));
}

void create_edge_view(Win32Popup& popup, const std::filesystem::path& user_data,
                      std::function<void(Result<std::unique_ptr<WebView>>)> done) {
  SystemRuntimeSources sources;
  auto runtime = find_runtime(sources);
  if (!runtime) return done(fail(runtime.error()));
  auto client = load_client(*runtime, user_data_folder(sources, user_data));
  if (!client) return done(fail(client.error()));
  create_environment(std::move(*client),
                     [&popup, done = std::move(done)](Result<Com<ICoreWebView2Environment>> environment) mutable {
                       if (!environment) return done(fail(environment.error()));
                       create_edge_view(popup, std::move(*environment), std::move(done));
                     });
}

}  // namespace quorvel::platform::win32
