#include "bridge/policy.h"

#include <algorithm>
#include <vector>

#include "build_config.h"

namespace quorvel::bridge::policy {

std::string content_security_policy() {
  std::string csp = "default-src 'self'; connect-src 'self' ";
  csp += local_dev_origin;
  csp += ' ';
  csp += build::service_url;
  csp += "; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: ";
  csp += asset_origin;
  return csp;
}

bool permitted(std::string_view operation) {
  static constexpr std::string_view allowed[] = {
      "clipboard.read_text", "clipboard.write_text",
      "event.emit", "event.listen", "event.unlisten",
      "global_shortcut.register", "global_shortcut.unregister",
      "http.fetch", "http.fetch_send", "http.fetch_read_body", "http.fetch_cancel", "http.fetch_cancel_body",
      "log.write",
      "opener.open_url",
      "process.restart",
      "store.load", "store.get", "store.set", "store.delete", "store.keys", "store.save",
      "updater.check", "updater.download", "updater.install", "updater.download_and_install",
      "window.show", "window.hide", "window.set_focus", "window.is_visible", "window.start_dragging",
      "window.set_visible_area",
  };
  return std::ranges::find(allowed, operation) != std::end(allowed);
}

bool matches(std::string_view pattern, std::string_view address) {
  // Greedy glob with backtracking to the last "*": linear enough for short patterns.
  std::size_t p = 0, a = 0, star = std::string_view::npos, resume = 0;
  while (a < address.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = a;
    } else if (p < pattern.size() && pattern[p] == address[a]) {
      ++p;
      ++a;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      a = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view address) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return matches(p, address); });
}

std::vector<std::string> for_both_origins(std::initializer_list<std::string_view> paths) {
  std::vector<std::string> patterns;
  for (std::string_view origin : {std::string_view(build::service_url), local_dev_origin})
    for (std::string_view path : paths) patterns.push_back(std::string(origin) + std::string(path));
  return patterns;
}

}  // namespace

bool in_fetch_scope(std::string_view url) {
  static const auto patterns = for_both_origins({"/*"});
  return any_matches(patterns, url);
}

bool in_open_scope(std::string_view url) {
  static const auto patterns = for_both_origins({"/about*", "/account*"});
  return any_matches(patterns, url);
}

}  // namespace quorvel::bridge::policy
