#include "selection/copy_timing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;
using testing::LogRecord;

// A fixed start on the fake clock: the moment the chord went out.
const auto kChord = std::chrono::system_clock::time_point{} + std::chrono::hours(1);

struct CopyCase {
  std::string name;
  std::optional<milliseconds> lands;  // when the application's copy takes the clipboard, after the chord
  bool unseen;                        // the system does not report owner changes
  CopyWait outcome;
  milliseconds read_at;  // when the clipboard is read, after the chord
  std::vector<milliseconds> waited_for_change;
};

class WaitForCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(WaitForCopy, ReadsOnceTheOwnerChangedOrAtTheDeadline) {
  const CopyCase& c = GetParam();
  platform::fake::FakeClock clock;
  platform::fake::FakeSleeper sleeper{&clock};
  platform::fake::FakeClipboard clipboard;
  platform::fake::FakeClipboardChanges changes{clock, clipboard};
  clock.set(kChord);
  changes.unseen = c.unseen;
  if (c.lands) changes.copy_at(kChord + *c.lands, "copied");
  const auto before = changes.count();

  EXPECT_EQ(wait_for_copy(changes, sleeper, clock, before, kChord), c.outcome);
  EXPECT_EQ(clock.now() - kChord, c.read_at);
  EXPECT_THAT(sleeper.slept(), ElementsAre(milliseconds(120)));
  EXPECT_EQ(changes.waits(), c.waited_for_change);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForCopy,
    ::testing::Values(
        CopyCase{"ChangedBefore120ms", milliseconds(40), false, CopyWait::ChangedInTime, milliseconds(120), {}},
        CopyCase{"ChangedAt120ms", milliseconds(120), false, CopyWait::ChangedInTime, milliseconds(120), {}},
        CopyCase{"ChangedAt300ms", milliseconds(300), false, CopyWait::WaitedForChange, milliseconds(300),
                 {milliseconds(380)}},
        CopyCase{"ChangedAt500ms", milliseconds(500), false, CopyWait::WaitedForChange, milliseconds(500),
                 {milliseconds(380)}},
        CopyCase{"ChangedAfter500ms", milliseconds(501), false, CopyWait::GaveUp, milliseconds(500),
                 {milliseconds(380)}},
        CopyCase{"NeverChanged", std::nullopt, false, CopyWait::GaveUp, milliseconds(500), {milliseconds(380)}},
        CopyCase{"ChangesNotReported", milliseconds(300), true, CopyWait::Unseen, milliseconds(120), {}}),
    [](const auto& p) { return p.param.name; });

TEST(WaitForCopy, TheDeadlineCountsFromTheChordAndSurvivesClockJumps) {
  platform::fake::FakeClock clock;
  platform::fake::FakeSleeper sleeper{&clock};
  platform::fake::FakeClipboard clipboard;
  platform::fake::FakeClipboardChanges changes{clock, clipboard};
  clock.set(kChord + milliseconds(30));  // the chord took 30 ms to go out
  EXPECT_EQ(wait_for_copy(changes, sleeper, clock, changes.count(), kChord), CopyWait::GaveUp);
  EXPECT_EQ(clock.now() - kChord, milliseconds(500));

  clock.set(kChord - std::chrono::hours(2));  // the wall clock set back after the chord: no longer wait
  EXPECT_EQ(wait_for_copy(changes, sleeper, clock, changes.count(), kChord), CopyWait::GaveUp);
  clock.set(kChord + std::chrono::hours(2));  // ...or forward: no wait below zero
  EXPECT_EQ(wait_for_copy(changes, sleeper, clock, changes.count(), kChord), CopyWait::GaveUp);
  EXPECT_THAT(changes.waits(), ElementsAre(milliseconds(350), milliseconds(380), milliseconds(0)));
}

TEST(WaitUntilKeysReleased, WaitsWhileKeysAreHeldUpToTheLimit) {
  testing::LogCapture log;
  platform::fake::FakeClock clock;
  platform::fake::FakeSleeper sleeper{&clock};
  platform::fake::FakeHeldKeys held{clock};
  clock.set(kChord);

  EXPECT_EQ(wait_until_keys_released(held, sleeper, clock, "shortcut"), milliseconds(0));
  EXPECT_THAT(sleeper.slept(), IsEmpty());

  held.released_at = clock.now() + milliseconds(400);
  EXPECT_EQ(wait_until_keys_released(held, sleeper, clock, "shortcut"), milliseconds(400));

  held.released_at = clock.now() + std::chrono::hours(1);
  EXPECT_EQ(wait_until_keys_released(held, sleeper, clock, "shortcut"), milliseconds(1000));

  held.fail_with = "no display";
  EXPECT_EQ(wait_until_keys_released(held, sleeper, clock, "shortcut"), milliseconds(0));
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"WARN", "shortcut", "Keys still held after 1000 ms; copying anyway"}));
}

// The whole run: what the page gets, from a copy landing at different times after the chord.
struct CaptureTiming : testing::HostFixture {
  void SetUp() override {
    HostFixture::SetUp();
    fake.clock.set(kChord);
    fake.clipboard.text = "stale";
  }
};

TEST_F(CaptureTiming, ASlowCopyReachesThePageInsteadOfTheStaleClipboard) {
  fake.clipboard_changes.copy_at(kChord + milliseconds(300), "selection");
  capture.run();
  settle();
  EXPECT_THAT(emitted(), ElementsAre("selection"));
  EXPECT_EQ(fake.clock.now() - kChord, milliseconds(300));
}

TEST_F(CaptureTiming, AFastCopyIsReadAfterThePauseAlone) {
  fake.clipboard_changes.copy_at(kChord + milliseconds(5), "selection");
  capture.run();
  settle();
  EXPECT_THAT(emitted(), ElementsAre("selection"));
  EXPECT_THAT(fake.sleeper.slept(), ElementsAre(milliseconds(120)));
  EXPECT_THAT(fake.clipboard_changes.waits(), IsEmpty());
}

TEST_F(CaptureTiming, NoCopyWithin500msShowsWhatTheClipboardHeld) {
  fake.clipboard_changes.copy_at(kChord + milliseconds(900), "too late");
  capture.run();
  settle();
  EXPECT_THAT(emitted(), ElementsAre("stale"));
  EXPECT_EQ(fake.clock.now() - kChord, milliseconds(500));
  EXPECT_EQ(log.records()[1], (LogRecord{"INFO", "shortcut", "Clipboard captured | chars=5"}));
}

TEST_F(CaptureTiming, ControlHeldDelaysTheChordAndTheCopyWaitCountsFromIt) {
  // The user keeps Control down 400 ms; the application copies 300 ms after the chord.
  fake.held_keys.released_at = kChord + milliseconds(400);
  fake.clipboard_changes.copy_at(kChord + milliseconds(700), "selection");
  capture.run();
  settle();
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click c", "release Control", "close"));
  EXPECT_THAT(emitted(), ElementsAre("selection"));
  EXPECT_EQ(fake.clock.now() - kChord, milliseconds(700));
}

}  // namespace
}  // namespace quorvel
