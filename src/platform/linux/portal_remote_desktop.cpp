/*
 * Types into other windows and reads the clipboard through one shared session of the desktop's
 * remote-desktop portal. Each Use is a claim on that session: begin opens it for the first claim,
 * later ones join it, and the end of the last one schedules the close. PortalKeySender wraps a Use
 * in a key session whose presses go out through notify, while receive takes a claim of its own for
 * as long as a read lasts. session_, uses_ and generation_ change under mutex_; signal handlers
 * and reads run on the portal's thread, and the text comes back on loop_.
 */
#include "platform/linux/portal_remote_desktop.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/linux/keys_down.h"
#include "platform/linux/selection_read.h"
#include "platform/linux/wayland_protocols.h"

namespace quorvel::platform::linux_portal {

namespace {

constexpr std::string_view kTarget = "shortcut";
// The device types and persist modes of the remote-desktop portal.
constexpr std::uint32_t kKeyboard = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// restore_token and persist_mode came with version 2 of the interface.
constexpr std::uint32_t kRestorableFrom = 2;
// What a text is asked as when the owner has not said what it offers since the session opened.
constexpr const char* kPlainText = "text/plain;charset=utf-8";

// Only code 1 is put down to the user; another code names the step instead, so refused("Start", 2)
// ends in "at Start".
std::string refused(const char* step, std::uint32_t code) {
  if (code == 1) return "the user did not allow Quorvel to type into other windows";
  return std::string("the desktop portal ended the remote-desktop session at ") + step;
}

// The parameters of a call on a session: its handle, what comes between, then the options.
GVariant* on_session(const std::string& handle, GVariant* options) {
  // The @ takes options as a ready-made value, and g_variant_new takes over its floating
  // reference, so callers pass what they have just built and do not unref it.
  return g_variant_new("(o@a{sv})", handle.c_str(), options);
}

}  // namespace

RemoteDesktop::RemoteDesktop(PortalConnection& portal, GrantStore& grants, EventLoop& loop, Settings settings)
    : portal_(portal), grants_(grants), loop_(loop), settings_(settings) {
  changes_.start();
  std::weak_ptr<int> alive = alive_;
  portal_.on_owner_changed([this, alive] {
    if (!alive.lock()) return;
    // The portal that held the session is gone, and its subscriptions with it.
    std::lock_guard lock(mutex_);
    // uses_ stays as it is: the Use objects still held elsewhere will each call end_use and count
    // themselves down.
    session_.reset();
    // Another portal may take over with other versions, so ensure_versions has to ask again.
    remote_version_.reset();
    clipboard_version_.reset();
  });
}

RemoteDesktop::~RemoteDesktop() {
  // Runs on the portal's thread, where the callbacks run too, so none of them can be halfway
  // through when alive_ goes. Those still queued find their weak pointer expired and return.
  portal_.call([this] {
    alive_.reset();
    close_now();
    return 0;
  });
}

RemoteDesktop::Use::~Use() { owner_.end_use(linger_); }

// Fills both versions on first need and again after the portal changed hands; 0 stands for an
// interface the portal does not have.
void RemoteDesktop::ensure_versions() {
  {
    std::lock_guard lock(mutex_);
    if (remote_version_) return;
  }
  // Asked without mutex_, which the portal's own callbacks take. Two threads may both get here;
  // the later one overwrites the first.
  const std::uint32_t remote = portal_.version(kRemoteDesktopInterface),
                      clipboard = portal_.version(kClipboardInterface);
  std::lock_guard lock(mutex_);
  remote_version_ = remote;
  clipboard_version_ = clipboard;
}

Result<std::unique_ptr<RemoteDesktop::Use>> RemoteDesktop::begin() {
  // A second caller waits here while the first opens the session, perhaps for as long as the
  // user's dialog is up, then finds session_ set below and joins it instead of opening another.
  std::lock_guard opening(opening_);
  {
    std::lock_guard lock(mutex_);
    if (session_) {
      ++uses_;
      return std::unique_ptr<Use>(new Use(*this, true));
    }
  }
  // mutex_ is free during the opening, so signals and count() are not held up by a dialog. A
  // failure returns before uses_ is raised, so there is no claim to undo.
  auto opened = open_session();
  if (!opened) return fail(opened.error());
  std::lock_guard lock(mutex_);
  session_ = std::move(*opened);
  ++uses_;
  return std::unique_ptr<Use>(new Use(*this, true));
}

// Takes the session through CreateSession, SelectDevices, RequestClipboard and Start, in that
// order, and returns it without touching session_; begin publishes it once it is usable.
Result<RemoteDesktop::Session> RemoteDesktop::open_session() {
  ensure_versions();
  std::uint32_t remote_version = 0, clipboard_version = 0;
  {
    std::lock_guard lock(mutex_);
    remote_version = *remote_version_;
    clipboard_version = *clipboard_version_;
  }
  if (remote_version == 0)
    return fail("the desktop portal offers no remote desktop (org.freedesktop.portal.RemoteDesktop)");

  const std::string token = portal_.new_token();
  auto created = portal_.request({kRemoteDesktopInterface, "CreateSession",
                                  [](GVariant* o) { return g_variant_new("(@a{sv})", o); },
                                  VarDict().add("session_handle_token", g_variant_new_string(token.c_str()))});
  if (!created) return fail(created.error());
  if (!created->ok()) return fail(refused("CreateSession", created->code));
  Session session;
  session.handle = dict_string(created->results.get(), "session_handle").value_or("");
  // Also catches a reply without a handle, which became an empty string above. The handle goes
  // into "o" formats from here on, and GLib accepts only a well-formed object path there.
  if (!g_variant_is_object_path(session.handle.c_str())) return fail("the desktop portal named no session");
  listen(session);
  const std::string handle = session.handle;
  // Once listen has run, every failure has to leave through here: it takes back both subscriptions
  // and closes the session, which would otherwise stay open at the portal with nobody holding its
  // handle.
  auto abandon = [&](const std::string& why) -> Result<Session> {
    portal_.call([&] {
      portal_.unsubscribe(session.closed_signal);
      portal_.unsubscribe(session.owner_signal);
      return 0;
    });
    portal_.send_method(handle, kSessionInterface, "Close", nullptr);
    return fail(why);
  };

  // The grant of the last session stands for this one; the user is asked only where it no longer holds.
  const bool restorable = remote_version >= kRestorableFrom;
  // Below version 2 kept stays empty, so no token is sent and a failed Start has none to forget.
  const std::optional<std::string> kept = restorable ? grants_.load() : std::nullopt;
  VarDict devices;
  devices.add("types", g_variant_new_uint32(kKeyboard));
  if (restorable) devices.add("persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
  if (kept) devices.add("restore_token", g_variant_new_string(kept->c_str()));
  auto selected = portal_.request({kRemoteDesktopInterface, "SelectDevices",
                                   [&](GVariant* o) { return on_session(handle, o); }, std::move(devices)});
  if (!selected) return abandon(selected.error());
  if (!selected->ok()) return abandon(refused("SelectDevices", selected->code));

  // The clipboard joins a session only before it starts.
  if (clipboard_version >= 1) {
    auto asked = portal_.call_method(kPortalPath, kClipboardInterface, "RequestClipboard",
                                     on_session(handle, VarDict().make()), "()");
    // Not fatal: typing works without the clipboard. Whether it was really shared is read from the
    // results of Start.
    if (!asked) log::warn(kTarget, "The desktop portal did not add the clipboard to the session: " + asked.error());
  }

  auto started = portal_.request({kRemoteDesktopInterface, "Start",
                                  [&](GVariant* o) { return g_variant_new("(os@a{sv})", handle.c_str(), "", o); },
                                  VarDict(), settings_.dialog_limit});
  // A token is good for one start, whatever its outcome.
  const std::optional<std::string> fresh =
      started && started->ok() ? dict_string(started->results.get(), "restore_token") : std::nullopt;
  // Three outcomes: a new token replaces the kept one; without a new one a kept token is spent and
  // dropped, so the next opening asks the user; with neither, the store is left alone. Failures
  // before Start return earlier and keep the token.
  if (fresh)
    grants_.save(*fresh);
  else if (kept)
    grants_.forget();
  if (!started) return abandon(started.error());
  if (!started->ok()) return abandon(refused("Start", started->code));
  // devices is a bit mask of what the user granted: 3 & 1 is 1 and passes, 2 & 1 is 0 and abandons
  // the session, as does a reply without the entry.
  if (!(dict_u32(started->results.get(), "devices").value_or(0) & kKeyboard))
    return abandon("the desktop did not share its keyboard with Quorvel");
  if (fresh && !kept) log::info(kTarget, "The desktop lets Quorvel type into other windows");
  session.clipboard = dict_bool(started->results.get(), "clipboard_enabled").value_or(false);
  {
    // Kept outside the session so that count() can still tell after it has closed; each successful
    // start sets it anew.
    std::lock_guard lock(mutex_);
    clipboard_refused_ = !session.clipboard;
  }
  if (!session.clipboard)
    log::warn(kTarget, "The desktop did not share its clipboard with Quorvel: the capture cannot read it");
  log::debug(kTarget, "Remote-desktop session started");
  return session;
}

// Subscribes to the end of the session and to changes of the clipboard's owner, and leaves both
// ids in session for whoever closes it. The callbacks hold a copy of the handle, not the session,
// which is moved into session_ later.
void RemoteDesktop::listen(Session& session) {
  const std::string handle = session.handle;
  std::weak_ptr<int> alive = alive_;
  portal_.call([&] {
    session.closed_signal = portal_.subscribe(kSessionInterface, "Closed", handle, [this, alive, handle](GVariant*) {
      if (alive.lock()) closed_by_portal(handle);
    });
    // This signal comes from the portal's common path, not from the session's own, so the handler
    // has to compare the handle it carries.
    session.owner_signal = portal_.subscribe(
        kClipboardInterface, "SelectionOwnerChanged", kPortalPath, [this, alive, handle](GVariant* parameters) {
          // g_variant_get requires the value to fit its format, so a signal of another shape is
          // dropped first.
          if (!alive.lock() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sv})"))) return;
          const gchar* from = nullptr;
          GVariant* options = nullptr;
          // The & borrows the path from parameters, with nothing to free; the @ hands over a
          // reference to the options, which held releases.
          g_variant_get(parameters, "(&o@a{sv})", &from, &options);
          const Variant held(options);
          if (handle == from) clipboard_changed(handle, held.get());
        });
    return 0;
  });
}

// Records the offered types for the next read, whoever owns the clipboard, but raises the counter
// only for another program's copy after our first key. A change before Ctrl is pressed updates
// mimes and counts nothing.
void RemoteDesktop::clipboard_changed(const std::string& handle, GVariant* options) {
  bool counts = false;
  {
    std::lock_guard lock(mutex_);
    if (!session_ || session_->handle != handle) return;
    session_->mimes = dict_strings(options, "mime_types");
    // Our own text is no copy; nor is the clipboard as it stood before our keys went out.
    counts = session_->keys_sent && !dict_bool(options, "session_is_owner").value_or(false);
  }
  // Raised after mutex_ is released, so a thread woken in wait_past does not run straight into it.
  if (counts) changes_.raise();
}

// The portal has ended the session itself, so no Close goes back. A late signal for an earlier
// session fails the handle test and leaves the current one alone. Uses still out stay counted;
// their next key fails in notify.
void RemoteDesktop::closed_by_portal(const std::string& handle) {
  std::optional<Session> ended;
  {
    std::lock_guard lock(mutex_);
    if (!session_ || session_->handle != handle) return;
    ended = std::move(session_);
    // Moving out of an optional leaves it engaged with an emptied value, so it must be reset for
    // the tests of session_ to see no session.
    session_.reset();
  }
  portal_.unsubscribe(ended->closed_signal);
  portal_.unsubscribe(ended->owner_signal);
  log::info(kTarget, "The desktop closed the remote-desktop session");
}

// Ends one claim; only the last one schedules a close. With linger the session stays for the copy
// to land and be read, without it the close is merely queued on the portal's thread.
void RemoteDesktop::end_use(bool linger) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (--uses_ > 0) return;
    generation = ++generation_;
  }
  std::weak_ptr<int> alive = alive_;
  auto close = [this, alive, generation] {
    if (alive.lock()) close_if_unused(generation);
  };
  if (linger)
    portal_.after(settings_.linger, std::move(close));
  else
    portal_.post(std::move(close));
}

