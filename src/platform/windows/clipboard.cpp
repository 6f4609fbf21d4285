#include "platform/windows/clipboard.h"

#include <cstring>
#include <string>

#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {

constexpr int kOpenTries = 5;
constexpr UINT kRetryMs = 10;
constexpr UINT kFirstAttempt = WM_APP + 1;  // wparam: the read's id

// Closes the clipboard when it goes; the clipboard stays open no longer than one read or write.
struct OpenClipboardGuard {
  ~OpenClipboardGuard() { CloseClipboard(); }
};

Result<std::string> read_open_clipboard() {
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return fail("the clipboard holds no text");
  const auto* units = static_cast<const wchar_t*>(GlobalLock(data));
  if (!units) return windows::last_error("could not read the clipboard's text");
  // The text ends at its first zero, or with the memory when a program left it out.
  const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < capacity && units[length] != L'\0') ++length;
  std::string text = windows::narrow(std::wstring_view(units, length));
  GlobalUnlock(data);
  return text;
}

}  // namespace

Result<HWND> UnicodeClipboard::window() {
  if (!window_) {
    auto made = InputWindow::create([this](UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
      if (message == kFirstAttempt || message == WM_TIMER) {
        attempt(static_cast<UINT_PTR>(wparam));
        return 0;
      }
      return std::nullopt;
    });
    if (!made) return fail(made.error());
    window_ = std::move(*made);
  }
  return window_->handle();
}

void UnicodeClipboard::read_text(std::function<void(Result<std::string>)> done) {
  auto window = this->window();
  if (!window) return done(fail(window.error()));
  const UINT_PTR id = next_id_++;
  pending_[id] = Pending{std::move(done)};
  // The answer always comes later, from the loop, as the contract has it.
  if (!PostMessageW(*window, kFirstAttempt, id, 0)) {
    auto failed = windows::last_error("could not queue the clipboard read");
    auto request = std::move(pending_.extract(id).mapped());
    request.done(std::move(failed));
  }
}

void UnicodeClipboard::attempt(UINT_PTR id) {
  if (window_) KillTimer(window_->handle(), id);
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  if (!OpenClipboard(window_->handle())) {
    if (++found->second.tries < kOpenTries && SetTimer(window_->handle(), id, kRetryMs, nullptr)) return;
    auto failed = windows::last_error("the clipboard is held by another program");
    auto request = std::move(pending_.extract(found).mapped());
    return request.done(std::move(failed));
  }
  Result<std::string> text;
  {
    OpenClipboardGuard close;
    text = read_open_clipboard();
  }
  auto request = std::move(pending_.extract(found).mapped());
  request.done(std::move(text));
}

Result<> UnicodeClipboard::write_text(const std::string& text) {
  auto window = this->window();
  if (!window) return fail(window.error());
  // A write is answered at once: a few short waits while another program finishes with the clipboard.
  bool opened = OpenClipboard(*window);
  for (int tries = 1; !opened && tries < kOpenTries; ++tries) {
    Sleep(kRetryMs);
    opened = OpenClipboard(*window);
  }
  if (!opened) return windows::last_error("the clipboard is held by another program");
  OpenClipboardGuard close;
  // Emptying makes our window the owner; what it puts there outlives the window.
  if (!EmptyClipboard()) return windows::last_error("could not empty the clipboard");
  const std::wstring units = windows::wide(text);
  const std::size_t bytes = (units.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return windows::last_error("could not allocate the clipboard's text");
  void* target = GlobalLock(memory);
  if (!target) {
    auto failed = windows::last_error("could not allocate the clipboard's text");
    GlobalFree(memory);
    return failed;
  }
  std::memcpy(target, units.c_str(), bytes);
  GlobalUnlock(memory);
  // The system owns the memory once it has taken it, and only then.
  if (!SetClipboardData(CF_UNICODETEXT, memory)) {
    auto failed = windows::last_error("could not put the text on the clipboard");
    GlobalFree(memory);
    return failed;
  }
  return {};
}

void NoPrimarySelection::read_text(std::function<void(Result<std::string>)> done) {
  done(fail("this system has no primary selection"));
}

Result<> NoPrimarySelection::write_text(const std::string&) { return fail("this system has no primary selection"); }

}  // namespace quorvel::platform::win32
