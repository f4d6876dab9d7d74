// A menu entry: its label, help, value text and actions. Page builders fill
// the functions; every flag defaults to false and every function to empty.
#pragma once

#include <functional>
#include <string>

struct menu_item {
  std::string label;
  std::string help;                    // shown while selected; empty: the page's help
  std::function<std::string()> value;  // empty: the row has no value column
  std::function<void(int delta)> change;
  std::function<void()> activate;
  bool disabled = false;  // never selected; drawn as an information row
  std::function<void()> clear;
  bool heading = false;
  bool sub = false;                    // belongs under the previous row
  std::function<std::string()> error;  // a non-empty text draws an error row under the item
  bool separated = false;              // a gap above the row
};
