#include "host_parts.h"

#include <cstdlib>

#include "base/log.h"
#include "bridge/policy.h"
#include "build_config.h"
#include "device_id.h"
#include "services/installer.h"
#include "services/minisign.h"

namespace quorvel {

namespace {

constexpr std::string_view kTarget = "app";

std::unique_ptr<CookieJar> open_cookie_jar(platform::Platform& platform) {
  auto base = platform.paths.local_data();
  if (!base) {
    log::error(kTarget, "Cookies will not be kept: " + base.error());
    return nullptr;
  }
  return std::make_unique<CookieJar>(*base / build::identifier / ".cookies", platform.random, platform.clock);
}

HttpTransport::Options transport_options(const HostParts::Settings& settings, platform::Platform& platform,
                                         CookieJar* cookies) {
  HttpTransport::Options options{
      .origin = platform.windows.app_origin(),
      .extra_ca_pem = settings.extra_ca_pem,
      .extra_ca_host = HttpTransport::host_of(settings.service_url),
      .user_agent = "quorvel-http/" + settings.version,
      .admitted = settings.fetch_scope,
  };
  if (cookies) {
    options.cookies = cookies->share();
    options.cookies_received = [cookies] { cookies->request_save(); };
  }
  return options;
}

UpdaterConfig updater_config(const HostParts::Settings& settings, const platform::UpdateTarget& target) {
  UpdaterConfig config{
      .current_version = settings.version,
      .target = {.os = target.os, .arch = target.arch, .bundle_type = target.bundle_type()},
      .platform_keys = target.platform_keys(),
      .public_key = settings.updater_public_key,
  };
  if (!settings.service_url.empty())
    config.endpoints = {settings.service_url + "/api/update?version={{current_version}}&target={{target}}&arch={{arch}}"};
  return config;
}

}  // namespace

HostParts::Settings HostParts::Settings::of_build(std::vector<std::string> program_args) {
  return {
      .service_url = std::string(build::service_url),
      .extra_ca_pem = std::string(build::dev_ca_pem),  // the development CA, for the service only
      .version = std::string(build::version),
      .updater_public_key = std::string(build::updater_pubkey),
      .fetch_scope = bridge::policy::in_fetch_scope,
      .packaged = build::packaged,
      .program_args = std::move(program_args),
  };
}

HostParts::HostParts(platform::Platform& system, Settings given, Hooks hooks)
    : platform(system),
      settings(std::move(given)),
      popup({.loop = platform.loop, .desktop = platform.desktop, .sleeper = platform.sleeper, .workers = hooks.workers}),
      paste({.popup = popup,
             .clipboard = platform.clipboard,
             .desktop = platform.desktop,
             .primary = platform.primary,
             .window_keys = platform.window_keys,
             .keys = platform.keys,
             .sleeper = platform.sleeper,
             .workers = hooks.workers}),
      commands({.popup = popup,
                .paste = paste,
                .shell = platform.shell,
                .device_id = hooks.device_id ? std::move(hooks.device_id)
                                             : [this] { return get_device_id(platform.paths, platform.random); }}),
      operations(platform.loop, hooks.workers),
      page(platform.loop, platform.random, platform.windows.app_origin(), operations),
      capture({.popup = popup,
               .loop = platform.loop,
               .desktop = platform.desktop,
               .clipboard = platform.clipboard,
               .primary = platform.primary,
               .window_keys = platform.window_keys,
               .keys = platform.keys,
               .sleeper = platform.sleeper,
               .clock = platform.clock,
               .clipboard_changes = platform.clipboard_changes,
               .held_keys = platform.held_keys,
               .page = page,
               .workers = hooks.workers}),
      cookies(open_cookie_jar(platform)),
      store(platform.paths, platform.protector, platform.random, resources),
      http(resources, transport_options(settings, platform, cookies.get())),
      update_fetch({.user_agent = "quorvel-updater/" + settings.version,
                    .extra_ca_pem = settings.extra_ca_pem,
                    .extra_ca_host = HttpTransport::host_of(settings.service_url)}),
      updater(updater_config(settings, platform.updates.target()),
              {.resources = resources,
               .get = update_fetch.getter(),
               .verify = verify_minisign,
               .install = [this](std::string_view bytes, const PendingUpdate& update) { return install(bytes, update); }}),
      facilities({.popup = popup,
                  .loop = platform.loop,
                  .clipboard = platform.clipboard,
                  .shell = platform.shell,
                  .store = store,
                  .http = http,
                  .updater = updater,
                  .page = page,
                  .restart = std::move(hooks.restart),
                  .packaged = settings.packaged}) {
  operations.add(commands.operations());
  operations.add(facilities.operations());
}

void HostParts::save_all() {
  store.save_all();
  if (cookies) cookies->save_and_wait();
}

Result<> HostParts::install(std::string_view bytes, const PendingUpdate& update) {
  auto executable = platform.paths.executable();
  if (!executable) return fail(executable.error());
  const InstallSystem system{
      .temp_dir = platform.paths.temp_dir(),
      .executable = *executable,
      .system_root = platform.updates.system_root(),
      .start_installer = [this](const std::filesystem::path& file, const std::string& parameters) {
        return platform.shell.start_with_parameters(file, parameters);
      },
      // The installer replaces our files: what the user has must be on disk before it runs.
      .before_exit = [this] { save_all(); },
      .exit = [](int code) { std::_Exit(code); },
  };
  auto installed = install_update(platform.updates.target().install_way, bytes,
                                  PendingInstall{.version = update.version, .program_args = settings.program_args}, system);
  if (installed) log::info(kTarget, "Update installed | version=" + update.version);
  return installed;
}

}  // namespace quorvel
