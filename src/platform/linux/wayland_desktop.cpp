#include "platform/linux/wayland_desktop.h"

#include <wayland-client.h>

#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>

#include "platform/linux/terminals.h"

namespace quorvel::platform::linux_wayland {

namespace {

using Toplevel = ToplevelDesktop::Toplevel;

bool holds_activated(const wl_array* states) {
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
    if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) return true;
  return false;
}

Toplevel& of(void* data) { return *static_cast<Toplevel*>(data); }

// The changes of one window come as several events, taken together at "done".
constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    .title = [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
    .app_id = [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) { of(data).pending_app_id = app_id; },
    .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .state = [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
      of(data).pending_activated = holds_activated(states);
    },
    .done = [](void* data, zwlr_foreign_toplevel_handle_v1*) {
      of(data).activated = of(data).pending_activated;
      of(data).app_id = of(data).pending_app_id;
    },
    .closed = [](void* data, zwlr_foreign_toplevel_handle_v1*) { of(data).owner->closed(of(data)); },
    .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {
    .toplevel = [](void* owner, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
      static_cast<ToplevelDesktop*>(owner)->added(handle);
    },
    .finished = [](void*, zwlr_foreign_toplevel_manager_v1*) {},
};

}  // namespace

ToplevelDesktop::~ToplevelDesktop() {
  wayland_.call([this] {
    for (auto& [id, toplevel] : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    toplevels_.clear();
    return 0;
  });
}

bool ToplevelDesktop::start() {
  listening_ = wayland_.call([this] {
    zwlr_foreign_toplevel_manager_v1* manager = wayland_.globals().toplevels;
    if (!manager) return false;
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &kManagerListener, this);
    // The windows open now, and their states.
    wayland_.roundtrip();
    return true;
  });
  return listening_;
}

void ToplevelDesktop::added(zwlr_foreign_toplevel_handle_v1* handle) {
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->owner = this;
  toplevel->handle = handle;
  toplevel->id = next_id_++;
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, toplevel.get());
  toplevels_[toplevel->id] = std::move(toplevel);
}

void ToplevelDesktop::closed(const Toplevel& toplevel) {
  zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
  toplevels_.erase(toplevel.id);
}

NativeWindow ToplevelDesktop::foreground_window() {
  if (!listening_) return {};
  return wayland_.call([this]() -> NativeWindow {
    wayland_.roundtrip();
    for (const auto& [id, toplevel] : toplevels_)
      if (toplevel->activated) return {id};
    return {};
  });
}

void ToplevelDesktop::activate(NativeWindow window) {
  if (!listening_ || !window) return;
  wayland_.post([this, window] {
    const auto found = toplevels_.find(window.id);
    wl_seat* seat = wayland_.globals().seat;
    if (found == toplevels_.end() || !seat || !wayland_.alive()) return;
    zwlr_foreign_toplevel_handle_v1_activate(found->second->handle, seat);
    wayland_.flush();
  });
}

Desktop::Sight ToplevelDesktop::sight() { return listening_ ? Sight::Exact : Sight::Blind; }

TextKeys ToplevelDesktop::text_keys(NativeWindow window) {
  if (!listening_ || !window) return {};
  const std::string app_id = wayland_.call([this, window] {
    const auto found = toplevels_.find(window.id);
    return found == toplevels_.end() ? std::string() : found->second->app_id;
  });
  // The application id is what X calls the window class; a Wayland window has no process to look into.
  if (auto known = linux_x11::terminal_keys(app_id, app_id)) return *known;
  return {};
}

}  // namespace quorvel::platform::linux_wayland
