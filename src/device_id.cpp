#include "device_id.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "base/log.h"
#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view target = "command.get_device_id";
constexpr std::string_view file_name = "device.json";
constexpr std::string_view id_key = "deviceId";

// ---- reading ----

struct ReadFailure {
  bool missing = false;
  std::string text;
};

std::expected<std::string, ReadFailure> read_text(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(ReadFailure{.text = bytes.error()});
  if (!*bytes) return std::unexpected(ReadFailure{.missing = true, .text = {}});
  if (!is_valid_utf8(**bytes)) return std::unexpected(ReadFailure{.text = "the file is not valid UTF-8 text"});
  return std::move(**bytes);
}

// ---- parsing ----

// Reads the document through the parser's callback and keeps none of it: values below the top object
// are dropped as they are read, so deep nesting costs no memory, and every key is seen, so a repeated
// deviceId is caught (a parsed object would keep the last one silently).
Result<std::string> parse_payload(const std::string& text) {
  using json = nlohmann::json;
  if (auto no_nul = refuse_nul_in_json(text); !no_nul) return fail(no_nul.error());
  std::optional<std::string> id, shape_error;
  bool id_seen = false, id_next = false;
  // Shape errors do not stop the parse: a syntax error further on is the better report.
  const auto note = [&](std::string why) {
    if (!shape_error) shape_error = std::move(why);
  };
  const auto value = [&](int depth, bool is_object, const json* parsed) {
    if (depth == 0 && !is_object) note("the document is not a JSON object");
    if (depth == 1 && std::exchange(id_next, false)) {
      if (parsed && parsed->is_string()) id = parsed->get<std::string>();
      else note("member deviceId is not a string");
    }
  };
  const json::parser_callback_t read = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::key:
        if (depth == 1 && parsed == id_key) {
          if (id_seen) note("member deviceId is repeated");
          id_seen = id_next = true;
        }
        return false;
      case json::parse_event_t::object_start:
        value(depth, depth == 0, nullptr);
        return depth == 0;  // the top object is kept (empty) so that its members are reported
      case json::parse_event_t::array_start:
        value(depth, false, nullptr);
        return false;
      case json::parse_event_t::value:
        value(depth, false, &parsed);
        return false;
      default:
        return false;
    }
  };
  try {
    [[maybe_unused]] const json kept = json::parse(text, read, /*allow_exceptions=*/true);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  if (shape_error) return fail(*shape_error);
  if (!id) return fail("missing member deviceId");
  return *id;
}

// The trimmed stored identifier, or nothing when a new one must be made (a missing file says nothing).
std::optional<std::string> read_stored_id(const fs::path& file, const std::string& shown) {
  auto text = read_text(file);
  if (!text) {
    if (!text.error().missing)
      log::warn(target, "Failed to read device id file " + shown + ": " + text.error().text);
    return std::nullopt;
  }
  auto id = parse_payload(*text);
  if (!id) {
    log::warn(target, "Device id file " + shown + " is invalid JSON: " + id.error());
    return std::nullopt;
  }
  const auto trimmed = trim_white_space(*id);
  if (trimmed.empty()) {
    log::warn(target, "Device id file " + shown + " is empty, generating a new one");
    return std::nullopt;
  }
  log::debug(target, "Using persisted device id from " + shown);
  return std::string(trimmed);
}

}  // namespace

std::string format_uuid_v4(std::span<const std::byte, 16> bytes) {
  std::array<std::byte, 16> b{};
  std::copy(bytes.begin(), bytes.end(), b.begin());
  b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};
  b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    const auto v = std::to_integer<unsigned>(b[i]);
    out += hex[v >> 4];
    out += hex[v & 0x0F];
  }
  return out;
}

Result<std::string> serialize_device_payload(std::string_view id) {
  try {
    nlohmann::ordered_json payload;
    payload[std::string(id_key)] = std::string(id);
    return payload.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

std::expected<std::string, CommandError> get_device_id(platform::Paths& paths, Random& random) {
  log::info(target, "Command received");

  const auto base = paths.roaming_data();
  if (!base || base->empty())
    return std::unexpected(CommandError::make(target, "APP_DATA_DIR_UNAVAILABLE",
                                              "Could not resolve app data directory", "unknown path"));
  const fs::path dir = *base / build::identifier;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return std::unexpected(CommandError::make(target, "APP_DATA_DIR_CREATE_FAILED",
                                              "Could not create app data directory", ec.message()));

  const fs::path file = dir / file_name;
  const std::string shown = utf8(file);
  // What a write killed part-way left beside the file; calls come one at a time, so none is ours.
  remove_leftover_temporaries(file);
  std::string id;
  if (auto stored = read_stored_id(file, shown)) {
    id = std::move(*stored);
  } else {
    std::array<std::byte, 16> bytes{};
    // Without the system's random source there is no safe identifier to hand out: a fault, not input.
    if (auto filled = random.fill(bytes); !filled)
      QUORVEL_FATAL("Could not read the random source: " + filled.error());
    id = format_uuid_v4(bytes);
    const auto text = serialize_device_payload(id);
    if (!text)
      return std::unexpected(CommandError::make(target, "DEVICE_ID_SERIALIZE_FAILED",
                                                "Could not serialize device id payload", text.error()));
    if (auto written = replace_file(file, *text, random); !written)
      return std::unexpected(
          CommandError::make(target, "DEVICE_ID_WRITE_FAILED", "Could not persist device id", written.error()));
    log::info(target, "Generated and stored a new device id at " + shown);
  }

  log::info(target, "Command completed");
  return id;
}

}  // namespace quorvel
