#pragma once
// Whether PEM text holds a certificate, read by the TLS library's side of the build: libcurl is handed
// the text only when it does, so that text without one never replaces the trusted store.
#include <string_view>

namespace quorvel {

bool has_certificate(std::string_view pem);

}  // namespace quorvel
