#include "bridge/facilities.h"

#include "bridge/http_calls.h"
#include "base/log.h"
#include "policy.h"

namespace quorvel::bridge {

namespace {

// A string member, or nothing when absent; an error text when it is not a string.
std::expected<std::optional<std::string>, std::string> optional_string(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

// The page draws a card and a banner or two; far more is a page gone wrong.
constexpr std::size_t kMaxAreaRects = 16;
// CSS pixels; generous for any screen, and small enough for every backend's integer coordinates.
constexpr double kMaxAreaCoordinate = 100000;

std::expected<std::vector<platform::RoundedRect>, std::string> visible_area_arg(const nlohmann::json& args) {
  const auto rects = args.find("rects");
  if (rects == args.end() || !rects->is_array() || rects->size() > kMaxAreaRects)
    return std::unexpected("`rects` must be a list of at most " + std::to_string(kMaxAreaRects) + " rectangles");
  std::vector<platform::RoundedRect> area;
  for (std::size_t i = 0; i < rects->size(); ++i) {
    const auto& item = (*rects)[i];
    platform::RoundedRect rect;
    const std::initializer_list<std::pair<const char*, double*>> fields = {
        {"x", &rect.x}, {"y", &rect.y}, {"width", &rect.width}, {"height", &rect.height}, {"radius", &rect.radius}};
    for (auto [key, field] : fields) {
      const auto value = item.find(key);  // end() for anything but an object
      // JSON has no NaN or infinity: the page's NaN arrives as null and fails here with the rest.
      if (value == item.end() || !value->is_number() || value->get<double>() < 0 ||
          value->get<double>() > kMaxAreaCoordinate)
        return std::unexpected("`rects[" + std::to_string(i) + "]." + key + "` must be a number from 0 to " +
                               std::to_string(static_cast<int>(kMaxAreaCoordinate)));
      *field = value->get<double>();
    }
    area.push_back(rect);
  }
  return area;
}

}  // namespace

Result<ResourceId> handle_arg(const nlohmann::json& args, std::string_view what) {
  const auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX)
    return fail("`rid` must be a " + std::string(what));
  return static_cast<ResourceId>(rid->get<std::uint64_t>());
}

void Facilities::call(std::string_view operation, const nlohmann::json& raw, std::function<void(FacilityAnswer)> answer) {
  const nlohmann::json args = raw.is_object() ? raw : nlohmann::json::object();
  if (operation == "log.write") return answer(log_write(args));
  if (operation.starts_with("window.")) return answer(window(operation, args));
  if (operation == "opener.open_url") return answer(open_url(args));
  if (operation.starts_with("http.")) {
    if (!http_) return answer(std::unexpected(std::string(operation) + " is not available yet"));
    // Transport replies arrive on its own thread.
    auto& loop = deps_.loop;
    return call_http(*http_, operation, args, [&loop, answer = std::move(answer)](FacilityAnswer result) mutable {
      if (loop.on_loop_thread()) return answer(std::move(result));
      loop.post([answer = std::move(answer), result = std::move(result)]() mutable { answer(std::move(result)); });
    });
  }
  if (operation.starts_with("event.")) return answer(event(operation, args));
  if (operation == "process.restart") {
    if (!deps_.restart) return answer(std::unexpected("process.restart is not available"));
    // After the answer, so that the page hears that the call went through.
    answer(nullptr);
    return deps_.loop.post(deps_.restart);
  }
  if (operation.starts_with("store.")) {
    // Answered on the loop thread once the work is done on a worker.
    store_calls_.post([this, operation = std::string(operation), args, answer = std::move(answer)]() mutable {
      auto result = store(operation, args);
      deps_.loop.post([answer = std::move(answer), result = std::move(result)]() mutable { answer(std::move(result)); });
    });
    return;
  }
  if (operation == "clipboard.write_text") {
    auto text = optional_string(args, "text");
    if (!text || !*text) return answer(std::unexpected(text ? "`text` is required" : text.error()));
    auto written = deps_.clipboard.write_text(**text);
    return answer(written ? FacilityAnswer(nullptr) : std::unexpected(written.error()));
  }
  if (operation == "clipboard.read_text") {
    return deps_.clipboard.read_text([answer = std::move(answer)](Result<std::string> text) {
      answer(text ? FacilityAnswer(*text) : std::unexpected(text.error()));
    });
  }
  answer(std::unexpected(std::string(operation) + " is not available yet"));
}

FacilityAnswer Facilities::log_write(const nlohmann::json& args) {
  const auto level_value = args.find("level");
  if (level_value == args.end() || !level_value->is_number_integer()) return std::unexpected("`level` must be 1 to 5");
  const auto level = log::level_from_page(level_value->get<long long>());
  if (!level) return std::unexpected("`level` must be 1 to 5");
  auto message = optional_string(args, "message");
  auto location = optional_string(args, "location");
  auto file = optional_string(args, "file");
  if (!message || !*message) return std::unexpected(message ? "`message` is required" : message.error());
  if (!location) return std::unexpected(location.error());
  if (!file) return std::unexpected(file.error());
  if (!log::enabled(*level)) return nullptr;  // filtered before anything is built

  log::Record record{.level = *level, .message = **message, .file = *file};
  const std::string target = *location ? "webview:" + **location : "webview";
  record.target = target;
  if (const auto line = args.find("line"); line != args.end() && line->is_number_integer())
    record.line = static_cast<int>(std::clamp<long long>(line->get<long long>(), 0, INT32_MAX));
  if (const auto kv = args.find("keyValues"); kv != args.end() && kv->is_object())
    for (const auto& [key, value] : kv->items())
      if (value.is_string()) record.key_values.emplace(key, value.get<std::string>());
  log::write(record);
  return nullptr;
}

FacilityAnswer Facilities::window(std::string_view operation, const nlohmann::json& args) {
  // Direct window operations: they bypass the hide operation and the flags on purpose.
  platform::PopupWindow* w = deps_.popup.window();
  if (!w) return std::unexpected("window not found");
  auto done = [](Result<> r) -> FacilityAnswer { return r ? FacilityAnswer(nullptr) : std::unexpected(r.error()); };
  if (operation == "window.show") return done(w->show());
  if (operation == "window.hide") return done(w->hide());
  if (operation == "window.set_focus") return done(w->focus());
  if (operation == "window.start_dragging") return done(w->start_drag());
  if (operation == "window.set_visible_area") {
    auto area = visible_area_arg(args);
    if (!area) return std::unexpected(area.error());
    return done(w->set_visible_area(std::move(*area)));
  }
  if (operation == "window.is_visible") {
    auto visible = w->is_visible();
    return visible ? FacilityAnswer(*visible) : std::unexpected(visible.error());
  }
  return std::unexpected(std::string(operation) + " not allowed by ACL");
}

FacilityAnswer Facilities::open_url(const nlohmann::json& args) {
  auto url = optional_string(args, "url");
  if (!url || !*url) return std::unexpected(url ? "`url` is required" : url.error());
  if (!policy::in_open_scope(**url)) return std::unexpected("Not allowed to open url " + **url);
  auto opened = deps_.shell.open_url(**url);
  return opened ? FacilityAnswer(nullptr) : std::unexpected(opened.error());
}

FacilityAnswer Facilities::store(std::string_view operation, const nlohmann::json& args) {
  auto as = [](Result<nlohmann::json> r) -> FacilityAnswer {
    return r ? FacilityAnswer(std::move(*r)) : std::unexpected(r.error());
  };
  if (operation == "store.load") {
    auto path = optional_string(args, "path");
    if (!path || !*path) return std::unexpected(path ? "`path` is required" : path.error());
    auto id = deps_.store.open(**path);
    return id ? FacilityAnswer(*id) : std::unexpected(id.error());
  }
  const auto handle = handle_arg(args, "store handle");
  if (!handle) return std::unexpected(handle.error());
  const ResourceId id = *handle;
  if (operation == "store.save") {
    auto saved = deps_.store.save(id);
    return saved ? FacilityAnswer(nullptr) : std::unexpected(saved.error());
  }
  if (operation == "store.keys") {
    auto keys = deps_.store.keys(id);
    return keys ? FacilityAnswer(std::move(*keys)) : std::unexpected(keys.error());
  }
  auto key = optional_string(args, "key");
  if (!key || !*key) return std::unexpected(key ? "`key` is required" : key.error());
  if (operation == "store.get") return as(deps_.store.get(id, **key));
  if (operation == "store.delete") {
    auto removed = deps_.store.remove(id, **key);
    return removed ? FacilityAnswer(*removed) : std::unexpected(removed.error());
  }
  if (operation == "store.set") {
    const auto value = args.find("value");
    auto done = deps_.store.set(id, **key, value == args.end() ? nlohmann::json(nullptr) : *value);
    return done ? FacilityAnswer(nullptr) : std::unexpected(done.error());
  }
  return std::unexpected(std::string(operation) + " is not available yet");
}

namespace {

// Letters, digits, "-", "/", ":" and "_": names that need no escaping anywhere they are shown.
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

FacilityAnswer Facilities::event(std::string_view operation, const nlohmann::json& args) {
  auto name = optional_string(args, "event");
  if (!name || !*name || !valid_event_name(**name))
    return std::unexpected(name && *name ? "invalid event name: " + **name : "`event` must be an event name");
  if (operation == "event.emit") {
    const auto payload = args.find("payload");
    if (deps_.emit) deps_.emit(**name, payload == args.end() ? nlohmann::json(nullptr) : *payload);
    return nullptr;
  }
  // Every event reaches the page's one receiver, which keeps its own listeners; the host only hands
  // out the ids that name them.
  if (operation == "event.listen") return ++last_listener_;
  if (operation == "event.unlisten") {
    const auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_unsigned()) return std::unexpected("`eventId` must be a listener id");
    return nullptr;
  }
  return std::unexpected(std::string(operation) + " not allowed by ACL");
}

}  // namespace quorvel::bridge
