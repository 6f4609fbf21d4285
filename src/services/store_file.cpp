#include "services/store_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text.h"

namespace quorvel::store_file {

Result<Entries> parse(std::string_view text) {
  if (auto no_nul = refuse_nul_in_json(text); !no_nul) return fail(no_nul.error());
  if (json_text_depth(text) > max_depth) return fail("the text is nested more than " + std::to_string(max_depth) + " levels deep");
  nlohmann::json value;
  // The parser's own texts quote what it last read, which in auth.json can be a token: give the place only.
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return fail("syntax error at byte " + std::to_string(e.byte));
  } catch (const nlohmann::json::exception& e) {
    return fail("unreadable value (JSON error " + std::to_string(e.id) + ")");
  }
  if (!value.is_object()) return fail(std::string(not_an_object));
  return std::move(*value.get_ptr<Entries*>());
}

std::size_t depth_of(const nlohmann::json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *v) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

Result<std::string> serialize(Entries entries) {
  const nlohmann::json document(std::move(entries));
  if (depth_of(document) > max_depth)
    return fail("a value is nested more than " + std::to_string(max_depth - 1) + " levels deep");
  try {
    // Strict: a string that is not UTF-8 fails instead of being written damaged.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace quorvel::store_file
