// What menu_ui keeps of the document engine: shared by its navigation,
// drawing and overlay files only.
#pragma once

#include <litehtml.h>

#include <memory>
#include <string>

#include "host/menu/document_container.h"
#include "host/menu/font_library.h"
#include "host/menu/menu_ui.h"
#include "host/menu/ui_view.h"

struct menu_ui::state {
  SDL_Window* window = nullptr;
  kxr::renderer* renderer = nullptr;
  std::unique_ptr<font_library> fonts;
  std::unique_ptr<document_container> container;
  std::unique_ptr<litehtml::context> context;
  std::unique_ptr<ui_view> menu;     // null when the menu document did not load
  std::unique_ptr<ui_view> overlay;  // null when the overlay document did not load
  std::unique_ptr<menu_listener> listener;
  // Hit-test targets by their place in the tree, which survives rebuilds.
  std::string hover_target;
  std::string press_target;
  std::shared_ptr<litehtml::element> hover_element;
  int rows_scroll = 0;  // pixels the rows are scrolled up
  bool scroll_pending = false;
};

// A target's place: the child indices from the root, so the same element is
// recognised in a rebuilt document.
std::string element_path(const std::shared_ptr<litehtml::element>& element);
