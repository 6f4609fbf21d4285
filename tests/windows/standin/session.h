#pragma once
// What the stand-in engine was asked and did, kept for the driver: the environments, and for each web
// view its documents, the scripts it was given, the messages the host posted to its page, and the
// state of its window. Touched on the UI thread only.
#include <windows.h>

#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvel::standin {

class WebView;

// One navigation of the top-level document, from NavigationStarting on.
struct Document {
  UINT64 id = 0;
  std::wstring uri;
  bool user = false;
  // starting, cancelled, superseded, requested, loading, completed
  std::string stage = "starting";
  bool served = false;  // a handler of WebResourceRequested answered it
  int status = 0;
  std::string reason;
  nlohmann::json headers = nlohmann::json::array();  // [name, value] pairs, as the host wrote them
  std::string body;
  bool error_page = false;
  bool success = false;
  int error_status = 0;
  std::vector<std::wstring> scripts;  // what ran in it, in the order they were added
};

// A message PostWebMessageAsJson took, and whether the document it was meant for was still there.
struct Posted {
  std::string json;
  UINT64 document = 0;
  bool delivered = false;
  bool dropped = false;  // a navigation came first
};

struct ViewRecord {
  std::deque<Document> documents;  // a deque: a handler may start a navigation while one is in hand
  std::vector<Posted> posted;
  nlohmann::json resources = nlohmann::json::array();  // what the page asked for besides its documents
  std::vector<std::pair<std::wstring, int>> filters;   // uri pattern, resource context
  nlohmann::json settings = nlohmann::json::object();
  std::wstring source = L"about:blank";
  UINT64 shown = 0;  // the document committed last
  // The controller's side.
  HWND parent = nullptr;
  HWND window = nullptr;  // the web view's own child window
  bool visible = true;
  RECT bounds{};
  int focus_moves = 0;
  int position_notices = 0;
  bool closed = false;
  nlohmann::json background = nullptr;
  nlohmann::json handlers = nlohmann::json::object();  // how many of each event's handlers are registered

  Document* document(UINT64 id);
  nlohmann::json report() const;
};

struct EnvironmentRecord {
  std::wstring user_data_folder;
  bool check_running_instance = false;
  int runtime_kind = 0;
  bool options = false;
};

class Session {
 public:
  static Session& get();

  std::vector<EnvironmentRecord> environments;
  std::vector<std::shared_ptr<ViewRecord>> views;

  // The web view the driver acts on: the newest one that is not closed.
  WebView* live_view() const { return live_; }
  void opened(WebView* view) { live_ = view; }
  void closed(WebView* view) {
    if (live_ == view) live_ = nullptr;
  }

 private:
  WebView* live_ = nullptr;
};

}  // namespace quorvel::standin
