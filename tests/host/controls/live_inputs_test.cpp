// The live input mapping: pulses, chords, the play style's coins, the
// free-camera mask, the analog formulas and the steering ramp on keys, from
// key and pad scripts; and pads read through SDL's virtual joysticks.
#include "host/controls/live_inputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/karvex.h"
#include "board/game/game_context.h"
#include "board/game/registry.h"
#include "games/qd/host.h"
#include "games/qd/qd.h"
#include "host/controls/input_names.h"

namespace {

std::unique_ptr<karvex> make_board(bool io_board) {
  karvex::regions regions;
  regions.maincpu.assign(0x2000000, 0xff);
  if (io_board) regions.ioboard.assign(0x4000, 0);
  regions.game = "qd";
  return std::make_unique<karvex>(std::move(regions));
}

// The racing host with a quick restart on offer.
class restart_host final : public game_host {
 public:
  const ::romset& romset() const override { return racing.romset(); }
  const ::control_layout& control_layout() override { return racing.control_layout(); }
  unsigned digital_axis_value(karvex& machine, int channel, unsigned neg_held, int pos_held,
                              unsigned value, int standard_steering) override {
    return racing.digital_axis_value(machine, channel, neg_held, pos_held, value,
                                     standard_steering);
  }
  bool has_quick_restart() const override { return true; }
  void before_frame(input_replay::input_frame& frame) override {
    before_frames += 1;
    racing.before_frame(frame);
  }
  mutable game::qd::host racing;
  int before_frames = 0;
};

// One cabinet's inputs over a script of frames.
struct cabinet {
  explicit cabinet(bool io_board = true) : board(make_board(io_board)) {
    for (int p = 0; p < 2; ++p)
      players[p] = player_controls::defaults(p, game::game_controls("qd"));
    keyboard.assign(SDL_NUM_SCANCODES, 0);
    context.machine = board.get();
    host.racing.attach(context);
  }

  int step(const live_pad* pad = nullptr) {
    live_input_frame frame;
    frame.keyboard = keyboard;
    frame.now_ms = now_ms;
    frame.play_style = &play_style;
    frame.script = script;
    board->set_frame_counter(board->frame_counter() + 1);
    now_ms += 16;
    return map_live_inputs(*board, {pad, nullptr}, {&held[0], &held[1]}, {&players[0], &players[1]},
                           layout, host, assist, false, frame);
  }
  uint8_t pressed(int port) const {
    return static_cast<uint8_t>(~board->io_window().inputs.buttons[port]);
  }
  void key(int32_t scancode, bool down) { keyboard[static_cast<size_t>(scancode)] = down; }

