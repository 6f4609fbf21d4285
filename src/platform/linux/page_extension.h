#pragma once
// What the host's web view and the extension inside the web process (page_extension.cpp) agree on.

namespace quorvel::platform::linux_x11 {

inline constexpr const char* kScheme = "quorvel";
inline constexpr const char* kAppOrigin = "quorvel://localhost";

// The user message that hands the extension its end of the piece socket; the reply says it took it.
inline constexpr const char* kSideMessage = "quorvel-side-pieces";
// The page's function that reads one piece: window.__quorvelSide(sequence) -> Uint8Array | null.
inline constexpr const char* kSideFunction = "__quorvelSide";

}  // namespace quorvel::platform::linux_x11
