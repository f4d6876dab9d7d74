/*
 * Drives the menu with hand-made SDL events and direct calls, then checks the selection, the row
 * callbacks that ran and the markup in its document. Most tests start it without a renderer,
 * because pages, selection and key capture can be checked on the document alone. Those about row
 * positions, mouse hits and scrolling use an offscreen renderer and draw before they ask for an
 * element's box. Row callbacks write to variables of the test or call back into the menu, so those
 * must outlive the open page.
 */
#include "host/menu/menu_ui.h"

#include <gtest/gtest.h>

#include "host/menu/ui_document.h"
#include "host/render/sdl2_renderer.h"
#include "support/sdl_events.h"

namespace {

using sdl_test::key;
using sdl_test::pad_button;

SDL_Event stick(Uint8 axis, Sint16 value) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERAXISMOTION;
  event.caxis.axis = axis;
  event.caxis.value = value;
  return event;
}

// SDL_Event is a union in which motion and button events keep their coordinates in different
// places, so the type decides which member is filled. A wheel event also takes the button branch,
// and its scroll amount has to be written afterwards.
SDL_Event mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_MOUSEMOTION) {
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
  }
  return event;
}

// The row has no value and no callbacks; tests add the ones they need.
menu_item plain(std::string label, bool disabled = false) {
  menu_item item;
  item.label = std::move(label);
  item.disabled = disabled;
  return item;
}

// A value from 0 to `top` that clamps at both ends.
menu_item clamped(std::string label, int& v, int top) {
  menu_item item;
  item.label = std::move(label);
  // Both lambdas hold the caller's int by reference, so it must live as long as the row. Tests may
  // also set it directly, but then the menu has to be refreshed to show it.
  item.value = [&v] { return std::to_string(v); };
  // A step past an end leaves the value as it was: with top 9, a step up from 9 gives min(9, 10) =
  // 9. The wrapping test depends on this.
  item.change = [&v, top](int d) { v = std::max(0, std::min(top, v + d)); };
  return item;
}

class menu_ui_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS)); }
  // Returns a copy, so a test can keep the markup from before a change and compare it with the
  // markup after.
  std::string rows_markup_now() const { return menu.menu_document()->find("rows")->inner_source; }
  std::string note_now() const { return menu.menu_document()->find("note")->inner_source; }
  menu_ui menu;
};

TEST_F(menu_ui_test, moving_skips_disabled_rows_and_wraps) {
  struct row {
    std::vector<bool> disabled;
    int from, delta, to;
  };
  // With the middle of three rows disabled, down from 0 lands on 2, down from 2 wraps to 0, and up
  // from 0 wraps to 2. When no other row can be selected, the search must end where it began and
  // not run on.
  const row rows[] = {
      {{false, true, false}, 0, +1, 2}, {{false, true, false}, 2, +1, 0},
      {{false, true, false}, 0, -1, 2}, {{true, false, false}, 1, -1, 2},
      {{true, true, true}, 0, +1, 0},   {{false}, 0, +1, 0},
  };
  for (const row& r : rows) {
    menu_page page{"MENU", "", {}};
    for (bool d : r.disabled) page.items.push_back(plain("x", d));
    menu.open(page, false);
    // Opening a page makes its own choice of row, so the starting row is set explicitly.
    menu.select(r.from);
    menu.move_selection(r.delta);
    EXPECT_EQ(menu.selected(), r.to) << "from " << r.from << " by " << r.delta;
  }
}

TEST_F(menu_ui_test, an_all_disabled_page_refuses_every_selection) {
  menu.open({"MENU", "", {plain("a", true), plain("b", true)}}, false);
  EXPECT_EQ(menu.selected(), 0);
  // Indexes -1 and 2 lie outside the two rows, while 0 and 1 are disabled. The selection still
  // reads 0, so a selected index does not prove that its row is enabled.
  for (int i = -1; i <= 2; ++i) {
    menu.select(i);
    EXPECT_EQ(menu.selected(), 0);
  }
}

