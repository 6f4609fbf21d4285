// libcurl on a TLS library that parses the certificate only when it connects (Schannel): a PEM
// certificate block whose base64 decodes to one whole DER sequence that starts with another (the
// signed part of the certificate). Anything the TLS library still refuses fails that connection.
#include <cstddef>
#include <optional>
#include <string>

#include "base/base64.h"
#include "services/certificate_text.h"

namespace quorvel {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
constexpr unsigned char kSequence = 0x30;

struct Element {
  std::size_t header;  // tag and length bytes
  std::size_t size;    // header and content
};

// The DER sequence at `at`, or none where there is none or it runs past the end.
std::optional<Element> sequence_at(std::string_view der, std::size_t at) {
  if (at > der.size() || der.size() - at < 2 || static_cast<unsigned char>(der[at]) != kSequence) return std::nullopt;
  const auto first = static_cast<unsigned char>(der[at + 1]);
  std::size_t header = 2;
  std::size_t length = first;
  if (first & 0x80) {
    const std::size_t digits = first & 0x7F;
    if (digits == 0 || digits > 4 || der.size() - at < 2 + digits) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < digits; ++i) length = (length << 8) | static_cast<unsigned char>(der[at + 2 + i]);
    header += digits;
  }
  if (der.size() - at - header < length) return std::nullopt;
  return Element{header, header + length};
}

bool is_certificate(std::string_view der) {
  const auto whole = sequence_at(der, 0);
  return whole && whole->size == der.size() && sequence_at(der, whole->header).has_value();
}

}  // namespace

bool has_certificate(std::string_view pem) {
  for (std::size_t from = 0;;) {
    const std::size_t begin = pem.find(kBegin, from);
    if (begin == std::string_view::npos) return false;
    const std::size_t body = begin + kBegin.size();
    const std::size_t end = pem.find(kEnd, body);
    if (end == std::string_view::npos) return false;
    std::string text;
    for (const char c : pem.substr(body, end - body))
      if (c != '\r' && c != '\n' && c != ' ' && c != '\t') text += c;
    if (const auto der = from_base64(text); der && is_certificate(*der)) return true;
    from = end + kEnd.size();
  }
}

}  // namespace quorvel
