#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

struct xcb_connection_t;

namespace quorvel::platform::linux_x11 {

// Our own X connection for the questions worker threads ask about other clients (the foreground
// window, the held modifiers, a window's class), so that they never touch GTK's. Made on first use,
// made again once the server has closed it; one user at a time.
class XcbConnection {
 public:
  XcbConnection() = default;
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;
  ~XcbConnection();

  // The connection, locked for as long as the Use lives; false when the display cannot be reached.
  class Use {
   public:
    explicit operator bool() const { return connection != nullptr; }
    // An atom of this server, asked for once; 0 (None) when it cannot be had.
    std::uint32_t atom(std::string_view name);

    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;  // of the default screen

   private:
    friend class XcbConnection;
    Use(std::unique_lock<std::mutex> lock, XcbConnection& owner);
    std::unique_lock<std::mutex> lock_;
    XcbConnection* owner_;
  };
  Use use();

 private:
  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::map<std::string, std::uint32_t, std::less<>> atoms_;
};

}  // namespace quorvel::platform::linux_x11