TEST_F(menu_ui_test, page_stack_keeps_the_selection_of_each_page) {
  // The true passed here makes the title read PAUSED in place of the page's own MENU.
  menu.open({"MENU", "", {plain("a"), plain("b"), plain("c")}}, true);
  EXPECT_EQ(menu.menu_document()->find("title")->inner_source, "PAUSED");
  menu.select(2);
  menu.push_page({"Display", "", {plain("x", true), plain("y")}});
  EXPECT_EQ(menu.selected(), 1);  // the first enabled row
  menu.push_page({"Quality", "", {plain("q")}});
  // The path names the pushed pages but leaves out the root, so it is empty once the root is on
  // top again.
  EXPECT_EQ(menu.menu_document()->find("crumb")->inner_source, "Display  /  Quality");
  menu.handle_event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_EQ(menu.selected(), 1);
  EXPECT_EQ(menu.menu_document()->find("crumb")->inner_source, "Display");
  // Backspace goes back one page just as Escape does, and row 2, chosen before Display was pushed,
  // is selected again.
  menu.handle_event(key(SDL_SCANCODE_BACKSPACE));
  EXPECT_EQ(menu.selected(), 2);
  EXPECT_EQ(menu.menu_document()->find("crumb")->inner_source, "");
  EXPECT_TRUE(menu.is_open());
  menu.handle_event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_FALSE(menu.is_open());
  EXPECT_TRUE(menu.pages().empty());
  // A closed menu reports events as not handled, which leaves them for the caller to use.
  EXPECT_FALSE(menu.handle_event(key(SDL_SCANCODE_RETURN)));
  EXPECT_FALSE(menu.handle_event(mouse(SDL_MOUSEBUTTONDOWN, 1, 1)));
}

TEST_F(menu_ui_test, update_page_keeps_the_selection_by_label) {
  menu.open({"MENU", "", {plain("a"), plain("b")}}, false);
  menu.push_page({"Pads", "", {plain("one"), plain("two"), plain("three")}});
  menu.select(1);
  // An update is taken when its title matches the page on top; "Other" does not match "Pads", so
  // nothing changes.
  EXPECT_FALSE(menu.update_page({"Other", "", {plain("x")}}));
  EXPECT_EQ(menu.pages().back().title, "Pads");
  // "two" moves from index 1 to 2 and the selection follows it. When the next update drops that
  // label, the selection falls back to row 0.
  EXPECT_TRUE(menu.update_page({"Pads", "", {plain("zero"), plain("three"), plain("two")}}));
  EXPECT_EQ(menu.selected(), 2);
  EXPECT_TRUE(menu.update_page({"Pads", "", {plain("zero"), plain("three")}}));
  EXPECT_EQ(menu.selected(), 0);
  // The requested row 1 is disabled, so the selection goes to the enabled row 0.
  menu.replace_page({"Pads", "", {plain("a"), plain("b", true)}}, 1);
  EXPECT_EQ(menu.selected(), 0);
}

