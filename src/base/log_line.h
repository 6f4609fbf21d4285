#pragma once
// How a record becomes text: the timestamp, the level word, the whole line and the stamp that names a
// rotated file. Pure functions of their arguments; the caller supplies the time and the local offset.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"

namespace quorvel::log {

// "2025-03-04": at least four year digits, zero-padded; a sign only outside 0..9999 ("+10000", "-0001").
std::string format_date(std::chrono::year_month_day date);

// "2025-03-04 9:07:05.25 +01:00:00": local time at t with the given offset from UTC. The hour has no
// leading zero; the fraction keeps 1 to 9 digits, trailing zeros removed. Without an offset the time is
// UTC and written with "+00:00:00".
std::string format_timestamp(std::chrono::system_clock::time_point t, std::optional<std::chrono::seconds> offset);

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_word(Level level);

// "[" timestamp "] [" LEVEL "] [" target "] " message, followed by a line feed. Control characters in
// target and message are escaped (\n, \r, \x1b, \u0085; tabs stay), so every record is one line.
std::string format_line(std::chrono::system_clock::time_point t, std::optional<std::chrono::seconds> offset,
                        Level level, std::string_view target, std::string_view message);

// "2025-03-04_09-07-05": local time at t (UTC without an offset), whole seconds.
std::string rotation_stamp(std::chrono::system_clock::time_point t, std::optional<std::chrono::seconds> offset);

}  // namespace quorvel::log
