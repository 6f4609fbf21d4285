#pragma once
// The popup web view's engine, settings and view, shared with the memory bench's minimal window
// (bench/minimal_window.cpp) so that the program is always measured against the same engine. Only
// the web-view module and that bench include it.
#include <webkit2/webkit2.h>

namespace quorvel::platform::linux_x11 {

// One web process, no GPU and the smallest cache: the page is a single small local document.
inline WebKitWebContext* new_popup_context() {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

inline WebKitSettings* new_popup_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  return settings;
}

// The popup's web view on that engine, with those settings and a transparent background. Takes the
// caller's references to context and content.
inline WebKitWebView* new_popup_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  WebKitSettings* settings = new_popup_settings();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(settings);
  g_object_unref(content);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  return view;
}

}  // namespace quorvel::platform::linux_x11
