#include "platform/linux/wayland_connection.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <ext-data-control-v1-client-protocol.h>
#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>
#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>

#include "base/text.h"

namespace quorvel::platform::linux_wayland {

namespace {

// The versions our code speaks; a compositor's newer ones are bound at these.
constexpr std::uint32_t kSeatVersion = 1;
constexpr std::uint32_t kToplevelsVersion = 3;

struct Listed {
  std::vector<Advertised> globals;
  std::vector<std::uint32_t> names;  // the registry's name of each
};

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto& listed = *static_cast<Listed*>(data);
  listed.globals.push_back({interface, version});
  listed.names.push_back(name);
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// Binds the first global of that interface at the version given; null for version 0.
template <class T>
T* bind(wl_registry* registry, const Listed& listed, const wl_interface& interface, std::uint32_t version) {
  if (version == 0) return nullptr;
  for (std::size_t i = 0; i < listed.globals.size(); ++i)
    if (listed.globals[i].interface == interface.name)
      return static_cast<T*>(wl_registry_bind(registry, listed.names[i], &interface, version));
  return nullptr;
}

// The first seat is the user's: a second one is rare and has a keyboard and a clipboard of its own.
Globals bind_globals(wl_registry* registry, const Listed& listed) {
  Globals g;
  auto ours = [&](const wl_interface& interface, std::uint32_t version) {
    return version_to_bind(listed.globals, interface.name, version);
  };
  g.seat = bind<wl_seat>(registry, listed, wl_seat_interface, ours(wl_seat_interface, kSeatVersion));
  g.data_control = choose_data_control(listed.globals);
  if (g.data_control.protocol == DataControlChoice::Protocol::Ext)
    g.ext_data_control = bind<ext_data_control_manager_v1>(registry, listed, ext_data_control_manager_v1_interface,
                                                           g.data_control.version);
  if (g.data_control.protocol == DataControlChoice::Protocol::Wlr)
    g.wlr_data_control = bind<zwlr_data_control_manager_v1>(registry, listed, zwlr_data_control_manager_v1_interface,
                                                            g.data_control.version);
  g.virtual_keyboards = bind<zwp_virtual_keyboard_manager_v1>(
      registry, listed, zwp_virtual_keyboard_manager_v1_interface, ours(zwp_virtual_keyboard_manager_v1_interface, 1));
  g.toplevels = bind<zwlr_foreign_toplevel_manager_v1>(registry, listed, zwlr_foreign_toplevel_manager_v1_interface,
                                                       ours(zwlr_foreign_toplevel_manager_v1_interface, kToplevelsVersion));
  return g;
}

}  // namespace

WaylandConnection::~WaylandConnection() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  // The objects go with the connection: the compositor frees what a client leaves behind.
  if (display_) wl_display_disconnect(display_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

Result<> WaylandConnection::connect() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return fail(std::string("cannot connect to the Wayland display \"") + (name && *name ? name : "wayland-0") +
                "\": " + errno_text(errno));
  }
  registry_ = wl_display_get_registry(display);
  Listed listed;
  wl_registry_add_listener(registry_, &kRegistryListener, &listed);
  if (wl_display_roundtrip(display) < 0) {
    wl_display_disconnect(display);
    return fail("the Wayland compositor did not list its globals");
  }
  globals_ = bind_globals(registry_, listed);
  // The registry keeps reporting globals that come and go; nobody listens any more.
  wl_registry_destroy(registry_);
  registry_ = nullptr;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    wl_display_disconnect(display);
    return fail("eventfd: " + errno_text(errno));
  }
  display_ = display;
  thread_ = std::thread([this] { serve(); });
  thread_id_ = thread_.get_id();
  return {};
}

void WaylandConnection::post(std::function<void()> fn) {
  if (!thread_.joinable()) return fn();
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(fn));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

bool WaylandConnection::alive() const { return display_ && wl_display_get_error(display_) == 0; }

bool WaylandConnection::roundtrip() { return alive() && wl_display_roundtrip(display_) >= 0; }

void WaylandConnection::flush() {
  if (alive()) wl_display_flush(display_);
}

std::shared_ptr<WaylandConnection::Watch> WaylandConnection::watch(int fd, short events, std::function<bool(short)> ready) {
  auto w = std::make_shared<Watch>(Watch{fd, events, std::move(ready)});
  watches_.push_back(w);
  return w;
}

void WaylandConnection::unwatch(const std::shared_ptr<Watch>& watch) {
  watch->ended = true;
  std::erase(watches_, watch);
}

void WaylandConnection::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  timers_.push_back({std::chrono::steady_clock::now() + delay, std::move(fn)});
}

void WaylandConnection::run_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

void WaylandConnection::run_timers() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<Timer> due;
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->at <= now) {
      due.push_back(std::move(*it));
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& timer : due) timer.fn();
}

int WaylandConnection::poll_timeout() const {
  if (timers_.empty()) return -1;
  auto first = timers_.front().at;
  for (const auto& timer : timers_) first = std::min(first, timer.at);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count() + 1, 0));
}

void WaylandConnection::serve() {
  // A reader that goes away while we write it a selection must cost an error, not the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    run_tasks();
    run_timers();

    // libwayland's reading protocol: announce the read, having handled what is queued, then either
    // read or cancel; only then may queued events be handled again.
    const bool reading = alive();
    if (reading) {
      while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
      wl_display_flush(display_);
    }
    std::vector<pollfd> fds;
    fds.push_back({wake_fd_, POLLIN, 0});
    fds.push_back({reading ? wl_display_get_fd(display_) : -1, POLLIN, 0});
    const std::size_t first_watch = fds.size();
    const std::vector<std::shared_ptr<Watch>> polled = watches_;
    for (const auto& w : polled) fds.push_back({w->fd, w->events, 0});

    const int ready = ::poll(fds.data(), fds.size(), poll_timeout());
    if (reading) {
      if (ready > 0 && (fds[1].revents & POLLIN)) wl_display_read_events(display_);
      else wl_display_cancel_read(display_);
      wl_display_dispatch_pending(display_);
    }
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(wake_fd_, &count, sizeof count);
    }
    // A handler may add watches: only those polled are looked at.
    std::vector<std::shared_ptr<Watch>> finished;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      const short revents = fds[first_watch + i].revents;
      // One that a handler before it ended must not see its descriptor, which may be another's by now.
      if (revents != 0 && !polled[i]->ended && !polled[i]->ready(revents)) finished.push_back(polled[i]);
    }
    std::erase_if(watches_, [&](const auto& w) { return std::find(finished.begin(), finished.end(), w) != finished.end(); });
  }
}

std::optional<std::vector<Advertised>> list_globals() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return std::nullopt;
  wl_registry* registry = wl_display_get_registry(display);
  Listed listed;
  wl_registry_add_listener(registry, &kRegistryListener, &listed);
  const bool listed_all = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!listed_all) return std::nullopt;
  return listed.globals;
}

}  // namespace quorvel::platform::linux_wayland
