// Any text the page could send, under the page's own origin, through the channel into the commands
// and facilities over the fake platform. The host has the store "settings.json" open as resource 1, so
// that store calls reach a real store, and an auth.json with sealed tokens waiting to be opened.
//
// One host serves input after input: building one costs three threads and a folder of files, far
// more than a message. After each input the host is put back as it was: the settings store's entries,
// the popup's flags, the window, the clipboard, the clock and the fakes' answers. What an input can
// change that cannot be put back (a store or a request it opened, which the host keeps until it ends)
// gets the next input a fresh host in fresh files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "host_parts.h"
#include "platform/fake/fake_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "channel fuzz: %s\n", what.c_str());
  std::abort();
}

// One folder per process (libFuzzer may run several), removed at exit. Never destroyed, so that the
// exit handler can still read it.
const fs::path& process_root() {
  static const fs::path* root = [] {
    std::string pattern = (fs::temp_directory_path() / "quorvel-fuzz-channel-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fault("cannot create a temporary folder");
    return new fs::path(pattern);
  }();
  return *root;
}

// The files a signed-in user has; a token sealed as the fake protector seals it.
void write_user_files(const fs::path& root) {
  const fs::path dir = root / "config/com.quorvel.desktop";
  fs::create_directories(dir);
  std::ofstream(dir / "settings.json") << R"({"theme": {"dark": true}, "preset": "formal", "history": [1, 2.5, null]})";
  std::ofstream(dir / "auth.json")
      << R"({"accessToken": "qv1:ZmFrZS1zZWFsZWQ6LjUxPzR3Ozg5", "refreshToken": "plain", "expiresAt": 1718003600})";
}

// The fakes that record every key, pause and activation would grow with every paste; these keep nothing.
struct Keys : platform::KeySender {
  struct Session : platform::KeySession {
    Result<> press_control() override { return {}; }
    Result<> release_control() override { return {}; }
    Result<> click_char(char32_t) override { return {}; }
    Result<> press_shift() override { return {}; }
    Result<> release_shift() override { return {}; }
    Result<> click_insert() override { return {}; }
  };
  Result<std::unique_ptr<platform::KeySession>> open() override { return std::make_unique<Session>(); }
};
struct Sleeper : platform::Sleeper {
  void sleep_for(std::chrono::milliseconds) override {}
};
struct Desktop : platform::Desktop {
  platform::NativeWindow foreground_window() override { return {}; }
  void activate(platform::NativeWindow) override {}
};

constexpr const char* kClipboardText = "selected text";

// The host as tests assemble it, over fakes that live as long as the process. Each input runs until
// its workers are done, so a store operation and a paste's key chord both happen inside the input
// that started them.
struct Host {
  explicit Host(platform::Platform& platform, WorkerPool& workers) : workers(workers), host(platform, {}, hooks()) {
    auto window = std::make_unique<platform::fake::FakeWindow>();
    this->window = window.get();
    host.popup.attach(std::move(window));
    auto view = std::make_unique<platform::fake::FakeWebView>();
    this->view = view.get();
    host.page.attach(std::move(view));
  }

  HostParts::Hooks hooks() {
    // Nothing is reachable: a fetch or an update check is refused before it is sent.
    return {.workers = workers,
            .restart = [] {},
            .device_id = [] { return std::expected<std::string, CommandError>("00000000-0000-4000-8000-000000000000"); }};
  }

  void send(const std::string& text, platform::fake::FakeLoop& loop) {
    view->send(text);
    loop.run_until([this] { return workers.idle(); });
  }

  WorkerPool& workers;
  HostParts host;
  platform::fake::FakeWindow* window = nullptr;
  platform::fake::FakeWebView* view = nullptr;
};

class Session {
 public:
  Session() : fake(process_root() / "host") {}

  // The host for the next input: the one kept, put back as it was, or a fresh one.
  Host& host() {
    if (host_) return *host_;
    std::error_code ignored;
    fs::remove_all(process_root() / "host", ignored);
    write_user_files(process_root() / "host");
    put_back_fakes();
    host_ = std::make_unique<Host>(platform_, workers_);
    host_->send(R"({"id":1,"op":"store.load","args":{"path":"settings.json"}})", fake.loop);
    if (host_->view->posted != std::vector<std::string>{R"({"id":1,"ok":true,"value":1})"})
      fault("the settings store did not open as resource 1");
    settings_ = entries();
    put_back();
    return *host_;
  }

  // After an input: undoes what it changed, or drops the host where it cannot.
  void put_back() {
    if (host_->host.resources.size() != 1) {
      host_.reset();
      return;
    }
    restore_settings();
    auto& flags = host_->host.popup.flags();
    flags.set_auth_mode(false);
    flags.set_shortcut_available(true);
    flags.set_prev_window({});
    auto& window = *host_->window;
    window.visible = false;
    window.set_focused(false);
    window.visible_areas.clear();
    host_->view->posted.clear();
    put_back_fakes();
  }

  platform::fake::FakeLoop& loop() { return fake.loop; }

 private:
  std::map<std::string, nlohmann::json> entries() {
    auto& store = host_->host.store;
    std::map<std::string, nlohmann::json> found;
    const auto keys = store.keys(1);
    if (!keys) fault("the settings store has no keys: " + keys.error());
    for (const auto& key : *keys) found[key] = (*store.get(1, key))[0];
    return found;
  }

  void restore_settings() {
    const auto now = entries();
    if (now == settings_) return;
    auto& store = host_->host.store;
    for (const auto& [key, value] : now)
      if (!settings_.contains(key)) (void)store.remove(1, key);
    for (const auto& [key, value] : settings_)
      if (auto it = now.find(key); it == now.end() || it->second != value) (void)store.set(1, key, value);
  }

  void put_back_fakes() {
    fake.clipboard.text = kClipboardText;
    fake.primary.text.reset();
    fake.shell.opened.clear();
    fake.shell.started.clear();
    fake.random.next = 1;
    fake.clock.set({});
  }

  platform::fake::FakePlatform fake;
  Keys keys_;
  Sleeper sleeper_;
  Desktop desktop_;
  // The fakes' platform but for the three above.
  platform::Platform platform_{
      .loop = fake.loop, .windows = fake.windows, .desktop = desktop_, .clipboard = fake.clipboard,
      .primary = fake.primary, .window_keys = fake.window_keys, .keys = keys_, .shell = fake.shell,
      .shortcut = fake.shortcut, .paths = fake.paths, .single_instance = fake.single_instance,
      .protector = fake.protector, .random = fake.random, .clock = fake.clock, .sleeper = sleeper_,
      .clipboard_changes = fake.clipboard_changes, .held_keys = fake.held_keys, .updates = fake.updates};
  WorkerPool workers_{1};
  std::unique_ptr<Host> host_;
  std::map<std::string, nlohmann::json> settings_;
};

// Never destroyed: the host's threads may not be ended from an exit handler.
Session& session() {
  static Session* instance = new Session;
  return *instance;
}

// Everything the host posts must be JSON the page can read: replies with an id, a boolean ok and a
// value or an error, at most one to a message; events with a name and a payload; channel messages.
void check_posted(const std::vector<std::string>& posted) {
  int replies = 0;
  for (const auto& text : posted) {
    const auto m = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!m.is_object()) fault("a message to the page that is not a JSON object: " + text);
    const bool reply = m.contains("id") && m.contains("ok") && m["ok"].is_boolean() &&
                       m.contains(m["ok"].get<bool>() ? "value" : "error");
    const bool event = m.contains("event") && m["event"].is_string() && m.contains("payload");
    const bool channel = m.contains("channel") && m["channel"].is_number_unsigned() && m.contains("message");
    if (!reply && !event && !channel) fault("a message to the page of no known shape: " + text);
    if (reply && ++replies > 1) fault("more than one reply to one message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  process_root();
  std::atexit([] { std::error_code ignored; fs::remove_all(process_root(), ignored); });
  // The page's log records are made into lines, as the program makes them, and go nowhere.
  static platform::fake::FakeClock log_clock;
  log::discard(log_clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& s = session();
  Host& host = s.host();
  host.send(std::string(reinterpret_cast<const char*>(data), size), s.loop());
  check_posted(host.view->posted);
  s.put_back();
  return 0;
}
