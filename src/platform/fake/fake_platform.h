#pragma once
// An in-memory backend: records what would have happened, answers from scripts, never sleeps and
// never touches a display.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace quorvel::platform::fake {

// Queues posted work until the test runs it. The thread that constructs the loop is its loop thread,
// so call() from another thread waits until the test runs the loop.
class FakeLoop : public EventLoop {
 public:
  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override { return std::this_thread::get_id() == thread_; }
  // Runs posted work as it comes until quit().
  void run() override;
  void quit() override { quit_ = true; }
  void on_session_end(std::function<void()> hook) override { session_end_ = std::move(hook); }
  // As the system's end of the session: runs the hook set, if any; on the loop thread.
  void end_session() {
    if (session_end_) session_end_();
  }
  // Runs queued work, including work queued while running; returns how many ran.
  int run_pending();
  // Runs posted work as it comes until done() holds and nothing is queued.
  void run_until(const std::function<bool()>& done);
  std::size_t pending() const;

 private:
  const std::thread::id thread_ = std::this_thread::get_id();
  std::atomic<bool> quit_ = false;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  std::function<void()> session_end_;
};

class FakeClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() override;
  std::optional<std::chrono::seconds> utc_offset(std::chrono::system_clock::time_point) override;
  void set(std::chrono::system_clock::time_point t);
  void advance(std::chrono::nanoseconds d);
  void set_offset(std::optional<std::chrono::seconds> offset);

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_{};
  std::optional<std::chrono::seconds> offset_{std::chrono::seconds{0}};
};

// Records every requested pause and returns at once, advancing the clock when it has one.
class FakeSleeper : public Sleeper {
 public:
  explicit FakeSleeper(FakeClock* clock = nullptr) : clock_(clock) {}
  void sleep_for(std::chrono::milliseconds d) override;
  std::vector<std::chrono::milliseconds> slept() const;

 private:
  FakeClock* clock_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> slept_;
};

class FakeWindow : public PopupWindow {
 public:
  Result<> show() override;
  Result<> hide() override;
  Result<> focus() override;
  Result<> unminimize() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<> start_drag() override { return {}; }
  Result<> set_visible_area(std::vector<RoundedRect> area) override {
    visible_areas.push_back(std::move(area));
    return {};
  }
  void on_event(std::function<void(WindowEvent)> handler) override { handler_ = std::move(handler); }

  // Test side.
  void fire(WindowEvent e) { if (handler_) handler_(e); }
  void set_focused(bool f) { focused_ = f; }
  std::atomic<bool> visible{false}, focused_{false};
  std::optional<std::string> fail_show, fail_hide, fail_focus, fail_unminimize, fail_is_focused, fail_is_visible;
  std::atomic<int> shows{0}, hides{0}, focuses{0}, unminimizes{0};
  std::vector<std::vector<RoundedRect>> visible_areas;  // every area the page reported, in order

 private:
  std::function<void(WindowEvent)> handler_;
};

inline constexpr const char* kFakeAppOrigin = "quorvel://localhost";

// Records what the core asks of the page's web view and plays the engine's part: a load brings our
// document in at once (unless hold_load) and runs the script it was given, which the test then speaks
// through as the page would.
class FakeWebView : public WebView {
 public:
  void serve(std::function<Resource(const std::string&)> handler) override { server_ = std::move(handler); }
  void on_events(WebViewEvents events) override { events_ = std::move(events); }
  void load(const std::string& path) override;
  std::string page_origin() const override { return shown_origin; }
  std::string_view channel_expression() const override { return "global.fake"; }
  void post_message(std::string json) override { posted.push_back(std::move(json)); }

  // Test side.
  // Ends the load that hold_load kept: our document replaces the one shown and its script runs.
  void finish_load();
  // What the page's window.__quorvelSend(json) posts: the secret of the script it ran, then the JSON.
  void send(const std::string& json);
  // What any frame could post, as the engine hands it over.
  void post_raw(std::string_view text, const std::string& origin) { events_.message(text, origin); }
  // The secret in the script of the document shown last.
  std::string secret() const;

