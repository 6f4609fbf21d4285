// The check before the extra CA is handed to libcurl, in whichever form the build's TLS library takes.
#include "services/certificate_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

const std::string kBody =
    "MIIBlzCCAT2gAwIBAgIUH3BYRw1avnM1/YuhOo4NUTA/9yowCgYIKoZIzj0EAwIw\n"
    "IDEeMBwGA1UEAwwVQ2VydGlmaWNhdGUgdGV4dCB0ZXN0MCAXDTI2MTIxNjEyNTE1\n"
    "N1oYDzIxMjYxMTIyMTI1MTU3WjAgMR4wHAYDVQQDDBVDZXJ0aWZpY2F0ZSB0ZXh0\n"
    "IHRlc3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAARfNvYWvPRIX6Etj36PlOoR\n"
    "ngpv7+wTodm4wbHIVreJD4RXKpHKWt4qxVMmlucsOOhngkm6MJvqy/Ee6LesgtlO\n"
    "o1MwUTAdBgNVHQ4EFgQUQhMZdaJ46wQRkPj0G0+PDyOHwpQwHwYDVR0jBBgwFoAU\n"
    "QhMZdaJ46wQRkPj0G0+PDyOHwpQwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQD\n"
    "AgNIADBFAiAc3mdNg5ePI2zYtZe60+b1kl8us6OhWaFRyoPnTEc1egIhALu0P4Kn\n"
    "+vNhQ7S9Lhbo2rATJKvmKd7xEeTWoQJNaIkQ\n";

std::string block(const std::string& body) {
  return "-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE-----\n";
}

struct Case {
  const char* name;
  std::string pem;
  bool found;
};

TEST(CertificateText, TellsCertificatesFromOtherText) {
  const Case cases[] = {
      {"a certificate", block(kBody), true},
      {"with Windows line ends", block(std::string(kBody).insert(64, "\r")), true},
      {"after other text and a key", "Development CA\n-----BEGIN PRIVATE KEY-----\n" + kBody +
                                          "-----END PRIVATE KEY-----\n" + block(kBody), true},
      {"empty", "", false},
      {"no block", std::string(kBody), false},
      {"not base64", block("not base64 at all\n"), false},
      {"base64 of text", block("aGVsbG8gd29ybGQ=\n"), false},
      {"cut short", block(kBody.substr(0, 4 * 64 + 4) + "\n"), false},
      {"no end line", "-----BEGIN CERTIFICATE-----\n" + kBody, false},
      {"a key block", "-----BEGIN PRIVATE KEY-----\n" + kBody + "-----END PRIVATE KEY-----\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_certificate(c.pem), c.found) << c.name;
}

}  // namespace
}  // namespace quorvel