TEST_F(menu_ui_test, keys_pad_and_wheel_step_activate_and_clear) {
  int v = 5, activations = 0, clears = 0;
  menu_item action = plain("Go");
  action.activate = [&] { ++activations; };
  action.clear = [&] { ++clears; };
  // The first row can be stepped but has no action, and the second has actions but nothing to
  // step, so each input shows which callback it reaches.
  menu.open({"MENU", "", {clamped("Level", v, 9), action}}, false);

  struct row {
    SDL_Event event;
    int level, activations, clears, selected;
  };
  // The events run in order on one menu, so each entry expects the totals left by those before it,
  // and a new entry shifts the ones after. The stick steps once when it passes 16000 or changes
  // side: 16001 takes the level from 6 to 7, 32000 adds nothing, and -20000 brings it back to 6.
  const row rows[] = {
      {key(SDL_SCANCODE_RIGHT), 6, 0, 0, 0},
      {key(SDL_SCANCODE_RIGHT, true), 7, 0, 0, 0},  // held keys step
      {key(SDL_SCANCODE_LEFT), 6, 0, 0, 0},
      {key(SDL_SCANCODE_RETURN), 7, 0, 0, 0},  // no action: steps up
      {pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), 6, 0, 0, 0},
      {stick(SDL_CONTROLLER_AXIS_LEFTX, 16000), 6, 0, 0, 0},  // centred
      {stick(SDL_CONTROLLER_AXIS_LEFTX, 16001), 7, 0, 0, 0},
      {stick(SDL_CONTROLLER_AXIS_LEFTX, 32000), 7, 0, 0, 0},   // held: one step only
      {stick(SDL_CONTROLLER_AXIS_LEFTX, -20000), 6, 0, 0, 0},  // flipped
      {stick(SDL_CONTROLLER_AXIS_LEFTX, 0), 6, 0, 0, 0},
      {stick(SDL_CONTROLLER_AXIS_LEFTY, 20000), 6, 0, 0, 1},
      {key(SDL_SCANCODE_RETURN), 6, 1, 0, 1},
      {key(SDL_SCANCODE_RETURN, true), 6, 1, 0, 1},  // repeats do not activate
      {key(SDL_SCANCODE_KP_ENTER), 6, 2, 0, 1},
      {pad_button(SDL_CONTROLLER_BUTTON_A), 6, 3, 0, 1},
      {key(SDL_SCANCODE_DELETE), 6, 3, 1, 1},
      {key(SDL_SCANCODE_DELETE, true), 6, 3, 1, 1},
      {pad_button(SDL_CONTROLLER_BUTTON_Y), 6, 3, 2, 1},
      {key(SDL_SCANCODE_UP), 6, 3, 2, 0},
      {key(SDL_SCANCODE_UP, true), 6, 3, 2, 1},
      {pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 6, 3, 2, 0},
      {mouse(SDL_MOUSEWHEEL, 0, 0), 6, 3, 2, 0},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SDL_Event event = rows[i].event;
    // The table's helper cannot set the scroll amount, so it is filled in here; -1 is one notch
    // down.
    if (event.type == SDL_MOUSEWHEEL) event.wheel.y = -1;
    EXPECT_TRUE(menu.handle_event(event)) << "row " << i;
    EXPECT_EQ(v, rows[i].level) << "row " << i;
    EXPECT_EQ(activations, rows[i].activations) << "row " << i;
    EXPECT_EQ(clears, rows[i].clears) << "row " << i;
    int expected_selected = rows[i].selected;
    // That notch moves the selection from row 0 to row 1, which replaces the 0 written in the
    // table.
    if (rows[i].event.type == SDL_MOUSEWHEEL) expected_selected = 1;
    EXPECT_EQ(menu.selected(), expected_selected) << "row " << i;
  }
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // Text input is not used by the menu even while it is open, so it is reported as not handled.
  EXPECT_FALSE(menu.handle_event(text));
  EXPECT_TRUE(menu.handle_event(pad_button(SDL_CONTROLLER_BUTTON_START)));
  EXPECT_FALSE(menu.is_open());
}

TEST_F(menu_ui_test, wrapping_step_runs_a_clamped_value_to_its_other_end) {
  int v = 0;
  menu.open({"MENU", "", {clamped("Level", v, 9)}}, false);
  // Down from 0 changes nothing, so the value is run the other way until it reaches 9. Up from 9
  // returns to 0 in the same manner, while up from 0 has room and simply gives 1.
  menu.step_value_wrapping(-1);
  EXPECT_EQ(v, 9);
  menu.step_value_wrapping(+1);
  EXPECT_EQ(v, 0);
  menu.step_value_wrapping(+1);
  EXPECT_EQ(v, 1);
  // This range is longer than the limit on reverse steps, so the value stops at 136, short of 0.
  // The limit is also what would end the search for a value that has no end.
  int far = 200;
  menu.replace_page({"MENU", "", {clamped("Far", far, 200)}}, 0);
  menu.step_value_wrapping(+1);
  EXPECT_EQ(far, 200 - 64);  // at most 64 reverse steps
}