  std::unique_ptr<karvex> board;
  game_context context;
  restart_host host;
  control_layout layout = game::game_controls("qd").layout;
  std::array<player_controls, 2> players;
  std::array<held_inputs, 2> held{};
  service_menu_assist assist = idle_service_menu_assist();
  std::vector<uint8_t> keyboard;
  uint8_t play_style = 1;
  script_input* script = nullptr;
  uint64_t now_ms = 5000;
};

constexpr uint8_t start_bit = 0x10;

TEST(live_inputs, start_key_sends_one_pulse_then_holds_with_the_layouts_flag) {
  for (const bool start_held : {false, true}) {
    cabinet c;
    c.layout.start_held = start_held;
    c.key(c.players[0].keys[start_input], true);
    std::vector<bool> seen;
    for (int frame = 0; frame < 240; ++frame) {  // two seconds held
      c.step();
      seen.push_back(c.pressed(0) & start_bit);
    }
    c.key(c.players[0].keys[start_input], false);
    for (int frame = 0; frame < 10; ++frame) {
      c.step();
      seen.push_back(c.pressed(0) & start_bit);
    }
    for (size_t frame = 0; frame < seen.size(); ++frame) {
      const bool want = frame < 6 || (start_held && frame < 240);
      EXPECT_EQ(seen[frame], want) << "start_held " << start_held << " frame " << frame;
    }
  }
}

TEST(live_inputs, a_fresh_record_sends_no_start) {
  cabinet c;
  for (int frame = 0; frame < 8; ++frame) {
    c.step();
    EXPECT_EQ(c.pressed(0) & start_bit, 0);
  }
}

TEST(live_inputs, coins_only_in_arcade_style) {
  struct coin_case {
    int player;
    uint8_t style;
    uint8_t want_bit;  // 0: no coin at all
  };
  const coin_case cases[] = {{0, 1, 0}, {0, 0, 0x01}, {1, 0, 0x02}, {1, 1, 0}};
  for (const coin_case& test : cases) {
    cabinet c;
    c.play_style = test.style;
    c.players[test.player].keys[coin_input] = SDL_SCANCODE_3;
    c.key(SDL_SCANCODE_3, true);
    int frames_with_coin = 0;
    for (int frame = 0; frame < 20; ++frame) {
      c.step();
      if (c.pressed(0) & 0x03) {
        EXPECT_EQ(c.pressed(0) & 0x03, test.want_bit);
        frames_with_coin += 1;
      }
    }
    EXPECT_EQ(frames_with_coin, test.want_bit ? 6 : 0) << "player " << test.player;
  }
}

TEST(live_inputs, fixed_arcade_keys_and_game_keys_reach_their_bits) {
  struct key_case {
    int32_t key;
    int port;
    uint8_t bit;
  };
  // Camera (C) and Look back (V) are host inputs: outside a race they press
  // nothing at all.
  const key_case cases[] = {
      {SDL_SCANCODE_5, 0, 0x01}, {SDL_SCANCODE_6, 0, 0x02}, {SDL_SCANCODE_F2, 0, 0x04},
      {SDL_SCANCODE_9, 0, 0x08}, {scancode::x, 1, 0x20},    {scancode::z, 1, 0x10},
      {scancode::i, 2, 0x20},    {scancode::k, 2, 0x10},    {scancode::c, 0, 0},
      {scancode::v, 0, 0},
  };
  for (const key_case& test : cases) {
    cabinet c;
    c.key(test.key, true);
    c.step();
    for (int port = 0; port < 3; ++port)
      EXPECT_EQ(c.pressed(port), port == test.port ? test.bit : 0)
          << "key " << test.key << " port " << port;
  }
}

live_pad pad_with(std::initializer_list<int> buttons) {
  live_pad pad;
  for (int b : buttons) pad.state.buttons[static_cast<size_t>(b)] = true;
  return pad;
}

// The camera button held in a race reaches the board as the arcade's next
// view button for six frames, once per press; the camera and look-back
// inputs (keys, the pad's camera button, the right stick pushed down) never
// reach the board as port bits of their own.
TEST(live_inputs, the_camera_held_in_a_race_reaches_the_board_as_the_next_view_button) {
  struct case_ {
    const char* how;
    uint8_t view_byte;  // the view shown now
    int port;           // of the next view's button
    uint8_t bit;
    bool by_pad;
  };
  const case_ cases[] = {
      {"camera key, view 0", 0, 0, 0x80, false},
      {"camera key, view 3", 3, 1, 0x01, false},
      {"camera key, view 2", 2, 0, 0x20, false},
      {"pad camera button, view 1", 1, 0, 0x40, true},
  };
  constexpr uint32_t race_phase = 0x501138;
  constexpr uint32_t view_byte = 0x501d02;
  for (const case_& test : cases) {
    cabinet c;
    c.board->work_ram()[race_phase - 0x500000] = 20;
    c.board->work_ram()[view_byte - 0x500000] = test.view_byte;
    c.key(c.players[0].keys[7], true);  // look back, held all along
    live_pad pad = pad_with(test.by_pad ? std::initializer_list<int>{pad_button::north}
                                        : std::initializer_list<int>{});
    pad.axes[3] = 32767;  // the right stick pushed down: look back as well
    if (!test.by_pad) c.key(c.players[0].keys[6], true);
    std::vector<std::array<uint8_t, 3>> seen;
    for (int frame = 0; frame < 20; ++frame) {
      c.step(&pad);
      seen.push_back({c.pressed(0), c.pressed(1), c.pressed(2)});
    }
    EXPECT_EQ(c.host.before_frames, 20) << test.how;
    for (int frame = 0; frame < 20; ++frame) {
      std::array<uint8_t, 3> want{};
      if (frame < 6) want[static_cast<size_t>(test.port)] = test.bit;
      EXPECT_EQ(seen[static_cast<size_t>(frame)], want) << test.how << " frame " << frame;
    }
  }
}

TEST(live_inputs, view_chords_give_their_commands_without_the_game_seeing_them) {
  struct chord_case {
    int button;
    int command;
  };
  const chord_case cases[] = {{pad_button::start, menu_command_open_menu},
                              {pad_button::left_shoulder, menu_command_render_scale},
                              {pad_button::right_shoulder, menu_command_picture_shape},
                              {pad_button::right_stick, menu_command_free_camera}};
  for (const chord_case& test : cases) {
    cabinet c;
    const live_pad view = pad_with({pad_button::back});
    const live_pad chord = pad_with({pad_button::back, test.button});
    EXPECT_EQ(c.step(&view), menu_command_none);
    EXPECT_EQ(c.step(&chord), test.command) << "button " << test.button;
    EXPECT_EQ(c.pressed(0) & start_bit, 0);
    EXPECT_EQ(c.step(&chord), menu_command_none);
    // Releasing View after a chord opens nothing (the Menu binding is View).
    const live_pad none;
    EXPECT_EQ(c.step(&none), menu_command_none);
    for (int frame = 0; frame < 8; ++frame) {
      c.step(&none);
      EXPECT_EQ(c.pressed(0) & start_bit, 0);
    }
  }
}

TEST(live_inputs, view_tapped_alone_opens_the_menu_only_when_menu_is_view) {
  for (const bool menu_is_view : {true, false}) {
    cabinet c;
    c.players[0].pads[menu_input] = menu_is_view ? pad_button::back : pad_button::guide;
    const live_pad view = pad_with({pad_button::back});
    const live_pad none;
    EXPECT_EQ(c.step(&view), menu_command_none);
    EXPECT_EQ(c.step(&none), menu_is_view ? menu_command_open_menu : menu_command_none);
  }
}

TEST(live_inputs, view_held_a_second_asks_for_one_quick_restart) {
  cabinet c;
  const live_pad view = pad_with({pad_button::back});
  const live_pad none;
  std::vector<uint64_t> restarts;
  auto hold = [&](int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      const uint64_t at = c.now_ms;
      if (c.step(&view) == menu_command_quick_restart) restarts.push_back(at);
    }
  };
  const uint64_t first_down = c.now_ms;
  hold(200);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0], first_down + 1008);  // the first 16 ms frame at or past 1000 ms
  // Releasing after the restart opens no menu; a new hold starts a new second.
  EXPECT_EQ(c.step(&none), menu_command_none);
  const uint64_t second_down = c.now_ms;
  hold(100);
  ASSERT_EQ(restarts.size(), 2u);
  EXPECT_EQ(restarts[1], second_down + 1008);
}

