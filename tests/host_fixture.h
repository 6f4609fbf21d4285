#pragma once
// The host core over the fake platform: popup with its window, paste, commands, capture and channel.
// Worker threads (focus loss, paste, capture) are queued and run when the test says so.
#include <gtest/gtest.h>

#include "bridge/channel.h"
#include "host_parts.h"
#include "log_capture.h"

namespace quorvel::testing {

struct HostFixture : ::testing::Test {
  LogCapture log;
  platform::fake::FakePlatform fake{log.root()};
  std::vector<std::function<void()>> workers;
  Spawner spawn = [this](std::function<void()> fn) { workers.push_back(std::move(fn)); };
  std::optional<std::expected<std::string, CommandError>> device_id_answer;
  std::vector<std::string> emitted;
  std::optional<std::string> fail_emit;
  platform::Platform view = fake.view();
  HostParts host{view,
                 {.spawn = spawn,
                  .device_id = [this] {
                    return device_id_answer.value_or(std::string("00000000-0000-4000-8000-000000000000"));
                  },
                  .emit_text = [this](const std::string& text) -> Result<> {
                    if (fail_emit) return fail(*fail_emit);
                    emitted.push_back(text);
                    return {};
                  },
                  .emit = [this](std::string_view event, nlohmann::json payload) {
                    page_events.emplace_back(event, std::move(payload));
                  },
                  .restart = [this] { ++restarts; }}};
  Popup& popup = host.popup;
  Paste& paste = host.paste;
  Commands& commands = host.commands;
  Capture& capture = host.capture;
  ResourceTable& resources = host.resources;
  StoreService& store = host.store;
  bridge::Facilities& facilities = host.facilities;
  std::vector<std::pair<std::string, nlohmann::json>> page_events;
  int restarts = 0;
  platform::fake::FakeWindow* window = nullptr;

  void SetUp() override {
    auto w = std::make_unique<platform::fake::FakeWindow>();
    window = w.get();
    popup.attach(std::move(w));
  }

  // Runs queued workers (and what they queue) and then the loop's queue.
  void settle() {
    while (!workers.empty() || fake.loop.pending()) {
      auto pending = std::move(workers);
      workers.clear();
      for (auto& w : pending) w();
      fake.loop.run_pending();
    }
  }
};

}  // namespace quorvel::testing
