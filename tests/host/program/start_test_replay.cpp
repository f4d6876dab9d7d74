/*
 * Plays a made-up race replay of fixed length on a second machine built from the live one's
 * images. make_test_replays hands out the support object, which opens sessions on whatever machine
 * the caller's pointer holds at that moment. A session has no machine until start; after that
 * update moves the position and paint draws it over the machine's picture. Errors come back as
 * text, an empty string meaning success.
 */
#include "tests/host/program/start_test_replay.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "machine/karvex.h"

namespace start_test_game {
namespace {

bool replays_switched_on() {
  const char* text = std::getenv("KX_TEST_REPLAY_SESSION");
  // Only the first character counts: "1" and "10" switch the replays on, while an unset or empty
  // variable or "0" leaves them off.
  return text != nullptr && text[0] == '1';
}

class test_session final : public replay_session {
 public:
  explicit test_session(karvex& live) : live_(live) {}

  std::string start(bool at_live_end, unsigned long long now, bool background_filter,
                    bool low_antialiasing) override {
    return start(at_live_end, true, now, background_filter, low_antialiasing);
  }
  std::string start(bool at_live_end, bool, unsigned long long, bool, bool) override {
    // The machine's presence marks a started session, so a second start is refused until close
    // drops it.
    if (machine_) return "replay is already active";
    karvex::regions images = live_.images();
    machine_ = std::make_unique<karvex>(std::move(images), live_.switches());
    machine_->copy_render_settings(live_);
    machine_->reset();
    machine_->run_frame();
    // Opening at the live end stands paused on position 120; otherwise play begins at 0.
    position_ = at_live_end ? test_replay_frames : 0;
    paused_ = at_live_end;
    direction_ = 1;
    paint();
    return {};
  }
  std::string update(unsigned long long, double, bool menu_open) override {
    if (!machine_) return "replay has not started";
    if (paused_ || menu_open) return {};
    if (direction_ > 0 && position_ < test_replay_frames) position_ += 1;
    if (direction_ < 0 && position_ > 0) position_ -= 1;
    // Play pauses in the same call that reaches the end it heads for: forward from 119 gives 120
    // and a pause, backward from 1 gives 0 and a pause.
    paused_ = direction_ > 0 ? position_ == test_replay_frames : position_ == 0;
    machine_->run_frame();
    paint();
    return {};
  }
  std::string set_direction(int direction, unsigned long long) override {
    if (!machine_) return "replay has not started";
    // Zero counts as forward. Choosing a direction also resumes play, unless the position already
    // stands at that direction's end.
    direction_ = direction >= 0 ? 1 : -1;
    paused_ = direction_ > 0 ? position_ == test_replay_frames : position_ == 0;
    return {};
  }
  std::string toggle_pause(unsigned long long) override {
    if (!machine_) return "replay has not started";
    // Resuming at 120 starts over from 0, and resuming always runs forward, even after a pause in
    // reverse.
    if (paused_ && position_ == test_replay_frames) position_ = 0;
    if (paused_) direction_ = 1;
    paused_ = !paused_;
    return {};
  }
  std::string rewind(unsigned long long) override {
    if (!machine_) return "replay has not started";
    position_ = 0;
    direction_ = 1;
    paused_ = false;
    paint();
    return {};
  }
  std::string step_forward(unsigned long long) override {
    if (!machine_) return "replay has not started";
    if (position_ < test_replay_frames) position_ += 1;
    machine_->run_frame();
    paint();
    return {};
  }
  std::string change_speed(int step, unsigned long long) override {
    // Step 0 switches between indices 1 and 2, any other index going to 1; other steps move the
    // index, held within 0 to 4.
    speed_ = step == 0 ? (speed_ == 1 ? 2 : 1) : std::clamp(speed_ + step, 0, 4);
    return {};
  }
  // The camera mode chosen is the replay's view, which the status line shows.
  std::string set_camera(int mode) override {
    if (!machine_) return "replay has not started";
    machine_->compositor().replay_override.view = mode;
    return {};
  }
  std::string switch_car(int) override { return "No other captured car is available"; }
  std::string pause(unsigned long long) override {
    paused_ = true;
    return {};
  }
  bool paused() const override { return paused_; }
  race_replay::playback_clock clock() const override {
    race_replay::playback_clock clock;
    clock.frame_rate = 57.52416014726185;
    clock.direction = direction_;
    clock.speed_index = speed_;
    return clock;
  }
  karvex* machine() const override { return machine_.get(); }
  race_replay::playback_state playback() const override {
    return {position_, test_replay_frames, position_};
  }
  bool frame_pending() const override { return false; }
  double speed() const override { return race_replay::speed_factors[speed_]; }
  void close() override {
    // Pointers from machine() die here. The speed index outlives a close, whereas start sets
    // position and direction anew.
    machine_.reset();
    paused_ = false;
  }

 private:
  // The replay colour, and a white band whose place across the picture is
  // the shown frame's place in the recording.
  void paint() {
    bitmap_rgb32& picture = machine_->compositor().geometry.frame_bitmap;
    std::fill(picture.pixels.begin(), picture.pixels.end(), test_replay_colour);
    if (picture.width <= 0) return;
    // Scaling by the width less the band's 8 pixels keeps the last band inside: at width 496,
    // position 60 gives 244 and position 120 gives 488.
    const int32_t band = static_cast<int32_t>(
        position_ * static_cast<unsigned long long>(picture.width - 8) / test_replay_frames);
    for (int32_t y = 0; y < picture.height; ++y)
      std::fill(picture.row(y) + band, picture.row(y) + band + 8, 0xffffffffu);
  }

  karvex& live_;
  std::unique_ptr<karvex> machine_;
  unsigned long long position_ = 0;
  int direction_ = 1;
  int speed_ = 2;
  bool paused_ = false;
};

class test_replays final : public replay_support {
 public:
  explicit test_replays(karvex*& live) : live_(live) {}
  bool has_recording() const override { return live_ != nullptr; }
  std::shared_ptr<replay_session> open_session(unsigned long long) override {
    if (!live_) return nullptr;
    return std::make_shared<test_session>(*live_);
  }
  void start_recording() override {}
  bool binding_flag() const override { return true; }

 private:
  // A reference to the caller's pointer, so a machine set or replaced later is seen; that pointer
  // variable must outlive this object.
  karvex*& live_;
};

}  // namespace

std::unique_ptr<replay_support> make_test_replays(karvex*& live) {
  if (!replays_switched_on()) return nullptr;
  return std::make_unique<test_replays>(live);
}

}  // namespace start_test_game
