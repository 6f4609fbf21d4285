#pragma once
// Standard base64 with padding, for bulk data such as HTTP bodies. Not constant-time: secrets go
// through the sealing helpers instead.
#include <string>
#include <string_view>

namespace quorvel {

// Appends the encoding of bytes to out.
void append_base64(std::string& out, std::string_view bytes);

}  // namespace quorvel
