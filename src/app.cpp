#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "build_config.h"
#include "base/log.h"
#include "base/path_text.h"
#include "second_launch.h"

namespace quorvel {

namespace {

constexpr std::string_view kAppTarget = "app";
constexpr std::string_view kInstanceTarget = "single_instance";
// A packaged build leaves its executable to the package manager that installed it.
constexpr std::string_view kPackagedUpdates = "Updates come from the package manager";

// A capture, a focus re-check, a paste and a store operation can all be under way at once.
constexpr std::size_t kWorkerThreads = 4;

// The launch's directory as text, empty when it is none: Windows allows names that are not UTF-16
// (unpaired surrogates), which have no UTF-8 form.
std::string directory_text(const std::filesystem::path& directory) {
  try {
    return utf8(directory);
  } catch (const std::system_error&) {
    return {};
  }
}

platform::WindowAttributes popup_attributes() {
  return {.label = "main", .title = std::string(build::product_name), .width = 400, .height = 490};
}

}  // namespace

App::App(platform::Platform& platform) : platform_(platform), workers_(kWorkerThreads) {}

int App::run(const std::filesystem::path& directory, const std::vector<std::string>& args) {
  switch (start(directory, args)) {
    case Start::HandedOver: return 0;
    case Start::Failed: return 1;
    case Start::Running: break;
  }
  platform_.loop.post([this] { open_window(); });
  platform_.loop.run();
  finish_work();
  shutdown();
  if (restart_requested_) start_again(args);
  return 0;
}

App::~App() {
  platform_.loop.on_session_end(nullptr);
  workers_.join();
}

void App::finish_work() {
  // A download has no time-out of its own: it must not keep the process from ending.
  parts_->update_fetch.stop();
  workers_.close();
  if (workers_.idle()) return workers_.join();
  // A capture or a focus re-check may be waiting for the loop's answer: run it again until the last
  // worker is done. Page messages and window events arriving meanwhile start no new work.
  auto& loop = platform_.loop;
  workers_.when_idle([&loop] { loop.post([&loop] { loop.quit(); }); });
  while (!workers_.idle()) loop.run();
  workers_.join();
}

void App::shutdown() {
  parts_->http.stop();  // nothing in flight outlives the loop
  parts_->save_all();
}

void App::start_again(const std::vector<std::string>& args) {
  // The new process must find the instance free, or it would hand its launch back to us.
  platform_.single_instance.release();
  auto executable = platform_.paths.executable();
  if (!executable) return log::error(kAppTarget, "failed to restart app: " + executable.error());
  // A capture was this launch's errand, not the next one's.
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] != kCaptureArgument) rest.push_back(args[i]);
  if (auto started = platform_.shell.start_file(*executable, rest); !started)
    log::error(kAppTarget, "failed to restart app: " + started.error());
}

App::Start App::start(const std::filesystem::path& directory, const std::vector<std::string>& args) {
  // The facilities come up in a fixed order: the single-instance check before anything else, the log
  // before everything that writes records, then the rest in the order of HostParts.
  auto fatal = [](const std::string& text) {
    const std::string line = "Fatal runtime error: " + text;
    log::error(kAppTarget, line);
    std::fprintf(stderr, "%s\n", line.c_str());
    return Start::Failed;
  };

  const auto payload = encode_second_launch(directory_text(directory), args);
  auto instance = platform_.single_instance.acquire(payload);
  if (!instance) return fatal(instance.error());
  if (*instance == platform::SingleInstance::Outcome::HandedOver) return Start::HandedOver;

  if (auto logging = log::init(platform_.paths.local_data(), platform_.clock); !logging) return fatal(logging.error());
  if (auto display = platform_.windows.connect(); !display) return fatal(display.error());

  // A new version gets this program's arguments, without its path.
  std::vector<std::string> program_args(args.empty() ? args.begin() : args.begin() + 1, args.end());
  parts_.emplace(platform_, HostParts::Settings::of_build(std::move(program_args)),
                 HostParts::Hooks{.workers = workers_, .restart = [this] {
                                    restart_requested_ = true;
                                    platform_.loop.quit();
                                  }});
  if (const auto& refused = parts_->updater.refused()) log::error(kAppTarget, "Updater not started: " + *refused);
  // The system may end the process as soon as the session has ended, before the loop's orderly end.
  platform_.loop.on_session_end([this] { parts_->save_all(); });

  capture_at_start_ = asks_for_capture(args);
  if (*instance == platform::SingleInstance::Outcome::First)
    platform_.single_instance.listen(
        [this](std::span<const std::byte> bytes) { on_second_launch(decode_second_launch(bytes)); });
  return Start::Running;
}

