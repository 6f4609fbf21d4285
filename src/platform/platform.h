#pragma once
// The only interface the host core sees of the operating system. One small class per capability;
// a backend (linux/, windows/, fake/) implements them and CMake picks exactly one.
//
// Unless a method says otherwise, window, web-view, clipboard and shortcut methods must be called on
// the event-loop thread; the core's own wrappers queue calls from other threads. Every class below
// says what a backend must honour on each system it serves, not what one of them happens to allow.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/random.h"
#include "base/result.h"

namespace quorvel::platform {

// An opaque top-level window of any application; 0 means none.
struct NativeWindow {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const NativeWindow&) const = default;
};

// The loop thread is the thread that made the loop; run() is called there.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues fn to the loop thread; callable from any thread, never blocks. Functions run in the order
  // posted; what is posted while the loop is not running waits for its next run().
  virtual void post(std::function<void()> fn) = 0;
  // Whether the calling thread is the loop thread; any thread.
  virtual bool on_loop_thread() const = 0;
  // Runs the loop until quit() or an orderly termination request (on Linux SIGTERM, SIGINT, SIGHUP).
  // May be called again after it has returned.
  virtual void run() = 0;
  // Makes run() return once the function running now has; on the loop thread.
  virtual void quit() = 0;
  // Sets what runs when the user's session ends (a log-off, a shutdown), replacing the one before;
  // an empty function for none. On the loop thread. The hook runs there, before the system ends the
  // session, and must have done its work when it returns: the process may be ended at any moment
  // after. Windows runs it on WM_ENDSESSION, inside the message's handler; Linux on SIGTERM and SIGHUP,
  // before the loop ends.
  virtual void on_session_end(std::function<void()> hook) = 0;

  // Runs fn on the loop thread and waits for its answer (at once when already there). From another
  // thread it blocks until the loop runs fn, so whoever owns that thread must keep the loop running
  // until it is done.
  template <class F>
  auto call(F fn) -> decltype(fn());
};

// A response of the web view's own scheme.
struct Resource {
  int status = 200;
  std::string mime;
  std::map<std::string, std::string> headers;
  std::string body;
};

enum class WindowEvent { CloseRequested, FocusLost };

// Who sent a message from the page, as far as the web view can tell.
struct PageSender {
  std::string origin;      // of the document shown in the web view
  bool top_frame = false;  // shown to come from that document's top frame, not from a frame inside it
};

struct WindowAttributes {
  std::string label;        // "main"
  std::string title;
  int width = 0, height = 0;  // logical pixels; centred on the screen
  bool decorations = false, transparent = true, always_on_top = true, resizable = false;
  bool skip_taskbar = false;
};

// A rounded rectangle of the window in logical pixels (the page's CSS pixels), one radius for every
// corner.
struct RoundedRect {
  double x = 0, y = 0, width = 0, height = 0, radius = 0;
  bool operator==(const RoundedRect&) const = default;
};

// The popup: one undecorated top-level window; its web view is a WebView of its own.
class PopupWindow {
 public:
  virtual ~PopupWindow() = default;
  virtual Result<> show() = 0;
  virtual Result<> hide() = 0;
  virtual Result<> focus() = 0;
  virtual Result<> unminimize() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<> start_drag() = 0;
  // What the page draws on its transparent background. A backend whose windows cannot be transparent
  // at the moment (X11 without a compositing manager) cuts the window down to it, so that it neither
  // shows nor takes clicks elsewhere; others ignore it. Each call replaces the last; an area that covers
  // no whole pixel (an empty list) gives the whole window back.
  virtual Result<> set_visible_area(std::vector<RoundedRect> area) = 0;
  // Close requests are cancelled by the backend before the handler runs: the window is never destroyed.
  virtual void on_event(std::function<void(WindowEvent)> handler) = 0;
};

