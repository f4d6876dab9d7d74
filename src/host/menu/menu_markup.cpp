/*
 * Builds markup text from menu pages by appending to strings. rows_markup() runs
 * append_row_markup() over the items, and their value and error callbacks are called on the way,
 * so the result holds the values of that moment. Row ids "r0", "r1" and so on, and the classes,
 * are a contract with menu_ui::select() and menu_listener, which find rows by them.
 */
#include "host/menu/menu_markup.h"

void append_escaped(std::string& out, std::string_view text, bool quotes) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (quotes) {
          out += "&quot;";
          break;
        }
        // Outside attributes a quote is harmless to the markup and is copied like other
        // characters.
        [[fallthrough]];
      default:
        out += c;
        break;
    }
  }
}

std::string escape_rml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

void append_row_markup(std::string& out, const menu_item& item, int index, bool selected,
                       bool capturing) {
  out += "<div class=\"row";
  if (item.disabled) out += " info";
  if (item.heading) out += " heading";
  if (item.sub) out += " sub";
  if (item.separated) out += " separated";
  if (item.value) out += " with-value";
  if (selected) out += " selected";
  out += "\" id=\"r";
  out += std::to_string(index);
  out += "\"><span class=\"label\">";
  out += escape_rml(item.label);
  out += "</span>";
  if (item.value) {
    const bool arrows = item.change && !(selected && capturing);
    out += "<span class=\"value\">";
    // menu_listener looks for the "back" class on the clicked element to step down instead of up.
    if (arrows) out += "<span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>";
    out += escape_rml(item.value());
    if (arrows) out += "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span>";
    out += "</span>";
  }
  out += "</div>";
  if (item.error) {
    const std::string error = item.error();
    if (!error.empty()) {
      // The row has no id, so the item numbering is unaffected, and "info" makes menu_listener
      // ignore it.
      out += "<div class=\"row info error\"><span class=\"label\">";
      out += escape_rml(error);
      out += "</span></div>";
    }
  }
}

std::string rows_markup(const menu_page& page, int selected, bool capturing) {
  std::string out;
  // A rough size per row that saves regrowing; longer rows still fit.
  out.reserve(page.items.size() * 160);
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    append_row_markup(out, page.items[i], static_cast<int>(i), static_cast<int>(i) == selected,
                      capturing);
  }
  return out;
}

std::string breadcrumb_markup(const std::vector<menu_page>& pages) {
  std::string crumb;
  // Starts at 1 to leave out the root: root, Display, Controls gives "Display  /  Controls".
  for (std::size_t i = 1; i < pages.size(); ++i) {
    if (i > 1) crumb += "  /  ";
    crumb += pages[i].title;
  }
  return escape_rml(crumb);
}

std::string note_markup(const menu_page* page, int selected, bool capturing,
                        const std::string& prompt) {
  if (capturing) return "<span class=\"key\">" + escape_rml(prompt) + "</span>";
  if (!page) return {};
  if (selected >= 0 && static_cast<std::size_t>(selected) < page->items.size() &&
      !page->items[static_cast<std::size_t>(selected)].help.empty()) {
    return escape_rml(page->items[static_cast<std::size_t>(selected)].help);
  }
  return escape_rml(page->help);
}
