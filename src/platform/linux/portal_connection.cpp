/*
 * Runs requests to the desktop portal over a private D-Bus connection whose signals and replies
 * are dispatched on one dedicated thread. connect() opens the bus, starts that thread and learns
 * the portal's unique name, to which later calls and subscriptions are addressed. A request
 * subscribes to its Response first, then makes the call, and ends through finish() whether it is
 * answered, fails, times out or loses its portal. The maps of requests and subscriptions have no
 * lock and belong to the thread; only the owner's name is shared, under the mutex. The destructor
 * ends what is open on the thread before joining it.
 */
#include "platform/linux/portal_connection.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <future>

#include "platform/linux/session_bus.h"

namespace quorvel::platform::linux_portal {

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr auto kBusLimit = std::chrono::seconds(5);

// Takes the pointer by reference so that the caller's copy is null afterwards and cannot be freed
// twice. The text is copied before the error that holds it is freed.
std::string take_error(GError*& error) {
  std::string text = error && error->message ? error->message : "no reason given";
  g_clear_error(&error);
  return text;
}

// Attaches the source, which runs fn once when it fires and is ours no more.
void run_once(GSource* source, GMainContext* context, std::function<void()> fn) {
  // The function lives on the heap because it outlasts this call. The destroy notifier deletes it
  // when the source goes, whether or not it ever fired.
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context);
  // The context holds its own reference from the attach on, so dropping ours leaves the source
  // alive until it has fired or been destroyed.
  g_source_unref(source);
}

// What a callback of GDBus gets to find its request again: the request may have ended meanwhile.
struct RequestKey {
  PortalConnection* self;
  std::uint64_t id;
};

}  // namespace

// A floating reference is taken over, while for a value that is not floating a second reference is
// added and the caller keeps its own. Values that g_variant_get() returns as new references are
// therefore wrapped in Variant directly, as hold() would leak them.
Variant hold(GVariant* v) { return Variant(v ? g_variant_ref_sink(v) : nullptr); }

VarDict& VarDict::add(const std::string& key, GVariant* value) {
  // Shared ownership keeps a VarDict copyable, which a PortalCall needs to travel inside a
  // std::function. A key added twice is kept twice.
  entries_.emplace_back(key, std::shared_ptr<GVariant>(hold(value).release(), VariantUnref()));
  return *this;
}

GVariant* VarDict::make() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // "{sv}" boxes each value in a variant. The builder takes its own reference to it, so the
  // entries stay ours and make() can be called again.
  for (const auto& [key, value] : entries_) g_variant_builder_add(&builder, "{sv}", key.c_str(), value.get());
  return g_variant_builder_end(&builder);
}

namespace {
// The value comes back unboxed and of whatever type the sender chose, so each dict_ function
// checks the type before reading it.
Variant lookup(GVariant* dict, const char* key) {
  // g_variant_lookup_value() may only be called on a dictionary, so null and other types are
  // answered here as a missing key.
  if (!dict || !g_variant_is_of_type(dict, G_VARIANT_TYPE_VARDICT)) return nullptr;
  return Variant(g_variant_lookup_value(dict, key, nullptr));
}
}  // namespace

std::optional<std::string> dict_string(GVariant* dict, const char* key) {
  const Variant value = lookup(dict, key);
  if (!value || !(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
                  g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)))
    return std::nullopt;
  return std::string(g_variant_get_string(value.get(), nullptr));
}

std::optional<std::uint32_t> dict_u32(GVariant* dict, const char* key) {
  const Variant value = lookup(dict, key);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(value.get());
}

std::optional<bool> dict_bool(GVariant* dict, const char* key) {
  const Variant value = lookup(dict, key);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

std::vector<std::string> dict_strings(GVariant* dict, const char* key) {
  const Variant value = lookup(dict, key);
  std::vector<std::string> out;
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) return out;
  gsize n = 0;
  // Only the array is allocated; the strings still belong to value. They are copied out while
  // value lives, and g_free() releases the array alone.
  const gchar** strings = g_variant_get_strv(value.get(), &n);
  for (gsize i = 0; i < n; ++i) out.emplace_back(strings[i]);
  g_free(strings);
  return out;
}

// One request under way, from request_async() until finish() takes it out of pending_. A
// subscription of 0 means none, and timer is a reference of ours that finish() releases.
struct PortalConnection::Pending {
  std::function<void(Result<Response>)> done;
  std::string method;
  std::string path;  // of the Request object, once known
  unsigned subscription = 0;
  GSource* timer = nullptr;
};

