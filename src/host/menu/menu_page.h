// A page of the in-game menu: its title (also the page's identity for
// menu_ui::update_page and its breadcrumb entry), its help line and its rows.
#pragma once

#include <string>
#include <vector>

#include "board/game/menu_item.h"

struct menu_page {
  std::string title;
  std::string help;
  std::vector<menu_item> items;
};
