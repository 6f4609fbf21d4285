#pragma once
// The host's parts over the fake platform, with the popup's window and the page's web view in place.
// Workers (focus loss, paste, capture, store) run on a pool; what they ask of the loop is answered when
// the test runs it (settle).
#include <gtest/gtest.h>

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
  int restarts = 0;
  platform::Platform platform_view = fake.view();
  HostParts host{platform_view,
                 {},
                 {.workers = workers,
                  .restart = [this] { ++restarts; },
                  .device_id = [this] {
                    return device_id_answer.value_or(std::string("00000000-0000-4000-8000-000000000000"));
                  }}};
  Popup& popup = host.popup;
  Paste& paste = host.paste;
  TableCommands commands{host.commands, fake.loop, workers};
  Capture& capture = host.capture;
  ResourceTable& resources = host.resources;
  StoreService& store = host.store;
  bridge::Facilities& facilities = host.facilities;
  bridge::Operations& operations = host.operations;
  platform::fake::FakeWindow* window = nullptr;
  platform::fake::FakeWebView* view = nullptr;

  void SetUp() override {
    auto w = std::make_unique<platform::fake::FakeWindow>();
    window = w.get();
    popup.attach(std::move(w));
    auto v = std::make_unique<platform::fake::FakeWebView>();
    view = v.get();
    host.page.attach(std::move(v));
  }

  // The events the page was sent, but the captured text's, in order.
  std::vector<std::pair<std::string, nlohmann::json>> page_events() const {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    for (const auto& text : view->posted)
      if (auto message = nlohmann::json::parse(text); message.contains("event") && message["event"] != "clipboard-text")
        events.emplace_back(message["event"], message["payload"]);
    return events;
  }
  // The text of each clipboard-text event the page was sent.
  std::vector<std::string> emitted() const {
    std::vector<std::string> texts;
    for (const auto& text : view->posted)
      if (auto message = nlohmann::json::parse(text); message.value("event", "") == "clipboard-text")
        texts.push_back(message["payload"]);
    return texts;
  }

  // Runs the loop until every worker is done and nothing is queued.
  void settle() {
    fake.loop.run_until([this] { return workers.idle(); });
  }
  ~HostFixture() override { settle(); }
};

}  // namespace quorvel::testing
