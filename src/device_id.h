#pragma once
// The installation's stable identifier, kept in device.json in the roaming application data folder.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/command_error.h"
#include "platform/platform.h"
#include "base/result.h"

namespace quorvel {

// The get_device_id command: answers the stored identifier (trimmed), or creates, stores and answers
// a new one when the file is missing, unreadable, not a JSON object with one string deviceId, or
// blank. Writes its records under "command.get_device_id". The identifier is never kept in memory.
std::expected<std::string, CommandError> get_device_id(platform::Paths& paths, Random& random);

// Lower-case 8-4-4-4-12 text of the version 4 UUID made from these bytes; the version and variant
// bits are set here.
std::string format_uuid_v4(std::span<const std::byte, 16> bytes);

// The exact text written to device.json: two-space pretty JSON, no final line feed. Fails (with the
// JSON writer's text) only for an identifier that is not valid UTF-8.
Result<std::string> serialize_device_payload(std::string_view id);

}  // namespace quorvel
