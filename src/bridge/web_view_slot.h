#pragma once
// The page's web view as the core sees it from the start: the view comes up some time after the popup
// (it may take a while, and start-up does not wait for it), and until then what is asked of it is
// kept here and handed over, in order, when it arrives.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvel::bridge {

// Loop thread only.
class WebViewSlot {
 public:
  // Gives the slot its view and hands it everything kept so far; once.
  void attach(std::unique_ptr<platform::WebView> view);
  bool attached() const { return view_ != nullptr; }

  void serve(std::function<platform::Resource(const std::string& path)> handler);
  void on_message(std::function<void(const std::string& json, const platform::PageSender& sender)> handler);
  void load(const std::string& path);
  void post_message(std::string json);
  // Empty until the view is there.
  std::string app_origin() const;

 private:
  std::unique_ptr<platform::WebView> view_;
  std::function<platform::Resource(const std::string&)> server_;
  std::function<void(const std::string&, const platform::PageSender&)> message_handler_;
  std::optional<std::string> load_;
  std::vector<std::string> waiting_;  // messages for the page, oldest first
};

}  // namespace quorvel::bridge