// Example with the default 1500 ms: a use ends at 0 as generation 1, another begins at 1000 and
// ends at 1200 as generation 2. The timer at 1500 carries 1, sees 2 and leaves the session open;
// the one at 2700 closes it. Had the second use still been running at 1500, uses_ > 0 would have
// stopped the first timer.
void RemoteDesktop::close_if_unused(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (uses_ > 0 || generation != generation_) return;
  }
  close_now();
}

// Closes the session whatever the count of uses, on the portal's thread. With none open it does
// nothing, as when the portal closed it first.
void RemoteDesktop::close_now() {
  std::optional<Session> ended;
  {
    std::lock_guard lock(mutex_);
    if (!session_) return;
    ended = std::move(session_);
    session_.reset();
  }
  portal_.unsubscribe(ended->closed_signal);
  portal_.unsubscribe(ended->owner_signal);
  portal_.send_method(ended->handle, kSessionInterface, "Close", nullptr);
  log::debug(kTarget, "Remote-desktop session closed");
}

// Sends one press or release and waits for the portal's reply, so keys go out in the order of the
// calls and a refusal reaches the caller.
Result<> RemoteDesktop::notify(const char* method, std::uint32_t value, bool pressed) {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    if (!session_) return fail("no remote-desktop session is open");
    // Set before the key is sent: the copy it triggers may be announced before the call returns,
    // and would not be counted otherwise.
    session_->keys_sent = true;
    handle = session_->handle;
  }
  auto sent = portal_.call_method(
      kPortalPath, kRemoteDesktopInterface, method,
      g_variant_new("(o@a{sv}iu)", handle.c_str(), VarDict().make(), static_cast<gint32>(value), pressed ? 1u : 0u),
      "()");
  if (!sent) return fail(sent.error());
  return {};
}

