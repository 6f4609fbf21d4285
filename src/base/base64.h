#pragma once
// Standard base64 with padding, as the stores, the protectors and the bridge's body pieces write it.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel {

std::string to_base64(std::string_view bytes);
// Empty for anything that is not whole, padded standard base64 (no spaces, no line breaks).
std::optional<std::string> from_base64(std::string_view text);
// The same decoding, saying why a text is refused: "Invalid byte 10, offset 4.", "Invalid input
// length.", "Invalid padding" or "Invalid last symbol 66, offset 2." (bytes as decimal numbers).
Result<std::string> decode_base64(std::string_view text);

}  // namespace quorvel
