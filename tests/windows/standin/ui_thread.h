#pragma once
// The thread the host created the environment on, and work for it. The engine calls every handler
// on that thread, later, through its message queue, and never from inside the host's own call
// (WebView2's threading model: callbacks run serially on the UI thread, without reentrancy).
#include <windows.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace quorvel::standin::ui {

// The stand-in's own library, whose window classes these are.
HINSTANCE this_module();

// Makes the calling thread the UI thread, once: the first environment's thread.
bool attach_to_this_thread();
bool on_ui_thread();

// Runs fn on the UI thread when its loop next dispatches messages; false when there is none.
bool post(std::function<void()> fn);

// From any other thread: runs fn on the UI thread and waits at most timeout for its answer.
std::optional<nlohmann::json> ask(std::function<nlohmann::json()> fn, std::chrono::milliseconds timeout);

}  // namespace quorvel::standin::ui
