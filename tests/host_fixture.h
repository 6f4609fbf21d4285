#pragma once
// The host core over the fake platform: popup with its window, paste, commands, capture and channel.
// Workers (focus loss, paste, capture, store) run on a pool; what they ask of the loop is answered when
// the test runs it (settle).
#include <gtest/gtest.h>

#include "bridge/channel.h"
#include "bridge/web_view_slot.h"
#include "host_parts.h"
#include "log_capture.h"

namespace quorvel::testing {

// A command's answer: its JSON value, or its CommandError or the refusal text.
using CommandAnswer = std::expected<nlohmann::json, bridge::Failure>;

// The commands, called by name as the page calls them: through the operation table, which refuses
// what may not run before any command does. Commands answer at once, on the loop thread.
struct TableCommands {
  CommandAnswer call(std::string_view name, nlohmann::json args) {
    bridge::Operations table{loop, workers};
    table.add(commands.operations());
    CommandAnswer answer = std::unexpected(bridge::Failure("no answer"));
    table.call("cmd:" + std::string(name), std::move(args), [&](bridge::Answer a) {
      answer = a ? CommandAnswer(std::get<nlohmann::json>(*a)) : std::unexpected(std::move(a.error()));
    });
    return answer;
  }

  Commands& commands;
  platform::EventLoop& loop;
  WorkerPool& workers;
};

struct HostFixture : ::testing::Test {
  LogCapture log;
  platform::fake::FakePlatform fake{log.root()};
  WorkerPool workers{2};
  std::optional<std::expected<std::string, CommandError>> device_id_answer;
  std::vector<std::string> emitted;
  std::optional<std::string> fail_emit;
  platform::Platform platform_view = fake.view();
  HostParts host{platform_view,
                 {.workers = workers,
                  .device_id = [this] {
                    return device_id_answer.value_or(std::string("00000000-0000-4000-8000-000000000000"));
                  },
                  .emit_capture = [this](std::string_view event, nlohmann::json payload) -> Result<> {
                    if (fail_emit) return fail(*fail_emit);
                    if (event == "clipboard-text") emitted.push_back(payload.get<std::string>());
                    else page_events.emplace_back(event, std::move(payload));
                    return {};
                  },
                  .emit = [this](std::string_view event, nlohmann::json payload) {
                    page_events.emplace_back(event, std::move(payload));
                  },
                  .restart = [this] { ++restarts; }}};
  Popup& popup = host.popup;
  Paste& paste = host.paste;
  TableCommands commands{host.commands, fake.loop, workers};
  Capture& capture = host.capture;
  ResourceTable& resources = host.resources;
  StoreService& store = host.store;
  bridge::Facilities& facilities = host.facilities;
  std::vector<std::pair<std::string, nlohmann::json>> page_events;
  int restarts = 0;
  bridge::Operations& operations = host.operations;
  platform::fake::FakeWindow* window = nullptr;
  bridge::WebViewSlot page;
  platform::fake::FakeWebView* view = nullptr;

  void SetUp() override {
    auto w = std::make_unique<platform::fake::FakeWindow>();
    window = w.get();
    popup.attach(std::move(w));
    auto v = std::make_unique<platform::fake::FakeWebView>();
    view = v.get();
    page.attach(std::move(v));
  }

  // Runs the loop until every worker is done and nothing is queued.
  void settle() {
    fake.loop.run_until([this] { return workers.idle(); });
  }
  ~HostFixture() override { settle(); }
};

}  // namespace quorvel::testing
