#include "base/log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "build_config.h"
#include "base/end_process.h"
#include "base/log_file.h"
#include "base/log_line.h"

namespace quorvel::log {
namespace {

constexpr std::string_view panic_head = "Unhandled panic captured | location=";
constexpr std::string_view panic_payload = " | payload=";
constexpr std::string_view unknown_location = "<unknown>";
constexpr std::string_view non_string_payload = "non-string panic payload";

// How long a panicking thread waits for a writer on another thread before it gives up on the file.
constexpr auto panic_lock_wait = std::chrono::milliseconds(500);

struct Logger {
  std::timed_mutex mutex;  // held for one whole line, rotation included
  std::unique_ptr<LogFile> file;  // none while records are discarded
  Clock* clock = nullptr;         // set while the logger runs
};

// Never destroyed: threads may still log while static objects are being torn down at exit.
Logger& logger() {
  static Logger* instance = new Logger;
  return *instance;
}

// Set while this thread holds the logger lock, so a record or a panic raised from inside the logger
// neither deadlocks on the lock nor re-enters a half-written line.
thread_local bool inside_logger = false;

struct InsideLogger {
  InsideLogger() { inside_logger = true; }
  ~InsideLogger() { inside_logger = false; }
  InsideLogger(const InsideLogger&) = delete;
  InsideLogger& operator=(const InsideLogger&) = delete;
};

void to_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void report_failure(std::string_view line, std::string_view error) {
  std::string report = "Error performing logging. Attempted line: ";
  report += line;
  if (!line.ends_with('\n')) report += '\n';
  report += "Error: ";
  report += error;
  report += '\n';
  to_stderr(report);
}

Result<> to_stdout(std::string_view line) {
  bool ok = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  ok = std::fflush(stdout) == 0 && ok;
  if (ok) return {};
  int error = errno;
  std::clearerr(stdout);
  // A GUI process usually has no standard output at all; writes then simply go nowhere.
  if (error == EBADF) return {};
  return fail("Could not write to standard output: " + std::generic_category().message(error));
}

// Caller holds the lock and has checked that the logger is installed.
void emit(Logger& state, Level level, std::string_view target, std::string_view message) {
  auto now = state.clock->now();
  std::string line = format_line(now, state.clock->utc_offset(now), level, target, message);
  if (!state.file) return;
  if (auto written = to_stdout(line); !written) report_failure(line, written.error());
  if (auto written = state.file->write(line); !written) report_failure(line, written.error());
}

void log_panic(std::string_view text) {
  if (inside_logger) return;
  auto& state = logger();
  std::unique_lock lock(state.mutex, std::defer_lock);
  if (!lock.try_lock_for(panic_lock_wait) || !state.clock) return;
  InsideLogger guard;
  emit(state, Level::Error, "app", text);
}

[[noreturn]] void on_terminate() noexcept {
  std::string payload(non_string_payload);
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      payload = e.what();
    } catch (const std::string& text) {
      payload = text;
    } catch (const char* text) {
      if (text) payload = text;
    } catch (...) {
    }
  }
  // The throw site is gone by the time an exception reaches here.
  panic(unknown_location, payload);
}

}  // namespace

Result<std::filesystem::path> directory(const Result<std::filesystem::path>& local_data) {
  if (!local_data) return fail("Could not resolve the local data folder: " + local_data.error());
  return *local_data / build::identifier / "logs";
}

Result<> init(const Result<std::filesystem::path>& local_data, Clock& clock) {
  auto& state = logger();
  auto uninstall = [&](std::string error) -> Result<> {
    // A failed start leaves no logger behind, not even one from an earlier start.
    std::lock_guard lock(state.mutex);
    state.file.reset();
    state.clock = nullptr;
    return fail(std::move(error));
  };
  auto dir = directory(local_data);
  if (!dir) return uninstall(dir.error());
  auto file = std::make_unique<LogFile>(*dir, clock);
  if (auto started = file->start(); !started) return uninstall(started.error());

  std::lock_guard lock(state.mutex);
  state.file = std::move(file);
  state.clock = &clock;
  return {};
}

void discard(Clock& clock) {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  state.file.reset();
  state.clock = &clock;
}

void stop() {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  state.file.reset();
  state.clock = nullptr;
}

void write(const Record& record) {
  if (!enabled(record.level) || inside_logger) return;
  try {
    auto& state = logger();
    std::lock_guard lock(state.mutex);
    if (!state.clock) return;
    InsideLogger guard;
    emit(state, record.level, record.target, record.message);
  } catch (...) {
    // Out of memory while formatting, most likely: the record is lost, but logging must never throw.
    to_stderr("Error performing logging. A record could not be formatted\n");
  }
}

std::optional<Level> level_from_page(long long number) {
  switch (number) {
    case 1: return Level::Trace;
    case 2: return Level::Debug;
    case 3: return Level::Info;
    case 4: return Level::Warn;
    case 5: return Level::Error;
    default: return std::nullopt;
  }
}

void install_panic_handler() { std::set_terminate(on_terminate); }

void panic(std::string_view location, std::string_view payload) {
  std::string text;
  try {
    text.reserve(panic_head.size() + location.size() + panic_payload.size() + payload.size() + 1);
    text.append(panic_head).append(location).append(panic_payload).append(payload);
    log_panic(text);
    text += '\n';
    to_stderr(text);
  } catch (...) {
    // Without memory for the text, the pieces still go out one by one.
    for (auto piece : {panic_head, location, panic_payload, payload, std::string_view("\n")}) {
      std::fwrite(piece.data(), 1, piece.size(), stderr);
    }
    std::fflush(stderr);
  }
  end_process_at_once(7);  // a fatal application exit
}

}  // namespace quorvel::log
