#include "base/end_process.h"

#include <cstdlib>

namespace quorvel {

void end_process_at_once(int status) { std::_Exit(status); }

}  // namespace quorvel
