// The application the user selects text in, for the end-to-end tests under Wine: a window with one
// edit control holding the text it was given, all of it selected and the keyboard focus in it, as a
// user leaves an editor before pressing Ctrl+1. Whenever what it shows changes, it writes its state
// to a file: {"text": ..., "focused": the edit control has the keyboard focus, "active": its window is
// the foreground window}. Usage: editor_fixture.exe <state file> <text>
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/windows/text.h"

namespace {

HWND edit = nullptr;
std::wstring state_file;
std::string last_state;

void write_state(HWND window) {
  const int length = GetWindowTextLengthW(edit);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(edit, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  const std::string state = nlohmann::json{
      {"text", quorvel::windows::narrow(text)},
      {"focused", GetFocus() == edit},
      {"active", GetForegroundWindow() ==
                     window}}.dump();
  if (state == last_state) return;
  last_state = state;
  // Whole or not at all: the test reads it while it changes.
  const std::wstring partial = state_file + L".partial";
  {
    std::ofstream out(std::filesystem::path(partial), std::ios::binary | std::ios::trunc);
    out << state;
  }
  MoveFileExW(partial.c_str(), state_file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      MoveWindow(edit, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return 0;
    case WM_SETFOCUS:
      // An editor gives the focus it gets back to its text, as a user expects after switching back.
      SetFocus(edit);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == EN_CHANGE || HIWORD(wparam) == EN_SETFOCUS || HIWORD(wparam) == EN_KILLFOCUS)
        write_state(window);
      return 0;
    case WM_TIMER:
      write_state(window);  // the foreground changes without a message of its own to this window
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count != 3) return 2;
  state_file = args[1];
  const std::wstring text = args[2];
  LocalFree(args);

  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = on_message;
  type.hInstance = instance;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = L"QuorvelEditorFixture";
  if (!RegisterClassExW(&type)) return 1;
  HWND window = CreateWindowExW(0, type.lpszClassName, L"Editor fixture", WS_OVERLAPPEDWINDOW, 100, 100, 480, 160,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  edit = CreateWindowExW(0, L"EDIT", text.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 0, 0,
                         window, nullptr, instance, nullptr);
  if (!edit) return 1;
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SetTimer(window, 1, 50, nullptr);
  write_state(window);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
