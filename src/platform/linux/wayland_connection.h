#pragma once
// Our own connection to the Wayland compositor, beside GTK's, for what GTK does not speak: the
// clipboard without the focus, a virtual keyboard and the list of other clients' windows. One thread
// owns it: everything that touches its objects runs there, posted from any other thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"
#include "platform/linux/wayland_protocols.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_data_control_manager_v1;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace quorvel::platform::linux_wayland {

// The globals we use, bound; null where the compositor has none.
struct Globals {
  wl_seat* seat = nullptr;
  DataControlChoice data_control;
  ext_data_control_manager_v1* ext_data_control = nullptr;
  zwlr_data_control_manager_v1* wlr_data_control = nullptr;
  zwp_virtual_keyboard_manager_v1* virtual_keyboards = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevels = nullptr;
};

// The connection's thread takes work as the event loop does: post() and call() from any thread.
class WaylandConnection : public EventLoop {
 public:
  WaylandConnection() = default;
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  // Connects to the compositor of WAYLAND_DISPLAY, binds the globals and starts the thread. Once.
  Result<> connect();
  bool connected() const { return display_ != nullptr; }

  // Queues fn to the thread; any thread. Without a connection there is no thread, and fn runs at once
  // on the caller's (it finds no objects to touch), so call() never waits for nothing.
  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override { return std::this_thread::get_id() == thread_id_; }
  // The thread runs from connect() to the destructor on its own: there is nothing to run or end.
  void run() override {}
  void quit() override {}
  void on_session_end(std::function<void()>) override {}

  // On the thread only.
  const Globals& globals() const { return globals_; }
  wl_display* display() const { return display_; }
  // Whether the compositor still talks to us (a protocol error or a closed socket ends it).
  bool alive() const;
  // Waits until the compositor has handled every request sent so far, handling its events meanwhile.
  bool roundtrip();
  // Sends what is queued, without waiting for the compositor.
  void flush();
  struct Watch;
  // Calls ready with the events that came on fd, until it answers false or unwatch() is called; then
  // fd is no longer polled, and ready's owner closes it. events as poll(2)'s.
  std::shared_ptr<Watch> watch(int fd, short events, std::function<bool(short revents)> ready);
  void unwatch(const std::shared_ptr<Watch>& watch);
  // Runs fn once, that long from now.
  void after(std::chrono::milliseconds delay, std::function<void()> fn);

 private:
  struct Timer {
    std::chrono::steady_clock::time_point at;
    std::function<void()> fn;
  };

  void serve();
  void run_tasks();
  void run_timers();
  int poll_timeout() const;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  Globals globals_;
  int wake_fd_ = -1;
  std::thread thread_;
  std::thread::id thread_id_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Watch>> watches_;
  std::vector<Timer> timers_;
};

// The globals the compositor of WAYLAND_DISPLAY advertises, over a connection made and ended for the
// question; empty when it cannot be reached.
std::optional<std::vector<Advertised>> list_globals();

struct WaylandConnection::Watch {
  int fd;
  short events;
  std::function<bool(short)> ready;
  bool ended = false;
};

}  // namespace quorvel::platform::linux_wayland
