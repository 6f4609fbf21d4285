#pragma once
// Our own connection to the session bus for the desktop portals (org.freedesktop.portal.Desktop),
// served by a thread of its own. The portals answer a request with a signal on a Request object, which
// must be dispatched while the asker waits: nothing that waits for a portal runs on that thread.
//
// Signals are taken from the portal's own unique name only, never from whoever else sends them.
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/random.h"
#include "base/result.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_portal {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The portal interfaces we use.
inline constexpr const char* kRemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
inline constexpr const char* kClipboardInterface = "org.freedesktop.portal.Clipboard";
inline constexpr const char* kGlobalShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// The name of our desktop entry (cmake/Install.cmake), by which the portals know the program.
inline constexpr const char* kDesktopEntryId = "com.quorvel.Quorvel";

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
// A GVariant we hold a reference to.
using Variant = std::unique_ptr<GVariant, VariantUnref>;
// Holds v, taking a floating reference as ours; null stays null.
Variant hold(GVariant* v);

// An a{sv} being made, as the portals take their options.
class VarDict {
 public:
  VarDict& add(const std::string& key, GVariant* value);  // takes a floating value
  // A new floating a{sv} of what was added.
  GVariant* make() const;

 private:
  std::vector<std::pair<std::string, std::shared_ptr<GVariant>>> entries_;
};

// Entries of an a{sv}, empty when missing or of another type. An object path counts as a string.
std::optional<std::string> dict_string(GVariant* dict, const char* key);
std::optional<std::uint32_t> dict_u32(GVariant* dict, const char* key);
std::optional<bool> dict_bool(GVariant* dict, const char* key);
std::vector<std::string> dict_strings(GVariant* dict, const char* key);

// The Response signal of a Request object.
struct Response {
  std::uint32_t code = 2;  // 0 success, 1 the user cancelled, 2 the interaction ended another way
  Variant results;         // a{sv}
  bool ok() const { return code == 0; }
};

// A portal method that answers with a Request: its interface, name, and its parameters around the
// options, which get our handle_token.
struct PortalCall {
  std::string interface;
  std::string method;
  std::function<GVariant*(GVariant* options)> parameters;  // a floating tuple
  VarDict options;
  std::chrono::milliseconds limit = std::chrono::seconds(10);  // for the Response; a dialog needs longer
};

class PortalConnection : public EventLoop {
 public:
  explicit PortalConnection(Random& random);
  ~PortalConnection() override;
  PortalConnection(const PortalConnection&) = delete;
  PortalConnection& operator=(const PortalConnection&) = delete;

  // Connects to the session bus, starts the thread, finds the portal (starting it when the bus can)
  // and tells it our application id. Once, before anything else; fails without a session bus, and
  // without a portal.
  Result<> connect(const std::string& app_id);
  bool connected() const { return connection_ != nullptr; }
  // The unique name of the portal's owner now; empty when it has none.
  std::string owner() const;

  // The thread takes work as the event loop does. Without a connection there is no thread, and fn
  // runs at once on the caller's.
  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override { return std::this_thread::get_id() == thread_id_; }
  void run() override {}
  void quit() override {}
  void on_session_end(std::function<void()>) override {}

  // The version property of a portal interface; 0 where the portal does not offer it. Not on the thread.
  std::uint32_t version(const std::string& interface);

  // Makes the call and hands its Response to done, on the thread, once: a failure when the method
  // fails, the portal goes away, or no Response comes within the call's limit (the request is then
  // closed). On the thread.
  void request_async(PortalCall call, std::function<void(Result<Response>)> done);
  // The same, waiting. Not on the thread.
  Result<Response> request(PortalCall call);

  // A method of the portal answered at once, waiting for the reply (of that type) and the descriptors
  // it carries. Any thread; on the thread only for what the portal answers without a dialog.
  Result<Variant> call_method(const std::string& path, const std::string& interface, const std::string& method,
                              GVariant* parameters, const char* reply_type, std::vector<int>* fds = nullptr,
                              std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The same without waiting for, or looking at, the reply; any thread.
  void send_method(const std::string& path, const std::string& interface, const std::string& method,
                   GVariant* parameters);

  // Calls handler with the signal's parameters for each signal of that interface, member and object
  // path that the portal's current owner sends; on the thread. The owner's change ends it.
  unsigned subscribe(const std::string& interface, const std::string& member, const std::string& path,
                     std::function<void(GVariant*)> handler);
  void unsubscribe(unsigned id);
  // Runs fn on the thread once, that long from now; any thread.
  void after(std::chrono::milliseconds delay, std::function<void()> fn);
  // Calls ready on the thread whenever fd has something to read (or was closed by its writer), until it
  // answers false or unwatch() is called with the answer; then fd is no longer polled, and ready's owner
  // closes it. On the thread.
  unsigned watch_readable(int fd, std::function<bool()> ready);
  void unwatch(unsigned watch);
  // Called on the thread when the portal's owner has gone or changed: what the old one held is gone.
  void on_owner_changed(std::function<void()> listener);

  // A fresh token for handle_token and session_handle_token: unique and not guessable.
  std::string new_token();
  // The object path the portal gives a session made with that token.
  std::string session_path(const std::string& token) const;

 private:
  struct Pending;
  struct Subscription;
  void serve();
  Result<> find_owner();
  void owner_changed(const std::string& new_owner);
  void finish(std::uint64_t id, Result<Response> result);
  void watch_response(std::uint64_t id, const std::string& path);
  std::string sender_part() const;

  Random& random_;
  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* main_loop_ = nullptr;
  std::thread thread_;
  std::thread::id thread_id_;
  mutable std::mutex mutex_;
  std::string owner_;
  std::string unique_name_;
  // On the thread.
  std::map<std::uint64_t, std::unique_ptr<Pending>> pending_;
  std::uint64_t next_id_ = 1;
  std::map<unsigned, std::shared_ptr<Subscription>> subscriptions_;
  std::vector<std::function<void()>> owner_listeners_;
  unsigned name_watch_ = 0;
};

}  // namespace quorvel::platform::linux_portal
