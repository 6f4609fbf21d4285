#pragma once
// The text of a store file: a JSON object, one member per entry.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorvel::store_file {

using Entries = nlohmann::json::object_t;

// Deeper values are refused: writing and copying a value recurse once per level.
inline constexpr std::size_t max_depth = 512;

inline constexpr std::string_view not_an_object = "the top level is not a JSON object";

// The members of any JSON text whose top level is an object (white space free, members of every type
// kept). Fails with not_an_object for other JSON, and with the place of the fault, never the text
// around it, for what is not JSON.
Result<Entries> parse(std::string_view text);

// "{}" when empty; otherwise "{", a line feed, each member on its own line indented by two spaces per
// level, "}" without a final line feed. Strings escape only '"', '\', and characters below 0x20 (short
// escapes where JSON has them, else \u00xx in lower case); "/" and non-ASCII are written as they are.
// Fails with the writer's text on a string that is not UTF-8 or a value nested too deeply.
Result<std::string> serialize(Entries entries);

// Nesting depth of a value: 0 for a scalar, 1 for a flat object or array. Iterative.
std::size_t depth_of(const nlohmann::json& value);

}  // namespace quorvel::store_file
