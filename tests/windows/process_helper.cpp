// A launch for the process tests, steered by its arguments:
//   args <file>                     writes its native_arguments() to <file>, each followed by a zero byte
//   first <identifier> <file> <ms>  acquires; as the instance waits <ms> (still starting), then serves
//                                   the loop until a launch hands over, whose payload goes to <file>
//   second <identifier> [args...]   acquires with the payload a launch sends (its directory and arguments)
//   loop <file>                     runs a message loop until something ends it, <file> written once
//                                   it runs
//   say <text> <handle>             writes <text> to its standard output, and more when <handle> (a
//                                   number) is a pipe it was handed all the same
// The exit status tells how it went.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/path_text.h"
#include "platform/windows/event_loop.h"
#include "platform/windows/single_instance.h"
#include "second_launch.h"

namespace {

using quorvel::platform::SingleInstance;
using quorvel::platform::win32::MessageLoop;
using quorvel::platform::win32::MutexSingleInstance;

enum Ending : int {
  kLoopEnded = 7,
  kFirstAndHeard = 10,
  kFirstAlone = 11,
  kHandedOver = 20,
  kIndependent = 30,
  kFailed = 40,
  kUsage = 64,
};

// Whole or not at all: the test waits for the file to appear.
void write_file(const std::string& path, const std::string& bytes) {
  const auto target = quorvel::path_from_utf8(path);
  auto partial = target;
  partial += ".partial";
  { std::ofstream(partial, std::ios::binary) << bytes; }
  std::filesystem::rename(partial, target);
}

int serve_first(const std::string& identifier, const std::string& file, int delay_ms) {
  MessageLoop loop;
  MutexSingleInstance instance(identifier);
  const std::string own = "first";
  auto outcome = instance.acquire(std::as_bytes(std::span(own)));
  if (!outcome || *outcome != SingleInstance::Outcome::First) return kFailed;
  bool heard = false;
  instance.listen([&](std::span<const std::byte> bytes) {
    write_file(file, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    heard = true;
    loop.quit();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  std::thread([&loop] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    loop.post([&loop] { loop.quit(); });
  }).detach();
  loop.run();
  return heard ? kFirstAndHeard : kFirstAlone;
}

int launch_second(const std::string& identifier, const std::vector<std::string>& args) {
  MutexSingleInstance instance(identifier);
  const auto payload = quorvel::encode_second_launch(quorvel::utf8(std::filesystem::current_path()), args);
  auto outcome = instance.acquire(payload);
  if (!outcome) return kFailed;
  switch (*outcome) {
    case SingleInstance::Outcome::HandedOver: return kHandedOver;
    case SingleInstance::Outcome::Independent: return kIndependent;
    case SingleInstance::Outcome::First: return kFirstAlone;
  }
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvel::platform::native_arguments(argc, argv);
  if (args.size() >= 3 && args[1] == "args") {
    std::string bytes;
    for (const auto& arg : args) bytes += arg + '\0';
    write_file(args[2], bytes);
    return 0;
  }
  if (args.size() == 4 && args[1] == "say") {
    const auto other = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(args[3])));
    DWORD flags = 0;
    const bool handed = GetHandleInformation(other, &flags) && GetFileType(other) == FILE_TYPE_PIPE;
    const std::string line = args[2] + (handed ? " and the other pipe too" : "");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return 0;
  }
  if (args.size() == 5 && args[1] == "first") return serve_first(args[2], args[3], std::stoi(args[4]));
  if (args.size() >= 3 && args[1] == "second") return launch_second(args[2], args);
  if (args.size() == 3 && args[1] == "loop") {
    MessageLoop loop;
    loop.post([&] { write_file(args[2], "running"); });
    loop.run();
    return kLoopEnded;
  }
  return kUsage;
}
