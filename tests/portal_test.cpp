// The portal backend's own D-Bus code against the portal stand-in (portal_standin.py) on a private
// session bus, which portal_session.sh sets up for each case (with a real gnome-keyring for the cases
// named Keyring). The stand-in plays the user's answers and the other applications; it reports what it
// was asked, which the cases read back. Outside such a session every case skips.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "build_config.h"
#include "log_capture.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/grant_store.h"
#include "platform/linux/portal_connection.h"
#include "platform/linux/portal_remote_desktop.h"
#include "platform/linux/portal_shortcut.h"
#include "platform/linux/secret_service.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::linux_portal::GrantStore;
using platform::linux_portal::KeyringGrantStore;
using platform::linux_portal::PortalConnection;
using platform::linux_portal::PortalKeySender;
using platform::linux_portal::PortalShortcut;
using platform::linux_portal::RemoteDesktop;
using platform::linux_portal::VarDict;
using platform::linux_portal::Variant;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::uint32_t kCtrl = 29, kC = 46, kV = 47;

bool in_portal_session() { return std::getenv("QUORVEL_TEST_PORTAL") != nullptr; }

// The stand-in's control interface, over a connection of the test's own.
class StandIn {
 public:
  StandIn() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
  ~StandIn() {
    if (bus_) g_object_unref(bus_);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  void configure(VarDict settings) { call("Configure", g_variant_new("(@a{sv})", settings.make())); }
  void copy(const std::string& text) { call("Copy", g_variant_new("(s)", text.c_str())); }
  void activate(const char* id, std::uint32_t hold_ms) { call("Activate", g_variant_new("(su)", id, hold_ms)); }
  void close_sessions() { call("CloseSessions", nullptr); }
  void revoke_grants() { call("RevokeGrants", nullptr); }
  json state() { return text_of("State"); }
  json calls() { return text_of("Calls"); }
  // The arguments of each call of that name, in order.
  std::vector<json> args_of(const std::string& name) {
    std::vector<json> out;
    for (const auto& c : calls())
      if (c["call"] == name) out.push_back(c["args"]);
    return out;
  }
  std::vector<std::string> call_names() {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c["call"]);
    return out;
  }
  GDBusConnection* bus() const { return bus_; }

 private:
  Variant call(const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.quorvel.PortalStandIn", "/org/quorvel/PortalStandIn",
                                                  "org.quorvel.PortalStandIn", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
    g_clear_error(&error);
    return Variant(reply);
  }
  json text_of(const char* method) {
    const Variant reply = call(method, nullptr);
    const gchar* text = nullptr;
    if (reply) g_variant_get(reply.get(), "(&s)", &text);
    return json::parse(text ? text : "null");
  }

  GDBusConnection* bus_;
};

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_portal_session()) GTEST_SKIP() << "runs inside portal_session.sh";
    ASSERT_TRUE(portal.connect(platform::linux_portal::kDesktopEntryId).has_value());
  }

  // Runs the loop's work until pred holds, at most a few seconds.
  template <class P>
  bool eventually(P pred, std::chrono::milliseconds limit = 3s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      loop.run_pending();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  bool no_session_open() {
    return eventually([&] { return stand_in.state()["open_sessions"].empty(); });
  }

  Result<std::string> read_clipboard(RemoteDesktop& remote) {
    std::optional<Result<std::string>> text;
    remote.read_text([&](Result<std::string> t) { text = std::move(t); });
    EXPECT_TRUE(eventually([&] { return text.has_value(); }));
    return text.value_or(fail("no answer"));
  }

  testing::LogCapture log;
  platform::fake::FakeLoop loop;
  StandIn stand_in;
  PortalConnection portal{system_random()};
};

// A grant kept in memory, for cases about the sessions rather than the keyring.
class RememberedGrant : public GrantStore {
 public:
  std::optional<std::string> load() override { return token; }
  void save(const std::string& t) override { token = t; }
  void forget() override { token.reset(); }
  std::optional<std::string> token;
};

