/*
 * Fills the overlay document with the frame rate, notice, toast and replay bar. Each setter edits
 * the element tree in place and then calls update_overlay_visibility(), which weighs the texts
 * against whether the menu is open. The notice and the replay bar share one element and the
 * notice_* fields, where kind 2 stands for the bar. Without an overlay document the setters change
 * nothing.
 */
#include <cmath>
#include <cstdio>

#include "host/menu/menu_markup.h"
#include "host/menu/menu_ui_state.h"

namespace {

// The ids must match those set_replay_bar() looks up.
constexpr const char* replay_bar_skeleton =
    "<div id=\"replay-elapsed\"></div><div id=\"replay-track\"><div id=\"replay-fill\"></div>"
    "<div id=\"replay-marker\"></div></div><div id=\"replay-duration\"></div>";

std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f%%", fraction * 100.0);
  return text;
}

}  // namespace

void menu_ui::set_fps_text(const std::string& text) {
  if (!state_->overlay || text == fps_text_) return;
  fps_text_ = text;
  ui_document& tree = state_->overlay->tree();
  if (ui_node* fps = tree.find("fps")) tree.set_inner_markup(*fps, escape_rml(text));
  update_overlay_visibility();
}

bool menu_ui::set_notice(const std::string& text, bool keep_over_menu, int kind) {
  if (!state_->overlay) return false;
  ui_document& tree = state_->overlay->tree();
  ui_node* notice = tree.find("notice");
  if (!notice) return false;
  // The same notice set again costs no edit and still counts as success.
  if (text == notice_text_ && keep_over_menu == notice_kept_ && kind == notice_kind_) return true;
  notice_text_ = text;
  notice_kept_ = keep_over_menu;
  notice_kind_ = kind;
  tree.set_class(*notice, "notification", kind == 1);
  tree.set_class(*notice, "progress", kind == 2);
  tree.set_inner_markup(*notice,
                        text.empty() ? std::string() : "<span>" + escape_rml(text) + "</span>");
  update_overlay_visibility();
  return true;
}

void menu_ui::show_toast(const std::string& text, double seconds, int side) {
  if (!state_->overlay) return;
  ui_document& tree = state_->overlay->tree();
  if (ui_node* toast = tree.find("toast")) {
    tree.set_class(*toast, "left", side == 1);
    tree.set_inner_markup(*toast,
                          text.empty() ? std::string() : "<span>" + escape_rml(text) + "</span>");
  }
  // The time is only noted here, in seconds; toast_expiry_ is a clock time in milliseconds, and 0
  // means the toast isn't being timed.
  toast_expiry_ = 0;
  toast_pending_ = text.empty() ? 0 : seconds;
  update_overlay_visibility();
}

bool menu_ui::set_replay_bar(double fraction, const std::string& marker, const std::string& elapsed,
                             const std::string& duration) {
  // isfinite() is needed because NaN would pass both range comparisons.
  if (!state_->overlay || !std::isfinite(fraction) || fraction < 0 || fraction > 1 ||
      marker.empty() || elapsed.empty() || duration.empty()) {
    return false;
  }
  ui_document& tree = state_->overlay->tree();
  ui_node* notice = tree.find("notice");
  if (!notice) return false;
  // The elements are built only when the notice isn't already of kind 2; later calls just move the
  // fill and marker and change the texts.
  if (notice_kind_ != 2) {
    tree.set_class(*notice, "notification", false);
    tree.set_class(*notice, "progress", true);
    tree.set_inner_markup(*notice, replay_bar_skeleton);
  }
  const char* ids[] = {"replay-fill", "replay-marker", "replay-duration", "replay-elapsed"};
  // Checked before any use, since the lines below dereference the results of find().
  for (const char* id : ids) {
    if (!tree.find(id)) return false;
  }
  tree.set_property(*tree.find("replay-fill"), "width", percent(fraction));
  tree.set_property(*tree.find("replay-marker"), "left", percent(fraction));
  const auto set_text = [&](const char* id, const std::string& text) {
    ui_node* node = tree.find(id);
    const std::string markup = escape_rml(text);
    if (node->inner_source != markup) tree.set_inner_markup(*node, markup);
  };
  set_text("replay-marker", marker);
  set_text("replay-duration", duration);
  set_text("replay-elapsed", elapsed);
  // The duration is known not to be empty here, and a non-empty notice text is what keeps the
  // overlay shown.
  notice_text_ = duration;
  notice_kept_ = true;
  notice_kind_ = 2;
  update_overlay_visibility();
  return true;
}

void menu_ui::update_overlay_visibility() {
  if (!state_->overlay) return;
  ui_document& tree = state_->overlay->tree();
  const auto visibility = [&](const char* id, bool visible) {
    if (ui_node* node = tree.find(id)) {
      tree.set_property(*node, "visibility", visible ? "visible" : "hidden");
    }
  };
  visibility("fps", !open_ && !fps_text_.empty());
  visibility("toast", !open_);
  visibility("notice", !open_ || notice_kept_);
  const bool closed = !open_;
  // With no notice, the overlay is drawn only while the menu is closed and a toast is timed or a
  // frame rate is set. A notice shows it while the menu is closed, or also over the menu if it is
  // kept.
  state_->overlay->shown = notice_text_.empty()
                               ? (closed && (toast_expiry_ != 0 || !fps_text_.empty()))
                               : (closed || notice_kept_);
}

void menu_ui::run_toast_clock_on_open() {
  if (toast_expiry_ == 0) return;
  const std::uint64_t now = clock_();
  if (now < toast_expiry_) {
    // The toast is hidden while the menu is open, so its remaining time is put aside: an expiry of
    // 5000 at time 3500 leaves 1.5 seconds.
    toast_pending_ = static_cast<double>(toast_expiry_ - now) / 1000.0;
    toast_expiry_ = 0;
  } else {
    // The empty text clears the toast; the 4.0 has no effect with it.
    show_toast("", 4.0, 0);
  }
}
