#pragma once
// Small file helpers shared by the tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvel::testing {

// The whole file as bytes; empty when it cannot be read.
inline std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace quorvel::testing
