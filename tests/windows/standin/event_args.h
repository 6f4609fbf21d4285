#pragma once
// The objects the engine hands to the host's handlers, and the web-resource request and response.
// Each holds what the event carries and answers its reference's getters; the setters the host may
// call are recorded for the engine to act on once the handlers have returned.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objects.h"
#include "platform/windows/webview2.h"

namespace quorvel::standin {

namespace wv = platform::win32::webview2;

// An event the host does not subscribe to: its two methods answer E_NOTIMPL.
#define STANDIN_NO_EVENT(name)                                                \
  STANDIN_NOT_IMPLEMENTED(add_##name(IUnknown*, wv::EventRegistrationToken*)) \
  STANDIN_NOT_IMPLEMENTED(remove_##name(wv::EventRegistrationToken))

// ICoreWebView2NavigationStartingEventArgs. Cancel is read by the engine after every handler ran.
class NavigationStartingArgs final : public Object<wv::ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user, UINT64 id)
      : Object(Kind::NavigationStartingArgs), uri_(std::move(uri)), user_(user), id_(id) {}
  bool cancelled() const { return cancel_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return alive() ? give_text(uri_, uri) : kClosed; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return give(user, user_); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override { return give(redirected, false); }
  STANDIN_NOT_IMPLEMENTED(get_RequestHeaders(IUnknown**))
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give(cancel, cancel_); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    if (!alive()) return kClosed;
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }

 private:
  const std::wstring uri_;
  const bool user_;
  const UINT64 id_;
  bool cancel_ = false;
};

// ICoreWebView2NavigationCompletedEventArgs.
class NavigationCompletedArgs final : public Object<wv::ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, int status, UINT64 id)
      : Object(Kind::NavigationCompletedArgs), success_(success), status_(status), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return give(success, success_); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) override { return give(status, status_); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }

 private:
  const bool success_;
  const int status_;
  const UINT64 id_;
};

// ICoreWebView2ContentLoadingEventArgs.
class ContentLoadingArgs final : public Object<wv::ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool error_page, UINT64 id) : Object(Kind::ContentLoadingArgs), error_page_(error_page), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override { return give(error_page, error_page_); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }

 private:
  const bool error_page_;
  const UINT64 id_;
};

// ICoreWebView2WebMessageReceivedEventArgs: the posted value as JSON, and as text when it is a
// string (TryGetWebMessageAsString answers E_INVALIDARG for anything else).
class WebMessageArgs final : public Object<wv::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
      : Object(Kind::WebMessageArgs), source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return alive() ? give_text(source_, source) : kClosed;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return alive() ? give_text(json_, json) : kClosed;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!alive()) return kClosed;
    if (!text) return E_POINTER;
    if (!text_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    return give_text(*text_, text);
  }

 private:
  const std::wstring source_, json_;
  const std::optional<std::wstring> text_;
};

// ICoreWebView2WebResourceRequest of a GET without a body.
class Request final : public Object<wv::ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : Object(Kind::Request), uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return alive() ? give_text(uri_, uri) : kClosed; }
  STANDIN_NOT_IMPLEMENTED(put_Uri(LPCWSTR))
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return alive() ? give_text(L"GET", method) : kClosed;
  }
  STANDIN_NOT_IMPLEMENTED(put_Method(LPCWSTR))
  // A GET carries none.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return give(content, nullptr); }
  STANDIN_NOT_IMPLEMENTED(put_Content(IStream*))
  STANDIN_NOT_IMPLEMENTED(get_Headers(IUnknown**))

 private:
  const std::wstring uri_;
};

