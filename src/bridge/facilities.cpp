#include "bridge/facilities.h"

#include <algorithm>
#include <map>

#include "bridge/http_calls.h"
#include "bridge/updater_calls.h"
#include "base/log.h"
#include "bridge/policy.h"

namespace quorvel::bridge {

namespace {

// A string member, or nothing when absent; an error text when it is not a string.
Result<std::optional<std::string>> optional_string(const nlohmann::json& args, const char* key) {
  // find() gives end() for anything but an object, so a call without arguments, which arrives as
  // null, reads like one whose member is absent.
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

// Absent and null are both refused as missing, but an empty string counts as present and passes.
Result<std::string> required_string(const nlohmann::json& args, const char* key) {
  auto value = optional_string(args, key);
  if (!value) return fail(std::move(value.error()));
  if (!*value) return fail(std::string("`") + key + "` is required");
  return std::move(**value);
}

// The reader of operations whose one argument is the string member `key`.
auto required(const char* key) {
  // The reader keeps only the pointer, so `key` must outlive the table; the callers pass string
  // literals.
  return [key](const nlohmann::json& args) { return required_string(args, key); };
}

// A record the page asks the host to write.
struct PageRecord {
  log::Level level;
  std::string message;
  std::optional<std::string> location, file;
  // From 0 to INT32_MAX; empty when the page sent none or something other than an integer.
  std::optional<int> line;
  std::map<std::string, std::string> key_values;
};

// `level` and `message` must be there; `location` and `file` may be absent or null, but a wrong
// type refuses the record. The line number is clamped before it is narrowed to int: -5 becomes 0
// and 5000000000 becomes INT32_MAX.
Result<PageRecord> page_record(const nlohmann::json& args) {
  const auto level_value = args.find("level");
  if (level_value == args.end() || !level_value->is_number_integer()) return fail("`level` must be 1 to 5");
  const auto level = log::level_from_page(level_value->get<long long>());
  if (!level) return fail("`level` must be 1 to 5");
  auto message = required_string(args, "message");
  if (!message) return fail(std::move(message.error()));
  auto location = optional_string(args, "location");
  if (!location) return fail(std::move(location.error()));
  auto file = optional_string(args, "file");
  if (!file) return fail(std::move(file.error()));
  PageRecord record{.level = *level, .message = std::move(*message), .location = std::move(*location), .file = std::move(*file)};
  // Line and key-values are extras: ill-typed ones are left out, not refused.
  if (const auto line = args.find("line"); line != args.end() && line->is_number_integer())
    record.line = static_cast<int>(std::clamp<long long>(line->get<long long>(), 0, INT32_MAX));
  if (const auto kv = args.find("keyValues"); kv != args.end() && kv->is_object())
    for (const auto& [key, value] : kv->items())
      if (value.is_string()) record.key_values.emplace(key, value.get<std::string>());
  return record;
}

Result<> write_page_record(PageRecord page) {
  // Tested before the target is put together, so a record below the current level costs little.
  // The page gets a success either way.
  if (!log::enabled(page.level)) return {};
  const std::string target = page.location ? "webview:" + *page.location : "webview";
  log::write({.level = page.level,
              .target = target,
              .message = page.message,
              .file = std::move(page.file),
              .line = page.line,
              .key_values = std::move(page.key_values)});
  return {};
}

// The page draws a card and a banner or two; far more is a page gone wrong.
constexpr std::size_t kMaxAreaRects = 16;
// CSS pixels; generous for any screen, and small enough for every backend's integer coordinates.
constexpr double kMaxAreaCoordinate = 100000;

// Keeps the page's order and refuses the whole list at the first bad field, so no partly read area
// gets out. An empty list is valid and gives an empty area.
Result<std::vector<platform::RoundedRect>> visible_area(const nlohmann::json& args) {
  const auto rects = args.find("rects");
  if (rects == args.end() || !rects->is_array() || rects->size() > kMaxAreaRects)
    return fail("`rects` must be a list of at most " + std::to_string(kMaxAreaRects) + " rectangles");
  std::vector<platform::RoundedRect> area;
  for (std::size_t i = 0; i < rects->size(); ++i) {
    const auto& item = (*rects)[i];
    platform::RoundedRect rect;
    // The pointers lead into this pass's `rect`, so the loop below fills it in place and names the
    // failing member in its error.
    const std::initializer_list<std::pair<const char*, double*>> fields = {
        {"x", &rect.x}, {"y", &rect.y}, {"width", &rect.width}, {"height", &rect.height}, {"radius", &rect.radius}};
    // Both ends are allowed: 0 and 100000 pass, -0.5 and 100000.5 do not. Fields are checked one
    // by one, so x + width may still exceed the limit.
    for (auto [key, field] : fields) {
      const auto value = item.find(key);  // end() for anything but an object
      // JSON has no NaN or infinity: the page's NaN arrives as null and fails here with the rest.
      if (value == item.end() || !value->is_number() || value->get<double>() < 0 ||
          value->get<double>() > kMaxAreaCoordinate)
        return fail("`rects[" + std::to_string(i) + "]." + key + "` must be a number from 0 to " +
                    std::to_string(static_cast<int>(kMaxAreaCoordinate)));
      *field = value->get<double>();
    }
    area.push_back(rect);
  }
  return area;
}

// Letters, digits, "-", "/", ":" and "_": names that need no escaping anywhere they are shown.
bool valid_event_name(std::string_view name) {
  // all_of holds for an empty range, hence the separate test for an empty name. The cast matters
  // because isalnum is undefined for negative char values, which bytes past 127 can be.
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

Result<std::string> event_name(const nlohmann::json& args) {
  // The refused name is quoted only if there is one: "a b" gives "invalid event name: a b", while
  // an absent, null or non-string member gives the general text.
  auto name = optional_string(args, "event");
  if (!name || !*name || !valid_event_name(**name))
    return fail(name && *name ? "invalid event name: " + **name : "`event` must be an event name");
  return std::move(**name);
}

struct PageEvent {
  std::string name;
  nlohmann::json payload;
};

Result<PageEvent> page_event(const nlohmann::json& args) {
  auto name = event_name(args);
  if (!name) return fail(std::move(name.error()));
  // value() throws on anything but an object; event_name has succeeded by now, so `args` is one. A
  // missing payload becomes null.
  return PageEvent{std::move(*name), args.value("payload", nlohmann::json(nullptr))};
}

// The listener id of event.unlisten, after its event name.
Result<std::uint64_t> listener_id(const nlohmann::json& args) {
  // The name is checked and then dropped; only the id goes on to the handler.
  if (auto name = event_name(args); !name) return fail(std::move(name.error()));
  const auto id = args.find("eventId");
  if (id == args.end() || !id->is_number_unsigned()) return fail("`eventId` must be a listener id");
  return id->get<std::uint64_t>();
}

Result<ResourceId> store_handle(const nlohmann::json& args) { return handle_arg(args, "store handle"); }

struct StoreKey {
  ResourceId store;
  std::string key;
};

Result<StoreKey> store_key(const nlohmann::json& args) {
  auto store = store_handle(args);
  if (!store) return fail(std::move(store.error()));
  auto key = required_string(args, "key");
  if (!key) return fail(std::move(key.error()));
  return StoreKey{*store, std::move(*key)};
}

struct StoreEntry {
  ResourceId store;
  std::string key;
  nlohmann::json value;
};

// Adds the value to what store_key reads. A missing `value` becomes null, just as if the page had
// sent null. As in page_event, the earlier success guarantees that `args` is an object.
Result<StoreEntry> store_entry(const nlohmann::json& args) {
  auto at = store_key(args);
  if (!at) return fail(std::move(at.error()));
  return StoreEntry{at->store, std::move(at->key), args.value("value", nlohmann::json(nullptr))};
}

void append(std::vector<Operation>& table, std::vector<Operation> more) {
  std::ranges::move(more, std::back_inserter(table));
}

}  // namespace

// The id is compared at 64 bits before the cast, so 4294967296 is refused instead of being cut
// down to some other id. Negative numbers and fractions fail the unsigned test.
Result<ResourceId> handle_arg(const nlohmann::json& args, std::string_view what) {
  const auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX)
    return fail("`rid` must be a " + std::string(what));
  return static_cast<ResourceId>(rid->get<std::uint64_t>());
}

std::vector<Operation> Facilities::operations() {
  std::vector<Operation> table = {
      operation("log.write", Thread::Loop, page_record, write_page_record),
      operation("opener.open_url", Thread::Loop, required("url"),
                [this](const std::string& url) -> Result<> {
                  if (!policy::in_open_scope(url)) return fail("Not allowed to open url " + url);
                  return deps_.shell.open_url(url);
                }),
      operation("clipboard.write_text", Thread::Loop, required("text"),
                [this](const std::string& text) { return deps_.clipboard.write_text(text); }),
      operation("clipboard.read_text", Thread::Loop,
                [this](Reply reply) {
                  deps_.clipboard.read_text([reply = std::move(reply)](Result<std::string> text) {
                    reply(answer_of(std::move(text)));
                  });
                }),
      operation("process.restart", Thread::Loop,
                [this](Reply reply) {
                  // After the answer, so that the page hears that the call went through.
                  reply(nlohmann::json(nullptr));
                  deps_.loop.post(deps_.restart);
                }),
  };
  append(table, window_operations());
  append(table, event_operations());
  append(table, store_operations());
  append(table, http_operations(deps_.http));
  append(table, updater_operations({.updater = deps_.updater, .page = deps_.page, .packaged = deps_.packaged}));
  return table;
}

std::vector<Operation> Facilities::window_operations() {
  // Direct window operations: they bypass the hide operation and the flags on purpose. The page lives
  // in the window, so a call without one comes from no page of ours.
  auto with_window = [this](auto act) {
    return [this, act](auto... args) -> decltype(act(std::declval<platform::PopupWindow&>(), args...)) {
      platform::PopupWindow* window = deps_.popup.window();
      if (!window) return fail("window not found");
      return act(*window, std::move(args)...);
    };
  };
  return {
      operation("window.show", Thread::Loop, with_window([](platform::PopupWindow& w) { return w.show(); })),
      operation("window.hide", Thread::Loop, with_window([](platform::PopupWindow& w) { return w.hide(); })),
      operation("window.set_focus", Thread::Loop, with_window([](platform::PopupWindow& w) { return w.focus(); })),
      operation("window.start_dragging", Thread::Loop, with_window([](platform::PopupWindow& w) { return w.start_drag(); })),
      operation("window.is_visible", Thread::Loop, with_window([](platform::PopupWindow& w) { return w.is_visible(); })),
      operation("window.set_visible_area", Thread::Loop, visible_area,
                with_window([](platform::PopupWindow& w, std::vector<platform::RoundedRect> area) {
                  return w.set_visible_area(std::move(area));
                })),
  };
}

std::vector<Operation> Facilities::event_operations() {
  return {
      operation("event.emit", Thread::Loop, page_event,
                [this](PageEvent event) { return deps_.page.emit(event.name, std::move(event.payload)); }),
      // Every event reaches the page's one receiver, which keeps its own listeners; the host only hands
      // out the ids that name them.
      operation("event.listen", Thread::Loop, event_name,
                [this](const std::string&) { return Result<std::uint32_t>(++last_listener_); }),
      operation("event.unlisten", Thread::Loop, listener_id, [](std::uint64_t) { return Result<>(); }),
  };
}

std::vector<Operation> Facilities::store_operations() {
  StoreService& store = deps_.store;
  return {
      operation("store.load", Thread::Serial, required("path"), [&store](const std::string& path) { return store.open(path); }),
      operation("store.save", Thread::Serial, store_handle, [&store](ResourceId id) { return store.save(id); }),
      operation("store.keys", Thread::Serial, store_handle, [&store](ResourceId id) { return store.keys(id); }),
      operation("store.get", Thread::Serial, store_key, [&store](const StoreKey& at) { return store.get(at.store, at.key); }),
      operation("store.delete", Thread::Serial, store_key,
                [&store](const StoreKey& at) { return store.remove(at.store, at.key); }),
      operation("store.set", Thread::Serial, store_entry,
                [&store](StoreEntry entry) { return store.set(entry.store, entry.key, std::move(entry.value)); }),
  };
}

}  // namespace quorvel::bridge
