/*
 * Hands out a mutex-guarded X connection: use() takes the lock, replaces a broken connection and
 * moves the lock into the Use it returns. atom() relies on that held lock to read and fill the
 * shared cache. A thread still holding a Use must not call use() again, as the mutex is not
 * recursive.
 */
#include "platform/linux/xcb_connection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorvel::platform::linux_x11 {

XcbConnection::~XcbConnection() {
  if (connection_) xcb_disconnect(connection_);
}

XcbConnection::Use::Use(std::unique_lock<std::mutex> lock, XcbConnection& owner)
    : connection(owner.connection_), root(owner.root_), lock_(std::move(lock)), owner_(&owner) {}

XcbConnection::Use XcbConnection::use() {
  std::unique_lock lock(mutex_);
  if (connection_ && xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    atoms_.clear();  // a new server numbers its atoms afresh
  }
  if (!connection_) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    // xcb_connect returns an object even on failure, which must still be freed; connection_ stays
    // null, so the next use() tries again.
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return Use(std::move(lock), *this);
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // For display :0.1 the screen number is 1, so one step reaches the second screen.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    connection_ = c;
  }
  return Use(std::move(lock), *this);
}

std::uint32_t XcbConnection::Use::atom(std::string_view name) {
  if (!connection) return XCB_ATOM_NONE;
  auto& atoms = owner_->atoms_;
  if (auto known = atoms.find(name); known != atoms.end()) return known->second;
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
      &std::free);
  // Failures are not cached, so a later call asks again.
  if (!reply) return XCB_ATOM_NONE;
  atoms.emplace(std::string(name), reply->atom);
  return reply->atom;
}

}  // namespace quorvel::platform::linux_x11