// Held both by subscriptions_ and by GDBus, so a handler that unsubscribes itself is not destroyed
// while it runs. sender is the portal's owner at the time of subscribing.
struct PortalConnection::Subscription {
  std::function<void(GVariant*)> handler;
  std::string sender;
  // Cleared by unsubscribe(), so that a signal delivered late no longer reaches the handler.
  bool active = true;
};

PortalConnection::PortalConnection(Random& random) : random_(random) {}

// Without a successful connection there is no thread and the pointers are null, so nothing
// happens. Otherwise the thread must be joined before the connection, loop and context it uses are
// released.
PortalConnection::~PortalConnection() {
  if (thread_.joinable()) {
    // The maps may only be touched on the thread, so the clearing is posted there. Every waiting
    // done gets its failure before the loop quits, which also wakes a caller blocked in request().
    post([this] {
      while (!pending_.empty()) finish(pending_.begin()->first, fail("Quorvel is closing"));
      while (!subscriptions_.empty()) unsubscribe(subscriptions_.begin()->first);
      if (name_watch_) g_dbus_connection_signal_unsubscribe(connection_, name_watch_);
      g_main_loop_quit(main_loop_);
    });
    thread_.join();
  }
  if (connection_) {
    // What was sent last (a session's Close) must leave before the connection goes.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (main_loop_) g_main_loop_unref(main_loop_);
  if (context_) g_main_context_unref(context_);
}

Result<> PortalConnection::connect(const std::string& app_id) {
  if (!linux_x11::session_bus_configured()) return fail("no D-Bus session bus");
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return fail("no D-Bus session bus: " + take_error(error));
  // A connection of our own: our subscriptions and our unique name, which names our requests.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) return fail("cannot connect to the D-Bus session bus: " + take_error(error));
  // Losing the bus must not end the whole process, which is what exit-on-close would do.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  unique_name_ = g_dbus_connection_get_unique_name(connection);
  connection_ = connection;
  context_ = g_main_context_new();
  main_loop_ = g_main_loop_new(context_, FALSE);
  // Started only once the context and the loop exist, because serve() uses both at once.
  thread_ = std::thread([this] { serve(); });
  thread_id_ = thread_.get_id();

  // GDBus delivers a signal to the context that was the thread's default when it was subscribed
  // to, so subscribing has to happen on the thread. It comes before find_owner(), so that a change
  // of owner in between is not missed.
  call([this] {
    // The bus itself tells who owns the portal's name; a signal from its name is from the bus.
    name_watch_ = g_dbus_connection_signal_subscribe(
        connection_, kBusName, kBusName, "NameOwnerChanged", kBusPath, kPortalName, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer self) {
          const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
          // "&s" lends pointers into parameters, valid only during this callback; owner_changed()
          // gets a string of its own. The new owner is empty when the name was given up.
          g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
          static_cast<PortalConnection*>(self)->owner_changed(new_owner);
        },
        this, nullptr);
    return 0;
  });
  // On failure the connection and the thread stay up, with the watch still following the name,
  // until the destructor takes them down.
  if (auto found = find_owner(); !found) return found;
  // Hosts programs name themselves so that the portal ties grants to our desktop entry; a portal
  // without the registry finds the application by other means.
  (void)call_method(kPortalPath, "org.freedesktop.host.portal.Registry", "Register",
                    g_variant_new("(s@a{sv})", app_id.c_str(), VarDict().make()), "()");
  return {};
}

Result<> PortalConnection::find_owner() {
  // Gives the portal's unique name, such as ":1.42", or an empty string when nobody owns the name
  // or the bus does not answer within 5 seconds.
  auto ask = [this]() -> std::string {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, kBusName, kBusPath, kBusName, "GetNameOwner", g_variant_new("(s)", kPortalName),
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kBusLimit.count() * 1000), nullptr, nullptr);
    if (!reply) return {};
    const gchar* name = nullptr;
    g_variant_get(reply, "(&s)", &name);
    std::string owner = name;
    g_variant_unref(reply);
    return owner;
  };
  std::string owner = ask();
  if (owner.empty()) {
    // Not running: the bus starts it where it is installed.
    GError* error = nullptr;
    GVariant* started = g_dbus_connection_call_sync(
        connection_, kBusName, kBusPath, kBusName, "StartServiceByName", g_variant_new("(su)", kPortalName, 0u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kBusLimit.count() * 1000), nullptr, &error);
    if (!started) return fail("no desktop portal (" + std::string(kPortalName) + "): " + take_error(error));
    g_variant_unref(started);
    // The reply to the start only says that the service was started or already ran, so the owner
    // has to be asked for again.
    owner = ask();
  }
  if (owner.empty()) return fail("no desktop portal (" + std::string(kPortalName) + ") is running");
  std::lock_guard lock(mutex_);
  // The watch may have told of it first.
  if (owner_.empty()) owner_ = owner;
  return {};
}

