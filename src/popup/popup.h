#pragma once
// The popup window as the host core sees it: the three host flags, the hide operation that every
// dismissal goes through, and the focus policy that turns a close request or a loss of focus into a hide.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/command_error.h"
#include "platform/platform.h"
#include "base/worker_pool.h"

namespace quorvel {

// Each flag has its own lock, held for one access; no path holds two.
class HostFlags {
 public:
  bool auth_mode() const;
  // then, when given, runs while the lock is still held (the change and its record stay together).
  void set_auth_mode(bool active, const std::function<void()>& then = {});
  bool shortcut_available() const;
  void set_shortcut_available(bool available);
  platform::NativeWindow prev_window() const;
  void set_prev_window(platform::NativeWindow window);
  // Runs fn with the saved window while its lock is held (the hide operation re-activates it so).
  void with_prev_window(const std::function<void(platform::NativeWindow)>& fn) const;

 private:
  mutable std::mutex auth_mutex_, shortcut_mutex_, prev_mutex_;
  bool auth_mode_ = false;
  bool shortcut_available_ = true;
  platform::NativeWindow prev_window_{};
};

class Popup {
 public:
  struct Deps {
    platform::EventLoop& loop;
    platform::Desktop& desktop;
    platform::Sleeper& sleeper;
    WorkerPool& workers;  // runs the focus-loss re-check
  };
  explicit Popup(Deps deps) : deps_(std::move(deps)) {}

  HostFlags& flags() { return flags_; }

  // The window `main`, once created on the loop thread. Until then every operation reports it missing.
  void attach(std::unique_ptr<platform::PopupWindow> window);
  bool exists() const { return window_ != nullptr; }
  platform::PopupWindow* window() { return window_.get(); }

  // Window operations: at once on the loop thread; from another thread the actions are queued and
  // report success, and the two questions wait for the loop's answer.
  Result<> show();
  Result<> focus();
  Result<> unminimize();
  Result<bool> is_visible();
  Result<bool> is_focused();

  // Hides the popup and gives the focus back to the saved window; does nothing while the shortcut is
  // unavailable.
  std::optional<CommandError> hide();

  // The window-event handler: close requests and focus losses.
  void handle(platform::WindowEvent event);

 private:
  Result<> act(Result<> (platform::PopupWindow::*op)());
  Result<bool> ask(Result<bool> (platform::PopupWindow::*question)());
  void on_focus_lost();

  Deps deps_;
  HostFlags flags_;
  std::unique_ptr<platform::PopupWindow> window_;
};

}  // namespace quorvel
