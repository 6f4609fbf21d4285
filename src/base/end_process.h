#pragma once
// Ending the process where nothing else may run first: no destructor, no handler, no flush. One body
// per system (base/posix, base/windows), taken with the backend (QUORVEL_PLATFORM).

namespace quorvel {

// Ends the process at once with `status`: on Windows through the fast-fail mechanism, whose exit
// status is the system's fast-fail code rather than `status`.
[[noreturn]] void end_process_at_once(int status);

}  // namespace quorvel
