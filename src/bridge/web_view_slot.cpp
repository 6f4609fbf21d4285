#include "bridge/web_view_slot.h"

namespace quorvel::bridge {

void WebViewSlot::attach(std::unique_ptr<platform::WebView> view) {
  view_ = std::move(view);
  if (server_) view_->serve(std::move(server_));
  if (message_handler_) view_->on_message(std::move(message_handler_));
  if (load_) view_->load(*load_);
  load_.reset();
  // The page is loading now: the view keeps these until its script can take them.
  for (auto& message : waiting_) view_->post_message(std::move(message));
  waiting_.clear();
}

void WebViewSlot::serve(std::function<platform::Resource(const std::string&)> handler) {
  if (view_) view_->serve(std::move(handler));
  else server_ = std::move(handler);
}

void WebViewSlot::on_message(std::function<void(const std::string&, const platform::PageSender&)> handler) {
  if (view_) view_->on_message(std::move(handler));
  else message_handler_ = std::move(handler);
}

void WebViewSlot::load(const std::string& path) {
  if (view_) view_->load(path);
  else load_ = path;
}

void WebViewSlot::post_message(std::string json) {
  if (view_) view_->post_message(std::move(json));
  else waiting_.push_back(std::move(json));
}

std::string WebViewSlot::app_origin() const { return view_ ? view_->app_origin() : std::string(); }

}  // namespace quorvel::bridge
