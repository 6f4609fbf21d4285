#include "policy.h"

#include "build_config.h"

namespace quorvel::policy {

std::string content_security_policy() {
  std::string csp = "default-src 'self'; connect-src 'self' ";
  csp += local_dev_origin;
  csp += ' ';
  csp += build::service_url;
  csp += "; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: ";
  csp += asset_origin;
  return csp;
}

}  // namespace quorvel::policy
