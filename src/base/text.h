#pragma once
// Text helpers shared by the host modules.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel {

// A-Z as a-z; every other byte as it is, whatever the locale (schemes, hosts, header and class names).
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Whether two texts are equal when A-Z and a-z count as the same (header names, cookie attributes).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Removes leading and trailing characters with the Unicode White_Space property; the inside stays.
std::string_view trim_white_space(std::string_view text);

// Removes leading and trailing spaces and tabs only: the blanks HTTP allows around a header value and
// a cookie around its name and value.
std::string_view trim_blanks(std::string_view text);

// The scheme an address starts with, in lower case: a letter, then letters, digits, "+", "-" or "."
// up to the first ":". None when the address does not start with one.
std::optional<std::string> scheme_of(std::string_view url);

// The system's text for an errno value, without touching shared state (strerror may).
std::string errno_text(int error);

// The URL as it may appear in records: from the first "?" on replaced by "?<redacted>".
std::string redact_url(std::string_view url);

// Refuses a URL that a handler could take for more than one address or option: one holding white
// space, a quotation mark or a control character, or that is not UTF-8. Well-formed URLs have none
// of these (they come percent-encoded), so only a forged or broken one is refused.
Result<> check_plain_url(std::string_view url);

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Length of the well-formed UTF-8 sequence that starts at text[at] (at < size), 0 when none does.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Refuses a raw NUL byte with "syntax error at byte N: NUL character". No JSON text holds one, and the
// JSON parser takes it for the end of the input and would accept whatever came before: every reader
// of outside JSON calls this first.
Result<> refuse_nul_in_json(std::string_view text);

// The deepest nesting of brackets outside strings in JSON text: checked before parsing, so that a
// hostile text is refused without being built (copying a parsed value recurses once per level).
std::size_t json_text_depth(std::string_view text);

}  // namespace quorvel
