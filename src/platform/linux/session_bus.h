#pragma once
namespace quorvel::platform::linux_x11 {

// Whether the user's session has a D-Bus bus to ask: an address, or a socket in the runtime folder.
// Without either GLib would start a bus of its own (dbus-launch), which is not ours to do.
bool session_bus_configured();

}  // namespace quorvel::platform::linux_x11
