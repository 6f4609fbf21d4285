#pragma once
// Other clients' windows on Wayland, as far as the compositor shows them: the foreign-toplevel list
// of the wlroots family tells which window is active and lets us activate one. Without it no window
// can be named, and a paste cannot confirm where its keys would go.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/linux/wayland_connection.h"
#include "platform/platform.h"

struct zwlr_foreign_toplevel_handle_v1;

namespace quorvel::platform::linux_wayland {

class ToplevelDesktop : public Desktop, public WindowKeys {
 public:
  explicit ToplevelDesktop(WaylandConnection& wayland) : wayland_(wayland) {}
  ~ToplevelDesktop() override;
  ToplevelDesktop(const ToplevelDesktop&) = delete;
  ToplevelDesktop& operator=(const ToplevelDesktop&) = delete;

  // Starts listening, once the connection is up; false where the compositor lists no windows.
  bool start();

  // Asks the compositor first, so that the answer is the state of now, not of the last event read.
  NativeWindow foreground_window() override;
  void activate(NativeWindow window) override;
  Sight sight() override;
  // Terminals known by their application id; everything else is an ordinary window.
  TextKeys text_keys(NativeWindow window) override;

  // A window as the protocol's events describe it; on the connection's thread.
  struct Toplevel {
    ToplevelDesktop* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::uint64_t id = 0;  // our NativeWindow for it: handles are never reused for another window
    std::string app_id, pending_app_id;
    bool activated = false, pending_activated = false;
  };
  void added(zwlr_foreign_toplevel_handle_v1* handle);
  void closed(const Toplevel& toplevel);

 private:
  WaylandConnection& wayland_;
  std::atomic<bool> listening_ = false;  // set once at start, before any worker asks
  // On the connection's thread.
  std::map<std::uint64_t, std::unique_ptr<Toplevel>> toplevels_;
  std::uint64_t next_id_ = 1;
};

}  // namespace quorvel::platform::linux_wayland
