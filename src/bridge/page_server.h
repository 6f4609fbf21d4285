#pragma once
// Answers the web view's requests for the app's own scheme from the embedded page.
#include <string>

#include "platform/platform.h"

namespace quorvel::bridge {

// "/" and "" are the document itself. Every answer, a 404 included, carries the content policy and
// forbids MIME sniffing.
platform::Resource serve_page(const std::string& path);

}  // namespace quorvel::bridge
