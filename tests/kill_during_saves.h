#pragma once
// Kills a child process with SIGKILL while it saves a file over and over through the real code, to
// show that no moment of a save leaves the file empty, half-written or with a stray temporary file
// that the next opening does not remove. POSIX only, like the files it tests.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace quorvel::testing {

// What a saving child tells the parent: one tick when it is ready, then one after each save.
class Progress {
 public:
  explicit Progress(int fd) : fd_(fd) {}
  void tick() {
    const char byte = 1;
    if (::write(fd_, &byte, 1) != 1) _exit(3);
  }

 private:
  int fd_;
};

// A fresh folder for the files under test, removed afterwards. It lies in memory (/dev/shm) where
// there is such a folder: a kill tests what each step of a save leaves, which does not depend on the
// disk, and there the flushes to the disk cost nothing, which keeps hundreds of rounds within a
// second or two even on a busy disk.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path memory = "/dev/shm";
    const auto base = std::filesystem::is_directory(memory, ec) && ::access(memory.c_str(), W_OK) == 0
                          ? memory
                          : std::filesystem::temp_directory_path();
    path_ = base / ("quorvel-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The temporary files of the atomic writer beside `file` (".<name>.<hex>.tmp").
inline std::vector<std::string> leftovers_of(const std::filesystem::path& file) {
  std::vector<std::string> out;
  const std::string prefix = "." + file.filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".tmp")) out.push_back(name);
  }
  return out;
}

// Runs `rounds` rounds. Each forks a child that calls save_forever, which saves without end and
// ticks after each save; the parent waits for round % 3 saves, so that the kills fall at every
// point of an alternation of contents however slow the disk is, lets the child go on for a random
// time up to max_delay and kills it. after_kill(round) then checks the file in the parent. The
// parent must have no other thread while this runs (fork copies only the calling one).
inline void kill_during_saves(int rounds, const std::function<void(Progress&)>& save_forever,
                              const std::function<void(int)>& after_kill,
                              std::chrono::microseconds max_delay = std::chrono::microseconds(1500)) {
  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 generator(seed);
  std::uniform_int_distribution<long> delay(0, static_cast<long>(max_delay.count()));
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int link[2];
    ASSERT_EQ(::pipe(link), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(link[0]);
      ::alarm(20);  // never outlives a parent that failed before killing it
      Progress progress(link[1]);
      progress.tick();
      try {
        save_forever(progress);
      } catch (...) {
      }
      _exit(2);  // a save failed: save_forever only ever ends that way
    }
    ::close(link[1]);
    char byte = 0;
    bool alive = true;
    for (int ticks = 0; ticks < 1 + round % 3 && alive; ++ticks) alive = ::read(link[0], &byte, 1) == 1;
    if (alive) std::this_thread::sleep_for(std::chrono::microseconds(delay(generator)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(link[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saving child stopped by itself, with status " << status;
    after_kill(round);
    if (::testing::Test::HasFailure()) return;  // one bad round tells all
  }
}

}  // namespace quorvel::testing
