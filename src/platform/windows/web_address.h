#pragma once
// Addresses as the web view reports them, taken apart without the engine.
#include <string>
#include <string_view>

namespace quorvel::platform::win32 {

// The origin of an address: scheme, host and port as written, scheme and host in lower case, without
// user information; empty when the address has no host (about:blank, data: and the like).
std::string origin_of(std::string_view uri);

// The path of an address, without its origin, query or fragment; "/" when it names none.
std::string path_of(std::string_view uri);

}  // namespace quorvel::platform::win32