TEST_F(menu_ui_test, actions_may_replace_or_close_their_own_page) {
  menu_item closer = plain("Close");
  closer.activate = [this] { menu.close(); };
  menu_item replacer = plain("Replace");
  // This replaces the page that owns the row whose callback is running. Activation therefore has
  // to keep the callback alive until it returns, and must not use the old row afterwards.
  replacer.activate = [this] { menu.replace_page({"MENU", "", {plain("new")}}, 0); };
  menu.open({"MENU", "", {replacer, closer}}, false);
  menu.activate_selected();
  EXPECT_EQ(menu.pages().back().items[0].label, "new");
  menu.replace_page({"MENU", "", {closer}}, 0);
  menu.activate_selected();
  EXPECT_FALSE(menu.is_open());
}

TEST_F(menu_ui_test, capture_takes_keys_until_its_handler_is_done) {
  int cancels = 0, clicks = 0;
  std::vector<SDL_Scancode> seen;
  menu_item bind = plain("Bind");
  bind.value = [] { return std::string("Up"); };
  bind.change = [](int) {};
  bind.activate = [&] {
    menu.begin_capture(
        "Press <a key>",
        [&](const SDL_Event& e) {
          // The event is read as a key without checking its type. That holds because the mouse
          // press, key release and repeat sent below do not reach this handler, as the list of
          // seen keys shows.
          seen.push_back(e.key.keysym.scancode);
          // True ends the capture, and false keeps it waiting for another key.
          return e.key.keysym.scancode == SDL_SCANCODE_X;
        },
        [&] { ++cancels; });
  };
  menu_item other = plain("Other");
  other.activate = [&] { ++clicks; };
  menu.open({"MENU", "help", {bind, other}}, false);
  menu.activate_selected();
  ASSERT_TRUE(menu.capturing());
  // The prompt takes the place of the page's "help" note and is escaped like other text.
  EXPECT_EQ(note_now(), "<span class=\"key\">Press &lt;a key&gt;</span>");
  // The selected row lost its arrows while the capture runs.
  EXPECT_EQ(rows_markup_now().find("arrow"), std::string::npos);

  EXPECT_TRUE(menu.handle_event(key(SDL_SCANCODE_A, true)));  // repeat: ignored
  // The press counts as handled although the handler does not get it, so it cannot act on a row
  // behind the prompt.
  EXPECT_TRUE(menu.handle_event(mouse(SDL_MOUSEBUTTONDOWN, 5, 5)));
  EXPECT_TRUE(menu.handle_event(key(SDL_SCANCODE_A, false, SDL_KEYUP)));
  // Down goes to the handler and not to navigation, so row 0 stays selected.
  EXPECT_TRUE(menu.handle_event(key(SDL_SCANCODE_DOWN)));
  EXPECT_EQ(seen, std::vector<SDL_Scancode>{SDL_SCANCODE_DOWN});
  EXPECT_EQ(menu.selected(), 0);
  // X finishes the capture without calling the cancel callback, and the note and the row's arrows
  // come back.
  EXPECT_TRUE(menu.handle_event(key(SDL_SCANCODE_X)));
  EXPECT_FALSE(menu.capturing());
  EXPECT_EQ(cancels, 0);
  EXPECT_EQ(note_now(), "help");
  EXPECT_NE(rows_markup_now().find("arrow"), std::string::npos);

  menu.activate_selected();
  // The title matches, yet the update is refused: the rows must not change while one of them waits
  // for its key.
  EXPECT_FALSE(menu.update_page({"MENU", "", {plain("z")}}));
  // Escape cancels the capture and goes no further, so the menu stays open.
  EXPECT_TRUE(menu.handle_event(key(SDL_SCANCODE_ESCAPE)));
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(menu.is_open());
  EXPECT_EQ(note_now(), "help");

  menu.activate_selected();
  // Closing the menu during a capture cancels it too. The second close finds no capture, so the
  // count stays at 2.
  menu.close();
  EXPECT_EQ(cancels, 2);
  menu.close();
  EXPECT_EQ(cancels, 2);
  EXPECT_EQ(clicks, 0);
}