// What a web view tells of the documents it shows, for the page's side of the host, which draws each
// document's secret and keeps messages until the document can take them. On the loop thread.
struct WebViewEvents {
  // A document of our origin is about to come in: answers the script the engine must run in that
  // document's top frame before any script of its own.
  std::function<std::string()> document_coming;
  // The document that came in has replaced the one shown.
  std::function<void()> document_committed;
  // A navigation has begun: nothing can take messages until it has loaded.
  std::function<void()> navigation_started;
  // The document shown has loaded, and the script it was given has run.
  std::function<void()> document_loaded;
  // A message as a frame of the page posted it, unread, with the origin it came from as the engine
  // tells it.
  std::function<void(std::string_view text, const std::string& origin)> message;
};

// The page's web view inside the popup: the engine, and no policy of its own beyond showing our
// documents only. Messages are JSON text both ways; bytes travel inside them as base64.
class WebView {
 public:
  virtual ~WebView() = default;
  // Serves every request of the app's own origin (path without scheme and host, e.g. "/index.html").
  virtual void serve(std::function<Resource(const std::string& path)> handler) = 0;
  // Before the first load.
  virtual void on_events(WebViewEvents events) = 0;
  // Loads a path of the app's own origin.
  virtual void load(const std::string& path) = 0;
  // The origin of the document currently shown (empty before the first load).
  virtual std::string page_origin() const = 0;
  // A script expression for the engine's message channel in a document: an object whose
  // postMessage(text) reaches `message`, and which, where the engine hands the host's messages to the
  // page as "message" events, has addEventListener.
  virtual std::string_view channel_expression() const = 0;
  // Hands a message to the document shown, now.
  virtual void post_message(std::string json) = 0;
};

// Other applications' windows. Thread-safe.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual NativeWindow foreground_window() = 0;
  // Asks for the window to become the active one; the answer is not checked.
  virtual void activate(NativeWindow window) = 0;

  // How far foreground_window() can be believed, for a paste that must not type into another window.
  enum class Sight {
    Usual,  // it names the focused window, or none where the system cannot tell (no window manager):
            // none is no sign against sending keys
    Exact,  // it names the active application window, and none means that none is (the focus is on a
            // panel, a popup of ours or nothing): only the window itself confirms a paste
    Blind,  // the system shows no program another's windows (Wayland without a window list, as on the
            // desktops reached through the portals): it always answers none, and no paste can confirm
            // where its keys would go
  };
  virtual Sight sight() { return Sight::Usual; }
};

// Changes of the CLIPBOARD's owner: an application that copies takes the clipboard, so a change
// tells that a copy has landed. Thread-safe.
class ClipboardChanges {
 public:
  virtual ~ClipboardChanges() = default;
  // How many changes have been seen so far; empty when this system does not report them.
  virtual std::optional<std::uint64_t> count() = 0;
  // Waits until count() has moved past since, at most timeout; true when it has.
  virtual bool wait_past(std::uint64_t since, std::chrono::milliseconds timeout) = 0;
};

// The CLIPBOARD selection as plain text. Loop thread only; what is written stays served to other
// applications after the popup hides.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Asks for the text; done runs later on the loop thread with it, or with an error (also when the
  // clipboard holds no text).
  virtual void read_text(std::function<void(Result<std::string>)> done) = 0;
  virtual Result<> write_text(const std::string& text) = 0;
};

// One connection for synthetic keys; the destructor releases whatever is still held. Used by one
// thread at a time, any thread.
class KeySession {
 public:
  virtual ~KeySession() = default;
  virtual Result<> press_control() = 0;
  virtual Result<> release_control() = 0;
  // Clicks the key that types ch in the active keyboard layout, else the key that types it in another
  // installed layout (shortcuts are matched by key across layouts).
  virtual Result<> click_char(char32_t ch) = 0;
  // Shift and Insert, for the copy and paste chords of terminals.
  virtual Result<> press_shift() = 0;
  virtual Result<> release_shift() = 0;
  virtual Result<> click_insert() = 0;
};

class KeySender {
 public:
  virtual ~KeySender() = default;
  virtual Result<std::unique_ptr<KeySession>> open() = 0;  // callable from any thread
};

