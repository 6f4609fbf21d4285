#include "host_parts.h"

namespace quorvel {

HostParts::HostParts(platform::Platform& platform, Hooks hooks)
    : popup({.loop = platform.loop, .desktop = platform.desktop, .sleeper = platform.sleeper, .workers = hooks.workers}),
      paste({.popup = popup,
             .clipboard = platform.clipboard,
             .desktop = platform.desktop,
             .primary = platform.primary,
             .window_keys = platform.window_keys,
             .keys = platform.keys,
             .sleeper = platform.sleeper,
             .workers = hooks.workers}),
      commands({.popup = popup, .paste = paste, .shell = platform.shell, .device_id = std::move(hooks.device_id)}),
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
               .emit = std::move(hooks.emit_capture),
               .workers = hooks.workers}),
      store(platform.paths, platform.protector, platform.random, resources),
      facilities({.popup = popup,
                  .loop = platform.loop,
                  .clipboard = platform.clipboard,
                  .shell = platform.shell,
                  .store = store,
                  .emit = std::move(hooks.emit),
                  .restart = std::move(hooks.restart),
                  .workers = hooks.workers,
                  .send_to_channel = std::move(hooks.send_to_channel)}),
      operations(platform.loop, hooks.workers) {
  operations.add(commands.operations());
  operations.add(facilities.operations());
}

}  // namespace quorvel
