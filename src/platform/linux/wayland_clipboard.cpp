#include "platform/linux/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>

#include <ext-data-control-v1-client-protocol.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

#include "base/text.h"
#include "platform/linux/selection_read.h"

namespace quorvel::platform::linux_wayland {

namespace {

using Which = DataControl::Which;
using Done = std::function<void(Result<std::string>)>;

using linux_x11::kTransferLimit;
using linux_x11::ReadStep;

const char* selection_name(Which which) { return which == Which::Primary ? "the PRIMARY selection" : "the clipboard"; }

}  // namespace

// The protocol's requests, the same for both protocols.
class DataControl::Protocol {
 public:
  virtual ~Protocol() = default;
  virtual void* create_source() = 0;  // with our listener
  virtual void offer(void* source, const char* mime) = 0;
  virtual void set(Which which, void* source) = 0;
  virtual void destroy_source(void* source) = 0;
  virtual void receive(void* offer, const char* mime, int fd) = 0;
  virtual void destroy_offer(void* offer) = 0;
};

// What the compositor's events call on the device's owner.
class Events {
 public:
  static void offered(void* owner, void* offer) { static_cast<DataControl*>(owner)->offered(offer); }
  static void offer_mime(void* owner, void* offer, const char* mime) { static_cast<DataControl*>(owner)->offer_mime(offer, mime); }
  static void selected(void* owner, Which which, void* offer) { static_cast<DataControl*>(owner)->selected(which, offer); }
  static void finished(void* owner) { static_cast<DataControl*>(owner)->finished(); }
  static void send(void* owner, void* source, const char* mime, int fd) { static_cast<DataControl*>(owner)->send(source, mime, fd); }
  static void cancelled(void* owner, void* source) { static_cast<DataControl*>(owner)->cancelled(source); }
};

namespace {

// The two protocols have the same interfaces, requests and events under two prefixes; one set of
// names for both keeps the code that uses them single.
#define QUORVEL_DATA_CONTROL_NAMES(Name, prefix)                                                                   \
  struct Name {                                                                                                    \
    using Manager = prefix##_manager_v1;                                                                           \
    using Device = prefix##_device_v1;                                                                             \
    using Source = prefix##_source_v1;                                                                             \
    using Offer = prefix##_offer_v1;                                                                               \
    using DeviceListener = prefix##_device_v1_listener;                                                            \
    using SourceListener = prefix##_source_v1_listener;                                                            \
    using OfferListener = prefix##_offer_v1_listener;                                                              \
    static Device* get_device(Manager* m, wl_seat* seat) { return prefix##_manager_v1_get_data_device(m, seat); }  \
    static Source* create_source(Manager* m) { return prefix##_manager_v1_create_data_source(m); }                 \
    static void listen(Device* d, const DeviceListener* l, void* data) { prefix##_device_v1_add_listener(d, l, data); } \
    static void listen(Source* s, const SourceListener* l, void* data) { prefix##_source_v1_add_listener(s, l, data); } \
    static void listen(Offer* o, const OfferListener* l, void* data) { prefix##_offer_v1_add_listener(o, l, data); } \
    static void set_selection(Device* d, Source* s) { prefix##_device_v1_set_selection(d, s); }                    \
    static void set_primary_selection(Device* d, Source* s) { prefix##_device_v1_set_primary_selection(d, s); }    \
    static void offer(Source* s, const char* mime) { prefix##_source_v1_offer(s, mime); }                          \
    static void destroy(Source* s) { prefix##_source_v1_destroy(s); }                                              \
    static void destroy(Device* d) { prefix##_device_v1_destroy(d); }                                              \
    static void receive(Offer* o, const char* mime, int fd) { prefix##_offer_v1_receive(o, mime, fd); }            \
    static void destroy(Offer* o) { prefix##_offer_v1_destroy(o); }                                                \
  }
QUORVEL_DATA_CONTROL_NAMES(ExtNames, ext_data_control);
QUORVEL_DATA_CONTROL_NAMES(WlrNames, zwlr_data_control);
#undef QUORVEL_DATA_CONTROL_NAMES

template <class P>
class ProtocolOf final : public DataControl::Protocol {
 public:
  ProtocolOf(typename P::Manager* manager, wl_seat* seat, DataControl* owner) : manager_(manager), owner_(owner) {
    device_ = P::get_device(manager, seat);
    P::listen(device_, &kDeviceListener, owner);
  }
  ~ProtocolOf() override { P::destroy(device_); }

  void* create_source() override {
    auto* source = P::create_source(manager_);
    P::listen(source, &kSourceListener, owner_);
    return source;
  }
  void offer(void* source, const char* mime) override { P::offer(static_cast<typename P::Source*>(source), mime); }
  void set(Which which, void* source) override {
    auto* s = static_cast<typename P::Source*>(source);
    if (which == Which::Primary) P::set_primary_selection(device_, s);
    else P::set_selection(device_, s);
  }
  void destroy_source(void* source) override { P::destroy(static_cast<typename P::Source*>(source)); }
  void receive(void* offer, const char* mime, int fd) override {
    P::receive(static_cast<typename P::Offer*>(offer), mime, fd);
  }
  void destroy_offer(void* offer) override { P::destroy(static_cast<typename P::Offer*>(offer)); }

 private:
  static constexpr typename P::OfferListener kOfferListener = {
      [](void* owner, typename P::Offer* offer, const char* mime) { Events::offer_mime(owner, offer, mime); },
  };
  static constexpr typename P::DeviceListener kDeviceListener = {
      [](void* owner, typename P::Device*, typename P::Offer* offer) {
        P::listen(offer, &kOfferListener, owner);
        Events::offered(owner, offer);
      },
      [](void* owner, typename P::Device*, typename P::Offer* offer) { Events::selected(owner, Which::Clipboard, offer); },
      [](void* owner, typename P::Device*) { Events::finished(owner); },
      [](void* owner, typename P::Device*, typename P::Offer* offer) { Events::selected(owner, Which::Primary, offer); },
  };
  static constexpr typename P::SourceListener kSourceListener = {
      [](void* owner, typename P::Source* source, const char* mime, int fd) { Events::send(owner, source, mime, fd); },
      [](void* owner, typename P::Source* source) { Events::cancelled(owner, source); },
  };

  typename P::Manager* manager_;
  DataControl* owner_;
  typename P::Device* device_ = nullptr;
};

}  // namespace

DataControl::DataControl(WaylandConnection& wayland, EventLoop& loop) : wayland_(wayland), loop_(loop) {}

DataControl::~DataControl() {
  wayland_.call([this] {
    for (auto& [proxy, offer] : offers_) protocol_->destroy_offer(proxy);
    for (auto& [source, text] : sources_) protocol_->destroy_source(source);
    protocol_.reset();
    return 0;
  });
}

std::optional<std::string> DataControl::start() {
  return wayland_.call([this]() -> std::optional<std::string> {
    const Globals& g = wayland_.globals();
    if (!g.seat) return "the compositor has no seat";
    if (g.ext_data_control) protocol_ = std::make_unique<ProtocolOf<ExtNames>>(g.ext_data_control, g.seat, this);
    else if (g.wlr_data_control) protocol_ = std::make_unique<ProtocolOf<WlrNames>>(g.wlr_data_control, g.seat, this);
    else return "the compositor offers no data-control protocol (ext-data-control-v1 or wlr-data-control)";
    primary_ = g.data_control.primary;
    changes_.start();
    // The device's first events tell the selections as they are now.
    wayland_.roundtrip();
    return std::nullopt;
  });
}

void DataControl::offered(void* offer) { offers_[offer] = Offer{offer, {}}; }

void DataControl::offer_mime(void* offer, const char* mime) {
  if (auto found = offers_.find(offer); found != offers_.end()) found->second.mimes.emplace_back(mime);
}

void DataControl::selected(Which which, void* offer) {
  void*& current = current_[static_cast<int>(which)];
  if (current && current != offer) {
    protocol_->destroy_offer(current);
    offers_.erase(current);
  }
  current = offer;
  if (which == Which::Clipboard) changes_.raise();
}

void DataControl::finished() {
  // The seat is gone: nothing more comes, and what we held is void.
  for (void*& current : current_) current = nullptr;
  for (auto& [proxy, offer] : offers_) protocol_->destroy_offer(proxy);
  offers_.clear();
}

void DataControl::cancelled(void* source) {
  protocol_->destroy_source(source);
  sources_.erase(source);
}

void DataControl::send(void* source, const char*, int fd) {
  const auto found = sources_.find(source);
  if (found == sources_.end() || fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
    close(fd);
    return;
  }
  // The text stays with the transfer even when the selection is replaced meanwhile.
  struct Sending {
    std::shared_ptr<const std::string> text;
    std::size_t done = 0;
    int fd;
    std::shared_ptr<WaylandConnection::Watch> watch;
  };
  auto sending = std::make_shared<Sending>(Sending{found->second, 0, fd, nullptr});
  sending->watch = wayland_.watch(fd, POLLOUT, [sending](short) {
    while (sending->done < sending->text->size()) {
      const ssize_t n = ::write(sending->fd, sending->text->data() + sending->done, sending->text->size() - sending->done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) break;  // the reader went away
      sending->done += static_cast<std::size_t>(n);
    }
    close(sending->fd);
    sending->fd = -1;
    return false;
  });
  wayland_.after(kTransferLimit, [this, sending] {
    if (sending->fd < 0) return;
    wayland_.unwatch(sending->watch);
    close(sending->fd);
    sending->fd = -1;
  });
}

void DataControl::read(Which which, Done done) {
  wayland_.post([this, which, done = std::move(done)]() mutable { receive(which, std::move(done)); });
}

void DataControl::receive(Which which, Done done) {
  auto answer = [this](Done to, Result<std::string> text) {
    loop_.post([to = std::move(to), text = std::move(text)]() mutable { to(std::move(text)); });
  };
  if (!protocol_ || !wayland_.alive()) return answer(std::move(done), fail("the compositor offers no data-control protocol"));
  if (which == Which::Primary && !primary_) return answer(std::move(done), fail("the compositor has no PRIMARY selection"));
  void* offer = current_[static_cast<int>(which)];
  const auto offered = offer ? offers_.find(offer) : offers_.end();
  const auto mime = offered != offers_.end() ? text_mime(offered->second.mimes) : std::nullopt;
  if (!mime) return answer(std::move(done), fail(std::string(selection_name(which)) + " holds no text"));

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return answer(std::move(done), fail("pipe: " + errno_text(errno)));
  protocol_->receive(offer, mime->c_str(), pipe_fds[1]);
  close(pipe_fds[1]);  // the request carries a copy to the owner; ours would keep the end open
  wayland_.flush();
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);

  struct Reading {
    int fd;
    std::string bytes;
    Done done;
    std::shared_ptr<WaylandConnection::Watch> watch;
  };
  auto reading = std::make_shared<Reading>(Reading{pipe_fds[0], {}, std::move(done), nullptr});
  auto finish = [answer, reading](Result<std::string> text) {
    close(reading->fd);
    reading->fd = -1;
    answer(std::move(reading->done), std::move(text));
  };
  reading->watch = wayland_.watch(reading->fd, POLLIN, [reading, finish, which](short) {
    int error = 0;
    switch (linux_x11::read_available(reading->fd, reading->bytes, error)) {
      case ReadStep::More: return true;
      case ReadStep::Done: finish(linux_x11::valid_utf8(std::move(reading->bytes))); break;
      case ReadStep::Failed: finish(fail(std::string("reading ") + selection_name(which) + ": " + errno_text(error))); break;
      case ReadStep::TooLarge: finish(fail(std::string(selection_name(which)) + " holds more text than can be rewritten")); break;
    }
    return false;
  });
  wayland_.after(kTransferLimit, [this, reading, finish, which] {
    if (reading->fd < 0) return;
    wayland_.unwatch(reading->watch);
    finish(fail(std::string("the owner of ") + selection_name(which) + " did not send its text in time"));
  });
}

Result<> DataControl::write(Which which, const std::string& text) {
  return wayland_.call([&]() -> Result<> {
    if (!protocol_ || !wayland_.alive()) return fail("the compositor offers no data-control protocol");
    if (which == Which::Primary && !primary_) return fail("the compositor has no PRIMARY selection");
    void* source = protocol_->create_source();
    for (const char* mime : kTextMimes) protocol_->offer(source, mime);
    sources_[source] = std::make_shared<const std::string>(text);
    protocol_->set(which, source);
    // Once the compositor has it, a paste that follows finds the text there.
    if (!wayland_.roundtrip()) return fail("the Wayland compositor closed the connection");
    return {};
  });
}

}  // namespace quorvel::platform::linux_wayland
