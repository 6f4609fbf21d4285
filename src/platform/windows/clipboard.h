#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The clipboard's Unicode text.
class UnicodeClipboard : public Clipboard {
 public:
  void read_text(std::function<void(Result<std::string>)> done) override;
  Result<> write_text(const std::string& text) override;
};

// Windows has no primary selection: every call fails.
class NoPrimarySelection : public Clipboard {
 public:
  void read_text(std::function<void(Result<std::string>)> done) override;
  Result<> write_text(const std::string& text) override;
};

}  // namespace quorvel::platform::win32
