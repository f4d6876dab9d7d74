/*
 * Loads the menu and overlay documents, writes the page stack into the menu's markup, and lays out
 * and draws both each frame. Navigation changes only markup and flags here, while everything that
 * needs finished boxes, such as scrolling and lifting the panel, waits for draw. The pointer path
 * runs apart from that: mouse_move finds the element under the pointer and keeps its path, and
 * mouse_button compares paths to recognise a click. start must have loaded the menu document
 * first, as without it these methods return early.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/menu/menu_markup.h"
#include "host/menu/menu_ui_state.h"

namespace {

// The menu's font faces in the order they are loaded; the last is the
// fall-back for glyphs the others lack and may be missing.
constexpr const char* menu_fonts[] = {"BarlowCondensed-Medium.ttf", "BarlowCondensed-SemiBold.ttf",
                                      "BarlowCondensed-BoldItalic.ttf"};
constexpr const char* fallback_font = "DejaVuSansCondensed.ttf";

}  // namespace

// Climbs to the root, putting each child index in front, so the second child of the root's first
// child gives "/0/1". The root itself and a null element both give an empty path, which
// mouse_button takes as no target.
std::string element_path(const std::shared_ptr<litehtml::element>& element) {
  std::string path;
  for (auto at = element; at;) {
    auto parent = at->parent();
    if (!parent) break;
    int index = 0;
    const int count = static_cast<int>(parent->get_children_count());
    while (index < count && parent->get_child(index) != at) ++index;
    path.insert(0, "/" + std::to_string(index));
    at = parent;
  }
  return path;
}

menu_ui::~menu_ui() {
  end_text_input();
  // Views hold documents that refer to the container, and the container the
  // fonts: drop them in that order.
  state_->menu.reset();
  state_->overlay.reset();
  state_->container.reset();
  state_->fonts.reset();
}

bool menu_ui::start(SDL_Window* window, kxr::renderer* renderer, const std::string& assets) {
  state_->menu.reset();
  state_->overlay.reset();
  state_->container.reset();
  state_->context.reset();
  state_->window = window;
  state_->renderer = renderer;
  state_->fonts = std::make_unique<font_library>();
  state_->container =
      std::make_unique<document_container>(*state_->fonts, renderer, assets + "/ui");
  state_->context = std::make_unique<litehtml::context>();
  std::string base_sheet;
  if (!state_->container->read_file("base.css", base_sheet)) return false;
  state_->context->load_master_stylesheet(base_sheet.c_str());
  for (const char* file : menu_fonts) {
    if (!state_->fonts->add_face(assets + "/fonts/" + file, false)) return false;
  }
  state_->fonts->add_face(assets + "/fonts/" + fallback_font, true);
  int width = 1280, height = 720;
  if (renderer) renderer->output_size(width, height);
  // Sizes scale from a 720-pixel-high design, so an output 1080 pixels high gives a ratio of 1.5.
  state_->container->set_viewport(width, height, static_cast<float>(height) / 720.0f);
  auto menu = std::make_unique<ui_view>(*state_->context, *state_->container);
  if (!menu->load("menu.html")) return false;
  // Stored only once loaded, so a non-null view here means a usable document.
  state_->menu = std::move(menu);
  auto overlay = std::make_unique<ui_view>(*state_->context, *state_->container);
  if (overlay->load("overlay.html")) state_->overlay = std::move(overlay);
  state_->listener = std::make_unique<menu_listener>(*this);
  return true;
}

// With no pages the rows are emptied rather than left showing the last page. The scroll is only
// asked for here, since the new rows have no boxes until the next layout.
void menu_ui::render_page() {
  if (!state_->menu) return;
  ui_document& tree = state_->menu->tree();
  if (ui_node* crumb = tree.find("crumb")) tree.set_inner_markup(*crumb, breadcrumb_markup(pages_));
  if (ui_node* rows = tree.find("rows")) {
    tree.set_inner_markup(
        *rows, pages_.empty() ? std::string() : rows_markup(pages_.back(), selected_, capturing()));
  }
  scroll_to_selected();
  update_note();
}

void menu_ui::update_note() {
  if (!state_->menu) return;
  ui_document& tree = state_->menu->tree();
  if (ui_node* note = tree.find("note")) {
    tree.set_inner_markup(*note, note_markup(pages_.empty() ? nullptr : &pages_.back(), selected_,
                                             capturing(), capture_prompt_));
  }
}

// Several calls between two frames cost a single scroll, done by draw after its layout.
void menu_ui::scroll_to_selected() {
  state_->scroll_pending = true;
}

// Moves the rows by the least amount that brings the selected one into view. It needs the panel
// already placed and laid out, and keeps the old scroll when the page has no such row.
void menu_ui::apply_scroll() {
  state_->scroll_pending = false;
  if (!state_->menu) return;
  ui_view& view = *state_->menu;
  ui_document& tree = view.tree();
  const std::string row_id = "r" + std::to_string(selected_);
  if (!tree.find("rows") || !tree.find(row_id)) return;
  view.update();
  auto rows_box = view.content_box("rows");
  if (!rows_box) return;
  // The engine lays out no max-height: the rows' parent takes its style
  // sheet's max-height as its height while the rows are taller, so that its
  // box clips them and they scroll inside it.
  ui_node* holder = tree.parent_of("rows");
  const std::string limit_text = view.parent_style("rows", "max-height");
  if (holder && !limit_text.empty() && limit_text != "none") {
    // atoi stops at the unit, so "400px" gives 400, and text without a leading number gives 0,
    // which counts as no limit.
    const int limit = std::atoi(limit_text.c_str());
    const bool limited = limit > 0 && rows_box->height > limit;
    // "auto" undoes an earlier fixed height when a shorter page follows a long one.
    tree.set_property(*holder, "height", limited ? std::to_string(limit) + "px" : "auto");
    view.update();
    rows_box = view.content_box("rows");
  }
  const auto row_box = view.content_box(row_id);
  const auto clip_box = view.parent_content_box("rows");
  if (!rows_box || !row_box || !clip_box) return;
  // The rows' box already sits higher by the current scroll, so adding it back gives their
  // unscrolled top.
  const int rows_top = rows_box->y + state_->rows_scroll;
  const int visible = clip_box->height - (rows_top - clip_box->y);
  // Both boxes shift together, so the row's offset within the rows does not depend on the scroll.
  const int row_top = row_box->y - rows_box->y;
  const int row_bottom = row_top + row_box->height;
  int scroll = state_->rows_scroll;
  // With 300 pixels visible and no scroll, a row from 340 to 380 gives a scroll of 80. Moving up
  // to a row at 40 then gives 40.
  if (row_bottom > scroll + visible) scroll = row_bottom - visible;
  // Tested after the bottom edge, so a row taller than the visible part shows its top.
  if (row_top < scroll) scroll = row_top;
  scroll = std::max(0, scroll);
  if (scroll == state_->rows_scroll) return;
  state_->rows_scroll = scroll;
  tree.set_property(*tree.find("rows"), "top", std::to_string(-scroll) + "px");
  view.update();
}

bool menu_ui::element_box(const std::string& id, SDL_Rect& box) const {
  if (!state_->menu) return false;
  const auto placed = state_->menu->content_box(id);
  if (!placed) return false;
  box = SDL_Rect{placed->x, placed->y, placed->width, placed->height};
  return true;
}

void menu_ui::set_version_text(const std::string& text) {
  if (!state_->menu) return;
  ui_document& tree = state_->menu->tree();
  if (ui_node* ver = tree.find("ver")) tree.set_inner_markup(*ver, escape_rml(text));
}

// Takes the pointer from logical units to window units to output pixels, the units of the layout,
// then hit-tests. Only a change of target sends a hover event.
void menu_ui::mouse_move(int x, int y) {
  if (!state_->menu) return;
  float px = static_cast<float>(x), py = static_cast<float>(y);
  int logical_w = 0, logical_h = 0;
  if (state_->renderer) {
    state_->renderer->logical_size(logical_w, logical_h);
    // With a logical size SDL reports the mouse in logical units: back to
    // window units first.
    if (logical_w > 0 && logical_h > 0) {
      int wx = 0, wy = 0;
      state_->renderer->logical_to_window(px, py, wx, wy);
      px = static_cast<float>(wx);
      py = static_cast<float>(wy);
    }
  }
  // On a high-density display the output has more pixels than the window: 2560 over 1280 gives 2,
  // so x 300 becomes 600. The width's factor serves both axes.
  float density = 1.0f;
  if (state_->window && state_->renderer) {
    int window_w = 0, window_h = 0, output_w = 0, output_h = 0;
    SDL_GetWindowSize(state_->window, &window_w, &window_h);
    state_->renderer->output_size(output_w, output_h);
    if (window_w > 0) density = static_cast<float>(output_w) / static_cast<float>(window_w);
  }
  ui_view& view = *state_->menu;
  view.update();
  const auto hit = view.element_at(static_cast<int>(px * density), static_cast<int>(py * density));
  // Refreshed even when the path is unchanged, because a rebuilt document has new elements at the
  // same places.
  state_->hover_element = hit;
  if (hit && state_->window) {
    state_->container->set_cursor(hit->get_cursor());
    state_->container->apply_cursor();
  }
  const std::string target = hit ? element_path(hit) : std::string();
  // Without this, small movements inside one row would keep selecting it again over a selection
  // made by keyboard or gamepad.
  if (target == state_->hover_target) return;
  state_->hover_target = target;
  if (hit) state_->listener->process_event(menu_listener::event_kind::mouse_over, hit);
}

// A click is a press and a release on the same path. Paths are compared rather than elements
// because the rows may be rebuilt in between.
void menu_ui::mouse_button(bool down) {
  if (!state_->menu) return;
  if (down) {
    state_->press_target = state_->hover_target;
    return;
  }
  const bool click = !state_->press_target.empty() && state_->press_target == state_->hover_target;
  state_->press_target.clear();
  if (click && state_->hover_element) {
    // This copy keeps the element alive through the event even if its handler replaces
    // hover_element.
    const auto target = state_->hover_element;
    state_->listener->process_event(menu_listener::event_kind::click, target);
  }
}

// The overlay is laid out before the menu because the menu's panel and the toast are placed from
// the notice's box.
void menu_ui::draw() {
  if (!state_->context) return;
  const std::uint64_t now = clock_();
  // A toast waiting behind the menu starts its time only once the menu is closed: 2.5 seconds
  // pending sets the expiry 2500 ms from now.
  if (!open_ && toast_pending_ > 0) {
    toast_expiry_ = now + static_cast<std::uint64_t>(toast_pending_ * 1000.0);
    toast_pending_ = 0;
    update_overlay_visibility();
  }
  if (toast_expiry_ != 0 && now >= toast_expiry_) show_toast("", 4.0, 0);
  const bool overlay_has_content = !notice_text_.empty() || !fps_text_.empty() || toast_expiry_;
  if (!open_ && !overlay_has_content) return;

  kxr::renderer* renderer = state_->renderer;
  int logical_w = 0, logical_h = 0;
  int width = 1280, height = 720;
  if (renderer) {
    renderer->logical_size(logical_w, logical_h);
    // Layout and drawing work in output pixels, so the logical size is off until the end of the
    // frame. A return added in between would leave it off for the caller.
    renderer->set_logical_size(0, 0);
    renderer->output_size(width, height);
  }
  const float ratio = static_cast<float>(height) / 720.0f;
  litehtml::position client;
  state_->container->get_client_rect(client);
  // Must be worked out before set_viewport overwrites the old size and ratio.
  const bool resized =
      client.width != width || client.height != height || state_->container->ratio() != ratio;
  state_->container->set_viewport(width, height, ratio);
  ui_view* menu = state_->menu.get();
  ui_view* overlay = state_->overlay.get();
  if (overlay) overlay->update();
  if (!open_) {
    if (overlay && toast_expiry_ != 0 && overlay->tree().find("toast")) {
      int bottom = static_cast<int>(40 * ratio);
      if (notice_kind_ == 1 && !notice_text_.empty()) {
        if (const auto box = overlay->content_box("notice")) {
          // Puts the toast just above the notice: at height 1080 with the notice's top at 900,
          // bottom is 180 + 12 = 192 instead of the usual 60.
          bottom = height - box->y + static_cast<int>(8 * ratio);
        }
      }
      ui_document& tree = overlay->tree();
      tree.set_property(*tree.find("toast"), "bottom", std::to_string(bottom) + "px");
      overlay->update();
    }
  } else if (menu) {
    int lift = 0;
    if (overlay && notice_kept_ && !notice_text_.empty()) {
      // Raises the panel clear of a notice kept over the menu: a notice top at 1000 of 1080 lifts
      // it by 80, to 110 from the bottom.
      if (const auto box = overlay->content_box("notice")) lift = height - box->y;
    }
    ui_document& tree = menu->tree();
    if (ui_node* panel = tree.find("panel")) {
      tree.set_property(*panel, "bottom",
                        std::to_string(static_cast<int>(20 * ratio) + lift) + "px");
    }
    if (resized) scroll_to_selected();
    menu->update();
    // Comes after the panel is placed and laid out, since the scroll is measured from those boxes.
    if (state_->scroll_pending) apply_scroll();
  }
  if (renderer) {
    renderer->set_draw_blend(kxr::blend_mode::alpha);
    if (menu && menu->shown) menu->draw();
    if (overlay && overlay->shown) overlay->draw();
    state_->container->end_frame();
    if (logical_w > 0 && logical_h > 0) renderer->set_logical_size(logical_w, logical_h);
  }
}
