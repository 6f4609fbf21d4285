#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace quorvel::platform::fake {

void FakeLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  posted_.notify_all();
}

void FakeLoop::run() {
  run_until([this] { return quit_.load(); });
  quit_ = false;
}

void FakeLoop::run_until(const std::function<bool()>& done) {
  for (;;) {
    run_pending();
    if (done() && pending() == 0) return;
    // done() may turn true without a post (a worker finishing): look again now and then.
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, std::chrono::milliseconds(1), [this] { return !queue_.empty(); });
  }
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

NativeWindow FakeDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  if (!upcoming_.empty()) {
    foreground_ = upcoming_.front();
    upcoming_.erase(upcoming_.begin());
  }
  return foreground_;
}

void FakeDesktop::set_foreground_sequence(std::vector<NativeWindow> answers) {
  std::lock_guard lock(mutex_);
  upcoming_ = std::move(answers);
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

void FakeClipboard::read_text(std::function<void(Result<std::string>)> done) {
  if (fail_read) return done(fail(*fail_read));
  if (!text) return done(fail("the clipboard holds no text"));
  done(*text);
}

Result<> FakeClipboard::write_text(const std::string& t) {
  if (fail_write) return fail(*fail_write);
  ++writes;
  text = t;
  return {};
}

TextKeys FakeWindowKeys::text_keys(NativeWindow window) {
  std::lock_guard lock(mutex_);
  auto found = keys_.find(window.id);
  return found == keys_.end() ? TextKeys{} : found->second;
}

void FakeWindowKeys::set(NativeWindow window, TextKeys keys) {
  std::lock_guard lock(mutex_);
  keys_[window.id] = std::move(keys);
}

class FakeKeySession : public KeySession {
 public:
  explicit FakeKeySession(FakeKeySender& sender) : sender_(sender) {}
  ~FakeKeySession() override { sender_.record("close"); }
  Result<> press_control() override { return step("press Control", sender_.fail_press); }
  Result<> release_control() override { return step("release Control", sender_.fail_release); }
  Result<> click_char(char32_t ch) override {
    return step("click " + std::string(1, static_cast<char>(ch)), sender_.fail_click);
  }
  Result<> press_shift() override { return step("press Shift", sender_.fail_press); }
  Result<> release_shift() override { return step("release Shift", sender_.fail_release); }
  Result<> click_insert() override { return step("click Insert", sender_.fail_click); }

 private:
  Result<> step(std::string what, const std::optional<std::string>& failure) {
    if (failure) return fail(*failure);
    sender_.record(std::move(what));
    return {};
  }
  FakeKeySender& sender_;
};

Result<std::unique_ptr<KeySession>> FakeKeySender::open() {
  if (fail_open) return fail(*fail_open);
  return std::make_unique<FakeKeySession>(*this);
}

std::vector<std::string> FakeKeySender::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

void FakeKeySender::record(std::string step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

Result<> FakeShell::open_url(const std::string& url) {
  if (auto plain = check_plain_url(url); !plain) return plain;
  if (fail_with) return fail(*fail_with);
  opened.push_back(url);
  return {};
}

Result<> FakeShell::start_file(const std::filesystem::path& file, const std::vector<std::string>&) {
  if (fail_with) return fail(*fail_with);
  opened.push_back(file.string());
  return {};
}

Result<> FakeShell::start_with_parameters(const std::filesystem::path& file, const std::string& parameters) {
  if (fail_with) return fail(*fail_with);
  started.emplace_back(file, parameters);
  return {};
}

Result<> FakeShortcut::register_ctrl_digit1(std::function<void()> h) {
  if (fail_with) return fail(*fail_with);
  handler = std::move(h);
  return {};
}

Result<SingleInstance::Outcome> FakeSingleInstance::acquire(std::span<const std::byte> payload) {
  sent.assign(payload.begin(), payload.end());
  return outcome;
}

namespace {
std::string flip(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(c ^ 0x5A);
  return out;
}
}  // namespace

Result<std::string> FakeProtector::protect(const std::string& plain) {
  if (fail_protect) return fail(*fail_protect);
  return std::string(marker) + flip(plain);
}

Result<std::string> FakeProtector::unprotect(const std::string& sealed) {
  if (fail_unprotect) return fail(*fail_unprotect);
  if (!sealed.starts_with(marker)) return fail("not sealed by the fake protector");
  return flip(std::string_view(sealed).substr(marker.size()));
}

Result<> FakeRandom::fill(std::span<std::byte> out) {
  for (auto& b : out) b = static_cast<std::byte>(next++);
  return {};
}

std::optional<std::uint64_t> FakeClipboardChanges::count() {
  std::lock_guard lock(mutex_);
  land_due_copies();
  if (unseen) return std::nullopt;
  return count_;
}

bool FakeClipboardChanges::wait_past(std::uint64_t since, std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  waits_.push_back(timeout);
  land_due_copies();
  if (count_ > since) return true;
  const auto end = clock_.now() + timeout;
  if (!copies_.empty() && copies_.front().first <= end) {
    clock_.set(copies_.front().first);
    land_due_copies();
    return true;
  }
  clock_.set(end);
  return false;
}

void FakeClipboardChanges::copy_at(std::chrono::system_clock::time_point at, std::string text) {
  std::lock_guard lock(mutex_);
  auto later = std::find_if(copies_.begin(), copies_.end(), [&](const auto& copy) { return copy.first > at; });
  copies_.emplace(later, at, std::move(text));
}

std::vector<std::chrono::milliseconds> FakeClipboardChanges::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

void FakeClipboardChanges::land_due_copies() {
  while (!copies_.empty() && copies_.front().first <= clock_.now()) {
    clipboard_.text = std::move(copies_.front().second);
    copies_.pop_front();
    ++count_;
  }
}

Result<bool> FakeHeldKeys::any_held() {
  if (fail_with) return fail(*fail_with);
  return clock_.now() < released_at;
}

Result<> FakeWindowSystem::connect() {
  if (fail_connect) return fail(*fail_connect);
  return {};
}

Result<std::unique_ptr<PopupWindow>> FakeWindowSystem::create_popup(const WindowAttributes&) {
  if (fail_popup) return fail(*fail_popup);
  auto w = std::make_unique<FakeWindow>();
  window = w.get();
  return w;
}

void FakeWebView::load(const std::string& path) {
  loaded_ = path;
  events_.navigation_started();
  script = events_.document_coming();
  if (!hold_load) finish_load();
}

void FakeWebView::finish_load() {
  shown_origin = kFakeAppOrigin;
  events_.document_committed();
  events_.document_loaded();
}

std::string FakeWebView::secret() const {
  static constexpr std::string_view marker = "const secret = '";
  const auto at = script.find(marker);
  if (at == std::string::npos) return {};
  const auto start = at + marker.size();
  return script.substr(start, script.find('\'', start) - start);
}

void FakeWebView::send(const std::string& json) { post_raw(secret() + json, shown_origin); }

void FakeWindowSystem::create_web_view(PopupWindow&, std::function<void(Result<std::unique_ptr<WebView>>)> done) {
  web_view_done_ = std::move(done);
  if (!web_view_later) finish_web_view();
}

void FakeWindowSystem::finish_web_view() {
  auto done = std::exchange(web_view_done_, nullptr);
  if (!done) return;
  if (fail_web_view) return done(fail(*fail_web_view));
  auto view = std::make_unique<FakeWebView>();
  web_view = view.get();
  done(std::move(view));
}

Platform FakePlatform::view() {
  return Platform{
      .loop = loop,
      .windows = windows,
      .desktop = desktop,
      .clipboard = clipboard,
      .primary = primary,
      .window_keys = window_keys,
      .keys = keys,
      .shell = shell,
      .shortcut = shortcut,
      .paths = paths,
      .single_instance = single_instance,
      .protector = protector,
      .random = random,
      .clock = clock,
      .sleeper = sleeper,
      .clipboard_changes = clipboard_changes,
      .held_keys = held_keys,
      .updates = updates,
  };
}

}  // namespace quorvel::platform::fake