class RemoteDesktopTest : public PortalTest {
 protected:
  RememberedGrant grants;
  RemoteDesktop remote{portal, grants, loop, {.linger = 100ms, .dialog_limit = 2s}};
  PortalKeySender keys{remote, [](char32_t ch) -> std::optional<std::uint32_t> {
                         if (ch == U'c') return kC;
                         if (ch == U'v') return kV;
                         return std::nullopt;
                       }};
};

TEST_F(PortalTest, TheProgramNamesItselfByItsDesktopEntryBeforeAnyOtherPortalCall) {
  EXPECT_EQ(std::string(platform::linux_portal::kDesktopEntryId), QUORVEL_DESKTOP_ID);
  EXPECT_EQ(stand_in.state()["registered"], json::array({QUORVEL_DESKTOP_ID}));
  EXPECT_EQ(stand_in.call_names().front(), "Registry.Register");
}

TEST_F(PortalTest, ACaptureUseIsOneSessionThatClosesAfterTheRead) {
  stand_in.configure(
      VarDict().add("copy_text", g_variant_new_string("Привет, мир")).add("copy_delay_ms", g_variant_new_uint32(40)));
  // Lingering far longer than the case: only the read can close the session in time.
  RememberedGrant grants;
  RemoteDesktop remote{portal, grants, loop, {.linger = 30s}};
  PortalKeySender keys{remote, [](char32_t) { return std::optional<std::uint32_t>(kC); }};
  const auto before = remote.count();
  ASSERT_TRUE(before.has_value());
  {
    auto session = keys.open();
    ASSERT_TRUE(session.has_value()) << session.error();
    EXPECT_TRUE((*session)->press_control().has_value());
    EXPECT_TRUE((*session)->click_char(U'c').has_value());
    EXPECT_TRUE((*session)->release_control().has_value());
  }
  // The application's copy lands late; its owner change ends the wait.
  EXPECT_TRUE(remote.wait_past(*before, 2s));
  EXPECT_EQ(read_clipboard(remote), "Привет, мир");
  EXPECT_TRUE(eventually([&] { return stand_in.state()["open_sessions"].empty(); }, 1s));

  EXPECT_THAT(stand_in.call_names(),
              ElementsAre("Registry.Register", "RemoteDesktop.CreateSession", "RemoteDesktop.SelectDevices",
                          "Clipboard.RequestClipboard", "RemoteDesktop.Start", "RemoteDesktop.NotifyKeyboardKeycode",
                          "RemoteDesktop.NotifyKeyboardKeycode", "RemoteDesktop.NotifyKeyboardKeycode",
                          "RemoteDesktop.NotifyKeyboardKeycode", "emit Clipboard.SelectionOwnerChanged",
                          "Clipboard.SelectionRead", "Session.Close"));
  const auto select = stand_in.args_of("RemoteDesktop.SelectDevices").at(0);
  EXPECT_EQ(select[1]["types"], 1);         // the keyboard only
  EXPECT_EQ(select[1]["persist_mode"], 2);  // until the user revokes it
  std::vector<std::pair<int, int>> keys_sent;
  for (const auto& a : stand_in.args_of("RemoteDesktop.NotifyKeyboardKeycode")) keys_sent.emplace_back(a[2], a[3]);
  EXPECT_THAT(keys_sent, ElementsAre(std::pair(29, 1), std::pair(46, 1), std::pair(46, 0), std::pair(29, 0)));
  ASSERT_TRUE(grants.token.has_value());
  EXPECT_EQ(json(*grants.token), stand_in.state()["tokens"][0]);
}

