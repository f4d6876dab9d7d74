/*
 * Runs the menu as a stack of pages, with one selected row on the top page. Keys and pad input
 * enter through handle_event(), mouse hits on rows through menu_listener::process_event(), and
 * both lead to select(), change_value() or activate_selected(), which run the item's callbacks and
 * draw the page again. While a capture runs, events go to its handler instead. Callbacks may push,
 * replace or close pages, so item pointers must not be used after one has run.
 */
#include "host/menu/menu_ui.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "host/menu/menu_ui_state.h"

namespace {

// A value text read for wrap-around stepping; nullopt marks "gone" (no page
// or no item), which equals nothing but itself.
using value_text = std::optional<std::string>;

}  // namespace

// Real time by default; toast timing reads clock_, which can be replaced.
menu_ui::menu_ui() : state_(std::make_unique<state>()), clock_([] { return SDL_GetTicks64(); }) {}

bool menu_ui::ready() const {
  return state_->menu != nullptr;
}

const ui_document* menu_ui::menu_document() const {
  return state_->menu ? &state_->menu->tree() : nullptr;
}

const ui_document* menu_ui::overlay_document() const {
  return state_->overlay ? &state_->overlay->tree() : nullptr;
}

bool menu_ui::overlay_shown() const {
  return state_->overlay && state_->overlay->shown;
}

bool menu_ui::item_enabled(int index) const {
  if (pages_.empty() || index < 0 || index >= static_cast<int>(pages_.back().items.size())) {
    return false;
  }
  return !pages_.back().items[static_cast<std::size_t>(index)].disabled;
}

// Also returns 0 when the page is empty or has only disabled rows, so selected_ may name a row
// that can't be chosen.
int menu_ui::first_enabled() const {
  if (pages_.empty()) return 0;
  const auto& items = pages_.back().items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].disabled) return static_cast<int>(i);
  }
  return 0;
}

// The pointer goes into the top page and is invalid once that page is replaced or removed. The
// bounds are checked, but a disabled row is still returned.
const menu_item* menu_ui::selected_item() const {
  if (pages_.empty() || selected_ < 0 ||
      selected_ >= static_cast<int>(pages_.back().items.size())) {
    return nullptr;
  }
  return &pages_.back().items[static_cast<std::size_t>(selected_)];
}

void menu_ui::render_if_open() {
  if (open_) render_page();
}

void menu_ui::open(menu_page root, bool paused) {
  // Runs first so that the visibility update at the end sees the toast's new state.
  run_toast_clock_on_open();
  if (!state_->menu) return;
  if (ui_node* title = state_->menu->tree().find("title")) {
    state_->menu->tree().set_inner_markup(*title, paused ? "PAUSED" : "MENU");
  }
  pages_.clear();
  pages_.push_back(std::move(root));
  // close() leaves this list as it was, so entries from the last session are dropped here.
  selections_.clear();
  selected_ = first_enabled();
  state_->rows_scroll = 0;
  render_page();
  state_->menu->shown = true;
  open_ = true;
  update_overlay_visibility();
  SDL_ShowCursor(SDL_ENABLE);
}

void menu_ui::close() {
  if (!state_->menu) return;
  end_text_input();
  capture_handler_ = nullptr;
  // The callback is taken out before it is called, so it runs once even if it closes the menu
  // itself.
  if (auto cancel = std::exchange(capture_cancel_, nullptr)) cancel();
  state_->menu->shown = false;
  // Must come before the visibility update, which reads open_.
  open_ = false;
  update_overlay_visibility();
  // Destroys the items with their callbacks, including one that may have called close(); that is
  // why callers run a copy.
  pages_.clear();
  SDL_ShowCursor(SDL_DISABLE);
}

void menu_ui::push_page(menu_page page) {
  // Saved before selected_ is overwritten, so that back() can return to the same row.
  selections_.push_back(selected_);
  pages_.push_back(std::move(page));
  selected_ = first_enabled();
  state_->rows_scroll = 0;
  render_page();
}

void menu_ui::back() {
  end_text_input();
  capture_handler_ = nullptr;
  if (auto cancel = std::exchange(capture_cancel_, nullptr)) cancel();
  // On the root page, going back means closing the menu.
  if (pages_.size() <= 1) {
    close();
    return;
  }
  pages_.pop_back();
  if (!selections_.empty()) {
    selected_ = selections_.back();
    selections_.pop_back();
  } else {
    selected_ = first_enabled();
  }
  state_->rows_scroll = 0;
  render_page();
}

void menu_ui::replace_page(menu_page page, int select_index) {
  if (pages_.empty()) return;
  pages_.back() = std::move(page);
  // selections_ is left alone, so back() from the new page still finds the parent's row. An index
  // that is out of range or disabled falls back to the first enabled row.
  selected_ = item_enabled(select_index) ? select_index : first_enabled();
  render_if_open();
}