// How a window gives its selection out and takes a text in. Ordinary windows copy on Control+C and
// paste on Control+V; terminals keep Control+C for interrupting the program they run.
struct TextKeys {
  enum class Copy {
    ControlC,
    ControlShiftC,
    Published,  // no key: the window published its selection already (read it from `primary`)
  };
  enum class Paste {
    ControlV,
    ControlShiftV,
    ShiftInsert,  // pastes `primary`, which must hold the text as well
  };
  Copy copy = Copy::ControlC;
  Paste paste = Paste::ControlV;
  std::string kind;  // what the window was recognised as, for the log; empty for an ordinary window
};

// Tells which keys a window copies and pastes with. Thread-safe; an unknown or vanished window is an
// ordinary one.
class WindowKeys {
 public:
  virtual ~WindowKeys() = default;
  virtual TextKeys text_keys(NativeWindow window) = 0;
};

class GlobalShortcut {
 public:
  virtual ~GlobalShortcut() = default;
  // Grabs Ctrl + the "1" key of the main row. The handler runs on the loop thread once per use of the
  // shortcut, not again for auto-repeat; the backend picks the moment (some systems report only the
  // press), so the user may still be holding keys then: HeldKeys tells. Fails when another client
  // holds the combination. On the loop thread.
  // Where the desktop binds shortcuts for its programs (a global-shortcuts portal), success means that
  // the binding was asked for and returns at once: the desktop may ask the user first, who may give the
  // shortcut another key or none; the backend logs the answer when it comes.
  virtual Result<> register_ctrl_digit1(std::function<void()> handler) = 0;
  // Whether the desktop brings the shortcut itself where the grab fails or is declined: its own key
  // binding runs `quorvel --capture`, which reaches the running instance as a second launch, so the
  // popup needs no pinning to stay reachable. Any thread.
  virtual bool bound_by_desktop() { return false; }
};

// The keys the user is holding down. Thread-safe. Synthetic keys sent while the user still holds some
// would mix with theirs, so the core asks this before it sends any.
class HeldKeys {
 public:
  virtual ~HeldKeys() = default;
  // Whether a modifier (Control, Shift, Alt, Super) or a key of the global shortcut is down; an error
  // when the keyboard cannot be asked. Where the system shows no program the keys held for another
  // (Wayland), the answer is that error, and the backend must then keep its synthetic keyboard's
  // modifiers apart from the user's, or report the shortcut's use only once the desktop says its keys
  // are up, so that the keys still held neither mix in nor are let go.
  virtual Result<bool> any_held() = 0;
};

// What either starts inherits this process's standard input, output and error, and no other descriptor.
class Shell {
 public:
  virtual ~Shell() = default;
  // Hands the URL, unchanged and as one argument, to the default handler of its scheme; one with white
  // space, quotes or control characters is refused (check_plain_url).
  virtual Result<> open_url(const std::string& url) = 0;
  virtual Result<> start_file(const std::filesystem::path& file, const std::vector<std::string>& args) = 0;
  // Opens the file as the system's shell does (an installer starts in a normal window), handing it the
  // parameters line as it stands. Only systems that install updates with an installer need it; others
  // fail.
  virtual Result<> start_with_parameters(const std::filesystem::path& file, const std::string& parameters) = 0;
};

// How an update reaches the disk on this system.
enum class InstallWay {
  ReplaceExecutable,  // the update is the program itself (or a ZIP holding it), put over the running one
  StartInstaller,     // the update is an installer, started before the program ends
};

// What this build's updates are published for.
struct UpdateTarget {
  std::string os;    // "windows", "linux"
  std::string arch;  // "x86_64"
  std::optional<std::string> installer_kind;  // "nsis"; none where the build carries no installer
  InstallWay install_way = InstallWay::ReplaceExecutable;

  // The installer kind, "unknown" where there is none.
  std::string bundle_type() const { return installer_kind.value_or("unknown"); }
  // The release manifest's platform keys, in the order they are looked for: os-arch-kind (when there is
  // a kind), then os-arch.
  std::vector<std::string> platform_keys() const {
    std::vector<std::string> keys;
    const std::string base = os + "-" + arch;
    if (installer_kind) keys.push_back(base + "-" + *installer_kind);
    keys.push_back(base);
    return keys;
  }
};

