#include "platform/linux/terminals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::platform::linux_x11 {
namespace {

using Copy = TextKeys::Copy;
using Paste = TextKeys::Paste;

TEST(Terminals, AreKnownByEitherNameOfTheirWindowClass) {
  struct Case {
    std::string instance, class_name;
    std::optional<std::pair<Copy, Paste>> want;
  };
  const std::vector<Case> cases = {
      {"xterm", "XTerm", std::pair{Copy::Published, Paste::ShiftInsert}},
      {"uxterm", "UXTerm", std::pair{Copy::Published, Paste::ShiftInsert}},
      {"urxvt", "URxvt", std::pair{Copy::Published, Paste::ShiftInsert}},
      {"lxterminal", "Lxterminal", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"gnome-terminal-server", "Gnome-terminal", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"Alacritty", "Alacritty", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"", "kitty", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"mousepad", "Mousepad", std::nullopt},
      {"xtermish", "Editor", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& t : cases) {
    const auto got = terminal_keys(t.instance, t.class_name);
    ASSERT_EQ(got.has_value(), t.want.has_value()) << t.instance << "/" << t.class_name;
    if (got) {
      EXPECT_EQ(std::pair(got->copy, got->paste), *t.want) << t.instance << "/" << t.class_name;
    }
  }
}

// A child that opens what it is told to (or nothing) and waits until its pipe closes.
class Holder {
 public:
  explicit Holder(bool terminal_master) {
    int ready[2], hold[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(hold), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      const int fd = terminal_master ? posix_openpt(O_RDWR | O_NOCTTY) : open("/dev/null", O_RDONLY);
      char c = fd >= 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      (void)!read(hold[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    close(ready[0]);
    release_ = hold[1];
  }
  ~Holder() {
    close(release_);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(Terminals, AProcessHoldingAPseudoTerminalMasterIsATerminal) {
  Holder terminal(true), editor(false);
  EXPECT_TRUE(holds_terminal_master(terminal.pid()));
  EXPECT_FALSE(holds_terminal_master(editor.pid()));
  EXPECT_FALSE(holds_terminal_master(0));
  EXPECT_FALSE(holds_terminal_master(-1));
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  EXPECT_FALSE(holds_terminal_master(gone));
}

}  // namespace
}  // namespace quorvel::platform::linux_x11