Result<> RemoteDesktop::keycode(std::uint32_t code, bool pressed) {
  return notify("NotifyKeyboardKeycode", code, pressed);
}

Result<> RemoteDesktop::keysym(std::uint32_t sym, bool pressed) { return notify("NotifyKeyboardKeysym", sym, pressed); }

// Empty tells the caller that no change will ever be seen, so waiting for one is pointless. Before
// the first session nothing is known to be refused and the plain count is returned.
std::optional<std::uint64_t> RemoteDesktop::count() {
  ensure_versions();
  {
    std::lock_guard lock(mutex_);
    if (*remote_version_ == 0 || *clipboard_version_ == 0 || clipboard_refused_) return std::nullopt;
  }
  return changes_.count();
}

void RemoteDesktop::read_text(std::function<void(Result<std::string>)> done) {
  std::weak_ptr<int> alive = alive_;
  portal_.post([this, alive, done = std::move(done)]() mutable {
    if (alive.lock()) receive(std::move(done));
  });
}

// Posting keeps done off the portal's thread, and lets receive answer while it holds mutex_, since
// done does not run inside this call.
void RemoteDesktop::answer(std::function<void(Result<std::string>)> done, Result<std::string> text) {
  loop_.post([done = std::move(done), text = std::move(text)]() mutable { done(std::move(text)); });
}

