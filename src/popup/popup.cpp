#include "popup/popup.h"

#include <chrono>

#include "base/log.h"

namespace quorvel {

namespace {
constexpr auto kFocusRecheckDelay = std::chrono::milliseconds(150);
constexpr std::string_view kHideTarget = "command.hide_window";
constexpr std::string_view kWindowTarget = "window";
}  // namespace

bool HostFlags::auth_mode() const {
  std::lock_guard lock(auth_mutex_);
  return auth_mode_;
}

void HostFlags::set_auth_mode(bool active, const std::function<void()>& then) {
  std::lock_guard lock(auth_mutex_);
  auth_mode_ = active;
  if (then) then();
}

bool HostFlags::shortcut_available() const {
  std::lock_guard lock(shortcut_mutex_);
  return shortcut_available_;
}

void HostFlags::set_shortcut_available(bool available) {
  std::lock_guard lock(shortcut_mutex_);
  shortcut_available_ = available;
}

platform::NativeWindow HostFlags::prev_window() const {
  std::lock_guard lock(prev_mutex_);
  return prev_window_;
}

void HostFlags::set_prev_window(platform::NativeWindow window) {
  std::lock_guard lock(prev_mutex_);
  prev_window_ = window;
}

void HostFlags::with_prev_window(const std::function<void(platform::NativeWindow)>& fn) const {
  std::lock_guard lock(prev_mutex_);
  fn(prev_window_);
}

void Popup::attach(std::unique_ptr<platform::PopupWindow> window) {
  window_ = std::move(window);
  window_->on_event([this](platform::WindowEvent event) { handle(event); });
}

Result<> Popup::act(Result<> (platform::PopupWindow::*op)()) {
  if (!window_) return fail("window not found");
  if (deps_.loop.on_loop_thread()) return (window_.get()->*op)();
  deps_.loop.post([this, op] {
    if (auto done = (window_.get()->*op)(); !done) log::warn(kWindowTarget, "Queued window operation failed: " + done.error());
  });
  return {};
}

Result<bool> Popup::ask(Result<bool> (platform::PopupWindow::*question)()) {
  if (!window_) return fail("window not found");
  return deps_.loop.call([this, question] { return (window_.get()->*question)(); });
}

Result<> Popup::show() { return act(&platform::PopupWindow::show); }
Result<> Popup::focus() { return act(&platform::PopupWindow::focus); }
Result<> Popup::unminimize() { return act(&platform::PopupWindow::unminimize); }
Result<bool> Popup::is_visible() { return ask(&platform::PopupWindow::is_visible); }
Result<bool> Popup::is_focused() { return ask(&platform::PopupWindow::is_focused); }

std::optional<CommandError> Popup::hide() {
  if (!flags_.shortcut_available()) {
    log::warn(kHideTarget, "Skip hide because global shortcut is unavailable");
    return std::nullopt;
  }
  log::info(kHideTarget, "Hiding window");
  if (auto hidden = act(&platform::PopupWindow::hide); !hidden)
    return CommandError::make(kHideTarget, "WINDOW_HIDE_FAILED", "Failed to hide window", hidden.error());
  flags_.with_prev_window([this](platform::NativeWindow previous) {
    if (!previous) return;
    deps_.desktop.activate(previous);
    log::debug(kWindowTarget, "Restored previous foreground window");
  });
  return std::nullopt;
}

void Popup::handle(platform::WindowEvent event) {
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      if (auto error = hide())
        log::error(kWindowTarget, "CloseRequested hide failed | code=" + error->code + " | message=" + error->message);
      return;
    case platform::WindowEvent::FocusLost:
      on_focus_lost();
      return;
  }
}

void Popup::on_focus_lost() {
  // Read when the focus is lost: a flag change during the pause does not stop a started worker.
  const bool auth_mode = flags_.auth_mode();
  const bool shortcut_available = flags_.shortcut_available();
  if (!shortcut_available) {
    log::warn(kWindowTarget, "Focus lost ignored because global shortcut is unavailable");
    return;
  }
  if (auth_mode) {
    log::debug(kWindowTarget, "Focus lost ignored during auth mode");
    return;
  }
  // The re-check lets a focus that returns quickly, as during a drag by the drag region, keep the popup.
  // Only the pause is the worker's: the check and the hide run on the loop, where a failed hide is
  // known before the previous window would be given the focus back.
  deps_.workers.post([this] {
    deps_.sleeper.sleep_for(kFocusRecheckDelay);
    deps_.loop.post([this] {
      if (auto focused = is_focused(); focused && *focused) {
        log::debug(kWindowTarget, "Focus returned after brief loss (drag), skipping hide");
        return;
      }
      if (auto error = hide())
        log::error(kWindowTarget, "Focus-lost hide failed | code=" + error->code + " | message=" + error->message);
    });
  });
}

}  // namespace quorvel
