// Built as a module of its own (see webview.h): with webview_settings.h, the only code of the program that
// includes WebKit.
#include "platform/linux/webview.h"
#include "platform/linux/webview_settings.h"

#include <dlfcn.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>


namespace quorvel::platform::linux_x11 {

namespace {

// The script message channel the page posts to: window.webkit.messageHandlers.quorvel.
constexpr const char* kMessageChannel = "quorvel";

// Every frame of the page has that channel, and WebKit tells the host nothing of which frame posted;
// the script our documents get (run in the top frame alone) is what tells them apart.
constexpr std::string_view kChannelExpression =
    "global.webkit && global.webkit.messageHandlers && global.webkit.messageHandlers.quorvel";

// The origin (scheme, host and port) of an address, as GLib reads it; empty when it has no host.
std::string origin_of(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return {};
  std::string origin;
  if (const char* host = g_uri_get_host(parsed); host && *host) {
    const bool ipv6 = std::string_view(host).find(':') != std::string_view::npos;
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + (ipv6 ? "[" + std::string(host) + "]" : host);
    if (const int port = g_uri_get_port(parsed); port != -1) origin += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return origin;
}

// One more origin the web view may be navigated to. Only the probe executable names one: its
// end-to-end test loads a page of another origin there to show that such a page gets nothing from
// the host. The product defines no such symbol, so every navigation away from our document is refused.
const std::string& probe_foreign_origin() {
  static const std::string origin = [] {
    using Named = const char* (*)();
    auto named = reinterpret_cast<Named>(dlsym(RTLD_DEFAULT, "quorvel_probe_foreign_origin"));
    const char* value = named ? named() : nullptr;
    return std::string(value ? value : "");
  }();
  return origin;
}

class WebKitView : public WebView {
 public:
  explicit WebKitView(GtkContainer* parent);

  void serve(std::function<Resource(const std::string&)> handler) override { server_ = std::move(handler); }
  void on_events(WebViewEvents events) override { events_ = std::move(events); }
  void load(const std::string& path) override {
    webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + path).c_str());
  }
  std::string page_origin() const override { return origin_of(webkit_web_view_get_uri(view_)); }
  std::string_view channel_expression() const override { return kChannelExpression; }
  void post_message(std::string json) override;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void install_script();

  WebKitWebView* view_ = nullptr;
  std::function<Resource(const std::string&)> server_;
  WebViewEvents events_;
};

WebKitView::WebKitView(GtkContainer* parent) {
  WebKitWebContext* context = new_popup_context();
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageChannel);

  view_ = new_popup_view(context, content);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  gtk_container_add(parent, GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

void WebKitView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& events = static_cast<WebKitView*>(self)->events_;
  switch (event) {
    case WEBKIT_LOAD_STARTED: return events.navigation_started();
    case WEBKIT_LOAD_COMMITTED: return events.document_committed();
    case WEBKIT_LOAD_FINISHED: return events.document_loaded();
    case WEBKIT_LOAD_REDIRECTED: return;
  }
}

// The script for the document whose response has come, in its top frame only. WebKit sends the script
// to the web process ahead of its answer to the response, so the document cannot begin before its
// script is there.
void WebKitView::install_script() {
  const std::string source = events_.document_coming();
  const std::string ours = std::string(kAppOrigin) + "/*";
  const char* const allowed[] = {ours.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  webkit_user_content_manager_remove_all_scripts(content);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void WebKitView::post_message(std::string json) {
  // GLib takes only UTF-8 text; ours is JSON written with invalid bytes replaced. The call runs in
  // the top frame alone.
  if (!g_utf8_validate_len(json.data(), static_cast<gssize>(json.size()), nullptr)) return;
  // The message travels as the argument "m" and is read by JSON.parse: a fast parse of data rather
  // than a large script to compile.
  static constexpr std::string_view receive = "window.__quorvelHost && window.__quorvelHost.receive(JSON.parse(m))";
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert_value(&dict, "m", g_variant_new_take_string(g_strndup(json.data(), json.size())));
  // WebKit reads the arguments during the call but never sinks them: a floating dictionary would leak
  // every message, so the reference is ours and dropped after.
  GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
  webkit_web_view_call_async_javascript_function(view_, receive.data(), static_cast<gssize>(receive.size()), arguments,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

void WebKitView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Resource resource = view->server_ ? view->server_(path ? path : "/") : Resource{.status = 404};

  GBytes* body = g_bytes_new(resource.body.data(), resource.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(resource.status), nullptr);
  // Setting the headers replaces the content type, so it travels among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!resource.mime.empty()) {
    webkit_uri_scheme_response_set_content_type(response, resource.mime.c_str());
    soup_message_headers_replace(headers, "Content-Type", resource.mime.c_str());
  }
  for (const auto& [name, value] : resource.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void WebKitView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  view->events_.message(text ? std::string_view(text) : std::string_view(), view->page_origin());
  g_free(text);
}

gboolean WebKitView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  // A document is about to replace the one shown: it gets a secret of its own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
      webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
    static_cast<WebKitView*>(self)->install_script();
    return FALSE;
  }
  // The popup shows our document and nothing else: no navigation away, no new windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = origin_of(uri);
    if (target != kAppOrigin && (target.empty() || target != probe_foreign_origin())) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

}  // namespace quorvel::platform::linux_x11

extern "C" __attribute__((visibility("default"))) quorvel::platform::WebView* quorvel_create_webview(
    GtkContainer* parent) {
  return new quorvel::platform::linux_x11::WebKitView(parent);
}
