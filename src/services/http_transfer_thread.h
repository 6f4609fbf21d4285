#pragma once
// The transport's transfer thread: the one thread that drives every transfer through libcurl's multi
// handle. Other threads hand it work through post(); it hands each transfer back to the transport
// when its head is in and when it is done.
#include <curl/curl.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "services/http.h"

namespace quorvel {

struct HttpTransport::Loop {
  CURLM* multi = curl_multi_init();
  std::mutex mutex;
  std::vector<std::function<void()>> work;
  bool stopping = false;
  std::map<CURL*, std::shared_ptr<Transfer>> active;
  std::function<void(Transfer&, CURLcode)> completed;
  std::function<void(Transfer&)> head_due;
  // Heads completed during this pass. They go out after it, with the body bytes that came in the same
  // pass: a small answer then needs no read at all.
  std::vector<std::shared_ptr<Transfer>> heads;
  std::thread thread;

  // stop(), then every transfer is let go.
  ~Loop();

  // Ends the thread; transfers still running are dropped.
  void stop();

  // From any thread.
  void post(std::function<void()> fn);
  // The rest on the loop thread only; easy is the transfer's own handle.
  bool add(CURL* easy, std::shared_ptr<Transfer> transfer);
  void remove(CURL* easy);
  // libcurl hands back the bytes the write callback refused from within this call.
  void resume(CURL* easy);
  void run();
};

}  // namespace quorvel