// Runs on the portal's thread. It asks for a descriptor of the clipboard's text, then collects the
// bytes through a watch, with a timer as the limit.
void RemoteDesktop::receive(std::function<void(Result<std::string>)> done) {
  std::string handle, mime;
  {
    std::lock_guard lock(mutex_);
    if (!session_) return answer(std::move(done), fail("no remote-desktop session is open to read the clipboard"));
    if (!session_->clipboard)
      return answer(std::move(done), fail("the desktop did not share its clipboard with Quorvel"));
    // Counted under the same lock that found the session, so a linger timer firing now cannot
    // close it. The constructor of Use does not count; its destructor takes this one back, also on
    // the early returns below.
    ++uses_;
    handle = session_->handle;
    mime = linux_wayland::text_mime(session_->mimes).value_or(kPlainText);
  }
  // The read is the last step of a use: the session closes once it is done.
  auto use = std::shared_ptr<Use>(new Use(*this, false));
  std::vector<int> fds;
  auto asked = portal_.call_method(kPortalPath, kClipboardInterface, "SelectionRead",
                                   g_variant_new("(os)", handle.c_str(), mime.c_str()), "(h)", &fds);
  // The reply names its descriptor by its place among those the message carries.
  gint32 index = -1;
  if (asked) g_variant_get(asked->get(), "(h)", &index);
  // With one descriptor in fds, index 0 picks it; index 1, or the -1 left by a failed call, gives
  // -1 and the error below. Descriptors not picked are ours to close as well.
  const int fd = index >= 0 && static_cast<std::size_t>(index) < fds.size() ? fds[static_cast<std::size_t>(index)] : -1;
  for (int other : fds)
    if (other != fd) close(other);
  if (fd < 0)
    return answer(std::move(done), fail("the desktop portal gave no clipboard to read: " +
                                        (asked ? std::string("no file descriptor") : asked.error())));
  // The program that owns the clipboard writes at its own pace; a blocking read would hold up the
  // portal's thread and each signal and timer on it.
  fcntl(fd, F_SETFL, O_NONBLOCK);

  // State shared by the watch and the timer. fd doubles as the flag: -1 means the answer has been
  // given.
  struct Reading {
    int fd;
    std::string bytes;
    std::function<void(Result<std::string>)> done;
    std::shared_ptr<Use> use;
    unsigned watch = 0;
  };
  auto reading = std::make_shared<Reading>(Reading{fd, {}, std::move(done), std::move(use)});
  // Whichever of the watch and the timer comes first gives the one answer; the other finds fd at
  // -1.
  auto finish = [this, reading](Result<std::string> text) {
    if (reading->fd < 0) return;
    close(reading->fd);
    reading->fd = -1;
    answer(std::move(reading->done), std::move(text));
    // Dropped by hand because the timer still holds reading until its limit is up, and the session
    // would stay open that long.
    reading->use.reset();
  };
  // Returning true keeps the watch for more bytes, false ends it. Bytes are handed on only at
  // Done, so a failed or oversized read yields an error and no partial text.
  reading->watch = portal_.watch_readable(fd, [reading, finish]() {
    if (reading->fd < 0) return false;
    int error = 0;
    switch (linux_x11::read_available(reading->fd, reading->bytes, error)) {
      case linux_x11::ReadStep::More:
        return true;
      case linux_x11::ReadStep::Done:
        finish(linux_x11::valid_utf8(std::move(reading->bytes)));
        break;
      case linux_x11::ReadStep::Failed:
        finish(fail("reading the clipboard: " + errno_text(error)));
        break;
      case linux_x11::ReadStep::TooLarge:
        finish(fail("the clipboard holds more text than can be rewritten"));
        break;
    }
    return false;
  });
  portal_.after(std::chrono::duration_cast<std::chrono::milliseconds>(linux_x11::kTransferLimit),
                [this, reading, finish] {
                  if (reading->fd < 0) return;
                  // The watch is still waiting here and must go before finish closes the
                  // descriptor it looks at.
                  portal_.unwatch(reading->watch);
                  finish(fail("the owner of the clipboard did not send its text in time"));
                });
}

