#pragma once
#include <string>

#include "base/result.h"

namespace quorvel::platform::linux_x11 {

// $XDG_RUNTIME_DIR, or a private 0700 folder of ours under the temporary directory when it is unset.
Result<std::string> runtime_dir(const std::string& identifier);

// `parent`/`name`, created 0700 when missing; refused unless it is a folder of this user that no one
// else may enter (a symlink or someone else's folder must not receive our files).
Result<std::string> private_folder(const std::string& parent, const std::string& name);

}  // namespace quorvel::platform::linux_x11
