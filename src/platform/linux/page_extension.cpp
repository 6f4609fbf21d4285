// Runs inside WebKit's web process. It gives our document one function, window.__quorvelSide(n),
// which reads body piece n from the socket the host hands over and answers it as a Uint8Array, or
// null when the piece does not come (side_pieces.h says why pieces travel this way).
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/linux/page_extension.h"
#include "platform/linux/side_pieces.h"

namespace {

using quorvel::platform::linux_x11::kAppOrigin;
using quorvel::platform::linux_x11::kSideFunction;
using quorvel::platform::linux_x11::kSideMessage;

// The host writes a piece before it tells the page about it, so a read waits only for the copy.
constexpr int kReadTimeoutMs = 5000;

// The socket of each page, by page id.
std::unordered_map<guint64, int>& sockets() {
  static std::unordered_map<guint64, int> by_page;
  return by_page;
}

void forget_socket(guint64 page) {
  if (auto found = sockets().find(page); found != sockets().end()) {
    close(found->second);
    sockets().erase(found);
  }
}

bool ours(const char* uri) {
  if (!uri) return false;
  const std::string_view text(uri), origin(kAppOrigin);
  return text.starts_with(origin) && (text.size() == origin.size() || std::strchr("/?#", text[origin.size()]));
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kSideMessage) != 0) return FALSE;
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  const guint64 id = webkit_web_page_get_id(page);
  forget_socket(id);
  if (fd >= 0) sockets()[id] = fd;
  // The reply tells the host that pieces may now travel this way.
  webkit_user_message_send_reply(message, webkit_user_message_new(kSideMessage, g_variant_new_boolean(fd >= 0)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_object_weak_ref(
      G_OBJECT(page), [](gpointer id, GObject*) { forget_socket(GPOINTER_TO_SIZE(id)); },
      GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

JSCValue* read_side_piece(double sequence, gpointer page) {
  JSCContext* context = jsc_context_get_current();
  const auto found = sockets().find(GPOINTER_TO_SIZE(page));
  if (found == sockets().end() || !(sequence >= 1)) return jsc_value_new_null(context);
  JSCValue* bytes = nullptr;
  const bool read = quorvel::platform::linux_x11::read_piece(
      found->second, static_cast<std::uint64_t>(sequence), kReadTimeoutMs, [&](std::size_t length) {
        bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
        gsize size = 0;
        auto* data = static_cast<std::byte*>(jsc_value_typed_array_get_data(bytes, &size));
        return std::span<std::byte>(data, data ? size : 0);
      });
  if (read) return bytes;
  if (bytes) g_object_unref(bytes);
  // A broken stream stays broken: later pieces go through WebKit once the host learns of it.
  forget_socket(GPOINTER_TO_SIZE(page));
  return jsc_value_new_null(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // Our document only: a page of any other origin never sees the function.
  if (!webkit_frame_is_main_frame(frame) || !ours(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, kSideFunction, G_CALLBACK(read_side_piece),
                                              GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
                                              JSC_TYPE_VALUE, 1, G_TYPE_DOUBLE);
  jsc_context_set_value(context, kSideFunction, function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
