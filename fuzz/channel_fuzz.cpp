// Any text the page could send, under the page's own origin, through the channel into the commands
// and facilities over the fake platform. Every input gets a fresh host in its own folder, with the
// store "settings.json" already open as resource 1 so that store calls reach a real store, and an
// auth.json with sealed tokens waiting to be opened.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The logger is process-wide and keeps its paths and clock; the records go to a file of their own.
void start_logger() {
  static platform::fake::FakePaths paths(process_root() / "log");
  static platform::fake::FakeClock clock;
  if (auto started = log::init(paths.local_data(), clock); !started) fault("logger: " + started.error());
}

// The files a signed-in user has; a token sealed as the fake protector seals it.
void write_user_files(const fs::path& root) {
  const fs::path dir = root / "config/com.quorvel.desktop";
  fs::create_directories(dir);
  std::ofstream(dir / "settings.json") << R"({"theme": {"dark": true}, "preset": "formal", "history": [1, 2.5, null]})";
  std::ofstream(dir / "auth.json")
      << R"({"accessToken": "qv1:ZmFrZS1zZWFsZWQ6LjUxPzR3Ozg5", "refreshToken": "plain", "expiresAt": 1718003600})";
}

// The host as tests assemble it; each input runs until its workers are done, so a store operation and a
// paste's key chord both happen inside the input that started them.
struct Host {
  explicit Host(const fs::path& root) : fake(root) {
    host.popup.attach(std::make_unique<platform::fake::FakeWindow>());
    host.page.attach(std::move(owned_view));
    fake.clipboard.text = "selected text";
  }

  void send(const std::string& text) {
    view->send(text);
    fake.loop.run_until([this] { return workers.idle(); });
  }

  platform::fake::FakePlatform fake;
  WorkerPool workers{1};
  platform::Platform platform_view = fake.view();
  // Nothing is reachable: a fetch or an update check is refused before it is sent.
  HostParts host{platform_view,
                 {},
                 {.workers = workers,
                  .restart = [] {},
                  .device_id = [] { return std::expected<std::string, CommandError>("00000000-0000-4000-8000-000000000000"); }}};
  std::unique_ptr<platform::fake::FakeWebView> owned_view = std::make_unique<platform::fake::FakeWebView>();
  platform::fake::FakeWebView* view = owned_view.get();
};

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
  start_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path root = process_root() / "host";
  {
    write_user_files(root);
    Host host(root);
    host.send(R"({"id":1,"op":"store.load","args":{"path":"settings.json"}})");
    if (host.view->posted != std::vector<std::string>{R"({"id":1,"ok":true,"value":1})"})
      fault("the settings store did not open as resource 1");
    host.view->posted.clear();

    host.send(std::string(reinterpret_cast<const char*>(data), size));
    check_posted(host.view->posted);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
