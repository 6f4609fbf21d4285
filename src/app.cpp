#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "bridge/page_server.h"
#include "bridge/policy.h"
#include "build_config.h"
#include "device_id.h"
#include "base/log.h"
#include "base/path_text.h"
#include "second_launch.h"
#include "services/installer.h"
#include "services/minisign.h"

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

App::App(platform::Platform& platform)
    : platform_(platform),
      workers_(kWorkerThreads),
      parts_(platform, {.workers = workers_,
                        .device_id = [&platform] { return get_device_id(platform.paths, platform.random); },
                        .emit_capture = [this](std::string_view event, nlohmann::json payload) -> Result<> {
                          if (!channel_) return fail("the page is not there yet");
                          return channel_->emit(event, std::move(payload));
                        },
                        .emit = [this](std::string_view event, nlohmann::json payload) {
                          if (channel_) channel_->emit(event, std::move(payload));
                        },
                        .restart = [this] {
                          restart_requested_ = true;
                          platform_.loop.quit();
                        },
                        .send_to_channel = [this](std::uint32_t id, nlohmann::json message) {
                          // The channel is made before the page can pass one, and outlives the workers.
                          if (channel_) channel_->send_to_channel(id, std::move(message));
                        }}) {}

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

App::~App() { workers_.join(); }

void App::finish_work() {
  // A download has no time-out of its own: it must not keep the process from ending.
  if (update_fetch_) update_fetch_->stop();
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
  parts_.facilities.set_http(nullptr);
  http_.reset();  // nothing in flight outlives the loop
  parts_.store.save_all();
  if (cookies_) cookies_->save_and_wait();
}

void App::start_again(const std::vector<std::string>& args) {
  // The new process must find the instance free, or it would hand its launch back to us.
  platform_.single_instance.release();
  auto executable = platform_.paths.executable();
  if (!executable) return log::error(kAppTarget, "failed to restart app: " + executable.error());
  const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
  if (auto started = platform_.shell.start_file(*executable, rest); !started)
    log::error(kAppTarget, "failed to restart app: " + started.error());
}

void App::start_http(const std::string& page_origin) {
  if (auto base = platform_.paths.local_data())
    cookies_ = std::make_unique<CookieJar>(*base / build::identifier / ".cookies", platform_.random, platform_.clock);
  else
    log::error(kAppTarget, "Cookies will not be kept: " + base.error());
  HttpTransport::Options options{
      .origin = page_origin,
      .extra_ca_pem = std::string(build::dev_ca_pem),
      .extra_ca_host = HttpTransport::host_of(build::service_url),  // the development CA is for the service only
      .user_agent = "quorvel-http/" + std::string(build::version),
      .admitted = bridge::policy::in_fetch_scope,
  };
  if (cookies_) {
    options.cookies = cookies_->share();
    options.cookies_received = [jar = cookies_.get()] { jar->request_save(); };
  }
  http_ = std::make_unique<HttpTransport>(parts_.resources, std::move(options));
  parts_.facilities.set_http(http_.get());
}

void App::start_updater(const std::vector<std::string>& args) {
  const platform::UpdateTarget target = platform_.updates.target();
  update_fetch_ = std::make_unique<UpdateFetch>(UpdateFetch::Options{
      .user_agent = "quorvel-updater/" + std::string(build::version),
      .extra_ca_pem = std::string(build::dev_ca_pem),
      .extra_ca_host = HttpTransport::host_of(build::service_url),
  });
  // The new version gets this program's arguments, without its path.
  std::vector<std::string> program_args(args.empty() ? args.begin() : args.begin() + 1, args.end());
  UpdaterConfig config{
      .endpoints = {std::string(build::service_url) + "/api/update?version={{current_version}}&target={{target}}&arch={{arch}}"},
      .current_version = std::string(build::version),
      .target = {.os = target.os, .arch = target.arch, .bundle_type = target.bundle_type()},
      .platform_keys = target.platform_keys(),
      .public_key = std::string(build::updater_pubkey),
  };
  updater_ = std::make_unique<Updater>(
      std::move(config),
      Updater::Deps{.resources = parts_.resources,
                    .get = update_fetch_->getter(),
                    .verify = verify_minisign,
                    .install = [this, program_args](std::string_view bytes, const PendingUpdate& update) {
                      return install(bytes, update, program_args);
                    }});
  if (const auto& refused = updater_->refused()) log::error(kAppTarget, "Updater not started: " + *refused);
  parts_.facilities.set_updater(updater_.get());
}

