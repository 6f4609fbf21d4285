/*
 * Has the desktop bind the capture shortcut through the global-shortcuts portal and calls a
 * handler once for each use of it. Registration only queues bind, which creates a session,
 * subscribes to its signals and asks for the binding, each step starting from the reply to the one
 * before. A press then travels from activated to report, either by way of deactivated or by a
 * timer, and report posts the handler to loop_. The session, the signal ids and the press counters
 * belong to the portal's thread and have no lock. When the portal restarts, the binding is made
 * again.
 */
#include "platform/linux/portal_shortcut.h"

#include "base/log.h"

namespace quorvel::platform::linux_portal {

namespace {

constexpr std::string_view kTarget = "app";
constexpr const char* kDescription = "Rewrite the selected text";
// A trigger as the portal's documentation writes one: xkbcommon's modifier and key names.
constexpr const char* kPreferredTrigger = "CTRL+1";
constexpr const char* kFallback = "; bind `quorvel --capture` to a key in the desktop's keyboard settings instead";

// A list with our one shortcut. The id comes back in the bind results and in each signal, where
// our_trigger and ours look for it.
GVariant* shortcut_list() {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  VarDict properties;
  properties.add("description", g_variant_new_string(kDescription));
  properties.add("preferred_trigger", g_variant_new_string(kPreferredTrigger));
  g_variant_builder_add(&list, "(s@a{sv})", kShortcutId, properties.make());
  return g_variant_builder_end(&list);
}

// The trigger the desktop gave our shortcut, from a list of bound shortcuts; empty when ours is not in it.
std::optional<std::string> our_trigger(GVariant* results) {
  // The lookup gives null both for a missing entry and for one of another type, so either reads as
  // not bound.
  const Variant shortcuts(results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                                  : nullptr);
  if (!shortcuts) return std::nullopt;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts.get());
  const gchar* id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    // Each round hands over a new reference to the properties; held releases it, also when the
    // loop returns early. The id is borrowed and needs no release.
    const Variant held(properties);
    // A shortcut listed without a trigger gives an empty string, not an empty optional: bound
    // tells the two apart.
    if (std::string_view(id) == kShortcutId) return dict_string(held.get(), "trigger_description").value_or("");
  }
  return std::nullopt;
}

}  // namespace

PortalShortcut::PortalShortcut(PortalConnection& portal, EventLoop& loop, linux_x11::ActivationTokens& tokens,
                               Settings settings)
    : portal_(portal), loop_(loop), tokens_(tokens), settings_(settings) {
  std::weak_ptr<int> alive = alive_;
  portal_.on_owner_changed([this, alive] {
    if (!alive.lock()) return;
    // Its subscriptions went with the old owner; the session too.
    activated_signal_ = deactivated_signal_ = closed_signal_ = 0;
    // Cleared without a Close, as the portal that knew this session is gone.
    session_.clear();
    press_ = 0;
    // Nothing to bind before a handler is registered. With no owner the portal has only left; the
    // next change, when one appears, comes through here again.
    if (!handler_ || portal_.owner().empty()) return;
    log::warn(kTarget, "The desktop portal restarted; asking it again to bind Ctrl+1");
    bind();
  });
}

PortalShortcut::~PortalShortcut() {
  portal_.call([this] {
    alive_.reset();
    drop_session(true);
    return 0;
  });
}

// Success means only that the desktop will be asked. What can be known at once fails here; a
// refusal or an unanswered dialog shows up later, in the log.
Result<> PortalShortcut::register_ctrl_digit1(std::function<void()> handler) {
  if (!portal_.connected() || portal_.owner().empty()) return fail("no desktop portal is running");
  if (portal_.version(kGlobalShortcutsInterface) == 0)
    return fail("the desktop portal offers no global shortcuts (org.freedesktop.portal.GlobalShortcuts)");
  // Stored before bind is queued. From now on a restart of the portal binds again as well.
  handler_ = std::move(handler);
  std::weak_ptr<int> alive = alive_;
  portal_.post([this, alive] {
    if (alive.lock()) bind();
  });
  return {};
}

