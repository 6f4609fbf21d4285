#pragma once
// The page as the host holds it: the popup's web view once it has come up, the secret each of our
// documents gets, the script that gives that document its one way to the host, the messages for the
// page kept until it can take them, and the channel between the two. The web view is the engine
// only; every rule about who may talk to the host lives here.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/random.h"
#include "bridge/channel.h"
#include "bridge/operations.h"
#include "bridge/page_secrets.h"
#include "bridge/to_page.h"
#include "platform/platform.h"

namespace quorvel::bridge {

class Page : public ToPage {
 public:
  // app_origin is the window system's; calls go to operations.
  Page(platform::EventLoop& loop, Random& random, std::string app_origin, const Operations& operations);

  // Gives the page its web view, which serves our document and loads it. Once, on the loop thread;
  // what was sent to the page before arrives, in order, once the document has loaded.
  void attach(std::unique_ptr<platform::WebView> view);

  Result<> emit(std::string_view event, nlohmann::json payload) override;
  Result<> send_to_channel(std::uint32_t channel, nlohmann::json message) override;

  // The script a document of ours runs first: it keeps the secret and channel, taken before any
  // script of the page's own can replace them, and offers the page window.__quorvelSend(text), which
  // posts "<secret><text>". It does nothing outside our document's top frame. Where the engine hands
  // the host's messages over as events, it passes them to the page's receiver.
  static std::string send_script(std::string_view app_origin, std::string_view channel_expression,
                                 std::string_view secret);

 private:
  void on_message(std::string_view text, const std::string& origin);
  // On the loop thread: to the document now, or once it has loaded.
  void deliver(std::string json);
  void document_loaded();

  Random& random_;
  const std::string app_origin_;
  Channel channel_;
  PageSecrets secrets_;
  std::unique_ptr<platform::WebView> view_;
  bool loaded_ = false;
  std::vector<std::string> waiting_;  // for the page, oldest first
};

}  // namespace quorvel::bridge
