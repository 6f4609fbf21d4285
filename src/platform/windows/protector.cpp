#include "platform/windows/protector.h"

#include <windows.h>

#include <dpapi.h>

#include "base/sealing.h"
#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {

// The blob the system hands back, released with the system's allocator.
class Blob {
 public:
  Blob() = default;
  ~Blob() {
    if (blob_.pbData) LocalFree(blob_.pbData);
  }
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;
  DATA_BLOB* get() { return &blob_; }
  std::string text() const { return {reinterpret_cast<const char*>(blob_.pbData), blob_.cbData}; }
  // The plain text of an unsealing is wiped before its memory goes back.
  void wipe() {
    if (blob_.pbData) sealing::wipe(blob_.pbData, blob_.cbData);
  }

 private:
  DATA_BLOB blob_{};
};

DATA_BLOB input(const std::string& bytes) {
  return {.cbData = static_cast<DWORD>(bytes.size()),
          .pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

Result<std::string> DpapiProtector::protect(const std::string& plain) {
  if (plain.size() > MAXDWORD) return fail("The value is too large to protect");
  DATA_BLOB in = input(plain);
  Blob out;
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out.get()))
    return windows::last_error("Could not protect the value for the current user");
  return out.text();
}

Result<std::string> DpapiProtector::unprotect(const std::string& sealed) {
  if (sealed.size() > MAXDWORD) return fail("The sealed value is too large");
  DATA_BLOB in = input(sealed);
  Blob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out.get()))
    return windows::last_error("Could not unprotect the value (sealed for another user or damaged)");
  std::string plain = out.text();
  out.wipe();
  return plain;
}

}  // namespace quorvel::platform::win32
