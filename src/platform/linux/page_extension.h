#pragma once
// What the host's web view and the extension inside the web process (page_extension.cpp) agree on.

#include <cstdint>

namespace quorvel::platform::linux_x11 {

inline constexpr const char* kScheme = "quorvel";
inline constexpr const char* kAppOrigin = "quorvel://localhost";

// The user message that hands the extension its ends of the piece socket and of the message link, in
// that order; the reply says it took them.
inline constexpr const char* kSocketsMessage = "quorvel-sockets";
// The page's function that reads one piece: window.__quorvelSide(sequence) -> Uint8Array | null.
inline constexpr const char* kSideFunction = "__quorvelSide";
// The function that sends one message over the link: window.__quorvelPost(text) -> boolean, false
// when the link is not there (yet, or any more) and the message must go through WebKit. Only our top
// frame's script (webview.cpp) sends through it what the host takes.
inline constexpr const char* kPostFunction = "__quorvelPost";
// What the page calls for every reply and event: window.__quorvelHost.receive(message, attachment).
inline constexpr const char* kReceiver = "__quorvelHost";

// The longest message the page may send over the link (the host's channel refuses longer ones), and
// the longest the host sends.
inline constexpr std::uint64_t kPageMessageLimit = 64u << 20;
inline constexpr std::uint64_t kHostMessageLimit = 1u << 30;

}  // namespace quorvel::platform::linux_x11