// Refreshes the top page only if the title matches, and never during a capture, whose handler
// belongs to the rows shown now. The selection follows the label, not the index: if a row is added
// above "Sound" at 2, the selection moves to 3.
bool menu_ui::update_page(menu_page page) {
  if (!open_ || capturing() || pages_.empty() || page.title != pages_.back().title) return false;
  const menu_item* current = selected_item();
  const std::string label = current ? current->label : std::string();
  int index = 0;
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    if (!page.items[i].disabled && page.items[i].label == label) {
      index = static_cast<int>(i);
      break;
    }
  }
  replace_page(std::move(page), index);
  return true;
}

void menu_ui::refresh() {
  render_if_open();
}

// Moves the "selected" class between the two rows instead of building the page again; the ids are
// those append_row_markup() gives.
void menu_ui::select(int index) {
  if (!item_enabled(index) || index == selected_) return;
  if (state_->menu) {
    ui_document& tree = state_->menu->tree();
    if (ui_node* old_row = tree.find("r" + std::to_string(selected_))) {
      tree.set_class(*old_row, "selected", false);
    }
    if (ui_node* new_row = tree.find("r" + std::to_string(index))) {
      tree.set_class(*new_row, "selected", true);
    }
  }
  selected_ = index;
  scroll_to_selected();
  update_note();
}

void menu_ui::move_selection(int delta) {
  if (pages_.empty()) return;
  const int n = static_cast<int>(pages_.back().items.size());
  if (n == 0) return;
  int b = selected_;
  for (int tries = 0; tries < n; ++tries) {
    // The double modulo wraps both ways: with 5 rows, going up from 0 gives (-1 % 5 + 5) % 5 = 4.
    // At most n tries are made, so a page with only disabled rows ends the loop.
    b = ((b + delta) % n + n) % n;
    if (item_enabled(b)) {
      select(b);
      return;
    }
  }
}

void menu_ui::change_value(int delta) {
  const menu_item* item = selected_item();
  if (!item || !item->change) return;
  auto change = item->change;  // the action may replace this page
  change(delta);
  render_if_open();
}

// Used for mouse clicks, which can otherwise only step up outside the back arrow. A volume at 100%
// doesn't change on +1, so it is stepped down to 0%, where one more step changes nothing and ends
// the loop.
void menu_ui::step_value_wrapping(int delta) {
  const auto read = [this]() -> value_text {
    const menu_item* item = selected_item();
    if (!item) return std::nullopt;
    return item->value ? item->value() : std::string();
  };
  const value_text before = read();
  change_value(delta);
  // If the change removed the page, read() gives nullopt, which differs from any text, so no
  // further step is made.
  if (read() != before) return;
  // The value sat at the end of its range: run it to the other end.
  for (int step = 0; step < 64; ++step) {
    // Compared one step at a time: a step that changes nothing marks the other end. The limit of
    // 64 stops values that never settle.
    const value_text v = read();
    if (!v) return;
    change_value(-delta);
    if (read() == v) return;
  }
}

void menu_ui::clear_selected() {
  const menu_item* item = selected_item();
  if (!item || !item->clear) return;
  auto clear = item->clear;
  clear();
  render_if_open();
}

void menu_ui::activate_selected() {
  const menu_item* item = selected_item();
  if (!item) return;
  if (item->activate) {
    // Copied because the action may close the menu or replace the page, which would destroy the
    // function while it runs.
    auto activate = item->activate;
    activate();
    render_if_open();
  } else if (item->change) {
    change_value(+1);
  }
}

void menu_ui::begin_capture(std::string prompt, capture_handler handler,
                            std::function<void()> cancel) {
  capture_prompt_ = std::move(prompt);
  capture_handler_ = std::move(handler);
  capture_cancel_ = std::move(cancel);
  update_note();
}

bool menu_ui::begin_text_entry(std::string prompt, capture_handler handler,
                               std::function<void()> cancel) {
  // SDL 2 starts text input without a failure result.
  SDL_StartTextInput();
  // Tells end_text_input() that there is input to stop, and lets handle_capture_event() pass on
  // key repeats.
  text_input_ = true;
  begin_capture(std::move(prompt), std::move(handler), std::move(cancel));
  return true;
}

void menu_ui::end_text_input() {
  if (text_input_) SDL_StopTextInput();
  text_input_ = false;
}

void menu_ui::finish_capture(bool call_cancel) {
  end_text_input();
  // Both callbacks are cleared before the cancel runs, so a new capture it starts isn't wiped out.
  capture_handler_ = nullptr;
  auto cancel = std::exchange(capture_cancel_, nullptr);
  if (call_cancel && cancel) cancel();
  render_page();
}

bool menu_ui::handle_capture_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      // A held key, such as the Return that began the capture, would otherwise be taken as the new
      // binding. Text entry needs repeats, for example to delete several characters.
      if (event.key.repeat && !text_input_) return true;
      if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        finish_capture(true);
        return true;
      }
      break;
    case SDL_TEXTINPUT:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
      break;
    // Swallowed, so that releases and the mouse can't work the menu behind the prompt.
    case SDL_KEYUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERBUTTONUP:
      return true;
    default:
      return false;
  }
  auto handler = capture_handler_;  // the handler may end or restart the capture
  // A handler that returns false wants more input and leaves the capture running.
  if (handler(event)) finish_capture(false);
  return true;
}

