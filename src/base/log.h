#pragma once
// Log records: one process-wide logger writing lines to standard output and to a size-limited live
// file, plus the panic writer that records an unexpected failure and ends the process at once.
#include <concepts>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/result.h"

namespace quorvel::log {

enum class Level { Error, Warn, Info, Debug, Trace };

struct Record {
  Level level = Level::Info;
  std::string_view target{};
  std::string_view message{};
  std::optional<std::string> module{}, file{};  // kept with the record, never printed
  std::optional<int> line{};
  std::map<std::string, std::string> key_values{};
};

// Only Info and above reach any output.
constexpr bool enabled(Level level) { return level <= Level::Info; }

// The log directory under the per-user local data folder (or why that folder is unknown).
Result<std::filesystem::path> directory(const Result<std::filesystem::path>& local_data);

// Starts the logger: creates the directory, opens the live file, rotates it when already full and
// prunes old files. Records made before this are lost.
Result<> init(const Result<std::filesystem::path>& local_data, Clock& clock);

// Starts the logger with no output at all: each record is made into its line as usual, then dropped.
// For the fuzz targets, where a write per input would cost more than the input itself.
void discard(Clock& clock);

// Closes the live file; records are dropped until the next init(). Windows deletes no open file, so
// whoever removes the log folder stops the logger first.
void stop();

void write(const Record& record);
inline void write(Level level, std::string_view target, std::string_view message) {
  if (enabled(level)) write(Record{.level = level, .target = target, .message = message});
}
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
// A debug record whose text is costly to make (a whole manifest): `make` runs only where debug records
// are kept, so a build that drops them never builds the text.
template <std::invocable Make>
void debug(std::string_view target, Make&& make) {
  if constexpr (enabled(Level::Debug)) write(Level::Debug, target, std::forward<Make>(make)());
}

// The page's numbering: 1 Trace, 2 Debug, 3 Info, 4 Warn, 5 Error.
std::optional<Level> level_from_page(long long number);

// Makes uncaught exceptions end in panic(); the first thing main does.
void install_panic_handler();

// Writes the panic record to the log and to standard error, then terminates without running any
// further code (no destructors, no flush of other streams).
[[noreturn]] void panic(std::string_view location, std::string_view payload);

}  // namespace quorvel::log

// An unexpected failure at this point of the source: panic record, then immediate termination.
#define QUORVEL_FATAL(payload) \
  ::quorvel::log::panic(std::string(__FILE__) + ":" + std::to_string(__LINE__), (payload))
