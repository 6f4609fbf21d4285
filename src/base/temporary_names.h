#pragma once
// The names of the files that whole-file writes leave beside a file for a moment: "." + file name +
// "." + 16 lower-case hexadecimal digits + a suffix. Shared by every system's file layer, so that a
// leftover is recognised by the same rule wherever it was made.
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/random.h"

namespace quorvel::temporary_names {

inline constexpr std::string_view write_suffix = ".tmp";

// A fresh name beside `file` with the suffix; fails only when the random source does.
std::error_code sibling(const std::filesystem::path& file, Random& random, std::string_view suffix,
                        std::filesystem::path& out);

// The regular files (not links, not folders) beside `file` named as sibling() names them with the
// suffix; a folder that cannot be listed has none.
std::vector<std::filesystem::path> siblings_of(const std::filesystem::path& file, std::string_view suffix);

}  // namespace quorvel::temporary_names
