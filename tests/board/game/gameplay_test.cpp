// The hooks record, the object hooks and the auto-play defaults.
#include <gtest/gtest.h>

#include <type_traits>

#include "board/game/auto_play.h"
#include "board/game/gameplay.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The record can be moved but not copied, so one record at a time holds a given set of hooks; the
// move mustn't throw.
static_assert(!std::is_copy_constructible_v<game::gameplay_callbacks>);
static_assert(!std::is_copy_assignable_v<game::gameplay_callbacks>);
static_assert(std::is_nothrow_move_constructible_v<game::gameplay_callbacks>);

TEST(gameplay_callbacks, read32_range_covers_first_to_the_larger_bound) {
  struct probe {
    game::address_range range;
    uint32_t address;
    bool filtered;
  };
  // Both ends are inclusive. When the second bound is below the first, as in 0x400000 with 0x100,
  // the range shrinks to the first address alone, so 0x100 itself isn't filtered; the pair 0 and 0
  // still filters address 0.
  const probe cases[] = {
      {{0x400000, 0x40fffc}, 0x40fffc, true}, {{0x400000, 0x40fffc}, 0x410000, false},
      {{0x400000, 0x40fffc}, 0x400000, true}, {{0x400000, 0x40fffc}, 0x3ffffc, false},
      {{0x400000, 0x100}, 0x400000, true},    {{0x400000, 0x100}, 0x400004, false},
      {{0x400000, 0x100}, 0x100, false},      {{0, 0}, 0, true},
      {{0, 0xffffffff}, 0xffffffff, true},
  };
  for (const probe& c : cases)
    EXPECT_EQ(game::in_read32_range(c.range, c.address), c.filtered)
        << std::hex << c.range.first << ".." << c.range.last << " at " << c.address;
}

// Records, in order, when each hook's capture and the state are destroyed.
struct destruction_log {
  std::vector<std::string> order;
};
struct marker {
  marker(destruction_log* log, std::string name) : log(log), name(std::move(name)) {}
  ~marker() { log->order.push_back(name); }
  destruction_log* log;
  std::string name;
};
struct logged_state : game::gameplay_state {
  destruction_log* log = nullptr;
  ~logged_state() override { log->order.push_back("state"); }
};

TEST(gameplay_callbacks, moves_and_releases_hooks_in_reverse_order_then_the_state) {
  // Declared outside the block so that it outlives the markers and the state, whose destructors
  // write to it through a raw pointer.
  destruction_log log;
  {
    game::gameplay_callbacks hooks;
    auto state = std::make_shared<logged_state>();
    state->log = &log;
    hooks.state = state;
    // The local references are dropped here and below, which leaves the record as the last owner;
    // otherwise the locals' own destruction would affect the order.
    state.reset();
    auto early = std::make_shared<marker>(&log, "on_reset");
    auto late = std::make_shared<marker>(&log, "tile_layer_reuse");
    hooks.on_reset = [early] {};
    hooks.tile_layer_reuse = [late](int, bool) { return 2; };
    early.reset();
    late.reset();
    game::gameplay_callbacks moved = std::move(hooks);
    EXPECT_EQ(moved.tile_layer_reuse(0, false), 2);
    // Had the move destroyed or dropped a capture, the log would already have an entry.
    EXPECT_TRUE(log.order.empty());
  }
  // The state goes last, so a capture that points into it can still use it while being destroyed.
  EXPECT_EQ(log.order, (std::vector<std::string>{"tile_layer_reuse", "on_reset", "state"}));
}

TEST(object_hooks, any_change_to_the_decoding_bypasses_the_cache) {
  // Untouched hooks draw every object through the decode cache.
  EXPECT_FALSE(game::object_hooks{}.bypasses_decode_cache());
  // Each entry sets one field on fresh hooks. A texture_override of 0 counts as a change too, so 0
  // isn't the value for unset.
  const std::function<void(game::object_hooks&)> changes[] = {
      [](game::object_hooks& h) { h.texture_override = 0; },
      [](game::object_hooks& h) { h.vertex_modifier = [](float&, float&, float&) {}; },
      [](game::object_hooks& h) { h.normal_modifier = [](float&, float&, float&) {}; },
      [](game::object_hooks& h) { h.polygon_filter = [](int) { return 0; }; },
      [](game::object_hooks& h) { h.colour_modifier = [](uint16_t c) { return c; }; },
      [](game::object_hooks& h) {
        h.surface_effects = [](int, uint32_t, const std::array<float, 3>&, bool,
                               game::surface_effects&) {};
      },
      [](game::object_hooks& h) { h.colour_hook = [](uint32_t, int, int&, int&, int&) {}; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    game::object_hooks hooks;
    changes[i](hooks);
    EXPECT_TRUE(hooks.bypasses_decode_cache()) << "change " << i;
  }
  // Setting hidden and traced doesn't alter how an object is decoded, so they leave the cache in
  // use.
  game::object_hooks hidden;
  hidden.hidden = 1;
  hidden.traced = 0;
  EXPECT_FALSE(hidden.bypasses_decode_cache());
}

class scripted : public game::auto_play {
 public:
  input_replay::input_frame script_inputs(int frame) override {
    input_replay::input_frame inputs;
    // The frame number goes into the first button byte, which makes each tested frame's inputs
    // distinct; 200 still fits in the 8 bits.
    inputs.buttons = {static_cast<uint8_t>(frame), 2, 3};
    inputs.analog[0] = 128;
    inputs.cheat_bits = 4;
    return inputs;
  }
};

// A player that overrides only the script passes the scripted inputs through
// unchanged, never fails a frame or the run, and sets no frame limit.
TEST(auto_play, defaults_play_the_script_and_pass) {
  karvex machine(synthetic_game::make_regions());
  scripted player;
  player.start(machine);
  for (int frame : {1, 9, 200}) {
    const input_replay::input_frame expected = player.script_inputs(frame);
    const input_replay::input_frame inputs = player.inputs(frame, machine);
    EXPECT_EQ(inputs.buttons, expected.buttons) << "frame " << frame;
    EXPECT_EQ(inputs.analog, expected.analog) << "frame " << frame;
    EXPECT_EQ(inputs.cheat_bits, expected.cheat_bits) << "frame " << frame;
    // An empty string means the frame passed; verdict below uses the same rule for the run.
    EXPECT_EQ(player.check_frame(frame, machine), "") << "frame " << frame;
  }
  EXPECT_EQ(player.verdict(), "");
  EXPECT_EQ(player.frame_limit(), 0);
}

}  // namespace
