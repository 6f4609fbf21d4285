#pragma once
// The development service as a child process on a free loopback port, with a direct libcurl client
// for its control interface (which refuses requests that carry Origin, as the transport's do).
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::testing {

class DevService {
 public:
  explicit DevService(std::vector<std::string> extra_args = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> args = {QUORVEL_NODE, std::string(QUORVEL_DEV_SERVICE_DIR) + "/src/main.js",
                                     "--tls-dir", QUORVEL_DEV_TLS_DIR, "--port", "0", "--quiet", "--dev"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, QUORVEL_NODE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The first line is the origin, printed once the service accepts connections.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') origin_ += c;
    close(out[0]);
  }

  ~DevService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool running() const { return pid_ > 0 && origin_.starts_with("https://"); }
  const std::string& origin() const { return origin_; }

  static std::string ca_pem() {
    std::ifstream in(std::string(QUORVEL_DEV_TLS_DIR) + "/ca.pem", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // A control call; answers the parsed JSON body (null when there is none).
  nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) const {
    CURL* easy = curl_easy_init();
    std::string response, payload = body.is_null() ? "" : body.dump();
    const std::string url = origin_ + "/__control" + path;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, (std::string(QUORVEL_DEV_TLS_DIR) + "/ca.pem").c_str());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
      static_cast<std::string*>(out)->append(data, size * n);
      return size * n;
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response);
    curl_easy_perform(easy);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return nlohmann::json::parse(response, nullptr, false);
  }

  // The requests the service recorded for a path, oldest first.
  std::vector<nlohmann::json> requests(const std::string& path) const {
    const auto answer = control("GET", "/requests?path=" + path);
    std::vector<nlohmann::json> out;
    if (answer.contains("requests"))
      for (const auto& r : answer["requests"]) out.push_back(r);
    return out;
  }

 private:
  pid_t pid_ = -1;
  std::string origin_;
};

}  // namespace quorvel::testing