std::string PortalConnection::owner() const {
  std::lock_guard lock(mutex_);
  return owner_;
}

// Runs on the thread. The new name is stored before anything is ended, so callbacks that ask for
// owner() already see it.
void PortalConnection::owner_changed(const std::string& new_owner) {
  {
    // The lock ends with this block, because the callbacks below may call owner() and the mutex is
    // not recursive.
    std::lock_guard lock(mutex_);
    // When find_owner() has already stored ":1.42", the late signal that names ":1.42" must not
    // end the requests made since.
    if (owner_ == new_owner) return;
    owner_ = new_owner;
  }
  // Whatever the old owner held, its requests, sessions and signals, is gone with it.
  while (!pending_.empty()) finish(pending_.begin()->first, fail("the desktop portal went away"));
  while (!subscriptions_.empty()) unsubscribe(subscriptions_.begin()->first);
  for (const auto& listener : owner_listeners_) listener();
}

void PortalConnection::on_owner_changed(std::function<void()> listener) {
  call([&] {
    owner_listeners_.push_back(std::move(listener));
    return 0;
  });
}

void PortalConnection::serve() {
  // GDBus sends replies and signals to the calling thread's default context. Without this push
  // they would go to the global context, and nothing asked for on this thread would be dispatched
  // here.
  g_main_context_push_thread_default(context_);
  g_main_loop_run(main_loop_);
  // What was posted or ended last still has its sources' destroy functions to run.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

void PortalConnection::post(std::function<void()> fn) {
  if (!thread_.joinable()) return fn();
  GSource* idle = g_idle_source_new();
  // Idle sources normally rank below D-Bus traffic and could be held back by it; at the default
  // priority posted work takes its turn with the rest.
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  run_once(idle, context_, std::move(fn));
}

void PortalConnection::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  // Without a thread fn is dropped, not run, unlike in post().
  if (!thread_.joinable()) return;
  run_once(g_timeout_source_new(static_cast<guint>(delay.count())), context_, std::move(fn));
}

unsigned PortalConnection::watch_readable(int fd, std::function<bool()> ready) {
  GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_callback(
      source,
      // A descriptor source calls back with the descriptor and its condition first.
      reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(+[](gint, GIOCondition, gpointer data) -> gboolean {
        // A false answer removes the source, and the destroy notifier then deletes ready.
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      })),
      new std::function<bool()>(std::move(ready)),
      [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
  const unsigned id = g_source_attach(source, context_);
  g_source_unref(source);
  return id;
}

void PortalConnection::unwatch(unsigned watch) {
  // Finds nothing, and does nothing, when ready has already ended the watch by answering false.
  if (GSource* source = g_main_context_find_source_by_id(context_, watch)) g_source_destroy(source);
}

std::uint32_t PortalConnection::version(const std::string& interface) {
  auto reply = call_method(kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface.c_str(), "version"), "(v)");
  if (!reply) return 0;
  GVariant* boxed = nullptr;
  g_variant_get(reply->get(), "(v)", &boxed);
  // "v" hands out a new reference, which Variant takes over as it is.
  const Variant value(boxed);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value.get()) : 0;
}

std::string PortalConnection::new_token() {
  // 12 bytes become 24 hex digits, so with the 8 characters of the prefix a token has 32. Letters,
  // digits and underscores are all that an element of an object path may contain, and the token
  // becomes one.
  std::array<std::byte, 12> bytes{};
  static std::atomic<std::uint64_t> counter = 0;
  std::string token = "quorvel_";
  char hex[3];
  if (random_.fill(bytes)) {
    for (std::byte b : bytes) {
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(b));
      token += hex;
    }
  } else {
    // Still unique, if guessable: a portal that refuses a guessable token has no way to tell.
    token += std::to_string(getpid()) + "_" + std::to_string(++counter);
  }
  return token;
}