TEST_F(menu_ui_test, labels_with_markup_characters_stay_text) {
  menu.open({"MENU", "", {plain("<b>bold</b> & co")}}, false);
  const ui_node* rows = menu.menu_document()->find("rows");
  ASSERT_EQ(rows->children.size(), 1u);
  // The row's first child is its label. The characters were escaped on the way in and decoded by
  // the parser, so the label holds a single text node, whose name field carries the text, and no
  // bold element.
  const ui_node& label = rows->children[0].children[0];
  ASSERT_EQ(label.children.size(), 1u);
  EXPECT_TRUE(label.children[0].is_text);
  EXPECT_EQ(label.children[0].name, "<b>bold</b> & co");
}

TEST_F(menu_ui_test, selection_toggles_the_class_without_new_rows) {
  menu.open({"MENU", "", {plain("a"), plain("b")}}, false);
  const std::string before = rows_markup_now();
  menu.move_selection(+1);
  // Equal markup shows that the rows were not written again; moving the selection switches a class
  // on the two existing nodes.
  EXPECT_EQ(rows_markup_now(), before);
  EXPECT_FALSE(menu.menu_document()->find("r0")->has_class("selected"));
  EXPECT_TRUE(menu.menu_document()->find("r1")->has_class("selected"));
}

// Drawn on a software renderer of a given output size. The menu's textures
// belong to the renderer, so the menu goes first.
class menu_drawn_test : public ::testing::Test {
 protected:
  // A failed ASSERT leaves this helper but not the test that called it, which would then go on.
  void start(int width, int height) {
    renderer = kxr::sdl2_renderer::create_offscreen(width, height);
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(menu.start(nullptr, renderer.get(), KX_MENU_ASSETS));
  }
  // Members are destroyed in reverse order, so this has to stay declared above the menu.
  std::unique_ptr<kxr::renderer> renderer;
  menu_ui menu;
};

TEST_F(menu_drawn_test, panel_sits_20dp_up_at_every_output_height) {
  struct row {
    int width, height;
    const char* bottom;
  };
  // Sizes scale with the output height, one to one at 720: 20 units are 20 pixels there, and 2160
  // / 720 = 3 makes them 60.
  for (const row& r : {row{1280, 720, "20px"}, row{3840, 2160, "60px"}}) {
    SCOPED_TRACE(r.height);
    std::unique_ptr<kxr::renderer> rr = kxr::sdl2_renderer::create_offscreen(r.width, r.height);
    menu_ui fresh;
    ASSERT_TRUE(fresh.start(nullptr, rr.get(), KX_MENU_ASSETS));
    fresh.open({"MENU", "", {plain("a")}}, false);
    fresh.draw();
    const ui_node* panel = fresh.menu_document()->find("panel");
    ASSERT_NE(panel, nullptr);
    // The offset is the panel's one property, which is why index 0 can be read below without
    // looking at its name.
    ASSERT_EQ(panel->properties.size(), 1u);
    EXPECT_EQ(panel->properties[0].second, r.bottom);
    SDL_Rect box{};
    ASSERT_TRUE(fresh.element_box("panel", box));
    EXPECT_GT(box.y, r.height / 3);
    EXPECT_LT(box.y + box.h, r.height);
  }
}