// ---- keys ----

namespace {

// A key session that keeps its Use for its whole life, so the portal session stays open between
// its keys. It holds the sender's lookup by reference, so the PortalKeySender must outlive it.
class PortalKeySession : public linux_x11::KeyCodeSession {
 public:
  PortalKeySession(RemoteDesktop& remote, std::unique_ptr<RemoteDesktop::Use> use,
                   const PortalKeySender::Lookup& lookup)
      : KeyCodeSession({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_INSERT},
                       [&remote](std::uint32_t code, bool pressed) { return remote.keycode(code, pressed); }),
        remote_(remote),
        use_(std::move(use)),
        lookup_(lookup) {}
  // Before the use ends: the keys go out in its session.
  ~PortalKeySession() override { keys_.release_all(); }
  PortalKeySession(const PortalKeySession&) = delete;
  PortalKeySession& operator=(const PortalKeySession&) = delete;

  Result<> click_char(char32_t ch) override {
    // An empty lookup counts as finding no key, and the character goes on as a symbol.
    if (auto code = lookup_ ? lookup_(ch) : std::nullopt) return keys_.click(*code);
    // No key of the user's keymap types it: the portal places the symbol itself.
    const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(ch));
    if (sym == XKB_KEY_NoSymbol) return fail("no key symbol types that character");
    // The release is sent only after a press that succeeded.
    if (auto pressed = remote_.keysym(sym, true); !pressed) return pressed;
    return remote_.keysym(sym, false);
  }

 private:
  RemoteDesktop& remote_;
  std::unique_ptr<RemoteDesktop::Use> use_;
  const PortalKeySender::Lookup& lookup_;
};

}  // namespace

// Blocks for as long as begin does, which includes the user's dialog on a first grant. The Use
// moves into the key session and ends with it.
Result<std::unique_ptr<KeySession>> PortalKeySender::open() {
  auto use = remote_.begin();
  if (!use) return fail(use.error());
  return std::unique_ptr<KeySession>(std::make_unique<PortalKeySession>(remote_, std::move(*use), lookup_));
}

}  // namespace quorvel::platform::linux_portal
