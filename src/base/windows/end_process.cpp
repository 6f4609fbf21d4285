#include "base/end_process.h"

#include <windows.h>

namespace quorvel {

// The fast fail (interrupt 0x29 with the code in ecx, what __fastfail compiles to; mingw-w64 has no
// such intrinsic) skips every handler of the process and reports the code to the system's error
// reporting. Should the system ever return from it, the process still ends here.
void end_process_at_once(int status) {
  const auto code = static_cast<unsigned>(status);
  __asm__ volatile("int $0x29" : : "c"(code) : "memory");
  TerminateProcess(GetCurrentProcess(), code);
  __builtin_unreachable();
}

}  // namespace quorvel