// What updating needs to know of the system. Thread-safe.
class Updates {
 public:
  virtual ~Updates() = default;
  virtual UpdateTarget target() = 0;
  // The system's root folder (SYSTEMROOT), where msiexec lives; empty where there is none.
  virtual std::optional<std::string> system_root() = 0;
};

class Paths {
 public:
  virtual ~Paths() = default;
  virtual Result<std::filesystem::path> roaming_data() = 0;  // per-user configuration folder
  virtual Result<std::filesystem::path> local_data() = 0;    // per-user data folder
  virtual std::filesystem::path temp_dir() = 0;
  virtual Result<std::filesystem::path> executable() = 0;
};

// At most one running instance per user session.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  enum class Outcome { First, HandedOver, Independent };
  // First: this process is the instance. HandedOver: the payload reached the running instance and this
  // process must exit. Independent: another instance holds the lock but has not been reachable for two
  // seconds (a launch that comes while the running instance is still starting waits for it).
  virtual Result<Outcome> acquire(std::span<const std::byte> payload) = 0;
  // After a First acquire: payloads from later launches, delivered on the loop thread. acquire() and
  // listen() are called before the loop runs.
  virtual void listen(std::function<void(std::span<const std::byte>)> handler) = 0;
  // Gives the instance up before this process starts its successor; later launches are not heard.
  virtual void release() = 0;
};

// Seals small secrets for the current user, so that files holding them are of no use elsewhere.
// Thread-safe; the first call may wait briefly for the system's keyring.
class Protector {
 public:
  virtual ~Protector() = default;
  virtual Result<std::string> protect(const std::string& plain) = 0;
  virtual Result<std::string> unprotect(const std::string& sealed) = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The windowing system: the connection to it, and the popup.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Connects; the loop, the windows, the clipboard and the shortcut need it. Once, before the loop runs.
  virtual Result<> connect() = 0;
  // Scheme and host under which the web view serves our page: a constant of the backend, known
  // before any window exists.
  virtual std::string app_origin() const = 0;
  // Creates the popup (hidden); on the loop thread, after connect().
  virtual Result<std::unique_ptr<PopupWindow>> create_popup(const WindowAttributes& attributes) = 0;
  // Creates the web view inside `window`, which must outlive it. done runs once on the loop thread with
  // the view or why there is none, at once or later (a web view may take a while to come up, and
  // start-up does not wait for it).
  virtual void create_web_view(PopupWindow& window, std::function<void(Result<std::unique_ptr<WebView>>)> done) = 0;
};

// What the core receives at start-up: every capability of one backend, which owns them all and
// keeps them for the life of the process.
struct Platform {
  EventLoop& loop;
  WindowSystem& windows;
  Desktop& desktop;
  Clipboard& clipboard;
  // The selection that X terminals publish on every selection and paste with Shift+Insert (PRIMARY);
  // a system without one fails every call.
  Clipboard& primary;
  WindowKeys& window_keys;
  KeySender& keys;
  Shell& shell;
  GlobalShortcut& shortcut;
  Paths& paths;
  SingleInstance& single_instance;
  Protector& protector;
  Random& random;
  Clock& clock;
  Sleeper& sleeper;
  ClipboardChanges& clipboard_changes;
  HeldKeys& held_keys;
  Updates& updates;
};

// The backend linked into this build (exactly one is).
Platform& native_platform();

// The program's command line as UTF-8, the program first; main's own arguments, which a system may
// hand over in another encoding.
std::vector<std::string> native_arguments(int argc, char** argv);

// ---- implementation of the template ----
template <class F>
auto EventLoop::call(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (on_loop_thread()) return fn();
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<R> value;
  };
  auto slot = std::make_shared<Slot>();
  post([slot, fn = std::move(fn)]() mutable {
    auto v = fn();
    std::lock_guard lock(slot->m);
    slot->value.emplace(std::move(v));
    slot->cv.notify_one();
  });
  std::unique_lock lock(slot->m);
  slot->cv.wait(lock, [&] { return slot->value.has_value(); });
  return std::move(*slot->value);
}

}  // namespace quorvel::platform