// ICoreWebView2WebResourceResponse, as ICoreWebView2Environment::CreateWebResourceResponse makes it:
// the content stream, the status, the reason and the raw header lines.
class Response final : public Object<wv::ICoreWebView2WebResourceResponse> {
 public:
  // Answers QueryInterface for this IID with itself: how the engine knows a response it made.
  static constexpr IID kOwn{0x5d3f0a41, 0x6c1e, 0x4b7a, {0x9e, 0x2d, 0x13, 0x57, 0x9b, 0xdf, 0x24, 0x68}};

  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : Object(Kind::Response),
        content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  const std::wstring& headers() const { return headers_; }

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return give_reference(content, content_.get()); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    if (!alive()) return kClosed;
    content_ = Held<IStream>(content);
    return S_OK;
  }
  STANDIN_NOT_IMPLEMENTED(get_Headers(IUnknown**))
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return give(status, status_); }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    if (!alive()) return kClosed;
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return alive() ? give_text(reason_, reason) : kClosed;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    if (!alive()) return kClosed;
    reason_ = reason ? reason : L"";
    return S_OK;
  }

 protected:
  bool answers(REFIID wanted) const override { return wanted == kOwn; }
  void let_go() override { content_.reset(); }

 private:
  Held<IStream> content_;
  int status_;
  std::wstring reason_;
  const std::wstring headers_;
};

// ICoreWebView2WebResourceRequestedEventArgs. No deferral: the response is read once the handlers
// have returned.
class ResourceRequestedArgs final : public Object<wv::ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceRequestedArgs(std::wstring uri, int context)
      : Object(Kind::ResourceRequestedArgs), request_(new Request(std::move(uri))), context_(context) {}
  // The response a handler put, with a reference for the caller; none when no handler answered.
  wv::ICoreWebView2WebResourceResponse* take_response() {
    wv::ICoreWebView2WebResourceResponse* response = nullptr;
    give_reference_if(true, &response, response_.get());
    return response;
  }

  HRESULT STDMETHODCALLTYPE get_Request(wv::ICoreWebView2WebResourceRequest** request) override {
    return give_reference(request, request_);
  }
  HRESULT STDMETHODCALLTYPE get_Response(wv::ICoreWebView2WebResourceResponse** response) override {
    return give_reference(response, response_.get());
  }
  HRESULT STDMETHODCALLTYPE put_Response(wv::ICoreWebView2WebResourceResponse* response) override {
    if (!alive()) return kClosed;
    response_ = Held<wv::ICoreWebView2WebResourceResponse>(response);
    return S_OK;
  }
  STANDIN_NOT_IMPLEMENTED(GetDeferral(IUnknown**))
  HRESULT STDMETHODCALLTYPE get_ResourceContext(wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    return give(context, context_);
  }

 protected:
  void let_go() override {
    request_->Release();
    response_.reset();
  }

 private:
  Request* request_;
  Held<wv::ICoreWebView2WebResourceResponse> response_;
  const int context_;
};

// ICoreWebView2NewWindowRequestedEventArgs. Handled or a new window set keeps the engine from opening
// a window of its own.
class NewWindowArgs final : public Object<wv::ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user) : Object(Kind::NewWindowArgs), uri_(std::move(uri)), user_(user) {}
  bool handled() const { return handled_; }
  bool window_given() const { return static_cast<bool>(window_); }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return alive() ? give_text(uri_, uri) : kClosed; }
  HRESULT STDMETHODCALLTYPE put_NewWindow(wv::ICoreWebView2* window) override {
    if (!alive()) return kClosed;
    window_ = Held<wv::ICoreWebView2>(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(wv::ICoreWebView2** window) override {
    return give_reference(window, window_.get());
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    if (!alive()) return kClosed;
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give(handled, handled_); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return give(user, user_); }
  STANDIN_NOT_IMPLEMENTED(GetDeferral(IUnknown**))
  STANDIN_NOT_IMPLEMENTED(get_WindowFeatures(IUnknown**))

 protected:
  void let_go() override { window_.reset(); }

 private:
  const std::wstring uri_;
  const bool user_;
  bool handled_ = false;
  Held<wv::ICoreWebView2> window_;
};

}  // namespace quorvel::standin