TEST_F(RemoteDesktopTest, KeysAloneCloseTheSessionOnceTheUseHasLingered) {
  {
    auto session = keys.open();
    ASSERT_TRUE(session.has_value()) << session.error();
    EXPECT_TRUE((*session)->press_shift().has_value());
    EXPECT_TRUE((*session)->click_insert().has_value());
    // Shift is left down: the session's end releases it.
  }
  EXPECT_FALSE(stand_in.state()["open_sessions"].empty());
  EXPECT_TRUE(no_session_open());
  std::vector<std::pair<int, int>> keys_sent;
  for (const auto& a : stand_in.args_of("RemoteDesktop.NotifyKeyboardKeycode")) keys_sent.emplace_back(a[2], a[3]);
  EXPECT_THAT(keys_sent, ElementsAre(std::pair(42, 1), std::pair(110, 1), std::pair(110, 0), std::pair(42, 0)));
  EXPECT_EQ(stand_in.call_names().back(), "Session.Close");
}

TEST_F(RemoteDesktopTest, ACharacterTheKeymapLacksGoesAsItsKeySymbol) {
  auto session = keys.open();
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_TRUE((*session)->click_char(U'ж').has_value());
  std::vector<std::pair<int, int>> syms;
  for (const auto& a : stand_in.args_of("RemoteDesktop.NotifyKeyboardKeysym")) syms.emplace_back(a[2], a[3]);
  EXPECT_THAT(syms, ElementsAre(std::pair(0x6d6, 1), std::pair(0x6d6, 0)));  // Cyrillic_zhe
}

TEST_F(RemoteDesktopTest, UsesThatOverlapShareOneSession) {
  auto first = keys.open();
  ASSERT_TRUE(first.has_value());
  {
    auto second = keys.open();
    ASSERT_TRUE(second.has_value());
  }
  first->reset();
  EXPECT_TRUE(no_session_open());
  EXPECT_EQ(stand_in.args_of("RemoteDesktop.CreateSession").size(), 1u);
}

TEST_F(RemoteDesktopTest, ClipboardChangesCountOnlyOnceOurKeysHaveGoneOut) {
  const auto before = remote.count();
  ASSERT_TRUE(before.has_value());
  auto session = keys.open();
  ASSERT_TRUE(session.has_value());
  // The clipboard as it stood when the session opened is no copy of ours.
  stand_in.copy("older");
  EXPECT_FALSE(remote.wait_past(*before, 100ms));
  EXPECT_TRUE((*session)->click_char(U'v').has_value());
  stand_in.copy("newer");
  EXPECT_TRUE(remote.wait_past(*before, 2s));
  EXPECT_EQ(read_clipboard(remote), "newer");
}

TEST_F(RemoteDesktopTest, AClipboardTheUserKeepsToThemselvesIsNeitherWatchedNorRead) {
  stand_in.configure(VarDict().add("share_clipboard", g_variant_new_boolean(FALSE)));
  auto session = keys.open();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(remote.count(), std::nullopt);
  EXPECT_EQ(read_clipboard(remote), fail("the desktop did not share its clipboard with Quorvel"));
  EXPECT_THAT(log.messages(),
              Contains("The desktop did not share its clipboard with Quorvel: the capture cannot read it"));
}

TEST_F(RemoteDesktopTest, NoSessionNoRead) {
  EXPECT_EQ(read_clipboard(remote), fail("no remote-desktop session is open to read the clipboard"));
  EXPECT_THAT(stand_in.args_of("Clipboard.SelectionRead"), IsEmpty());
}

TEST_F(RemoteDesktopTest, APortalWithoutTheClipboardStillTypes) {
  stand_in.configure(VarDict().add("clipboard_version", g_variant_new_uint32(0)));
  EXPECT_EQ(remote.count(), std::nullopt);
  auto session = keys.open();
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_TRUE((*session)->press_control().has_value());
  EXPECT_THAT(stand_in.args_of("Clipboard.RequestClipboard"), IsEmpty());
}

TEST_F(RemoteDesktopTest, APortalWithoutRemoteDesktopTypesNothing) {
  stand_in.configure(VarDict().add("remote_version", g_variant_new_uint32(0)));
  EXPECT_EQ(keys.open().error(), "the desktop portal offers no remote desktop (org.freedesktop.portal.RemoteDesktop)");
}

