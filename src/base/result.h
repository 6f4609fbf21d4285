#pragma once
// Errors cross module, platform and thread boundaries as values, never as exceptions.
#include <expected>
#include <string>

namespace quorvel {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace quorvel