// The unique name as the portal writes it into object paths: ":1.42" becomes "1_42". An empty name
// is handled apart because substr(1) would throw on it.
std::string PortalConnection::sender_part() const {
  std::string part = unique_name_.empty() ? std::string() : unique_name_.substr(1);
  for (char& c : part)
    if (c == '.') c = '_';
  return part;
}

std::string PortalConnection::session_path(const std::string& token) const {
  // For ":1.42" and the token "quorvel_ab" this gives
  // "/org/freedesktop/portal/desktop/session/1_42/quorvel_ab".
  return std::string(kPortalPath) + "/session/" + sender_part() + "/" + token;
}

// Has to run on the thread, whose default context receives the signals and whose map is not
// locked. Returns 0, and drops the handler, when the portal has no owner; GDBus gives no
// subscription the id 0.
unsigned PortalConnection::subscribe(const std::string& interface, const std::string& member, const std::string& path,
                                     std::function<void(GVariant*)> handler) {
  const std::string sender = owner();
  if (!connection_ || sender.empty()) return 0;
  auto subscription = std::make_shared<Subscription>(Subscription{std::move(handler), sender});
  const unsigned id = g_dbus_connection_signal_subscribe(
      connection_, sender.c_str(), interface.c_str(), member.c_str(), path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* from, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        const auto& s = *static_cast<std::shared_ptr<Subscription>*>(data);
        // The bus routes by sender already; a signal from anyone but the portal is not the portal's.
        if (s->active && from && s->sender == from) s->handler(parameters);
      },
      new std::shared_ptr<Subscription>(subscription),
      [](gpointer data) { delete static_cast<std::shared_ptr<Subscription>*>(data); });
  subscriptions_[id] = std::move(subscription);
  return id;
}

void PortalConnection::unsubscribe(unsigned id) {
  const auto found = subscriptions_.find(id);
  if (found == subscriptions_.end()) return;
  // Marked before the entry is erased. GDBus frees its own share of the subscription later,
  // through the destroy notifier.
  found->second->active = false;
  subscriptions_.erase(found);
  g_dbus_connection_signal_unsubscribe(connection_, id);
}

// Called once with the expected path and again if the portal names another; the second call
// replaces the first subscription. The request must still be in pending_, or at() throws.
void PortalConnection::watch_response(std::uint64_t id, const std::string& path) {
  Pending& pending = *pending_.at(id);
  if (pending.subscription) unsubscribe(pending.subscription);
  pending.path = path;
  pending.subscription = subscribe(kRequestInterface, "Response", path, [this, id](GVariant* parameters) {
    // g_variant_get() demands a matching type, so a malformed Response is ignored and the request
    // goes on waiting until its limit.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    Response response;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
    response.results = Variant(results);
    // Unsubscribes from inside this very handler, which the share held by GDBus keeps alive until
    // it returns.
    finish(id, std::move(response));
  });
}

void PortalConnection::request_async(PortalCall call, std::function<void(Result<Response>)> done) {
  const std::string sender = owner();
  // Fails on the spot, so done may run before request_async() returns.
  if (!connection_ || sender.empty()) return done(fail("no desktop portal is running"));
  const std::string token = new_token();
  const std::uint64_t id = next_id_++;
  auto pending = std::make_unique<Pending>();
  pending->done = std::move(done);
  pending->method = call.interface + "." + call.method;
  pending_[id] = std::move(pending);
  // Subscribed before the call, at the path the portal will give the request, so that no Response
  // can come before we listen.
  watch_response(id, std::string(kPortalPath) + "/request/" + sender_part() + "/" + token);

  // Counts the wait for the Response, 10 seconds unless the call says otherwise. The 5 seconds
  // given to the method call below cover only the reply that names the Request.
  GSource* timer = g_timeout_source_new(static_cast<guint>(call.limit.count()));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        auto* key = static_cast<RequestKey*>(data);
        PortalConnection& self = *key->self;
        // Close has to be sent before finish(), which destroys the Pending that holds the path.
        if (const auto found = self.pending_.find(key->id); found != self.pending_.end()) {
          // Ends the dialog too, where the portal shows one.
          self.send_method(found->second->path, kRequestInterface, "Close", nullptr);
          self.finish(key->id, fail("the desktop did not answer " + found->second->method + " in time"));
        }
        return G_SOURCE_REMOVE;
      },
      new RequestKey{this, id}, [](gpointer data) { delete static_cast<RequestKey*>(data); });
  g_source_attach(timer, context_);
  // Our reference is kept here, not dropped after attaching, so that finish() can destroy the
  // timer at any time.
  pending_[id]->timer = timer;

  // Added last, since the portal builds the Request's path from this token and it must be the one
  // subscribed to above.
  call.options.add("handle_token", g_variant_new_string(token.c_str()));
  g_dbus_connection_call(
      connection_, sender.c_str(), kPortalPath, call.interface.c_str(), call.method.c_str(),
      call.parameters(call.options.make()), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<int>(kBusLimit.count() * 1000), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the key back on every path; it was allocated for this one callback.
        std::unique_ptr<RequestKey> key(static_cast<RequestKey*>(data));
        PortalConnection& self = *key->self;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        const auto found = self.pending_.find(key->id);
        // The Response, the time limit or a change of owner may have ended the request before the
        // method's reply came. The reply or error is still ours to free.
        if (found == self.pending_.end()) {
          if (reply) g_variant_unref(reply);
          g_clear_error(&error);
          return;
        }
        if (!reply) return self.finish(key->id, fail(found->second->method + ": " + take_error(error)));
        const gchar* handle = nullptr;
        // The handle points into reply, so reply is released only after watch_response() has
        // copied the path.
        g_variant_get(reply, "(&o)", &handle);
        // A portal older than the path convention names the request itself.
        if (found->second->path != handle) self.watch_response(key->id, handle);
        g_variant_unref(reply);
      },
      new RequestKey{this, id});
}