TEST_F(RemoteDesktopTest, ASessionTheDesktopEndsTakesNoMoreKeysAndTheNextUseOpensAnother) {
  auto session = keys.open();
  ASSERT_TRUE(session.has_value());
  stand_in.close_sessions();
  // Once the Closed signal is in, nothing more goes to the portal.
  EXPECT_TRUE(eventually([&] { return (*session)->press_control() == fail("no remote-desktop session is open"); }));
  session->reset();
  auto next = keys.open();
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_TRUE((*next)->press_control().has_value());
  EXPECT_EQ(stand_in.args_of("RemoteDesktop.CreateSession").size(), 2u);
}

TEST_F(RemoteDesktopTest, ADialogNobodyAnswersIsClosedAtTheLimit) {
  stand_in.configure(VarDict().add("dialog_delay_ms", g_variant_new_uint32(10000)));
  RemoteDesktop patient_less{portal, grants, loop, {.linger = 100ms, .dialog_limit = 150ms}};
  EXPECT_EQ(patient_less.begin().error(),
            "the desktop did not answer org.freedesktop.portal.RemoteDesktop.Start in time");
  EXPECT_THAT(stand_in.call_names(), Contains("Request.Close"));
  EXPECT_TRUE(no_session_open());
}

// ---- the grant and its restore token, kept in a real keyring ----

struct GrantCase {
  std::string name;
  enum class Kept { None, Granted, Stale } kept;
  bool revoked;        // the user withdrew the grant in the desktop's settings meanwhile
  const char* answer;  // the user's answer, where the portal asks
  std::string error;   // empty: the session opens
  int prompts;         // how many times the user was asked, the first grant included
};