TEST(live_inputs, free_camera_keeps_only_the_view_and_service_bits_and_rests_the_channels) {
  cabinet c;
  c.layout.start_held = true;
  c.play_style = 0;
  const live_pad toggle = pad_with({pad_button::back, pad_button::right_stick});
  EXPECT_EQ(c.step(&toggle), menu_command_free_camera);
  EXPECT_TRUE(c.board->renderer().cameras.free_camera_on);
  live_pad everything;
  everything.state.buttons.fill(false);
  everything.axes = {32767, 0, 0, 0, 32767, 32767};
  c.keyboard.assign(c.keyboard.size(), 1);  // every key held
  for (int frame = 0; frame < 8; ++frame) c.step(&everything);
  EXPECT_EQ(c.pressed(0) & ~0xcc, 0);
  EXPECT_EQ(c.pressed(0) & 0x0c, 0x0c);  // Test and Service still pass
  EXPECT_EQ(c.pressed(1), 0);
  EXPECT_EQ(c.pressed(2), 0);
  const game::controls& controls = *c.board->controls();
  for (int channel = 0; channel < 3; ++channel)
    EXPECT_EQ(c.board->io_window().inputs.analog[channel], controls.analog_rest[channel])
        << channel;
}

// Stick and pedal channels from a pad axis, without key-driven axes.
TEST(live_inputs, analog_channels_follow_the_pad_axes) {
  struct analog_case {
    int axis_value;
    uint8_t wheel;  // channel 0: a stick, rest 0x80
    uint8_t pedal;  // channel 1: a pedal, rest 0x30
  };
  const analog_case cases[] = {
      {-32768, 0, 0x30}, {-1, 127, 0x30}, {0, 128, 0x30}, {16384, 191, 152}, {32767, 255, 255},
  };
  for (const analog_case& test : cases) {
    cabinet c;
    c.layout.digital_axes.clear();
    c.players[0].analog = player_controls::unbound_analog();
    c.players[0].analog[0] = 0;  // left x
    c.players[0].analog[1] = 5;  // right trigger
    c.players[0].analog[2] = 6;  // no such axis
    live_pad pad;
    pad.axes[0] = test.axis_value;
    pad.axes[5] = test.axis_value;
    c.step(&pad);
    EXPECT_EQ(c.board->io_window().inputs.analog[0], test.wheel) << test.axis_value;
    EXPECT_EQ(c.board->io_window().inputs.analog[1], test.pedal) << test.axis_value;
    EXPECT_EQ(c.board->io_window().inputs.analog[2], 0x30) << test.axis_value;
  }
}