void PortalConnection::finish(std::uint64_t id, Result<Response> result) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  // Taken out of the map before done runs, so a second ending finds nothing and done is called
  // once. It also lets done start another request.
  std::unique_ptr<Pending> pending = std::move(found->second);
  pending_.erase(found);
  if (pending->timer) {
    // Destroying stops the timer from firing and unref gives up our reference. This also holds
    // when the timer's own callback is what called finish().
    g_source_destroy(pending->timer);
    g_source_unref(pending->timer);
  }
  if (pending->subscription) unsubscribe(pending->subscription);
  pending->done(std::move(result));
}

Result<Response> PortalConnection::request(PortalCall call) {
  // The Response is dispatched by the thread, so waiting there would block the very loop that has
  // to bring it.
  if (thread_.joinable() && on_loop_thread()) return fail("a portal request cannot wait on the portal's own thread");
  // Shared because a std::function must be copyable and a promise is not. Without a connection
  // post() runs at once and the failure is already in the future when it is read.
  auto answer = std::make_shared<std::promise<Result<Response>>>();
  auto future = answer->get_future();
  post([this, call = std::move(call), answer]() mutable {
    request_async(std::move(call), [answer](Result<Response> response) { answer->set_value(std::move(response)); });
  });
  return future.get();
}

Result<Variant> PortalConnection::call_method(const std::string& path, const std::string& interface,
                                              const std::string& method, GVariant* parameters, const char* reply_type,
                                              std::vector<int>* fds, std::chrono::milliseconds limit) {
  // Sunk first, so that a floating value is freed on the early return too. The call takes a
  // reference of its own.
  const Variant owned_parameters = hold(parameters);
  const std::string sender = owner();
  if (!connection_ || sender.empty()) return fail("no desktop portal is running");
  GError* error = nullptr;
  GUnixFDList* fd_list = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection_, sender.c_str(), path.c_str(), interface.c_str(), method.c_str(), owned_parameters.get(),
      reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<int>(limit.count()), nullptr, &fd_list, nullptr, &error);
  if (fd_list) {
    if (fds) {
      gint n = 0;
      gint* stolen = g_unix_fd_list_steal_fds(fd_list, &n);
      // Stealing passes the open descriptors to the caller, who must close them; g_free() below
      // releases only the array of numbers. Earlier contents of fds are replaced.
      fds->assign(stolen, stolen + n);
      g_free(stolen);
    }
    g_object_unref(fd_list);  // closes whatever was not taken
  }
  if (!reply) return fail(method + ": " + take_error(error));
  return Variant(reply);
}

void PortalConnection::send_method(const std::string& path, const std::string& interface, const std::string& method,
                                   GVariant* parameters) {
  const Variant owned_parameters = hold(parameters);
  const std::string sender = owner();
  if (!connection_ || sender.empty()) return;
  // With no callback, no reply is asked for and an error goes unseen.
  g_dbus_connection_call(connection_, sender.c_str(), path.c_str(), interface.c_str(), method.c_str(),
                         owned_parameters.get(), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                         nullptr);
}

}  // namespace quorvel::platform::linux_portal
