#include "objects.h"

#include <array>
#include <cstring>

namespace quorvel::standin {

namespace {

constexpr std::array<const char*, static_cast<std::size_t>(Kind::Count)> kNames = {
    "environment",
    "controller",
    "web_view",
    "settings",
    "request",
    "response",
    "navigation_starting_args",
    "navigation_completed_args",
    "content_loading_args",
    "web_message_args",
    "resource_requested_args",
    "new_window_args",
};

using Counts = std::array<std::atomic<long>, static_cast<std::size_t>(Kind::Count)>;
Counts live{}, over_releases{}, late_uses{};
std::atomic<long> references_held{0}, host_exceptions{0};

std::atomic<long>& of(Counts& counts, Kind kind) { return counts[static_cast<std::size_t>(kind)]; }

// {kind: count} of the kinds counted, and their sum.
std::pair<nlohmann::json, long> by_kind(const Counts& counts) {
  nlohmann::json kinds = nlohmann::json::object();
  long total = 0;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const long count = counts[i];
    total += count;
    if (count != 0) kinds[kNames[i]] = count;
  }
  return {kinds, total};
}

}  // namespace

void Ledger::born(Kind kind) { ++of(live, kind); }
void Ledger::died(Kind kind) { --of(live, kind); }
void Ledger::over_released(Kind kind) { ++of(over_releases, kind); }
void Ledger::used_after_release(Kind kind) { ++of(late_uses, kind); }
void Ledger::took_reference() { ++references_held; }
void Ledger::gave_reference() { --references_held; }
void Ledger::exception_from_host() { ++host_exceptions; }

nlohmann::json Ledger::report() {
  const auto [alive, total] = by_kind(live);
  return {{"live", alive},
          {"live_total", total},
          {"over_released", by_kind(over_releases).first},
          {"used_after_release", by_kind(late_uses).first},
          {"references_held", references_held.load()},
          {"host_exceptions", host_exceptions.load()}};
}

HRESULT give_text(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

}  // namespace quorvel::standin
