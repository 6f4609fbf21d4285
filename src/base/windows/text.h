#pragma once
// Text at the Win32 boundary: every call we make is a wide (UTF-16) one, and everything above the
// backend is UTF-8.
#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel::windows {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring wide(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's own text for an error code, without the trailing line break, e.g. "Access is denied.
// (os error 5)".
std::string error_text(DWORD code);
// A failure "<what>: <the system's text for GetLastError()>", read at once.
std::unexpected<std::string> last_error(std::string_view what);

}  // namespace quorvel::windows