  std::function<Resource(const std::string&)> server_;
  std::string loaded_;              // the path loaded last
  std::string script;               // the script of the document coming in last
  std::string shown_origin;         // what page_origin() answers
  bool hold_load = false;
  std::vector<std::string> posted;  // the JSON of each message

 private:
  WebViewEvents events_;
};

class FakeDesktop : public Desktop {
 public:
  NativeWindow foreground_window() override;
  void activate(NativeWindow w) override;
  Sight sight() override { return sight_answer; }
  void set_foreground(NativeWindow w);
  // The answers to the next questions, one each; the last one stays.
  void set_foreground_sequence(std::vector<NativeWindow> answers);
  std::vector<NativeWindow> activated() const;
  // What sight() answers: as X11 unless a test plays a Wayland desktop.
  std::atomic<Sight> sight_answer{Sight::Usual};

 private:
  mutable std::mutex mutex_;
  NativeWindow foreground_{};
  std::vector<NativeWindow> upcoming_;
  std::vector<NativeWindow> activated_;
};

class FakeClipboard : public Clipboard {
 public:
  void read_text(std::function<void(Result<std::string>)> done) override;  // answers at once
  Result<> write_text(const std::string& text) override;
  std::optional<std::string> text;  // empty: holds no text
  std::optional<std::string> fail_read, fail_write;
  int writes = 0;
};

// Windows are ordinary unless the test gave them other keys.
class FakeWindowKeys : public WindowKeys {
 public:
  TextKeys text_keys(NativeWindow window) override;
  void set(NativeWindow window, TextKeys keys);

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, TextKeys> keys_;
};

// Records every key step of every session as "press Control", "click c", "release Control", "close"
// (and "press Shift", "click Insert", ...).
class FakeKeySender : public KeySender {
 public:
  Result<std::unique_ptr<KeySession>> open() override;
  std::vector<std::string> steps() const;
  std::optional<std::string> fail_open, fail_press, fail_click, fail_release;

 private:
  friend class FakeKeySession;
  void record(std::string step);
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
};

class FakeShell : public Shell {
 public:
  Result<> open_url(const std::string& url) override;
  Result<> start_file(const std::filesystem::path& file, const std::vector<std::string>& args) override;
  Result<> start_with_parameters(const std::filesystem::path& file, const std::string& parameters) override;
  std::optional<std::string> fail_with;
  std::vector<std::string> opened;
  std::vector<std::pair<std::filesystem::path, std::string>> started;  // by start_with_parameters
};

// A Linux-like target unless a test sets another.
class FakeUpdates : public Updates {
 public:
  UpdateTarget target() override { return update_target; }
  std::optional<std::string> system_root() override { return root; }
  UpdateTarget update_target{.os = "linux", .arch = "x86_64"};
  std::optional<std::string> root;
};

class FakeShortcut : public GlobalShortcut {
 public:
  Result<> register_ctrl_digit1(std::function<void()> handler) override;
  bool bound_by_desktop() override { return desktop_binds; }
  std::optional<std::string> fail_with;
  bool desktop_binds = false;  // a compositor's binding brings the shortcut where the grab fails
  std::function<void()> handler;
};

class FakePaths : public Paths {
 public:
  explicit FakePaths(std::filesystem::path root) : root_(std::move(root)) {}
  Result<std::filesystem::path> roaming_data() override { return root_ / "config"; }
  Result<std::filesystem::path> local_data() override { return root_ / "data"; }
  std::filesystem::path temp_dir() override { return root_ / "tmp"; }
  Result<std::filesystem::path> executable() override { return root_ / "quorvel"; }

 private:
  std::filesystem::path root_;
};

class FakeSingleInstance : public SingleInstance {
 public:
  Result<Outcome> acquire(std::span<const std::byte> payload) override;
  void listen(std::function<void(std::span<const std::byte>)> handler) override { handler_ = std::move(handler); }
  void deliver(std::span<const std::byte> payload) { if (handler_) handler_(payload); }
  void release() override { released = true; }
  Outcome outcome = Outcome::First;
  bool released = false;
  std::vector<std::byte> sent;

