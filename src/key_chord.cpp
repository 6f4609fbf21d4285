#include "key_chord.h"

#include <string>

#include "log.h"

namespace quorvel {

void send_control_chord(platform::KeySender& keys, char32_t ch, std::string_view target) {
  const std::string letter(1, static_cast<char>(ch));
  auto session = keys.open();
  // Without a connection every step fails alike, and says why.
  auto step = [&](Result<> (platform::KeySession::*op)(), const std::string& what) {
    auto done = session ? ((**session).*op)() : Result<>(fail(session.error()));
    if (!done) log::warn(target, what + done.error());
  };
  step(&platform::KeySession::press_control, "Failed key press Control: ");
  auto clicked = session ? (*session)->click_char(ch) : Result<>(fail(session.error()));
  if (!clicked) log::warn(target, "Failed key click " + letter + ": " + clicked.error());
  step(&platform::KeySession::release_control, "Failed key release Control: ");
}

}  // namespace quorvel
