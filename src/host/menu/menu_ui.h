// The in-game menu: a stack of pages of rows over the game picture, driven by
// keyboard, mouse and gamepad, with a capture mode for binding keys and typing
// text, and an overlay with the frame-rate text, a notice or the replay bar,
// and a toast. One per front end, main thread only.
//
// Navigation is in menu_ui.cpp, the documents and drawing in
// menu_ui_render.cpp, the overlay in menu_overlay.cpp.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/menu/menu_page.h"
#include "host/render/renderer.h"

class menu_ui;
class ui_document;
namespace litehtml {
class element;
}

// Turns hovering and clicking on the menu document into selection and
// activation.
class menu_listener {
 public:
  enum class event_kind { mouse_over, click };
  explicit menu_listener(menu_ui& menu) : menu_(&menu) {}
  void process_event(event_kind kind, const std::shared_ptr<litehtml::element>& target);

 private:
  menu_ui* menu_;
};

class menu_ui {
 public:
  using capture_handler = std::function<bool(const SDL_Event&)>;

  menu_ui();
  ~menu_ui();
  menu_ui(const menu_ui&) = delete;
  menu_ui& operator=(const menu_ui&) = delete;

  // Starts the document engine on a window and renderer (either may be null
  // for layout without drawing) with the documents and fonts under `assets`.
  bool start(SDL_Window* window, kxr::renderer* renderer, const std::string& assets);
  bool ready() const;
  bool is_open() const { return open_; }

  void open(menu_page root, bool paused);
  void close();
  void push_page(menu_page page);
  void back();
  void replace_page(menu_page page, int select);
  bool update_page(menu_page page);
  void refresh();
  void select(int index);
  void move_selection(int delta);
  void change_value(int delta);
  void step_value_wrapping(int delta);
  void clear_selected();
  void activate_selected();
  bool handle_event(const SDL_Event& event);
  void begin_capture(std::string prompt, capture_handler handler, std::function<void()> cancel);
  bool begin_text_entry(std::string prompt, capture_handler handler, std::function<void()> cancel);
  void end_text_input();

  void render_page();
  void update_note();
  void scroll_to_selected();
  void set_version_text(const std::string& text);
  // Lays out and draws the menu and the overlay over the current picture.
  void draw();

  void set_fps_text(const std::string& text);
  bool set_notice(const std::string& text, bool keep_over_menu, int kind);
  void show_toast(const std::string& text, double seconds, int side);
  bool set_replay_bar(double fraction, const std::string& marker, const std::string& elapsed,
                      const std::string& duration);
  void update_overlay_visibility();

  // What is on screen, for the front ends' own checks and for tests.
  int selected() const { return selected_; }
  const std::vector<menu_page>& pages() const { return pages_; }
  bool capturing() const { return static_cast<bool>(capture_handler_); }
  const ui_document* menu_document() const;
  const ui_document* overlay_document() const;
  bool overlay_shown() const;
  bool toast_running() const { return toast_expiry_ != 0; }
  // The content box of a menu document element at the last draw, in output
  // pixels; false when it is not laid out.
  bool element_box(const std::string& id, SDL_Rect& box) const;
  // The milliseconds clock of the toast (SDL_GetTicks64 unless replaced).
  void set_clock(std::function<std::uint64_t()> clock) { clock_ = std::move(clock); }

 private:
  friend class menu_listener;
  struct state;

  int first_enabled() const;
  bool item_enabled(int index) const;
  const menu_item* selected_item() const;
  void render_if_open();
  void finish_capture(bool call_cancel);
  bool handle_capture_event(const SDL_Event& event);
  void stick_edge(int& edge, std::int16_t value, bool horizontal);
  void mouse_move(int x, int y);
  void mouse_button(bool down);
  void run_toast_clock_on_open();
  void apply_scroll();

  std::unique_ptr<state> state_;
  bool open_ = false;
  std::vector<menu_page> pages_;
  std::vector<int> selections_;
  int selected_ = 0;
  int stick_x_edge_ = 0;
  int stick_y_edge_ = 0;
  capture_handler capture_handler_;
  std::function<void()> capture_cancel_;
  std::string capture_prompt_;
  bool text_input_ = false;

  std::string fps_text_;
  std::string notice_text_;
  bool notice_kept_ = false;
  int notice_kind_ = 0;
  std::uint64_t toast_expiry_ = 0;
  double toast_pending_ = 0;
  std::function<std::uint64_t()> clock_;
};