 private:
  std::function<void(std::span<const std::byte>)> handler_;
};

// Reversible and recognisable, not protection: the marker, then every byte XOR 0x5A.
class FakeProtector : public Protector {
 public:
  static constexpr std::string_view marker = "fake-sealed:";
  Result<std::string> protect(const std::string& plain) override;
  Result<std::string> unprotect(const std::string& sealed) override;
  std::optional<std::string> fail_protect, fail_unprotect;
};

class FakeRandom : public Random {
 public:
  Result<> fill(std::span<std::byte> out) override;
  std::uint8_t next = 1;
};

// Copies scripted on the fake clock: each takes the clipboard with its text once the clock reaches
// its time, and a wait for a change moves the clock to the next copy or to the end of the wait.
class FakeClipboardChanges : public ClipboardChanges {
 public:
  FakeClipboardChanges(FakeClock& clock, FakeClipboard& clipboard) : clock_(clock), clipboard_(clipboard) {}
  std::optional<std::uint64_t> count() override;
  bool wait_past(std::uint64_t since, std::chrono::milliseconds timeout) override;
  void copy_at(std::chrono::system_clock::time_point at, std::string text);
  std::vector<std::chrono::milliseconds> waits() const;
  std::atomic<bool> unseen{false};  // a system that reports no changes

 private:
  void land_due_copies();  // with mutex_ held
  FakeClock& clock_;
  FakeClipboard& clipboard_;
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::deque<std::pair<std::chrono::system_clock::time_point, std::string>> copies_;
  std::vector<std::chrono::milliseconds> waits_;
};

// The user holds keys until the fake clock reaches released_at.
class FakeHeldKeys : public HeldKeys {
 public:
  explicit FakeHeldKeys(FakeClock& clock) : clock_(clock) {}
  Result<bool> any_held() override;
  std::chrono::system_clock::time_point released_at{};
  std::optional<std::string> fail_with;

 private:
  FakeClock& clock_;
};

// Connects unless told to fail; hands out one FakeWindow per popup and one FakeWebView per web view,
// at once, or when the test calls finish_web_view() if it asked for that with web_view_later.
class FakeWindowSystem : public WindowSystem {
 public:
  Result<> connect() override;
  std::string app_origin() const override { return kFakeAppOrigin; }
  Result<std::unique_ptr<PopupWindow>> create_popup(const WindowAttributes& attributes) override;
  void create_web_view(PopupWindow& window, std::function<void(Result<std::unique_ptr<WebView>>)> done) override;
  // Answers the web view asked for last, with fail_web_view's error if that is set.
  void finish_web_view();
  FakeWindow* window = nullptr;      // the last window handed out
  FakeWebView* web_view = nullptr;   // the last web view handed out
  std::optional<std::string> fail_connect, fail_popup, fail_web_view;
  bool web_view_later = false;

 private:
  std::function<void(Result<std::unique_ptr<WebView>>)> web_view_done_;
};

// Every fake in one place, with a Platform view over them.
struct FakePlatform {
  explicit FakePlatform(std::filesystem::path root) : paths(std::move(root)) {}
  FakeLoop loop;
  FakeDesktop desktop;
  FakeClipboard clipboard;
  FakeClipboard primary;
  FakeWindowKeys window_keys;
  FakeKeySender keys;
  FakeShell shell;
  FakeShortcut shortcut;
  FakePaths paths;
  FakeSingleInstance single_instance;
  FakeProtector protector;
  FakeRandom random;
  FakeClock clock;
  FakeSleeper sleeper{&clock};
  FakeClipboardChanges clipboard_changes{clock, clipboard};
  FakeHeldKeys held_keys{clock};
  FakeWindowSystem windows;
  FakeUpdates updates;
  Platform view();
};

}  // namespace quorvel::platform::fake
