#include "services/cookie_domain.h"

#include <libpsl.h>

#include <algorithm>

#include "base/text.h"

namespace quorvel::cookie_domain {
namespace {

// The newer of the system's list file and the copy built into libpsl; read once, kept for the run.
const psl_ctx_t* suffix_list() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A host whose last label is a number is an IPv4 address, or a piece of one, in every URL parser
// (WHATWG: decimal, or hexadecimal after "0x"); a colon or a bracket makes an IPv6 address.
bool is_ip_address_or_piece(std::string_view domain) {
  if (domain.find_first_of(":[]") != std::string_view::npos) return true;
  if (domain.ends_with('.')) domain.remove_suffix(1);
  const auto dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  if (std::ranges::all_of(last, is_digit)) return true;
  return (last.starts_with("0x") || last.starts_with("0X")) && std::ranges::all_of(last.substr(2), is_hex_digit);
}

}  // namespace

std::optional<std::string> why_refused(std::string_view domain) {
  if (is_ip_address_or_piece(domain)) return "the domain is an IP address or a part of one";
  const psl_ctx_t* list = suffix_list();
  if (!list) return "there is no public suffix list to check the domain against";
  // The list is in lower case; names outside it are not taken for suffixes (no implicit "*" rule).
  if (psl_is_public_suffix2(list, ascii_lower(domain).c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE))
    return "the domain is a public suffix";
  return std::nullopt;
}

}  // namespace quorvel::cookie_domain
