#pragma once
// The test's end of the stand-in engine's driver (driver.h), for a test in the host's own process: it
// listens on loopback, names its port in QUORVEL_STANDIN_PORT for the engine to connect to, and runs
// the thread's loop while it waits for an answer, since the engine answers on that thread.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel::standin {

class Client {
 public:
  // run_until(done, timeout) runs the thread's loop until done() or the time is up.
  using Runner = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;

  explicit Client(Runner run_until) : run_until_(std::move(run_until)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("the driver's port could not be opened");
    SetEnvironmentVariableW(L"QUORVEL_STANDIN_PORT", std::to_wstring(ntohs(address.sin_port)).c_str());
  }
  ~Client() {
    if (connection_ != INVALID_SOCKET) closesocket(connection_);
    closesocket(listener_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The engine's hello, once it has connected.
  nlohmann::json accept(std::chrono::milliseconds timeout) {
    if (!run_until_([&] { return readable(listener_); }, timeout))
      throw std::runtime_error("the engine never connected");
    connection_ = ::accept(listener_, nullptr, nullptr);
    return read_line(timeout);
  }

  // A command's result; a refused command throws with the engine's reason.
  nlohmann::json call(nlohmann::json command, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    command["id"] = ++calls_;
    const std::string line = command.dump() + "\n";
    if (send(connection_, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size()))
      throw std::runtime_error("the engine's connection is gone");
    nlohmann::json reply = read_line(timeout);
    if (!reply.value("ok", false))
      throw std::runtime_error("the engine refused " + command.dump() + ": " + reply.dump());
    return reply["result"];
  }

  // Asks again, running the loop between the answers, until accept(result) holds.
  nlohmann::json until(const nlohmann::json& command, const std::function<bool(const nlohmann::json&)>& accept,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      nlohmann::json result = call(command);
      if (accept(result)) return result;
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("waited in vain on " + command.dump() + ", last " + result.dump());
      run_until_([] { return false; }, std::chrono::milliseconds(20));
    }
  }

 private:
  static bool readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval now{};
    return select(0, &set, nullptr, nullptr, &now) == 1;
  }

  nlohmann::json read_line(std::chrono::milliseconds timeout) {
    const bool got = run_until_(
        [&] {
          while (pending_.find('\n') == std::string::npos && readable(connection_)) {
            char chunk[65536];
            const int n = recv(connection_, chunk, sizeof chunk, 0);
            if (n <= 0) return true;
            pending_.append(chunk, static_cast<std::size_t>(n));
          }
          return pending_.find('\n') != std::string::npos;
        },
        timeout);
    const auto end = pending_.find('\n');
    if (!got || end == std::string::npos) throw std::runtime_error("the engine did not answer");
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return nlohmann::json::parse(line);
  }

  Runner run_until_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET connection_ = INVALID_SOCKET;
  std::string pending_;
  int calls_ = 0;
};

}  // namespace quorvel::standin