TEST(live_inputs, a_board_without_an_io_board_gets_ports_but_no_channels) {
  cabinet c(false);
  c.board->io_window().inputs.analog.fill(0x11);
  c.key(scancode::up, true);  // the accelerator on keys
  c.key(scancode::x, true);
  c.step();
  EXPECT_EQ(c.pressed(1), 0x20);
  for (int channel = 0; channel < 8; ++channel)
    EXPECT_EQ(c.board->io_window().inputs.analog[channel], 0x11);
}

// Right held for six frames moves the wheel along the steering filter's ramp.
TEST(live_inputs, steering_keys_move_the_wheel_along_the_filters_ramp) {
  for (const bool standard : {true, false}) {
    cabinet c;
    c.players[0].standard_steering = standard;
    game::qd::steering_filter reference;
    c.key(c.players[0].keys[3], true);
    std::vector<int> wheel;
    std::vector<int> expected;
    const float speed = static_cast<float>(game::qd::ram_word(*c.board, 0x400d14));  // the car's
    for (int frame = 0; frame < 6; ++frame) {
      c.step();
      wheel.push_back(c.board->io_window().inputs.analog[0]);
      expected.push_back(
          reference.update(game::qd::steering_drive, false, true, 128, standard, speed, 0.017384f));
    }
    EXPECT_EQ(wheel, expected) << "standard " << standard;
    EXPECT_GT(wheel.back(), 128);
    if (standard) {
      EXPECT_LT(wheel.front(), wheel.back());  // a ramp, not a jump
    } else {
      EXPECT_EQ(wheel.front(), 255);
    }
  }
}

// In the game's own test menu, shortly after Test, Shift Down moves (Service)
// and Start selects (Test); leaving the menu tells the owner.
// A test script's frame per machine frame: its buttons join the players',
// and its bytes land in the NVRAM and (wrapped to its size) the work RAM.
TEST(live_inputs, script_frames_press_their_buttons_and_write_their_bytes_once_each) {
  cabinet c;
  script_input script;
  script.frames.push_back(
      {{0x00, 0x21, 0x00}, {{0x0010, 0xab}, {0xffff, 0x01}}, {{0x500004, 0x5a}}});
  script.frames.push_back({{0x00, 0x00, 0x80}, {}, {{0x540008, 0x77}, {0x4ffffc, 0x66}}});
  c.script = &script;
  c.step();
  EXPECT_EQ(c.pressed(1) & 0x21, 0x21);
  EXPECT_EQ(c.board->nvram()[0x10], 0xab);
  EXPECT_EQ(c.board->nvram()[0xffff], 0x01);
  EXPECT_EQ(c.board->work_ram()[4], 0x5a);
  c.step();
  EXPECT_EQ(c.pressed(2), 0x80);
  EXPECT_EQ(c.board->work_ram()[8], 0x77);  // 0x540008 wraps past the 256 KB
  EXPECT_EQ(c.board->work_ram()[c.board->work_ram().size() - 4], 0x66);
  EXPECT_EQ(script.position, 2u);
  c.board->nvram()[0x10] = 0;
  c.step();  // the script has ended
  EXPECT_EQ(c.pressed(2), 0);
  EXPECT_EQ(c.board->nvram()[0x10], 0);
  EXPECT_EQ(script.position, 2u);
}

