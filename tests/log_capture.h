#pragma once
// Points the process-wide logger at a fresh temporary folder and reads back what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "base/log.h"
#include "base/path_text.h"
#include "platform/fake/fake_platform.h"

namespace quorvel::testing {

using LogRecord = std::tuple<std::string, std::string, std::string>;  // level, target, message

class LogCapture {
 public:
  LogCapture() : root_(unique_root()), paths_(root_) {
    // A death test's dying copy is a fresh run of the program where there is no fork (Windows); it
    // makes this capture again, on the folder its parent holds open, which it must leave alone.
    const char* parents = std::getenv(shared_root_variable);
    if (!parents || utf8(root_) != parents) std::filesystem::remove_all(root_);
    share_root(utf8(root_));
    EXPECT_TRUE(log::init(paths_.local_data(), clock()).has_value());
  }
  ~LogCapture() {
    log::stop();
    std::filesystem::remove_all(root_);
    share_root("");
  }

  std::vector<LogRecord> records() const {
    static const std::regex line(R"(^\[[^\]]+\] \[([A-Z]+)\] \[([^\]]+)\] (.*)$)");
    std::ifstream in(root_ / "data/com.quorvel.desktop/logs/quorvel.log");
    std::vector<LogRecord> out;
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      if (std::regex_match(text, m, line)) out.emplace_back(m[1], m[2], m[3]);
    }
    return out;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (auto& r : records()) out.push_back(std::get<2>(r));
    return out;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  // Parameterised test names hold "/", which must not become folders.
  static std::filesystem::path unique_root() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return std::filesystem::temp_directory_path() / ("quorvel-test-" + name);
  }

  static constexpr const char* shared_root_variable = "QUORVEL_TEST_CAPTURED_LOG_ROOT";
  static void share_root(const std::string& root) {
    static std::string entry;
    entry = std::string(shared_root_variable) + "=" + root;
    putenv(entry.data());
  }

  // The logger keeps its clock after the test; this one outlives every test.
  static platform::fake::FakeClock& clock() {
    static platform::fake::FakeClock shared;
    return shared;
  }

  std::filesystem::path root_;
  platform::fake::FakePaths paths_;
};

}  // namespace quorvel::testing
