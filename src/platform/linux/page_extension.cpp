// Runs inside WebKit's web process. It gives our document two functions: window.__quorvelPost(text),
// which sends a message to the host over the link (page_link.h), and window.__quorvelSide(n), which
// reads body piece n from the side socket and answers it as a Uint8Array, or null when the piece
// does not come (side_pieces.h). The host's messages that arrive on the link go to the page's receiver.
//
// Any frame of our origin can reach window.__quorvelPost (an about:blank iframe as parent.__quorvelPost),
// so the host takes a message from the link only when it carries the secret of our top frame, as it
// does for WebKit's messages (webview.cpp). That frame's script finds the function before any script
// of the page runs, and takes it only when no script could have put another in its place: it is
// fixed on the window (neither writable nor configurable) when the window is made.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/linux/page_extension.h"
#include "platform/linux/page_link.h"
#include "platform/linux/side_pieces.h"

namespace {

using namespace quorvel::platform::linux_x11;

// The host writes a piece before it tells the page about it, so a read waits only for the copy.
constexpr int kReadTimeoutMs = 5000;

// What the host handed over for one page.
struct Sockets {
  int side = -1;
  std::unique_ptr<LinkEnd> link;
  Sockets() = default;
  Sockets(const Sockets&) = delete;
  Sockets& operator=(const Sockets&) = delete;
  ~Sockets() {
    if (side >= 0) close(side);
  }
};

// By page id.
std::unordered_map<guint64, Sockets>& sockets() {
  static std::unordered_map<guint64, Sockets> by_page;
  return by_page;
}

void forget_sockets(guint64 page) { sockets().erase(page); }

void forget_side_socket(guint64 page) {
  if (auto found = sockets().find(page); found != sockets().end() && found->second.side >= 0) {
    close(found->second.side);
    found->second.side = -1;
  }
}

bool ours(const char* uri) {
  if (!uri) return false;
  const std::string_view text(uri), origin(kAppOrigin);
  return text.starts_with(origin) && (text.size() == origin.size() || std::strchr("/?#", text[origin.size()]));
}

// WebKit offers no other way to the main frame from a page in this interface version.
WebKitFrame* main_frame(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Hands one message of the host to our document: window.__quorvelHost.receive(JSON.parse(text), attachment).
void deliver(WebKitWebPage* page, const LinkFrame& frame) {
  WebKitFrame* main = main_frame(page);
  if (!main || !ours(webkit_frame_get_uri(main))) return;
  JSCContext* context = webkit_frame_get_js_context(main);
  JSCValue* receiver = jsc_context_get_value(context, kReceiver);
  JSCValue* message = jsc_value_new_from_json(context, frame.text.c_str());
  JSCValue* attachment = nullptr;
  if (frame.piece != 0) {
    attachment = jsc_value_new_number(context, static_cast<double>(frame.piece));
  } else if (frame.bytes) {
    attachment = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, frame.bytes->size());
    gsize size = 0;
    if (void* data = jsc_value_typed_array_get_data(attachment, &size); data && size == frame.bytes->size())
      std::memcpy(data, frame.bytes->data(), size);
  } else {
    attachment = jsc_value_new_undefined(context);
  }
  if (message && jsc_value_is_object(receiver)) {
    JSCValue* result =
        jsc_value_object_invoke_method(receiver, "receive", JSC_TYPE_VALUE, message, JSC_TYPE_VALUE, attachment, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  // The page's receiver reports its own errors; one that escapes is not the next message's.
  jsc_context_clear_exception(context);
  if (message) g_object_unref(message);
  g_object_unref(attachment);
  g_object_unref(receiver);
  g_object_unref(context);
}

gboolean post_message(const char* text, gpointer page) {
  const auto found = sockets().find(GPOINTER_TO_SIZE(page));
  if (found == sockets().end() || !found->second.link || !text) return FALSE;
  const std::string_view message(text);
  if (message.size() > kPageMessageLimit) {
    jsc_context_throw(jsc_context_get_current(), "The message is too long for the host.");
    return TRUE;  // thrown: the page does not try again through WebKit
  }
  return found->second.link->send(message);
}

// Until the host's sockets arrive the function answers false, and the message goes through WebKit.
void install_post_function(JSCContext* context, guint64 page) {
  JSCValue* window = jsc_context_get_global_object(context);
  if (!jsc_value_object_has_property(window, kPostFunction)) {
    JSCValue* function = jsc_value_new_function(context, kPostFunction, G_CALLBACK(post_message),
                                                GSIZE_TO_POINTER(page), nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
    jsc_value_object_define_property_data(window, kPostFunction, static_cast<JSCValuePropertyFlags>(0), function);
    g_object_unref(function);
    jsc_context_clear_exception(context);
  }
  g_object_unref(window);
}

int fd_at(GUnixFDList* fds, int index) {
  return fds && g_unix_fd_list_get_length(fds) == 2 ? g_unix_fd_list_get(fds, index, nullptr) : -1;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kSocketsMessage) != 0) return FALSE;
  const guint64 id = webkit_web_page_get_id(page);
  forget_sockets(id);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const int side = fd_at(fds, 0), link = fd_at(fds, 1);
  WebKitFrame* main = main_frame(page);
  const bool taken = side >= 0 && link >= 0 && main && ours(webkit_frame_get_uri(main));
  if (taken) {
    // The page's functions were given to its window when it was made (on_window_object_cleared).
    Sockets& mine = sockets()[id];
    mine.side = side;
    mine.link = std::make_unique<LinkEnd>(link, kHostMessageLimit, [page](LinkFrame frame) { deliver(page, frame); });
  } else {
    if (side >= 0) close(side);
    if (link >= 0) close(link);
  }
  // The reply tells the host that pieces and messages may now travel this way.
  webkit_user_message_send_reply(message, webkit_user_message_new(kSocketsMessage, g_variant_new_boolean(taken)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_object_weak_ref(
      G_OBJECT(page), [](gpointer id, GObject*) { forget_sockets(GPOINTER_TO_SIZE(id)); },
      GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

JSCValue* read_side_piece(double sequence, gpointer page) {
  JSCContext* context = jsc_context_get_current();
  const auto found = sockets().find(GPOINTER_TO_SIZE(page));
  if (found == sockets().end() || found->second.side < 0 || !(sequence >= 1)) return jsc_value_new_null(context);
  JSCValue* bytes = nullptr;
  const bool read = read_piece(found->second.side, static_cast<std::uint64_t>(sequence), kReadTimeoutMs,
                               [&](std::size_t length) {
                                 bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
                                 gsize size = 0;
                                 auto* data = static_cast<std::byte*>(jsc_value_typed_array_get_data(bytes, &size));
                                 return std::span<std::byte>(data, data ? size : 0);
                               });
  if (read) return bytes;
  if (bytes) g_object_unref(bytes);
  // A broken stream stays broken: later pieces go through WebKit once the host learns of it.
  forget_side_socket(GPOINTER_TO_SIZE(page));
  return jsc_value_new_null(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // Our document only: a page of any other origin never sees the functions.
  if (!webkit_frame_is_main_frame(frame) || !ours(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  const guint64 id = webkit_web_page_get_id(page);
  JSCValue* function = jsc_value_new_function(context, kSideFunction, G_CALLBACK(read_side_piece),
                                              GSIZE_TO_POINTER(id), nullptr, JSC_TYPE_VALUE, 1, G_TYPE_DOUBLE);
  jsc_context_set_value(context, kSideFunction, function);
  g_object_unref(function);
  install_post_function(context, id);
  g_object_unref(context);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
