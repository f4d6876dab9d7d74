// The LAN name on the menu engine: typing, backspace, saving and cancelling
// through the menu's text capture, the "Your name" row, the write of the
// settings file and its failure, a room search ended by a new name, and the
// default name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lan/lan_name_entry.h"
#include "host/lan/lan_ui_state.h"
#include "host/menu/menu_ui.h"
#include "host/menu/ui_document.h"
#include "host/settings/host_settings.h"
#include "lan_rig.h"
#include "support/sdl_events.h"

namespace {

SDL_Event typed(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // snprintf cuts the text to the event's fixed array and ends it with a null; the longest text
  // here, eleven characters, fits.
  std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
  return event;
}

using sdl_test::key;
using sdl_test::pad_button;

// The LAN page's name row on a started menu, with a settings write the
// test counts and can make fail.
class lan_name_test : public ::testing::Test {
 protected:
  // The page has a single row, so activate_selected opens the name entry, through begin. The store
  // counts each write and returns write_works, so a test can make the settings file fail.
  void SetUp() override {
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
    settings.lan_name = "OLD";
    store.settings = &settings;
    store.write = [this] {
      ++writes;
      return write_works;
    };
    menu.open({"LAN", "", {lan_name_item(editor, settings, [this] { begin(); })}}, false);
  }
  void begin() {
    begin_lan_name_entry(menu, editor, lan, store, [this] { ++refreshes; });
  }
  std::string rows() const { return menu.menu_document()->find("rows")->inner_source; }
  // The menu must take every event, also those whose text the editor refuses.
  void send(const std::vector<SDL_Event>& events) {
    for (const SDL_Event& event : events) EXPECT_TRUE(menu.handle_event(event));
  }

