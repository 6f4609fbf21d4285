// libcurl on OpenSSL: OpenSSL reads the certificate, as libcurl will.
#include <openssl/err.h>
#include <openssl/pem.h>

#include "services/certificate_text.h"

namespace quorvel {

bool has_certificate(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  const bool found = cert != nullptr;
  X509_free(cert);
  BIO_free(bio);
  ERR_clear_error();
  return found;
}

}  // namespace quorvel