// Turns a stick position into single steps: one on passing 16000 either way, and no more until it
// returns inside that range or flips to the other side. Values 20000, 30000, 5000, 20000 give two
// steps.
void menu_ui::stick_edge(int& edge, std::int16_t value, bool horizontal) {
  const int direction = value < -16000 ? -1 : (value > 16000 ? 1 : 0);
  if (direction == 0) {
    edge = 0;
    return;
  }
  if (direction == edge) return;
  edge = direction;
  if (horizontal) {
    change_value(direction);
  } else {
    move_selection(direction);
  }
}

// Returns true when the event was used up by the menu; a closed menu takes none.
bool menu_ui::handle_event(const SDL_Event& event) {
  if (!open_) return false;
  if (capturing()) return handle_capture_event(event);
  switch (event.type) {
    case SDL_KEYDOWN: {
      // Repeats still move the selection and change values, but a held key can't activate, go back
      // or clear twice.
      const bool repeat = event.key.repeat != 0;
      switch (event.key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER:
          if (!repeat) activate_selected();
          break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE:
          if (!repeat) back();
          break;
        case SDL_SCANCODE_DELETE:
          if (!repeat) clear_selected();
          break;
        case SDL_SCANCODE_RIGHT:
          change_value(+1);
          break;
        case SDL_SCANCODE_LEFT:
          change_value(-1);
          break;
        case SDL_SCANCODE_DOWN:
          move_selection(+1);
          break;
        case SDL_SCANCODE_UP:
          move_selection(-1);
          break;
        default:
          break;
      }
      return true;
    }
    case SDL_KEYUP:
      return true;
    case SDL_MOUSEMOTION:
      mouse_move(event.motion.x, event.motion.y);
      return true;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) {
        // Moves the pointer first, so the press lands on what is under it now, not at the last
        // motion event.
        mouse_move(event.button.x, event.button.y);
        mouse_button(true);
      } else if (event.button.button == SDL_BUTTON_RIGHT) {
        back();
      }
      return true;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) {
        mouse_move(event.button.x, event.button.y);
        mouse_button(false);
      }
      return true;
    case SDL_MOUSEWHEEL:
      if (event.wheel.y > 0) move_selection(-1);
      if (event.wheel.y < 0) move_selection(+1);
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        stick_edge(stick_x_edge_, event.caxis.value, true);
      } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        stick_edge(stick_y_edge_, event.caxis.value, false);
      }
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
          activate_selected();
          break;
        case SDL_CONTROLLER_BUTTON_B:
          back();
          break;
        case SDL_CONTROLLER_BUTTON_Y:
          clear_selected();
          break;
        // These leave the menu from any depth, while B goes up one page.
        case SDL_CONTROLLER_BUTTON_BACK:
        case SDL_CONTROLLER_BUTTON_GUIDE:
        case SDL_CONTROLLER_BUTTON_START:
        case SDL_CONTROLLER_BUTTON_TOUCHPAD:
          close();
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
          move_selection(-1);
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
          move_selection(+1);
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
          change_value(-1);
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
          change_value(+1);
          break;
        default:
          break;
      }
      return true;
    case SDL_CONTROLLERBUTTONUP:
      return true;
    default:
      return false;
  }
}

// Finds the row that holds the element under the mouse. A hover only selects it; a click also
// activates it or steps its value.
void menu_listener::process_event(event_kind kind,
                                  const std::shared_ptr<litehtml::element>& target) {
  std::shared_ptr<litehtml::element> row = target;
  const auto has_class = [](const std::shared_ptr<litehtml::element>& element,
                            std::string_view cls) {
    const char* classes = element->get_attr("class");
    if (!classes) return false;
    std::string_view rest(classes);
    // Compares whole class names, so "arrow" isn't mistaken for "row".
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      if (rest.substr(0, space) == cls) return true;
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
    return false;
  };
  while (row && !has_class(row, "row")) row = row->parent();
  if (!row || has_class(row, "info")) return;
  const char* id = row->get_attr("id");
  if (!id || id[0] == '\0') return;
  char* end = nullptr;
  // Skips the leading letter: "r12" gives 12. An id without digits after it is refused below, as
  // is a number too large to be a row.
  const long index = std::strtol(id + 1, &end, 10);
  if (end == id + 1 || index < 0 || index > 1 << 20) return;
  menu_->select(static_cast<int>(index));
  if (kind != event_kind::click) return;
  const menu_item* item = menu_->selected_item();
  // select() ignores disabled rows, so this makes sure that the clicked row is the one acted on.
  if (!item || menu_->selected_ != static_cast<int>(index)) return;
  if (item->activate) {
    menu_->activate_selected();
  } else if (item->change) {
    // Looks at the element that was hit, not the row: only the left arrow steps down, and a click
    // elsewhere in the row steps up.
    menu_->step_value_wrapping(has_class(target, "back") ? -1 : +1);
  }
}
