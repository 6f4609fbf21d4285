#pragma once
// Standard base64 with padding, as the stores, the protectors and the bridge's body pieces write it.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

std::string to_base64(std::string_view bytes);
// Empty for anything that is not whole, padded standard base64 (no spaces, no line breaks).
std::optional<std::string> from_base64(std::string_view text);

}  // namespace quorvel
