#include "services/http_transfer_thread.h"

#include <limits>
#include <utility>

namespace quorvel {

HttpTransport::Loop::~Loop() {
  stop();
  for (auto& [easy, transfer] : active) curl_multi_remove_handle(multi, easy);
  active.clear();
  curl_multi_cleanup(multi);
}

void HttpTransport::Loop::stop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  curl_multi_wakeup(multi);
  if (thread.joinable()) thread.join();
}

void HttpTransport::Loop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex);
    work.push_back(std::move(fn));
  }
  curl_multi_wakeup(multi);
}

bool HttpTransport::Loop::add(CURL* easy, std::shared_ptr<Transfer> transfer) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return false;
  active.emplace(easy, std::move(transfer));
  return true;
}

void HttpTransport::Loop::remove(CURL* easy) {
  if (active.erase(easy)) curl_multi_remove_handle(multi, easy);
}

void HttpTransport::Loop::resume(CURL* easy) {
  if (active.contains(easy)) curl_easy_pause(easy, CURLPAUSE_CONT);
}

void HttpTransport::Loop::run() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      batch.swap(work);
    }
    for (auto& fn : batch) fn();
    int running = 0;
    curl_multi_perform(multi, &running);
    std::vector<std::pair<CURL*, CURLcode>> done;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
      if (message->msg == CURLMSG_DONE) done.emplace_back(message->easy_handle, message->data.result);
    for (auto [easy, code] : done) {
      auto it = active.find(easy);
      if (it == active.end()) continue;
      auto transfer = std::move(it->second);
      active.erase(it);
      curl_multi_remove_handle(multi, easy);
      completed(*transfer, code);
    }
    for (auto& transfer : std::exchange(heads, {})) head_due(*transfer);
    // With nothing in flight nothing is due, and the program may be hidden for hours: the thread sleeps
    // until post() or stop() wakes it. While transfers run, libcurl cuts the wait to its next time-out.
    const int wait_ms = active.empty() ? std::numeric_limits<int>::max() : 1000;
    curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
}

}  // namespace quorvel
