#pragma once
// Start-up and lifecycle: the single-instance rule, the facilities in their order, the popup, the
// setup step that registers Ctrl+1 (or pins the popup when it cannot), and second launches.
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/channel.h"
#include "bridge/web_view_slot.h"
#include "host_parts.h"
#include "platform/platform.h"
#include "second_launch.h"
#include "base/worker_pool.h"
#include "services/cookies.h"
#include "services/update_fetch.h"
#include "services/updater.h"

namespace quorvel {

class App {
 public:
  explicit App(platform::Platform& platform);
  ~App();  // waits for the workers

  // The whole life of the process; returns its exit status. A launch that hands over to the running
  // instance returns 0 without writing anything; a failed start-up returns 1.
  int run(const std::filesystem::path& directory, const std::vector<std::string>& args);

  // Steps of run(), public for tests that drive the loop themselves.
  enum class Start { Running, HandedOver, Failed };
  Start start(const std::filesystem::path& directory, const std::vector<std::string>& args);
  void open_window();  // on the loop thread, once
  void setup();
  void on_second_launch(const SecondLaunch& launch);
  // Once the loop has ended: lets the workers finish, answering them from the loop while they need it.
  void finish_work();
  // What an orderly exit does once the loop has ended: transfers stop, every open store is saved.
  void shutdown();

  Popup& popup() { return parts_.popup; }
  WorkerPool& workers() { return workers_; }
  bridge::Channel* channel() { return channel_.get(); }

 private:
  platform::Platform& platform_;
  WorkerPool workers_;
  // First in, last out: every request's handle, held in parts_.resources, must be gone before the jar.
  std::unique_ptr<CookieJar> cookies_;
  HostParts parts_;
  bridge::WebViewSlot page_;                  // the popup's web view, once it has come up
  std::unique_ptr<bridge::Channel> channel_;  // once the window exists
  std::unique_ptr<HttpTransport> http_;       // once this process is the running instance
  std::unique_ptr<UpdateFetch> update_fetch_;  // once this process is the running instance
  std::unique_ptr<Updater> updater_;           // after the workers: a request may be under way until they end
  bool restart_requested_ = false;

  void start_http(const std::string& page_origin);
  void start_updater(const std::vector<std::string>& args);
  // What installing a verified update needs of this system and this process.
  Result<> install(std::string_view bytes, const PendingUpdate& update, const std::vector<std::string>& program_args);
  void start_again(const std::vector<std::string>& args);
};

}  // namespace quorvel
