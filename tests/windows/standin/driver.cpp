#include "driver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "base/windows/text.h"
#include "objects.h"
#include "session.h"
#include "ui_thread.h"
#include "web_view.h"

namespace quorvel::standin {

namespace {

using namespace std::chrono_literals;

// The secret our host's send script keeps for its document.
const std::regex kSecret("const secret = '([0-9a-f]{64})'");

std::string secret_of(const Document& document) {
  for (const auto& script : document.scripts) {
    std::smatch found;
    const std::string text = windows::narrow(script);
    if (std::regex_search(text, found, kSecret)) return found[1];
  }
  return {};
}

nlohmann::json document_report(const Document& document) {
  nlohmann::json scripts = nlohmann::json::array();
  for (const auto& script : document.scripts) scripts.push_back(windows::narrow(script));
  return {{"id", document.id},           {"uri", windows::narrow(document.uri)},
          {"user", document.user},       {"stage", document.stage},
          {"served", document.served},   {"status", document.status},
          {"reason", document.reason},   {"headers", document.headers},
          {"body", document.body},       {"error_page", document.error_page},
          {"success", document.success}, {"error_status", document.error_status},
          {"scripts", scripts},          {"secret", secret_of(document)}};
}

std::shared_ptr<ViewRecord> newest_record() {
  const auto& views = Session::get().views;
  return views.empty() ? nullptr : views.back();
}

nlohmann::json fail(const std::string& why) { return {{"error", why}}; }

// One command, on the UI thread: its result, or {"error": why}.
nlohmann::json run(const nlohmann::json& request) {
  const std::string command = request.value("cmd", "");
  if (command == "counts") return Ledger::report();
  const auto record = newest_record();
  if (command == "state") {
    nlohmann::json environments = nlohmann::json::array();
    for (const auto& e : Session::get().environments)
      environments.push_back({{"user_data_folder", windows::narrow(e.user_data_folder)},
                              {"check_running_instance", e.check_running_instance},
                              {"runtime_kind", e.runtime_kind},
                              {"options", e.options}});
    WebView* live = Session::get().live_view();
    if (live) live->refresh();
    return {{"environments", environments},
            {"views", Session::get().views.size()},
            {"view", record ? record->report() : nlohmann::json(nullptr)}};
  }
  if (!record) return fail("there is no web view yet");
  if (command == "documents") {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& document : record->documents) out.push_back(document_report(document));
    return out;
  }
  if (command == "posted") {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& posted : record->posted)
      out.push_back({{"json", posted.json},
                     {"document", posted.document},
                     {"delivered", posted.delivered},
                     {"dropped", posted.dropped}});
    return out;
  }
  if (command == "resources") return record->resources;
  WebView* view = Session::get().live_view();
  if (!view) return fail("the web view is closed");
  if (command == "scripts") {
    const Document* shown = record->document(record->shown);
    return {{"registered", view->registered_scripts()}, {"secret", shown ? secret_of(*shown) : ""}};
  }
  const std::wstring uri = windows::wide(request.value("uri", ""));
  if (command == "navigate") return view->page_navigates(uri);
  if (command == "frame_navigate") return view->frame_navigates(uri);
  if (command == "new_window") return view->page_opens_window(uri);
  if (command == "request") return view->page_requests(uri, request.value("context", 0));
  if (command == "post") {
    const Document* shown = record->document(record->shown);
    const std::wstring source =
        request.contains("source") ? windows::wide(request.at("source").get<std::string>()) : record->source;
    if (request.contains("json")) return view->page_posts(source, request.at("json"));
    std::string prefix;
    const auto secret = request.value("secret", nlohmann::json(false));
    if (secret.is_string()) {
      prefix = secret.get<std::string>();
    } else if (secret == true) {
      prefix = shown ? secret_of(*shown) : "";
      if (prefix.empty()) return fail("the shown document has no secret");
    }
    return view->page_posts(source, prefix + request.value("text", ""));
  }
  return fail("no such command: " + command);
}

std::string answer_to(const std::string& line) {
  nlohmann::json reply = {{"id", nullptr}};
  const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object()) {
    reply["ok"] = false;
    reply["error"] = "not a JSON object";
  } else {
    reply["id"] = request.value("id", nlohmann::json(nullptr));
    const auto result = ui::ask(
        [request] {
          try {
            return run(request);
          } catch (const std::exception& failure) {
            return fail(std::string("a malformed command: ") + failure.what());
          }
        },
        10s);
    if (!result) {
      reply["ok"] = false;
      reply["error"] = "the UI thread did not answer within 10 s";
    } else if (result->is_object() && result->contains("error")) {
      reply["ok"] = false;
      reply["error"] = result->at("error");
    } else {
      reply["ok"] = true;
      reply["result"] = *result;
    }
  }
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool send_all(SOCKET socket, const std::string& text) {
  for (std::size_t sent = 0; sent < text.size();) {
    const int n = send(socket, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

SOCKET connect_to(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The test listens before it starts the host; a few tries ride out a slow start.
  for (int attempt = 0; attempt < 50; ++attempt) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
    closesocket(s);
    std::this_thread::sleep_for(100ms);
  }
  return INVALID_SOCKET;
}

void serve(unsigned short port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET s = connect_to(port);
  if (s == INVALID_SOCKET) return;
  const nlohmann::json hello = {{"hello", "standin"}, {"version", "120.0.2210.91"}, {"pid", GetCurrentProcessId()}};
  if (!send_all(s, hello.dump() + "\n")) return;
  std::string pending;
  char chunk[4096];
  for (;;) {
    const int n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!send_all(s, answer_to(line))) return;
    }
  }
  closesocket(s);
}

}  // namespace

void start_driver() {
  static std::once_flag once;
  std::call_once(once, [] {
    wchar_t text[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"QUORVEL_STANDIN_PORT", text, 16);
    if (length == 0 || length >= 16) return;
    const unsigned long port = wcstoul(text, nullptr, 10);
    if (port == 0 || port > 65535) return;
    std::thread(serve, static_cast<unsigned short>(port)).detach();
  });
}

}  // namespace quorvel::standin