  menu_ui menu;
  host_settings settings;
  lan_name_store store;
  lan_name_editor editor;
  lan_ui_state lan;
  int writes = 0;
  bool write_works = true;
  int refreshes = 0;
};

// The first error is for text refused while typing, the second for a name refused on saving.
constexpr const char* rule_error = "Use up to 10 letters, numbers, spaces, dots or hyphens.";
constexpr const char* blank_error = "Enter a name without leading or trailing spaces.";

TEST_F(lan_name_test, typing_edits_the_buffer_as_the_rules_say) {
  struct typing {
    const char* label;
    std::vector<SDL_Event> events;
    const char* buffer;
    const char* error;
  };
  // The saved name stands in the buffer until the first accepted text replaces it. A chunk is
  // taken whole or not at all, so "a/b" keeps OLD and eleven characters at once are not cut to
  // ten. After a refused "a/" the replacement is still due, so backspace empties the buffer
  // instead of leaving OL.
  const typing cases[] = {
      {"lower case is raised", {typed("abc-1.2")}, "ABC-1.2", ""},
      {"typing replaces the saved name, then appends", {typed("ab"), typed("c d")}, "ABC D", ""},
      {"a slash changes nothing", {typed("a/b")}, "OLD", rule_error},
      {"a slash after good text", {typed("xy"), typed("a/b")}, "XY", rule_error},
      {"ten characters", {typed("abcdefghij")}, "ABCDEFGHIJ", ""},
      {"an eleventh is refused", {typed("abcdefghij"), typed("k")}, "ABCDEFGHIJ", rule_error},
      {"eleven at once are refused", {typed("abcdefghijk")}, "OLD", rule_error},
      {"backspace before typing empties", {key(SDL_SCANCODE_BACKSPACE)}, "", ""},
      {"backspace removes the last",
       {typed("abc"), key(SDL_SCANCODE_BACKSPACE), key(SDL_SCANCODE_BACKSPACE, true)},
       "A",
       ""},
      {"backspace clears the error", {typed("a/"), key(SDL_SCANCODE_BACKSPACE)}, "", ""},
      {"a non-ASCII letter is refused", {typed("\xc3\xa9")}, "OLD", rule_error},
  };
  for (const typing& c : cases) {
    menu.activate_selected();
    ASSERT_TRUE(menu.capturing()) << c.label;
    ASSERT_TRUE(editor.editing) << c.label;
    send(c.events);
    EXPECT_EQ(editor.buffer, c.buffer) << c.label;
    EXPECT_EQ(editor.error, c.error) << c.label;
    EXPECT_EQ(settings.lan_name, "OLD") << c.label;
    EXPECT_TRUE(menu.capturing()) << c.label;
    // Escape drops the edit and its error, so each case starts again from OLD.
    send({key(SDL_SCANCODE_ESCAPE)});
    EXPECT_FALSE(editor.editing) << c.label;
    EXPECT_EQ(editor.error, "") << c.label;
  }
  EXPECT_EQ(writes, 0);
}

TEST_F(lan_name_test, the_row_shows_the_buffer_while_editing_and_its_error) {
  // Each look at rows() follows a refresh, which brings the document up to date with the editor.
  menu.refresh();
  EXPECT_NE(rows().find("OLD"), std::string::npos) << rows();
  menu.activate_selected();
  send({typed("ab")});
  menu.refresh();
  EXPECT_NE(rows().find("AB|"), std::string::npos) << rows();
  send({typed("/")});
  menu.refresh();
  EXPECT_NE(rows().find("Use up to 10 letters"), std::string::npos) << rows();
  EXPECT_GT(refreshes, 0) << "the menu is refreshed after every event";
}

TEST_F(lan_name_test, enter_or_the_south_button_saves_a_valid_name) {
  struct saving {
    const char* label;
    std::vector<SDL_Event> events;
    const char* saved;
    const char* error;
    bool editing;
  };
  // The buffer is checked on saving: a blank at either end or an empty name keeps the editor open.
  // In the "a/" case the buffer is still the valid OLD, yet the error on show blocks the save.
  const saving cases[] = {
      {"enter", {typed("new one"), key(SDL_SCANCODE_RETURN)}, "NEW ONE", "", false},
      {"keypad enter", {typed("kp"), key(SDL_SCANCODE_KP_ENTER)}, "KP", "", false},
      {"south button", {typed("pad"), pad_button(SDL_CONTROLLER_BUTTON_A)}, "PAD", "", false},
      {"a held enter does not save",
       {typed("held"), key(SDL_SCANCODE_RETURN, true)},
       "OLD",
       "",
       true},
      {"a leading blank", {typed(" ab"), key(SDL_SCANCODE_RETURN)}, "OLD", blank_error, true},
      {"a trailing blank", {typed("ab "), key(SDL_SCANCODE_RETURN)}, "OLD", blank_error, true},
      {"an empty name",
       {key(SDL_SCANCODE_BACKSPACE), key(SDL_SCANCODE_RETURN)},
       "OLD",
       blank_error,
       true},
      {"not while an error is shown",
       {typed("a/"), key(SDL_SCANCODE_RETURN)},
       "OLD",
       rule_error,
       true},
      {"east button cancels",
       {typed("gone"), pad_button(SDL_CONTROLLER_BUTTON_B)},
       "OLD",
       "",
       false},
  };
  for (const saving& c : cases) {
    // The fixture keeps what an earlier case saved, so the name, the count and the message are set
    // anew.
    settings.lan_name = "OLD";
    writes = 0;
    lan.message = "earlier";
    menu.activate_selected();
    send(c.events);
    EXPECT_EQ(settings.lan_name, c.saved) << c.label;
    EXPECT_EQ(editor.error, c.error) << c.label;
    EXPECT_EQ(editor.editing, c.editing) << c.label;
    EXPECT_EQ(menu.capturing(), c.editing) << c.label;
    // A save is told by the name having changed, so no case may save OLD itself. Only a save
    // clears the earlier message; a cancel or a refusal leaves it.
    const bool saved = std::string(c.saved) != "OLD";
    EXPECT_EQ(writes, saved ? 1 : 0) << c.label;
    EXPECT_EQ(lan.message, saved ? "" : "earlier") << c.label;
    // A case that keeps the editor open has to be cancelled, or the next activate_selected would
    // meet a capture still running.
    if (menu.capturing()) send({key(SDL_SCANCODE_ESCAPE)});
  }
}

TEST_F(lan_name_test, a_failed_write_puts_the_previous_name_back) {
  write_works = false;
  menu.activate_selected();
  // One write is tried with the new name; when it fails, the settings must return to OLD and not
  // hold a name that was never written.
  send({typed("nope"), key(SDL_SCANCODE_RETURN)});
  EXPECT_EQ(settings.lan_name, "OLD");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(lan.message, "Could not save your LAN name. Check the settings folder.");
  EXPECT_TRUE(editor.editing) << "the player can try again";
}

TEST_F(lan_name_test, a_new_name_ends_a_room_search_and_the_same_name_does_not) {
  // The search's session is the runner's: the save ends it with lan_destroy.
  // It announces only on this computer's loopback broadcast.
  lan.session = lan_create(lan_test::config(1), "OLD", 1, lan_test::loopback_broadcast);
  ASSERT_NE(lan.session, nullptr);
  ASSERT_TRUE(lan_browse(lan.session));
  lan.pump_started = true;
  lan_session* searching = lan.session;

  menu.activate_selected();
  // The typed text is raised to OLD, so it counts as the same name.
  send({typed("old"), key(SDL_SCANCODE_RETURN)});
  EXPECT_EQ(lan.session, searching) << "the same name keeps the search";

  menu.activate_selected();
  // The search was made under the old name, so a new one ends it: the session pointer and
  // pump_started are both reset.
  send({typed("fresh"), key(SDL_SCANCODE_RETURN)});
  EXPECT_EQ(settings.lan_name, "FRESH");
  EXPECT_EQ(lan.session, nullptr);
  EXPECT_FALSE(lan.pump_started);
  // EXPECT does not stop the test, so a session that the save failed to end is still freed here.
  lan_destroy(lan.session);
}

// `prefix` and a number 0..9999 without leading zeros.
bool numbered(const std::string& name, const std::string& prefix) {
  // min keeps substr from throwing std::out_of_range when the name is shorter than the prefix; the
  // comparison below then refuses it.
  const std::string number = name.substr(std::min(prefix.size(), name.size()));
  // RACER-482 gives 482 and passes; RACER-007 is refused for its leading zeros, while the single
  // digit of PILOT-0 is allowed.
  if (name.compare(0, prefix.size(), prefix) != 0 || number.empty() || number.size() > 4 ||
      (number.size() > 1 && number[0] == '0'))
    return false;
  return number.find_first_not_of("0123456789") == std::string::npos;
}

TEST(lan_default_name, an_empty_name_gets_a_numbered_default_saved_at_once) {
  EXPECT_EQ(lan_default_name(false, 482), "RACER-482");
  EXPECT_EQ(lan_default_name(true, 0), "PILOT-0");
  // The highest number fills the limit exactly: six characters of prefix and four digits make ten.
  EXPECT_EQ(lan_default_name(false, 9999), "RACER-9999");

  host_settings settings;
  int writes = 0;
  bool works = true;
  lan_name_store store{&settings, [&] {
                         ++writes;
                         return works;
                       }};
  lan_ui_state lan;
  // The number is not fixed here, so only the form of the name is checked.
  EXPECT_TRUE(ensure_lan_name(lan, store, false));
  EXPECT_TRUE(numbered(settings.lan_name, "RACER-")) << settings.lan_name;
  EXPECT_TRUE(valid_lan_name(settings.lan_name));
  EXPECT_EQ(writes, 1);
  const std::string first = settings.lan_name;
  EXPECT_TRUE(ensure_lan_name(lan, store, false));
  EXPECT_EQ(settings.lan_name, first) << "a saved name stays";
  EXPECT_EQ(writes, 1);

  settings.lan_name.clear();
  EXPECT_TRUE(ensure_lan_name(lan, store, true));
  EXPECT_TRUE(numbered(settings.lan_name, "PILOT-")) << settings.lan_name;

  // With the write failing, the name must be empty again and not stay at a default that was never
  // saved.
  settings.lan_name.clear();
  works = false;
  EXPECT_FALSE(ensure_lan_name(lan, store, false));
  EXPECT_EQ(settings.lan_name, "");
  EXPECT_EQ(lan.message, "Could not save your LAN name. Check the settings folder.");
}

}  // namespace
