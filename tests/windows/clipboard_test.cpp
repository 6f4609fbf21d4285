#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/windows/clipboard.h"
#include "platform/windows/clipboard_changes.h"
#include "pump.h"

namespace quorvel::platform::win32 {
namespace {

using namespace std::chrono_literals;

// Reads as the core does: asks on this (the loop) thread and runs the loop until the answer comes.
Result<std::string> read(Clipboard& clipboard) {
  std::optional<Result<std::string>> answer;
  clipboard.read_text([&](Result<std::string> text) { answer = std::move(text); });
  EXPECT_FALSE(answer) << "answered before the loop ran";
  EXPECT_TRUE(pump_until([&] { return answer.has_value(); }, 5s)) << "no answer";
  return answer ? std::move(*answer) : Result<std::string>(fail("no answer"));
}

// Another thread opens the clipboard and keeps it open until told to let go, as a program copying a
// large picture would.
class ClipboardHolder {
 public:
  ClipboardHolder() {
    thread_ = std::thread([this] {
      HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      opened_ = window && OpenClipboard(window);
      ready_ = true;
      while (!release_) Sleep(2);
      if (opened_) CloseClipboard();
      DestroyWindow(window);
    });
    while (!ready_) Sleep(1);
  }
  ~ClipboardHolder() {
    let_go();
    thread_.join();
  }
  bool opened() const { return opened_; }
  void let_go() { release_ = true; }

 private:
  std::atomic<bool> ready_{false}, opened_{false}, release_{false};
  std::thread thread_;
};

TEST(UnicodeClipboard, RoundTripsTextOutsideAscii) {
  UnicodeClipboard clipboard;
  for (const std::string text : {"Grüße 😀 — ok", "line one\r\nline two", ""}) {
    ASSERT_TRUE(clipboard.write_text(text)) << text;
    auto got = read(clipboard);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, text);
  }
}

TEST(UnicodeClipboard, TextEndsAtItsFirstZero) {
  UnicodeClipboard clipboard;
  ASSERT_TRUE(clipboard.write_text(std::string("visible\0hidden", 14)));
  EXPECT_EQ(read(clipboard).value_or("?"), "visible");
}

TEST(UnicodeClipboard, ClipboardWithoutTextIsAnError) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  UnicodeClipboard clipboard;
  auto got = read(clipboard);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the clipboard holds no text");
}

TEST(UnicodeClipboard, ReadWaitsWhileAnotherThreadHoldsTheClipboard) {
  UnicodeClipboard clipboard;
  ASSERT_TRUE(clipboard.write_text("kept"));
  ClipboardHolder holder;
  ASSERT_TRUE(holder.opened());
  std::optional<Result<std::string>> answer;
  clipboard.read_text([&](Result<std::string> text) { answer = std::move(text); });
  // Still asking after a first refusal; the answer comes once the other side lets go.
  pump_until([] { return false; }, 15ms);
  EXPECT_FALSE(answer);
  holder.let_go();
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }, 5s));
  ASSERT_TRUE(*answer) << answer->error();
  EXPECT_EQ(**answer, "kept");
}

TEST(UnicodeClipboard, ReadGivesUpWithTheSystemsTextWhenTheClipboardStaysHeld) {
  UnicodeClipboard clipboard;
  ClipboardHolder holder;
  ASSERT_TRUE(holder.opened());
  auto got = read(clipboard);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("the clipboard is held by another program: ")) << got.error();
  EXPECT_NE(got.error().find("(os error "), std::string::npos) << got.error();
  auto written = clipboard.write_text("lost?");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("the clipboard is held by another program: ")) << written.error();
}

TEST(NoPrimarySelection, FailsEveryCall) {
  NoPrimarySelection primary;
  auto written = primary.write_text("x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "this system has no primary selection");
  std::optional<Result<std::string>> answer;
  primary.read_text([&](Result<std::string> text) { answer = std::move(text); });
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(), "this system has no primary selection");
}

// Empties the clipboard from a window of its own: one change, as another program makes it.
void change_clipboard() {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (OpenClipboard(window)) {
    EmptyClipboard();
    CloseClipboard();
  }
  DestroyWindow(window);
}

TEST(SequenceClipboardChanges, MovesOnAWriteAndTimesOutWithoutOne) {
  SequenceClipboardChanges changes;
  UnicodeClipboard clipboard;
  // A session whose clipboard has never changed answers zero, as one without access does.
  change_clipboard();
  const auto before = changes.count();
  ASSERT_TRUE(before) << "the system does not count clipboard changes";

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(changes.wait_past(*before, 60ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);

  // Written from another thread while this one waits, as the copying program does.
  std::thread writer([] {
    Sleep(30);
    change_clipboard();
  });
  EXPECT_TRUE(changes.wait_past(*before, 5s));
  writer.join();
  EXPECT_NE(changes.count(), before);
}

}  // namespace
}  // namespace quorvel::platform::win32
