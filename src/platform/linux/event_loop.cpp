#include "platform/linux/event_loop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

namespace quorvel::platform::linux_x11 {

void GtkLoop::post(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  // g_idle_add is safe from any thread; the default priority keeps posted work ahead of redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkLoop::run() {
  // Termination by the session or the user is an orderly exit: the loop ends and run() returns, so
  // what must be saved at exit is saved.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  gtk_main();
}

void GtkLoop::quit() { gtk_main_quit(); }

}  // namespace quorvel::platform::linux_x11