Result<> App::install(std::string_view bytes, const PendingUpdate& update, const std::vector<std::string>& program_args) {
  auto executable = platform_.paths.executable();
  if (!executable) return fail(executable.error());
  const InstallSystem system{
      .temp_dir = platform_.paths.temp_dir(),
      .executable = *executable,
      .system_root = platform_.updates.system_root(),
      .start_installer = [this](const std::filesystem::path& file, const std::string& parameters) {
        return platform_.shell.start_with_parameters(file, parameters);
      },
      // The installer replaces our files: what the user has must be on disk before it runs.
      .before_exit = [this] {
        parts_.store.save_all();
        if (cookies_) cookies_->save_and_wait();
      },
      .exit = [](int code) { std::_Exit(code); },
  };
  auto installed = install_update(platform_.updates.target().install_way, bytes,
                                  PendingInstall{.version = update.version, .program_args = program_args}, system);
  if (installed) log::info(kAppTarget, "Update installed | version=" + update.version);
  return installed;
}

App::Start App::start(const std::filesystem::path& directory, const std::vector<std::string>& args) {
  // The facilities come up in a fixed order: the single-instance check before anything else, the log
  // before everything that writes records. Clipboard, HTTP, store, opener, updater and process
  // facilities join this sequence in their places as they are built.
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

  start_updater(args);

  if (*instance == platform::SingleInstance::Outcome::First)
    platform_.single_instance.listen(
        [this](std::span<const std::byte> bytes) { on_second_launch(decode_second_launch(bytes)); });
  return Start::Running;
}

void App::open_window() {
  auto window = platform_.windows.create_popup(popup_attributes());
  if (!window) QUORVEL_FATAL("Failed to setup app: " + window.error());
  platform::PopupWindow& popup_window = **window;
  parts_.popup.attach(std::move(*window));
  channel_ = std::make_unique<bridge::Channel>(platform_.loop, page_, parts_.operations);
  page_.serve([](const std::string& path) { return bridge::serve_page(path); });
  page_.on_message([this](const std::string& text, const platform::PageSender& sender) { channel_->receive(text, sender); });
  page_.load("/index.html");
  platform_.windows.create_web_view(popup_window, [this](Result<std::unique_ptr<platform::WebView>> view) {
    if (!view) QUORVEL_FATAL("Failed to setup app: " + view.error());
    // Only the page calls http.*, and the page needs its view.
    start_http((*view)->app_origin());
    page_.attach(std::move(*view));
  });
  setup();
}

void App::setup() {
  log::info(kAppTarget, "App startup | mode=production");
  if (auto dir = log::directory(platform_.paths.local_data()))
    log::info(kAppTarget, "Log directory: " + utf8(*dir));
  else
    log::error(kAppTarget, "Could not resolve log directory: " + dir.error());
  if constexpr (build::packaged) log::info(kAppTarget, std::string(kPackagedUpdates));

  auto registered =
      platform_.shortcut.register_ctrl_digit1([this] { parts_.capture.on_shortcut(); });
  if (registered) {
    parts_.popup.flags().set_shortcut_available(true);
    log::info(kAppTarget, "Global shortcut registered: Ctrl+1");
    return;
  }
  log::error(kAppTarget, "Failed to register global shortcut Ctrl+1: " + registered.error());
  parts_.popup.flags().set_shortcut_available(false);
  if (!parts_.popup.exists()) return;
  if (auto shown = parts_.popup.show(); !shown) log::error(kAppTarget, "Fallback window.show failed: " + shown.error());
  if (auto focused = parts_.popup.focus(); !focused) log::warn(kAppTarget, "Fallback window.set_focus failed: " + focused.error());
  log::warn(kAppTarget, "Running without global shortcut; window shown as fallback");
}

void App::on_second_launch(const SecondLaunch&) {
  // Only the fact of a second launch matters: its directory and arguments are not used.
  if (!parts_.popup.exists()) return;
  if (auto r = parts_.popup.unminimize(); !r) log::warn(kInstanceTarget, "Failed to unminimize window: " + r.error());
  if (auto r = parts_.popup.show(); !r) log::warn(kInstanceTarget, "Failed to show window: " + r.error());
  if (auto r = parts_.popup.focus(); !r) log::warn(kInstanceTarget, "Failed to focus window: " + r.error());
  log::info(kInstanceTarget, "Second instance blocked; existing window focused");
}

}  // namespace quorvel
