#pragma once
// Whole-file writes that never leave a half-written file under the real name: the bytes go to a
// temporary file beside it (readable by the owner only), which then takes the real name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/platform.h"
#include "result.h"

namespace quorvel {

// Replaces or creates the file. The folder must exist. Failures carry the operating system's text.
Result<> replace_file(const std::filesystem::path& file, std::string_view bytes, platform::Random& random);

// Creates the file only when nothing has that name yet; fails with std::errc::file_exists otherwise.
std::error_code create_new_file(const std::filesystem::path& file, std::string_view bytes, platform::Random& random);

// The whole file; empty when nothing has that name. A folder or an unreadable file fails.
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& file);

}  // namespace quorvel
