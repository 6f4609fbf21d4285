#include "platform/fake/fake_platform.h"

#include <algorithm>

namespace quorvel::platform::fake {

void FakeLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
}

int FakeLoop::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

std::size_t FakeLoop::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::chrono::system_clock::time_point FakeClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

std::optional<std::chrono::seconds> FakeClock::utc_offset(std::chrono::system_clock::time_point) {
  std::lock_guard lock(mutex_);
  return offset_;
}

void FakeClock::set(std::chrono::system_clock::time_point t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

void FakeClock::set_offset(std::optional<std::chrono::seconds> offset) {
  std::lock_guard lock(mutex_);
  offset_ = offset;
}

void FakeSleeper::sleep_for(std::chrono::milliseconds d) {
  {
    std::lock_guard lock(mutex_);
    slept_.push_back(d);
  }
  if (clock_) clock_->advance(d);
}

std::vector<std::chrono::milliseconds> FakeSleeper::slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

namespace {
Result<> outcome(const std::optional<std::string>& failure) {
  if (failure) return fail(*failure);
  return {};
}
}  // namespace

Result<> FakeWindow::show() {
  if (fail_show) return fail(*fail_show);
  ++shows;
  visible = true;
  return {};
}

Result<> FakeWindow::hide() {
  if (fail_hide) return fail(*fail_hide);
  ++hides;
  visible = false;
  focused_ = false;
  return {};
}

Result<> FakeWindow::focus() {
  if (fail_focus) return fail(*fail_focus);
  ++focuses;
  focused_ = true;
  return {};
}

Result<> FakeWindow::unminimize() {
  ++unminimizes;
  return outcome(fail_unminimize);
}

Result<bool> FakeWindow::is_visible() {
  if (fail_is_visible) return fail(*fail_is_visible);
  return visible.load();
}

Result<bool> FakeWindow::is_focused() {
  if (fail_is_focused) return fail(*fail_is_focused);
  return focused_.load();
}

void FakeWindow::post_message(const std::string& json) {
  std::lock_guard lock(mutex_);
  posted.push_back(json);
}

NativeWindow FakeDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

void FakeDesktop::activate(NativeWindow w) {
  std::lock_guard lock(mutex_);
  activated_.push_back(w);
  foreground_ = w;
}

void FakeDesktop::set_foreground(NativeWindow w) {
  std::lock_guard lock(mutex_);
  foreground_ = w;
}

std::vector<NativeWindow> FakeDesktop::activated() const {
  std::lock_guard lock(mutex_);
  return activated_;
}

Result<> FakeShortcut::register_ctrl_digit1(std::function<void(KeyState)> h) {
  if (fail_with) return fail(*fail_with);
  handler = std::move(h);
  return {};
}

Result<SingleInstance::Outcome> FakeSingleInstance::acquire(std::span<const std::byte> payload) {
  sent.assign(payload.begin(), payload.end());
  return outcome;
}

Result<> FakeRandom::fill(std::span<std::byte> out) {
  for (auto& b : out) b = static_cast<std::byte>(next++);
  return {};
}

Platform FakePlatform::view() {
  return Platform{
      .loop = loop,
      .desktop = desktop,
      .shortcut = shortcut,
      .paths = paths,
      .single_instance = single_instance,
      .random = random,
      .clock = clock,
      .sleeper = sleeper,
      .create_window = [this](const WindowAttributes&) -> Result<std::unique_ptr<PopupWindow>> {
        if (fail_window) return fail(*fail_window);
        auto w = std::make_unique<FakeWindow>();
        window = w.get();
        return w;
      },
      .start_display = [this]() -> Result<> {
        if (fail_display) return fail(*fail_display);
        return {};
      },
  };
}

}  // namespace quorvel::platform::fake
