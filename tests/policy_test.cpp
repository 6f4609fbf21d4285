#include "policy.h"

#include <gtest/gtest.h>

#include "build_config.h"

namespace quorvel::policy {
namespace {

TEST(ContentSecurityPolicy, DirectivesAndSourcesInOrder) {
  const std::string expected = "default-src 'self'; connect-src 'self' http://localhost:8080 " +
                               std::string(build::service_url) +
                               "; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                               "img-src 'self' data: asset: https://asset.localhost";
  EXPECT_EQ(content_security_policy(), expected);
}

}  // namespace
}  // namespace quorvel::policy
