#pragma once
#include <windows.h>

#include <map>
#include <memory>

#include "platform/platform.h"
#include "platform/windows/input_window.h"

namespace quorvel::platform::win32 {

// The clipboard's Unicode text. Another program may hold the clipboard open for a moment: a read tries
// again on a timer of its message-only window, so the loop keeps running meanwhile.
class UnicodeClipboard : public Clipboard {
 public:
  void read_text(std::function<void(Result<std::string>)> done) override;
  Result<> write_text(const std::string& text) override;

 private:
  struct Pending {
    std::function<void(Result<std::string>)> done;
    int tries = 0;
  };
  Result<HWND> window();
  void attempt(UINT_PTR id);

  std::unique_ptr<InputWindow> window_;
  std::map<UINT_PTR, Pending> pending_;
  UINT_PTR next_id_ = 1;
};

// Windows has no primary selection: every call fails.
class NoPrimarySelection : public Clipboard {
 public:
  void read_text(std::function<void(Result<std::string>)> done) override;
  Result<> write_text(const std::string& text) override;
};

}  // namespace quorvel::platform::win32
