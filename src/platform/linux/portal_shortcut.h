#pragma once
// Ctrl+1 through the global-shortcuts portal (KDE Plasma; GNOME from 48): the desktop binds the key
// on our behalf, with the user's say, and tells us each use. Where it has no such portal the desktop's
// own key binding runs `quorvel --capture` instead (the README says how).
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/activation_token.h"
#include "platform/linux/portal_connection.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_portal {

inline constexpr const char* kShortcutId = "rewrite-selection";

class PortalShortcut : public GlobalShortcut {
 public:
  struct Settings {
    // A use is reported when the desktop says the keys are up again, so that the chord that follows
    // does not mix with them; a desktop that never says so reports it this long after the press.
    std::chrono::milliseconds release_limit = std::chrono::milliseconds(400);
    // How long the user has to answer the portal's dialog.
    std::chrono::milliseconds dialog_limit = std::chrono::minutes(5);
  };
  // handler runs on loop; the activation token that comes with a use, if any, goes to tokens.
  PortalShortcut(PortalConnection& portal, EventLoop& loop, linux_x11::ActivationTokens& tokens, Settings settings);
  PortalShortcut(PortalConnection& portal, EventLoop& loop, linux_x11::ActivationTokens& tokens)
      : PortalShortcut(portal, loop, tokens, Settings{}) {}
  ~PortalShortcut() override;
  PortalShortcut(const PortalShortcut&) = delete;
  PortalShortcut& operator=(const PortalShortcut&) = delete;

  // Asks the desktop to bind the shortcut and returns: the desktop may show the user a dialog, and its
  // answer is logged when it comes. Fails at once where the portal has no global shortcuts.
  Result<> register_ctrl_digit1(std::function<void()> handler) override;
  // Without the portal's binding, the desktop's own one of `quorvel --capture` keeps the popup reachable.
  bool bound_by_desktop() override { return true; }

 private:
  void bind();
  void bound(Result<Response> response);
  void activated(GVariant* parameters);
  void deactivated(GVariant* parameters);
  void report(std::uint64_t press);
  bool ours(GVariant* parameters) const;
  void drop_session(bool close);

  PortalConnection& portal_;
  EventLoop& loop_;
  linux_x11::ActivationTokens& tokens_;
  Settings settings_;
  std::function<void()> handler_;
  // On the portal's thread.
  std::string session_;
  unsigned activated_signal_ = 0, deactivated_signal_ = 0, closed_signal_ = 0;
  std::uint64_t press_ = 0;  // the press not yet reported; 0 for none
  std::uint64_t presses_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quorvel::platform::linux_portal
