#pragma once
// The keyboard and the clipboard through the remote-desktop portal, with its clipboard inside the same
// session. A session is opened for a use (the capture's chord, the wait for the copy and its read) and
// closed after it: GNOME shows an indicator for as long as one is open. The user's grant is kept with
// its restore token (grant_store.h), so that they are asked once, not at every use.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/change_counter.h"
#include "platform/linux/grant_store.h"
#include "platform/linux/portal_connection.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_portal {

class RemoteDesktop : public ClipboardChanges {
 public:
  struct Settings {
    // How long a session stays open after the keys of a use have gone out: the copy lands and is read
    // within it (the capture waits at most half a second for it).
    std::chrono::milliseconds linger = std::chrono::milliseconds(1500);
    // How long the user has to answer the portal's dialog.
    std::chrono::milliseconds dialog_limit = std::chrono::minutes(2);
  };

  // done of the reads runs on loop.
  RemoteDesktop(PortalConnection& portal, GrantStore& grants, EventLoop& loop, Settings settings);
  RemoteDesktop(PortalConnection& portal, GrantStore& grants, EventLoop& loop)
      : RemoteDesktop(portal, grants, loop, Settings{}) {}
  ~RemoteDesktop() override;
  RemoteDesktop(const RemoteDesktop&) = delete;
  RemoteDesktop& operator=(const RemoteDesktop&) = delete;

  // One use of the session: the first opens it, asking the user where no grant is kept; the session
  // closes a while after the last use has ended (at once after a read).
  class Use {
   public:
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    friend class RemoteDesktop;
    Use(RemoteDesktop& owner, bool linger) : owner_(owner), linger_(linger) {}
    RemoteDesktop& owner_;
    bool linger_;
  };
  // Waits for the portal, and for the user when the portal asks. Not on the portal's thread.
  Result<std::unique_ptr<Use>> begin();

  // Keys of the open session, in evdev codes or as key symbols; pressed or released. Not on the portal's thread.
  Result<> keycode(std::uint32_t code, bool pressed);
  Result<> keysym(std::uint32_t sym, bool pressed);

  // Each change of the clipboard by another program once our keys have gone out; none where the portal
  // has no clipboard or the user did not share it. Thread-safe.
  std::optional<std::uint64_t> count() override;
  bool wait_past(std::uint64_t since, std::chrono::milliseconds timeout) override {
    return changes_.wait_past(since, timeout);
  }

  // Reads the clipboard as text through the open session; done runs on the loop. Fails at once where no
  // session with the clipboard is open: without the focus nothing else can read it. Any thread.
  void read_text(std::function<void(Result<std::string>)> done);

 private:
  struct Session {
    std::string handle;
    bool clipboard = false;  // shared by the user with this session
    bool keys_sent = false;
    std::vector<std::string> mimes;  // of the clipboard's content, as last announced
    unsigned closed_signal = 0, owner_signal = 0;
  };

  void ensure_versions();
  Result<Session> open_session();
  void listen(Session& session);
  void end_use(bool linger);
  void close_if_unused(std::uint64_t generation);
  void close_now();
  void closed_by_portal(const std::string& handle);
  void clipboard_changed(const std::string& handle, GVariant* options);
  Result<> notify(const char* method, std::uint32_t value, bool pressed);
  void receive(std::function<void(Result<std::string>)> done);
  void answer(std::function<void(Result<std::string>)> done, Result<std::string> text);

  PortalConnection& portal_;
  GrantStore& grants_;
  EventLoop& loop_;
  Settings settings_;
  std::mutex opening_;  // one opening at a time; held while waiting, never with mutex_
  std::mutex mutex_;
  std::optional<Session> session_;
  int uses_ = 0;
  std::uint64_t generation_ = 0;  // of the last use that ended: only its timer may close
  std::optional<std::uint32_t> remote_version_, clipboard_version_;
  bool clipboard_refused_ = false;  // the last session came without the clipboard
  linux_x11::ChangeCounter changes_;
  // What the portal's thread runs for us looks here first: reset there when we go.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Synthetic keys through the session: the key for a character comes from the user's own keymap as
// GTK knows it (lookup, an evdev code), else it goes as a key symbol for the portal to place.
class PortalKeySender : public KeySender {
 public:
  using Lookup = std::function<std::optional<std::uint32_t>(char32_t)>;
  PortalKeySender(RemoteDesktop& remote, Lookup lookup) : remote_(remote), lookup_(std::move(lookup)) {}
  Result<std::unique_ptr<KeySession>> open() override;

 private:
  RemoteDesktop& remote_;
  Lookup lookup_;
};

// The clipboard on the portals' desktops. Reads go through the session. Writes go to GTK's own
// clipboard, which the popup can set while it has the focus (the paste follows a click on it) and
// which stays served after it hides; a text set through the session would go when the session closes.
class PortalClipboard : public Clipboard {
 public:
  PortalClipboard(RemoteDesktop& remote, Clipboard& focused) : remote_(remote), focused_(focused) {}
  void read_text(std::function<void(Result<std::string>)> done) override { remote_.read_text(std::move(done)); }
  Result<> write_text(const std::string& text) override { return focused_.write_text(text); }

 private:
  RemoteDesktop& remote_;
  Clipboard& focused_;
};

}  // namespace quorvel::platform::linux_portal
