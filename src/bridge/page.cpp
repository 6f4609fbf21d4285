#include "bridge/page.h"

#include "bridge/page_server.h"

namespace quorvel::bridge {

namespace {

// In three parts around the origin, the engine's channel and the secret. A frame inside our document
// (a sandboxed or an about:blank iframe), or a document of another origin, gets nothing: the script
// returns before it reads the channel. Everything it uses is taken before the page runs, so that
// nothing the page (or a frame reaching into it) puts in their place ever sees the secret.
constexpr std::string_view kScriptOrigin = R"js((() => {
  'use strict';
  const global = window;
  const place = global.location;
  if (global !== global.top || place.protocol + '//' + place.host !== ')js";
constexpr std::string_view kScriptChannel = R"js(') return;
  const apply = Reflect.apply;
  const channel = )js";
constexpr std::string_view kScriptSecret = R"js(;
  if (!channel || typeof channel.postMessage !== 'function') return;
  const post = channel.postMessage;
  const listen = channel.addEventListener;
  const secret = ')js";
constexpr std::string_view kScriptEnd = R"js(';
  const send = (message) => {
    if (typeof message !== 'string') throw 'A message for the host must be text.';
    apply(post, channel, [secret + message]);
  };
  Object.defineProperty(global, '__quorvelSend', { value: send, configurable: true });
  if (typeof listen !== 'function') return;
  // The page installs its receiver after this runs.
  apply(listen, channel, ['message', (event) => {
    const host = global.__quorvelHost;
    if (host && typeof host.receive === 'function') host.receive(event.data);
  }]);
})();
)js";

}  // namespace

Page::Page(platform::EventLoop& loop, Random& random, std::string app_origin, const Operations& operations)
    : random_(random),
      app_origin_(app_origin),
      channel_(loop, std::move(app_origin), operations, [this](std::string json) { deliver(std::move(json)); }) {}

std::string Page::send_script(std::string_view app_origin, std::string_view channel_expression, std::string_view secret) {
  std::string script;
  script.reserve(kScriptOrigin.size() + kScriptChannel.size() + kScriptSecret.size() + kScriptEnd.size() +
                 app_origin.size() + channel_expression.size() + secret.size());
  for (const std::string_view part :
       {kScriptOrigin, app_origin, kScriptChannel, channel_expression, kScriptSecret, secret, kScriptEnd})
    script += part;
  return script;
}

void Page::attach(std::unique_ptr<platform::WebView> view) {
  view_ = std::move(view);
  view_->serve([](const std::string& path) { return serve_page(path); });
  view_->on_events({
      // Without a secret no message is taken: the random source does not fail on any system we run on.
      .document_coming = [this] { return send_script(app_origin_, view_->channel_expression(), secrets_.draw(random_)); },
      // The last document's secret is no longer the page's.
      .document_committed = [this] { secrets_.committed(); },
      .navigation_started = [this] { loaded_ = false; },
      .document_loaded = [this] { document_loaded(); },
      .message = [this](std::string_view text, const std::string& origin) { on_message(text, origin); },
  });
  view_->load("/index.html");
}

Result<> Page::emit(std::string_view event, nlohmann::json payload) { return channel_.emit(event, std::move(payload)); }

Result<> Page::send_to_channel(std::uint32_t channel, nlohmann::json message) {
  return channel_.send_to_channel(channel, std::move(message));
}

// Any frame may post; only our top frame's script knows the secret. The channel refuses the rest
// without reading it.
void Page::on_message(std::string_view text, const std::string& origin) {
  const bool top_frame = secrets_.opens(text);
  channel_.receive(top_frame ? std::string(text.substr(PageSecrets::kChars)) : std::string(), {origin, top_frame});
}

void Page::deliver(std::string json) {
  if (!view_ || !loaded_) {
    waiting_.push_back(std::move(json));
    return;
  }
  // Replies and events are for our document only, never for a page of another origin.
  if (view_->page_origin() != app_origin_) return;
  view_->post_message(std::move(json));
}

void Page::document_loaded() {
  loaded_ = true;
  for (auto& message : std::exchange(waiting_, {})) deliver(std::move(message));
}

}  // namespace quorvel::bridge
