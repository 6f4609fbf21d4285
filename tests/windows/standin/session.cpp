#include "session.h"

#include "base/windows/text.h"

namespace quorvel::standin {

Session& Session::get() {
  static Session session;
  return session;
}

Document* ViewRecord::document(UINT64 id) {
  for (auto& document : documents)
    if (document.id == id) return &document;
  return nullptr;
}

nlohmann::json ViewRecord::report() const {
  nlohmann::json out = {
      {"source", windows::narrow(source)},
      {"shown", shown},
      {"closed", closed},
      {"settings", settings},
      {"handlers", handlers},
      {"visible", visible},
      {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}},
      {"focus_moves", focus_moves},
      {"position_notices", position_notices},
      {"background", background},
  };
  // The host's window as the system sees it now.
  const bool host = parent && IsWindow(parent);
  out["window"] = {{"visible", host && IsWindowVisible(parent)},
                   {"foreground", host && GetForegroundWindow() == parent},
                   {"focus_in_view", window && GetFocus() == window}};
  nlohmann::json filters_out = nlohmann::json::array();
  for (const auto& [uri, context] : filters) filters_out.push_back({windows::narrow(uri), context});
  out["filters"] = filters_out;
  return out;
}

}  // namespace quorvel::standin
