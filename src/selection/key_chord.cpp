#include "selection/key_chord.h"

#include <string>

#include "base/log.h"

namespace quorvel {

namespace {

using Step = Result<> (platform::KeySession::*)();

// Runs the steps of one chord on a connection of its own. Without a connection every step fails
// alike, and says why.
class Chord {
 public:
  Chord(platform::KeySender& keys, std::string_view target) : session_(keys.open()), target_(target) {}

  void step(Step op, const std::string& what) {
    auto done = session_ ? ((**session_).*op)() : Result<>(fail(session_.error()));
    if (!done) log::warn(target_, what + done.error());
  }

  void click(char32_t ch) {
    auto clicked = session_ ? (*session_)->click_char(ch) : Result<>(fail(session_.error()));
    if (!clicked) log::warn(target_, "Failed key click " + std::string(1, static_cast<char>(ch)) + ": " + clicked.error());
  }

 private:
  Result<std::unique_ptr<platform::KeySession>> session_;
  std::string_view target_;
};

}  // namespace

void send_control_chord(platform::KeySender& keys, char32_t ch, std::string_view target) {
  Chord chord(keys, target);
  chord.step(&platform::KeySession::press_control, "Failed key press Control: ");
  chord.click(ch);
  chord.step(&platform::KeySession::release_control, "Failed key release Control: ");
}

void send_control_shift_chord(platform::KeySender& keys, char32_t ch, std::string_view target) {
  Chord chord(keys, target);
  chord.step(&platform::KeySession::press_control, "Failed key press Control: ");
  chord.step(&platform::KeySession::press_shift, "Failed key press Shift: ");
  chord.click(ch);
  chord.step(&platform::KeySession::release_shift, "Failed key release Shift: ");
  chord.step(&platform::KeySession::release_control, "Failed key release Control: ");
}

void send_shift_insert(platform::KeySender& keys, std::string_view target) {
  Chord chord(keys, target);
  chord.step(&platform::KeySession::press_shift, "Failed key press Shift: ");
  chord.step(&platform::KeySession::click_insert, "Failed key click Insert: ");
  chord.step(&platform::KeySession::release_shift, "Failed key release Shift: ");
}

void send_paste_chord(platform::KeySender& keys, platform::TextKeys::Paste paste, std::string_view target) {
  switch (paste) {
    case platform::TextKeys::Paste::ControlV: return send_control_chord(keys, U'v', target);
    case platform::TextKeys::Paste::ControlShiftV: return send_control_shift_chord(keys, U'v', target);
    case platform::TextKeys::Paste::ShiftInsert: return send_shift_insert(keys, target);
  }
}

}  // namespace quorvel
