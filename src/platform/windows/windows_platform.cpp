// The Windows backend: a Win32 message loop and windows, WebView2 for the page, the system's own
// clipboard, keyboard, shell, folders and data protection.
#include "build_config.h"
#include "platform/windows/clipboard.h"
#include "platform/windows/clipboard_changes.h"
#include "platform/windows/desktop.h"
#include "platform/windows/event_loop.h"
#include "platform/windows/held_keys.h"
#include "platform/windows/keys.h"
#include "platform/windows/protector.h"
#include "platform/windows/shell.h"
#include "platform/windows/shortcut.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/system.h"
#include "platform/windows/window_system.h"

namespace quorvel::platform {

namespace {

struct WindowsBackend {
  win32::MessageLoop loop;
  win32::Win32Desktop desktop;
  win32::UnicodeClipboard clipboard;
  win32::NoPrimarySelection primary;
  win32::Win32WindowKeys window_keys;
  win32::SendInputKeySender keys;
  win32::WindowsShell shell;
  win32::HotKeyShortcut shortcut;
  win32::KnownFolderPaths paths;
  win32::MutexSingleInstance single_instance{std::string(build::identifier)};
  win32::DpapiProtector protector;
  Random& random = system_random();
  win32::LocalClock clock;
  win32::ThreadSleeper sleeper;
  win32::SequenceClipboardChanges clipboard_changes;
  win32::AsyncHeldKeys held_keys;
  win32::Win32WindowSystem windows{loop, paths};
  win32::WindowsUpdates updates;
};

}  // namespace

Platform& native_platform() {
  static WindowsBackend backend;
  static Platform platform{
      .loop = backend.loop,
      .windows = backend.windows,
      .desktop = backend.desktop,
      .clipboard = backend.clipboard,
      .primary = backend.primary,
      .window_keys = backend.window_keys,
      .keys = backend.keys,
      .shell = backend.shell,
      .shortcut = backend.shortcut,
      .paths = backend.paths,
      .single_instance = backend.single_instance,
      .protector = backend.protector,
      .random = backend.random,
      .clock = backend.clock,
      .sleeper = backend.sleeper,
      .clipboard_changes = backend.clipboard_changes,
      .held_keys = backend.held_keys,
      .updates = backend.updates,
  };
  return platform;
}

}  // namespace quorvel::platform