TEST(live_inputs, the_test_menu_assist_moves_and_selects_with_game_buttons) {
  cabinet c;
  uint8_t& mode = c.board->work_ram()[0x3002];  // the racing game's mode byte
  auto frames_with = [&](uint8_t bit, int frames) {
    int count = 0;
    for (int frame = 0; frame < frames; ++frame) {
      c.step();
      if (c.pressed(0) & bit) count += 1;
    }
    return count;
  };
  c.key(SDL_SCANCODE_F2, true);
  c.step();
  c.key(SDL_SCANCODE_F2, false);
  mode = 18;
  frames_with(0x0c, 31);
  EXPECT_TRUE(c.assist.assisting);
  c.key(c.players[0].keys[1], true);  // Shift Down
  EXPECT_EQ(frames_with(0x08, 20), 6);
  c.key(c.players[0].keys[1], false);
  c.key(c.players[0].keys[start_input], true);
  EXPECT_EQ(frames_with(0x04, 20), 6);
  c.key(c.players[0].keys[start_input], false);
  mode = 0;
  c.step();
  EXPECT_FALSE(c.assist.assisting);
  EXPECT_TRUE(c.assist.left_menu);
}

TEST(live_inputs, the_test_menu_assist_waits_for_a_recent_test) {
  cabinet c;
  c.board->work_ram()[0x3002] = 18;
  for (int frame = 0; frame < 60; ++frame) c.step();
  EXPECT_FALSE(c.assist.assisting);
  c.assist.press_test_when_ready = true;
  for (int frame = 0; frame < 5; ++frame) {  // not booted yet
    c.step();
    EXPECT_EQ(c.pressed(0) & 0x04, 0);
  }
  c.board->work_ram()[*c.board->profile()->ready_word] = 1;
  int test_frames = 0;
  for (int frame = 0; frame < 20; ++frame) {
    c.step();
    if (c.pressed(0) & 0x04) test_frames += 1;
  }
  EXPECT_EQ(test_frames, 10);  // the first frame and nine more
  EXPECT_FALSE(c.assist.press_test_when_ready);
}

// Pads read through SDL: a virtual gamepad's Start reaches the board as a pulse.
class virtual_pad_test : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(device));
    pad = SDL_GameControllerOpen(device);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    joystick = SDL_GameControllerGetJoystick(pad);
  }
  void TearDown() override {
    if (pad) SDL_GameControllerClose(pad);
    if (device >= 0) SDL_JoystickDetachVirtual(device);
    SDL_Quit();
  }
  void press(int button, bool down) {
    SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
    SDL_GameControllerUpdate();
  }
  int device = -1;
  SDL_GameController* pad = nullptr;
  SDL_Joystick* joystick = nullptr;
};

TEST_F(virtual_pad_test, start_and_axes_read_from_an_sdl_gamepad) {
  cabinet c;
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  press(SDL_CONTROLLER_BUTTON_START, true);
  const live_pad read = read_live_pad(pad);
  EXPECT_TRUE(read.state.buttons[pad_button::start]);
  EXPECT_EQ(read.state.right_trigger, 32767);

  live_input_frame frame;
  frame.keyboard = c.keyboard;
  int start_frames = 0;
  for (int step = 0; step < 12; ++step) {
    map_live_inputs(*c.board, {pad, nullptr}, {&c.held[0], &c.held[1]},
                    {&c.players[0], &c.players[1]}, c.layout, c.host, c.assist, false, frame);
    if (c.pressed(0) & start_bit) start_frames += 1;
    if (step == 2) press(SDL_CONTROLLER_BUTTON_START, false);
  }
  EXPECT_EQ(start_frames, 6);
  EXPECT_EQ(c.board->io_window().inputs.analog[1], 255);  // the accelerator on the right trigger
}

}  // namespace
