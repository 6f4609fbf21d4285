#include "services/cookies.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/atomic_file.h"
#include "base/path_text.h"
#include "services/cookie_file.h"
#include "services/curl_exchange.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view target = "cookies";

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A short-lived easy handle on the share, for loading and reading the cookie list.
Easy easy_on(CURLSH* share) {
  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  if (easy) curl_easy_setopt(easy.get(), CURLOPT_SHARE, share);
  return easy;
}

void create_folder(const fs::path& file) {
  // A bare file name has no parent, and creating an empty path would only report an error.
  if (file.parent_path().empty()) return;
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) log::warn(target, "Could not create the folder of " + utf8(file) + ": " + error.message());
}

}  // namespace

CookieJar::CookieJar(fs::path file, Random& random, Clock& clock)
    : file_(std::move(file)), random_(random), clock_(clock) {
  initialise_curl();
  share_ = curl_share_init();
  if (!share_) QUORVEL_FATAL("curl_share_init failed");
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  load();
  writer_ = std::thread([this] { run_writer(); });
}

CookieJar::~CookieJar() {
  {
    // Set under the mutex, so the change cannot fall between the writer's check of its condition
    // and its going to sleep, where the wake-up would be lost.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_writer_.notify_one();
  writer_.join();
  curl_share_cleanup(share_);
}

std::mutex& CookieJar::lock_for(curl_lock_data data) {
  return data == CURL_LOCK_DATA_COOKIE ? cookie_data_ : share_data_;
}

// The access kind is ignored, so readers exclude each other too.
void CookieJar::lock(CURL*, curl_lock_data data, curl_lock_access, void* jar) {
  static_cast<CookieJar*>(jar)->lock_for(data).lock();
}

void CookieJar::unlock(CURL*, curl_lock_data data, void* jar) {
  static_cast<CookieJar*>(jar)->lock_for(data).unlock();
}

void CookieJar::load() {
  create_folder(file_);
  // Left by a write that was killed part-way; the writer thread has not started yet.
  remove_leftover_temporaries(file_);
  if (const auto error = create_new_file(file_, "", random_); error && error != std::errc::file_exists)
    log::warn(target, "Could not create " + utf8(file_) + ": " + error.message());
  const auto text = read_whole_file(file_);
  if (!text || !*text) return;
  std::vector<cookie_file::Refused> refused;
  const auto lines = cookie_file::parse(**text, &refused);
  // The name and the domain say which cookie went; its value is a secret and stays out of the log.
  for (const auto& cookie : refused)
    log::warn(target, "Dropped the cookie \"" + cookie.name + "\" for the domain \"" + cookie.domain +
                          "\" and its subdomains from " + utf8(file_) + ": " + cookie.reason);
  if (!lines || lines->empty()) return;
  const Easy easy = easy_on(share_);
  if (!easy) {
    log::warn(target, "Could not load the cookies: no easy handle");
    return;
  }
  // Each line lands in the share, so the cookies outlive this handle.
  for (const std::string& line : *lines) curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str());
}

void CookieJar::write() {
  std::vector<std::string> lines;
  {
    const Easy easy = easy_on(share_);
    curl_slist* list = nullptr;
    if (!easy || curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK) {
      // Writing an empty list here would throw every stored cookie away.
      log::warn(target, "Could not read the cookie jar; " + utf8(file_) + " is left as it was");
      return;
    }
    // The text belongs to curl's list, so it is copied before the list is freed. A null list with
    // CURLE_OK is an empty jar, which is still written.
    for (const curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
    curl_slist_free_all(list);
  }
  // The folder may have been removed while the program ran.
  create_folder(file_);
  if (const auto written = replace_file(file_, cookie_file::serialize(lines, clock_.now()), random_); !written)
    log::warn(target, "Could not write " + utf8(file_) + ": " + written.error());
}

void CookieJar::request_save() {
  {
    std::lock_guard lock(mutex_);
    ++requested_;
  }
  wake_writer_.notify_one();
}

void CookieJar::save_and_wait() {
  std::unique_lock lock(mutex_);
  // The ticket of this call: with requested_ at 4 it becomes 5, and the wait ends once done_
  // reaches 5 or more.
  const std::uint64_t mine = ++requested_;
  wake_writer_.notify_one();
  written_.wait(lock, [&] { return done_ >= mine; });
}

void CookieJar::run_writer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_writer_.wait(lock, [&] { return requested_ > done_ || stopping_; });
    // Reached with equal counters only when stopping. A save still pending at that point is
    // written first, and the next round returns.
    if (requested_ == done_) return;
    // Everything asked for up to here is covered by this one write.
    const std::uint64_t covered = requested_;
    // Released during the write, so request_save never waits for the disk.
    lock.unlock();
    try {
      write();
    } catch (const std::exception& e) {
      log::warn(target, std::string("Could not write the cookie file: ") + e.what());
    }
    lock.lock();
    // Set to covered, not requested_: if covered is 5 and two requests arrive during the write,
    // requested_ is 7 and one more write serves both. A failed write counts as well, or
    // save_and_wait would hang.
    done_ = covered;
    written_.notify_all();
  }
}

}  // namespace quorvel
