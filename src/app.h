#pragma once
// The lifecycle: the single-instance rule, the log, the host's parts once this process is the running
// instance, the popup and its web view, the setup step that registers Ctrl+1 (or pins the popup when
// it cannot), second launches, the orderly end and the restart after an update.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "host_parts.h"
#include "platform/platform.h"
#include "second_launch.h"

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
  // Builds the parts once this process is the running instance and the log has started.
  Start start(const std::filesystem::path& directory, const std::vector<std::string>& args);
  void open_window();  // on the loop thread, once, after a start that runs
  void setup();
  // A launch that carries --capture captures as Ctrl+1 does; any other shows the popup.
  void on_second_launch(const SecondLaunch& launch);
  // Once the loop has ended: lets the workers finish, answering them from the loop while they need it.
  void finish_work();
  // What an orderly exit does once the loop has ended: transfers stop, every open store is saved.
  void shutdown();

  HostParts& parts() { return *parts_; }
  Popup& popup() { return parts_->popup; }
  WorkerPool& workers() { return workers_; }

 private:
  platform::Platform& platform_;
  WorkerPool workers_;
  std::optional<HostParts> parts_;  // once start() has found this process the running instance
  bool restart_requested_ = false;
  bool capture_at_start_ = false;  // this launch itself carried --capture

  void start_again(const std::vector<std::string>& args);
};

}  // namespace quorvel