TEST_F(menu_drawn_test, mouse_hover_selects_and_clicks_step_with_wrap_around) {
  start(1280, 720);
  int v = 0, activations = 0;
  menu_item go = plain("Go");
  go.activate = [&] { ++activations; };
  menu.open({"MENU", "", {go, plain("info", true), clamped("Level", v, 3)}}, false);
  // Boxes come from the layout, so a draw is needed before they are asked for.
  menu.draw();
  SDL_Rect level{}, info{}, go_box{};
  ASSERT_TRUE(menu.element_box("r2", level));
  ASSERT_TRUE(menu.element_box("r1", info));
  ASSERT_TRUE(menu.element_box("r0", go_box));
  const int y = level.y + level.h / 2;
  menu.handle_event(mouse(SDL_MOUSEMOTION, info.x + 5, info.y + info.h / 2));
  EXPECT_EQ(menu.selected(), 0);  // information rows are not selectable
  menu.handle_event(mouse(SDL_MOUSEMOTION, level.x + 5, y));
  EXPECT_EQ(menu.selected(), 2);
  // A click on the row's label steps up; a press and release elsewhere does not click.
  menu.handle_event(mouse(SDL_MOUSEBUTTONDOWN, level.x + 5, y));
  menu.handle_event(mouse(SDL_MOUSEBUTTONUP, level.x + 5, y));
  EXPECT_EQ(v, 1);
  menu.handle_event(mouse(SDL_MOUSEBUTTONDOWN, level.x + 5, y));
  menu.handle_event(mouse(SDL_MOUSEBUTTONUP, go_box.x + 5, go_box.y + go_box.h / 2));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(activations, 0);
  // Neither row acted on the split click, but the release still moved the selection to the row
  // under the pointer.
  EXPECT_EQ(menu.selected(), 0);
  menu.handle_event(mouse(SDL_MOUSEBUTTONDOWN, go_box.x + 5, go_box.y + go_box.h / 2));
  menu.handle_event(mouse(SDL_MOUSEBUTTONUP, go_box.x + 5, go_box.y + go_box.h / 2));
  EXPECT_EQ(activations, 1);

  // The left arrow: find it by scanning the value column from the row's right end.
  v = 0;
  // The arrows belong to the selected row, so Level must be selected and drawn before the scan.
  menu.select(2);
  menu.draw();
  int arrow_x = -1;
  // Each pixel in the right half is clicked in turn. A click that steps up gives 1, while the left
  // arrow steps down from 0 and wraps to 3, so 3 marks the arrow.
  for (int x = level.x + level.w - 1; x > level.x + level.w / 2 && arrow_x < 0; --x) {
    menu.handle_event(mouse(SDL_MOUSEBUTTONDOWN, x, y));
    menu.handle_event(mouse(SDL_MOUSEBUTTONUP, x, y));
    if (v == 3) arrow_x = x;  // wrapped from the lowest value to the highest
    v = 0;
    // The value was reset behind the menu's back, so the rows are rebuilt and drawn before the
    // next pixel is tried.
    menu.refresh();
    menu.draw();
  }
  EXPECT_GT(arrow_x, 0);
  // The right button closes the menu even in the window's corner, away from the rows.
  menu.handle_event(mouse(SDL_MOUSEBUTTONDOWN, 0, 0, SDL_BUTTON_RIGHT));
  EXPECT_FALSE(menu.is_open());
}

TEST_F(menu_drawn_test, the_selected_row_is_scrolled_into_view) {
  start(1280, 720);
  menu_page page{"MENU", "", {}};
  for (int i = 0; i < 40; ++i) page.items.push_back(plain("row " + std::to_string(i)));
  menu.open(page, false);
  menu.draw();
  SDL_Rect panel{}, row{};
  ASSERT_TRUE(menu.element_box("panel", panel));
  // Going to the last row, then a middle one, then the first makes the list scroll both down and
  // up.
  for (int target : {39, 20, 0}) {
    SCOPED_TRACE(target);
    menu.select(target);
    menu.draw();
    ASSERT_TRUE(menu.element_box("r" + std::to_string(target), row));
    // The whole row must lie inside the panel, and the panel itself must not grow past the top of
    // the window despite its 40 rows.
    EXPECT_GE(row.y, panel.y);
    EXPECT_LE(row.y + row.h, panel.y + panel.h);
    EXPECT_GE(panel.y, 0);
  }
}

}  // namespace
