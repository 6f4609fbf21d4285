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
  // what must be saved at exit is saved. SIGTERM and SIGHUP are how a session that ends tells its
  // programs, which may be killed soon after: the end-of-session hook runs first.
  for (int signal : {SIGTERM, SIGHUP})
    g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          if (const auto& hook = static_cast<GtkLoop*>(self)->session_end_) hook();
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        this);
  g_unix_signal_add(
      SIGINT,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
}

void GtkLoop::quit() { gtk_main_quit(); }

}  // namespace quorvel::platform::linux_x11