void App::open_window() {
  auto window = platform_.windows.create_popup(popup_attributes());
  if (!window) QUORVEL_FATAL("Failed to setup app: " + window.error());
  platform::PopupWindow& popup_window = **window;
  parts_->popup.attach(std::move(*window));
  platform_.windows.create_web_view(popup_window, [this](Result<std::unique_ptr<platform::WebView>> view) {
    if (!view) QUORVEL_FATAL("Failed to setup app: " + view.error());
    parts_->page.attach(std::move(*view));
  });
  setup();
  // Started by the desktop's binding while no instance ran: that use of the shortcut counts too.
  if (capture_at_start_) parts_->capture.on_shortcut();
}

void App::setup() {
  log::info(kAppTarget, "App startup | mode=production");
  if (auto dir = log::directory(platform_.paths.local_data()))
    log::info(kAppTarget, "Log directory: " + utf8(*dir));
  else
    log::error(kAppTarget, "Could not resolve log directory: " + dir.error());
  if constexpr (build::packaged) log::info(kAppTarget, std::string(kPackagedUpdates));

  auto registered =
      platform_.shortcut.register_ctrl_digit1([this] { parts_->capture.on_shortcut(); });
  if (registered) {
    parts_->popup.flags().set_shortcut_available(true);
    log::info(kAppTarget, "Global shortcut registered: Ctrl+1");
    return;
  }
  if (platform_.shortcut.bound_by_desktop()) {
    // The popup stays reachable through the binding, so it hides as usual.
    parts_->popup.flags().set_shortcut_available(true);
    log::info(kAppTarget, "Global shortcut comes from the compositor's key binding of `quorvel --capture`: " +
                              registered.error());
    return;
  }
  log::error(kAppTarget, "Failed to register global shortcut Ctrl+1: " + registered.error());
  parts_->popup.flags().set_shortcut_available(false);
  if (!parts_->popup.exists()) return;
  if (auto shown = parts_->popup.show(); !shown) log::error(kAppTarget, "Fallback window.show failed: " + shown.error());
  if (auto focused = parts_->popup.focus(); !focused) log::warn(kAppTarget, "Fallback window.set_focus failed: " + focused.error());
  log::warn(kAppTarget, "Running without global shortcut; window shown as fallback");
}

void App::on_second_launch(const SecondLaunch& launch) {
  // Past the command, only the fact of a second launch matters: its directory is not used.
  if (asks_for_capture(launch.args)) {
    log::info(kInstanceTarget, "Capture asked for by a second launch");
    parts_->capture.on_shortcut();
    return;
  }
  if (!parts_->popup.exists()) return;
  if (auto r = parts_->popup.unminimize(); !r) log::warn(kInstanceTarget, "Failed to unminimize window: " + r.error());
  if (auto r = parts_->popup.show(); !r) log::warn(kInstanceTarget, "Failed to show window: " + r.error());
  if (auto r = parts_->popup.focus(); !r) log::warn(kInstanceTarget, "Failed to focus window: " + r.error());
  log::info(kInstanceTarget, "Second instance blocked; existing window focused");
}

}  // namespace quorvel
