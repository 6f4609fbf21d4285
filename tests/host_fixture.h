#pragma once
// The host core over the fake platform: popup with its window, paste, commands, capture and channel.
// Workers (focus loss, paste, capture, store) run on a pool; what they ask of the loop is answered when
// the test runs it (settle).
#include <gtest/gtest.h>

#include "bridge/channel.h"
#include "capture.h"
#include "commands.h"
#include "log_capture.h"
#include "paste.h"
#include "popup.h"

namespace quorvel::testing {

struct HostFixture : ::testing::Test {
  LogCapture log;
  platform::fake::FakePlatform fake{log.root()};
  WorkerPool workers{2};
  Popup popup{{.loop = fake.loop, .desktop = fake.desktop, .sleeper = fake.sleeper, .workers = workers}};
  Paste paste{{.popup = popup,
               .clipboard = fake.clipboard,
               .desktop = fake.desktop,
               .primary = fake.primary,
               .window_keys = fake.window_keys,
               .keys = fake.keys,
               .sleeper = fake.sleeper,
               .workers = workers}};
  std::optional<std::expected<std::string, CommandError>> device_id_answer;
  Commands commands{{.popup = popup, .paste = paste, .shell = fake.shell, .device_id = [this] {
                       return device_id_answer.value_or(std::string("00000000-0000-4000-8000-000000000000"));
                     }}};
  std::vector<std::string> emitted;
  std::optional<std::string> fail_emit;
  Capture capture{{.popup = popup,
                   .loop = fake.loop,
                   .desktop = fake.desktop,
                   .clipboard = fake.clipboard,
                   .primary = fake.primary,
                   .window_keys = fake.window_keys,
                   .keys = fake.keys,
                   .sleeper = fake.sleeper,
                   .clock = fake.clock,
                   .clipboard_changes = fake.clipboard_changes,
                   .held_keys = fake.held_keys,
                   .emit_text = [this](const std::string& text) -> Result<> {
                     if (fail_emit) return fail(*fail_emit);
                     emitted.push_back(text);
                     return {};
                   },
                   .workers = workers}};
  ResourceTable resources;
  StoreService store{fake.paths, fake.protector, fake.random, resources};
  bridge::Facilities facilities{{.popup = popup,
                                 .loop = fake.loop,
                                 .clipboard = fake.clipboard,
                                 .shell = fake.shell,
                                 .store = store,
                                 .workers = workers,
                                 .emit = [this](std::string_view event, nlohmann::json payload) {
                                   page_events.emplace_back(event, std::move(payload));
                                 },
                                 .restart = [this] { ++restarts; }}};
  std::vector<std::pair<std::string, nlohmann::json>> page_events;
  int restarts = 0;
  platform::fake::FakeWindow* window = nullptr;

  void SetUp() override {
    auto w = std::make_unique<platform::fake::FakeWindow>();
    window = w.get();
    popup.attach(std::move(w));
  }

  // Runs the loop until every worker is done and nothing is queued.
  void settle() {
    fake.loop.run_until([this] { return workers.idle(); });
  }
  ~HostFixture() override { settle(); }
};

}  // namespace quorvel::testing
