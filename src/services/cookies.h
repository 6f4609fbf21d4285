#pragma once
// The one cookie jar of the HTTP transport: a libcurl share that holds every cookie and does the
// matching, filled from the cookie file at start and written back to it whole by one background
// writer. Session cookies live in the jar only; the file keeps the persistent, unexpired ones.
#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace quorvel {

class CookieJar {
 public:
  // file is <local data>/com.quorvel.desktop/.cookies. Creates its folder, removes the temporary
  // files that killed writes left, creates an empty file when there is none, then loads it. A file
  // that cannot be read as a cookie list starts an empty jar without a word, and the next save
  // replaces it. A cookie for a public suffix or a piece of an IP address (cookie_domain.h) is left
  // out with a warning naming it and its domain, never its value.
  CookieJar(std::filesystem::path file, Random& random, Clock& clock);
  // Finishes a requested save, then stops the writer. Every easy handle that uses the share must be
  // gone by then.
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Every easy handle of the transport sets CURLOPT_SHARE to this and CURLOPT_COOKIEFILE to "" (which
  // turns the cookie engine on without reading any file). The share locks itself, so handles may run
  // on any thread while the writer reads the jar.
  CURLSH* share() const { return share_; }

  // Asks the writer to replace the file with the jar's persistent, unexpired cookies and returns at
  // once; for after an answer that carried Set-Cookie. Writes never overlap: any number of requests
  // made while one runs make a single write after it. Failures are logged as warnings.
  void request_save();
  // Requests a save and waits until it has been written or has failed. For an orderly exit.
  void save_and_wait();

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* jar);
  static void unlock(CURL*, curl_lock_data data, void* jar);
  std::mutex& lock_for(curl_lock_data data);
  void load();
  void write();
  void run_writer();

  std::filesystem::path file_;
  Random& random_;
  Clock& clock_;

  std::mutex cookie_data_, share_data_;  // what curl locks: the cookies, and the share's own state
  CURLSH* share_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_writer_, written_;
  std::uint64_t requested_ = 0, done_ = 0;  // saves asked for, and the last one written
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace quorvel