class KeyringGrants : public PortalTest, public ::testing::WithParamInterface<GrantCase> {
 protected:
  std::optional<std::string> keyring_token() {
    auto stored = platform::linux_x11::secret_service::lookup(
        {std::string(build::identifier) + ".RemoteDesktop", "restore-token"}, 3s);
    EXPECT_TRUE(stored.has_value()) << stored.error();
    return stored.value_or(std::nullopt);
  }
  // Whether any file in the folder holds the text.
  static bool some_file_holds(const fs::path& root, const std::string& text) {
    for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_P(KeyringGrants, OpensWithTheKeptGrantOrAsksTheUser) {
  const auto& c = GetParam();
  if (std::string(std::getenv("QUORVEL_TEST_KEYRING")) != "yes") GTEST_SKIP() << "needs the keyring";
  KeyringGrantStore grants;
  std::optional<std::string> first;
  if (c.kept == GrantCase::Kept::Granted) {
    RemoteDesktop earlier{portal, grants, loop, {.linger = 10ms}};
    ASSERT_TRUE(earlier.begin().has_value());
    first = keyring_token();
    ASSERT_TRUE(first.has_value());
  } else if (c.kept == GrantCase::Kept::Stale) {
    grants.save("a-token-the-desktop-no-longer-knows");
  }
  if (c.revoked) stand_in.revoke_grants();
  stand_in.configure(VarDict().add("answer", g_variant_new_string(c.answer)));

  // A later run: a store of its own, which finds the token in the keyring.
  KeyringGrantStore later_run;
  RemoteDesktop remote{portal, later_run, loop, {.linger = 10ms}};
  auto use = remote.begin();
  EXPECT_EQ(stand_in.state()["prompts"], c.prompts);
  const auto sent = stand_in.args_of("RemoteDesktop.SelectDevices").back()[1];
  if (c.kept == GrantCase::Kept::None)
    EXPECT_FALSE(sent.contains("restore_token"));
  else
    EXPECT_TRUE(sent.contains("restore_token"));
  if (first) {
    EXPECT_EQ(sent["restore_token"], *first);
  }

  if (c.error.empty()) {
    ASSERT_TRUE(use.has_value()) << use.error();
    // Each start hands out a new single-use token, which replaces the one used.
    const auto kept = keyring_token();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(json(*kept), stand_in.state()["tokens"].back());
    EXPECT_NE(kept, first);
    // The token is the keyring's alone: no file of the user's holds it in the clear.
    EXPECT_FALSE(some_file_holds(std::getenv("HOME"), *kept));
    EXPECT_FALSE(some_file_holds(log.root(), *kept));
    use->reset();
  } else {
    ASSERT_FALSE(use.has_value());
    EXPECT_EQ(use.error(), c.error);
    // A token the portal did not honour is of no use again.
    EXPECT_EQ(keyring_token(), std::nullopt);
  }
  EXPECT_TRUE(no_session_open());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyringGrants,
    ::testing::Values(GrantCase{"FirstUseAsksOnce", GrantCase::Kept::None, false, "allow", "", 1},
                      GrantCase{"KeptGrantOpensWithoutAsking", GrantCase::Kept::Granted, false, "cancel", "", 1},
                      GrantCase{"StaleTokenAsksAgain", GrantCase::Kept::Stale, false, "allow", "", 1},
                      GrantCase{"RevokedGrantAsksAgain", GrantCase::Kept::Granted, true, "allow", "", 2},
                      GrantCase{"RefusedGrant", GrantCase::Kept::None, false, "cancel",
                                "the user did not allow Quorvel to type into other windows", 1},
                      GrantCase{"RefusedAfterRevokingForgetsTheToken", GrantCase::Kept::Granted, true, "cancel",
                                "the user did not allow Quorvel to type into other windows", 2},
                      GrantCase{"PortalEndsTheRequest", GrantCase::Kept::Stale, false, "other",
                                "the desktop portal ended the remote-desktop session at Start", 1}),
    [](const auto& p) { return p.param.name; });

TEST_F(PortalTest, WithoutASecretServiceTheGrantLastsOneRunAndIsNeverWritten) {
  {
    KeyringGrantStore grants(300ms);
    RemoteDesktop remote{portal, grants, loop, {.linger = 10ms}};
    ASSERT_TRUE(remote.begin().has_value());
    ASSERT_TRUE(no_session_open());
    ASSERT_TRUE(remote.begin().has_value());
    EXPECT_EQ(stand_in.state()["prompts"], 1);
  }
  KeyringGrantStore next_run(300ms);
  RemoteDesktop remote{portal, next_run, loop, {.linger = 10ms}};
  ASSERT_TRUE(remote.begin().has_value());
  EXPECT_EQ(stand_in.state()["prompts"], 2);
  std::vector<std::string> warnings;
  for (const auto& [level, target, message] : log.records())
    if (level == "WARN") warnings.push_back(message);
  ASSERT_EQ(warnings.size(), 2u);  // once per run
  EXPECT_THAT(
      warnings[0],
      HasSubstr("Secret Service unavailable, the desktop's permission to type is asked again after a restart: "));
}

// ---- the global shortcut ----

class ShortcutTest : public PortalTest {
 protected:
  void register_and_bind() {
    ASSERT_TRUE(shortcut.register_ctrl_digit1([this] { ++uses; }).has_value());
    ASSERT_TRUE(eventually([&] {
      for (const auto& m : log.messages())
        if (m.starts_with("Global shortcut bound") || m.starts_with("The ")) return true;
      return false;
    }));
  }
  int uses = 0;
  platform::linux_x11::ActivationTokens tokens;
  PortalShortcut shortcut{portal, loop, tokens, {.release_limit = 150ms, .dialog_limit = 2s}};
};

TEST_F(ShortcutTest, BindsCtrl1WithItsOwnDescription) {
  register_and_bind();
  EXPECT_THAT(log.messages(), Contains("Global shortcut bound by the desktop portal | trigger=Ctrl+1"));
  const auto bound = stand_in.state()["shortcuts"];
  ASSERT_EQ(bound.size(), 1u);
  const auto& ours = bound.begin().value()["rewrite-selection"];
  EXPECT_EQ(ours["description"], "Rewrite the selected text");
  EXPECT_EQ(ours["preferred_trigger"], "CTRL+1");
}

TEST_F(ShortcutTest, EachUseIsReportedOnceWhenTheKeysAreUp) {
  register_and_bind();
  stand_in.activate("rewrite-selection", 60);
  ASSERT_TRUE(eventually([&] { return uses == 1; }));
  // A desktop that never says the keys are up: the use is reported at the limit.
  stand_in.activate("rewrite-selection", 0);
  ASSERT_TRUE(eventually([&] { return uses == 2; }));
  // A press repeated while held is one use.
  stand_in.activate("rewrite-selection", 0);
  stand_in.activate("rewrite-selection", 100);
  std::this_thread::sleep_for(300ms);
  loop.run_pending();
  EXPECT_EQ(uses, 3);
}

TEST_F(ShortcutTest, TheFocusTokenOfAUseGoesToThePopupOnce) {
  stand_in.configure(VarDict().add("activation_token", g_variant_new_string("focus-for-this-use")));
  register_and_bind();
  stand_in.activate("rewrite-selection", 20);
  ASSERT_TRUE(eventually([&] { return uses == 1; }));
  EXPECT_EQ(tokens.take(), "focus-for-this-use");
  EXPECT_EQ(tokens.take(), std::nullopt);
}

TEST_F(ShortcutTest, AnActivationFromAnyoneButThePortalIsIgnored) {
  register_and_bind();
  const auto session = stand_in.state()["shortcuts"].begin().key();
  std::string client;
  for (const auto& c : stand_in.calls())
    if (c["call"] == "GlobalShortcuts.BindShortcuts") client = c["sender"];
  ASSERT_FALSE(client.empty());
  // Sent straight to our connection, which is what a bus's match rules do not filter.
  for (const char* member : {"Activated", "Deactivated"})
    ASSERT_TRUE(g_dbus_connection_emit_signal(
        stand_in.bus(), client.c_str(), platform::linux_portal::kPortalPath, "org.freedesktop.portal.GlobalShortcuts",
        member, g_variant_new("(osta{sv})", session.c_str(), "rewrite-selection", std::uint64_t{1}, nullptr), nullptr));
  g_dbus_connection_flush_sync(stand_in.bus(), nullptr, nullptr);
  // Longer than a use takes to be reported where no release comes.
  std::this_thread::sleep_for(250ms);
  loop.run_pending();
  EXPECT_EQ(uses, 0);
  stand_in.activate("rewrite-selection", 20);
  EXPECT_TRUE(eventually([&] { return uses == 1; }));
}

struct BindCase {
  std::string name;
  const char* answer;
  std::string warning;
};

class ShortcutRefusals : public ShortcutTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(ShortcutRefusals, SayWhyAndPointToTheDesktopsKeyBinding) {
  stand_in.configure(VarDict().add("bind", g_variant_new_string(GetParam().answer)));
  register_and_bind();
  EXPECT_THAT(
      log.messages(),
      Contains(GetParam().warning + "; bind `quorvel --capture` to a key in the desktop's keyboard settings instead"));
}

INSTANTIATE_TEST_SUITE_P(Answers, ShortcutRefusals,
                         ::testing::Values(BindCase{"Declined", "cancel", "The user declined the shortcut"},
                                           BindCase{"NothingBound", "none",
                                                    "The desktop bound no key to the shortcut"}),
                         [](const auto& p) { return p.param.name; });

TEST_F(ShortcutTest, APortalWithoutGlobalShortcutsLeavesItToTheKeyBinding) {
  stand_in.configure(VarDict().add("shortcuts_version", g_variant_new_uint32(0)));
  EXPECT_EQ(shortcut.register_ctrl_digit1([] {}),
            fail("the desktop portal offers no global shortcuts (org.freedesktop.portal.GlobalShortcuts)"));
  EXPECT_TRUE(shortcut.bound_by_desktop());
}

}  // namespace
}  // namespace quorvel