// Runs on the portal's thread and does not wait: the user may take minutes over the dialog, and
// signals have to keep coming meanwhile.
void PortalShortcut::bind() {
  const std::string token = portal_.new_token();
  std::weak_ptr<int> alive = alive_;
  portal_.request_async(
      {kGlobalShortcutsInterface, "CreateSession", [](GVariant* o) { return g_variant_new("(@a{sv})", o); },
       VarDict().add("session_handle_token", g_variant_new_string(token.c_str()))},
      [this, alive](Result<Response> created) {
        if (!alive.lock()) return;
        if (!created)
          return log::warn(kTarget, "The desktop portal did not bind Ctrl+1: " + created.error() + kFallback);
        const std::string handle =
            created->ok() ? dict_string(created->results.get(), "session_handle").value_or("") : "";
        // One test for a refused request and for a reply without a handle, as both leave an empty
        // string, which is no object path.
        if (!g_variant_is_object_path(handle.c_str()))
          return log::warn(kTarget, std::string("The desktop portal made no shortcut session") + kFallback);
        session_ = handle;
        // Wraps a member function as a signal handler that checks alive before it touches this.
        auto on = [this, alive](void (PortalShortcut::*member)(GVariant*)) {
          return [this, alive, member](GVariant* parameters) {
            if (alive.lock()) (this->*member)(parameters);
          };
        };
        // Subscribed before the shortcut is bound, so that a first press right after the user
        // agrees is not missed.
        activated_signal_ =
            portal_.subscribe(kGlobalShortcutsInterface, "Activated", kPortalPath, on(&PortalShortcut::activated));
        deactivated_signal_ =
            portal_.subscribe(kGlobalShortcutsInterface, "Deactivated", kPortalPath, on(&PortalShortcut::deactivated));
        closed_signal_ = portal_.subscribe(kSessionInterface, "Closed", handle, [this, alive](GVariant*) {
          if (!alive.lock()) return;
          // The portal has already ended the session, so no Close is sent. Unsubscribing also
          // clears the ids and a press under way.
          drop_session(false);
          log::warn(kTarget,
                    std::string("The desktop ended the shortcut's session; Ctrl+1 does nothing now") + kFallback);
        });
        portal_.request_async({kGlobalShortcutsInterface, "BindShortcuts",
                               [handle](GVariant* o) {
                                 return g_variant_new("(o@a(sa{sv})s@a{sv})", handle.c_str(), shortcut_list(), "", o);
                               },
                               VarDict(), settings_.dialog_limit},
                              [this, alive](Result<Response> response) {
                                if (alive.lock()) bound(std::move(response));
                              });
      });
}

// Only logs the outcome. The order matters: a call that failed has no code to look at, and a
// user's no gets its own words before the other codes are lumped together.
void PortalShortcut::bound(Result<Response> response) {
  if (!response) return log::warn(kTarget, "The desktop portal did not bind Ctrl+1: " + response.error() + kFallback);
  if (response->code == 1) return log::warn(kTarget, std::string("The user declined the shortcut") + kFallback);
  if (!response->ok())
    return log::warn(kTarget, std::string("The desktop portal did not bind the shortcut") + kFallback);
  const auto trigger = our_trigger(response->results.get());
  if (!trigger) return log::warn(kTarget, std::string("The desktop bound no key to the shortcut") + kFallback);
  // An empty trigger is still a success: the desktop knows the shortcut but named no key for it.
  log::info(kTarget,
            "Global shortcut bound by the desktop portal | trigger=" + (trigger->empty() ? "unassigned" : *trigger));
}

// The signals arrive on the portal's common path, so both the session and the id have to match.
// The type is tested first because g_variant_get requires a value that fits its format.
bool PortalShortcut::ours(GVariant* parameters) const {
  if (session_.empty() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return false;
  const gchar *session = nullptr, *id = nullptr;
  // The nullptrs skip the timestamp and the options, so no reference is taken that would need a
  // release.
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
  return session_ == session && std::string_view(id) == kShortcutId;
}

void PortalShortcut::activated(GVariant* parameters) {
  // A press already under way is the same use: a desktop that repeats the signal while the key is held
  // does not make it two.
  if (!ours(parameters) || press_) return;
  // presses_ only grows, so each press has a number of its own and a late timer cannot take a
  // newer press for its own.
  press_ = ++presses_;
  // A desktop that lets the program take the focus for this use says so with a token.
  GVariant* options = nullptr;
  g_variant_get(parameters, "(&o&st@a{sv})", nullptr, nullptr, nullptr, &options);
  const Variant held(options);
  if (auto token = dict_string(held.get(), "activation_token")) tokens_.offer(*token);
  std::weak_ptr<int> alive = alive_;
  // The limit runs from the press, whether or not a release follows; report sorts out which of the
  // two came first.
  portal_.after(settings_.release_limit, [this, alive, press = press_] {
    if (alive.lock()) report(press);
  });
}

// A release after the timer has already reported finds press_ at 0 and is dropped.
void PortalShortcut::deactivated(GVariant* parameters) {
  if (ours(parameters) && press_) report(press_);
}

// Reports a press once. With the default 400 ms: press 1 at 0 is released at 120 and reported,
// press 2 comes at 300; the timer at 400 carries 1, finds 2 and returns, and press 2 waits for its
// own release or limit.
void PortalShortcut::report(std::uint64_t press) {
  if (press_ != press) return;
  press_ = 0;
  // Posted as a copy, since handler_ is needed again for the next press; it runs on the loop, not
  // on the portal's thread.
  if (handler_) loop_.post(handler_);
}

// close is true when we end the session ourselves, and false when the portal has already done so.
void PortalShortcut::drop_session(bool close) {
  for (unsigned* signal : {&activated_signal_, &deactivated_signal_, &closed_signal_}) {
    portal_.unsubscribe(*signal);
    *signal = 0;
  }
  if (close && !session_.empty()) portal_.send_method(session_, kSessionInterface, "Close", nullptr);
  session_.clear();
  // A timer still running for the dropped press then finds no match and reports nothing.
  press_ = 0;
}

}  // namespace quorvel::platform::linux_portal
