#pragma once
// The seat's CLIPBOARD and PRIMARY through the data-control protocol, which serves a client that does
// not have the keyboard focus: the popup is hidden while the capture copies and reads, and Wayland
// hands the ordinary clipboard only to the focused client.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/change_counter.h"
#include "platform/linux/wayland_connection.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_wayland {

// One data-control device on the seat: what each selection offers now, the changes of CLIPBOARD as the
// compositor announces them, and the texts we serve.
class DataControl : public ClipboardChanges {
 public:
  enum class Which { Clipboard, Primary };

  DataControl(WaylandConnection& wayland, EventLoop& loop);
  ~DataControl() override;
  DataControl(const DataControl&) = delete;
  DataControl& operator=(const DataControl&) = delete;

  // Makes the device, with the protocol the connection chose; once, after it connected. Empty when
  // the compositor has no data-control protocol, and why otherwise.
  std::optional<std::string> start();

  // Each new selection of CLIPBOARD is a change: an application that copies sets one. Thread-safe.
  std::optional<std::uint64_t> count() override { return changes_.count(); }
  bool wait_past(std::uint64_t since, std::chrono::milliseconds timeout) override {
    return changes_.wait_past(since, timeout);
  }

  // done runs on the loop thread. Any thread.
  void read(Which which, std::function<void(Result<std::string>)> done);
  Result<> write(Which which, const std::string& text);

  // The protocol's objects, behind the same shape for both protocols (wayland_clipboard.cpp).
  class Protocol;

 private:
  friend class Events;
  struct Offer {
    void* proxy = nullptr;
    std::vector<std::string> mimes;
  };

  // On the connection's thread.
  void offered(void* offer);
  void offer_mime(void* offer, const char* mime);
  void selected(Which which, void* offer);
  void finished();
  void send(void* source, const char* mime, int fd);
  void cancelled(void* source);
  void receive(Which which, std::function<void(Result<std::string>)> done);

  WaylandConnection& wayland_;
  EventLoop& loop_;
  std::unique_ptr<Protocol> protocol_;
  bool primary_ = false;
  std::map<void*, Offer> offers_;                 // introduced, not yet replaced
  void* current_[2] = {nullptr, nullptr};         // the offer of each selection
  std::map<void*, std::shared_ptr<const std::string>> sources_;  // ours, with their text
  linux_x11::ChangeCounter changes_;
};

// One selection as the Clipboard the core sees.
class DataControlText : public Clipboard {
 public:
  DataControlText(DataControl& control, DataControl::Which which) : control_(control), which_(which) {}
  void read_text(std::function<void(Result<std::string>)> done) override { control_.read(which_, std::move(done)); }
  Result<> write_text(const std::string& text) override { return control_.write(which_, text); }

 private:
  DataControl& control_;
  DataControl::Which which_;
};

}  // namespace quorvel::platform::linux_wayland
