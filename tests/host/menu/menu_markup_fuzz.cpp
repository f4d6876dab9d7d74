// Item texts of any bytes must never add markup: the rows parse back into
// exactly the elements the menu generates, one row (and one error row) per
// item, with the ids and classes it gave them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/menu/menu_markup.h"
#include "host/menu/ui_document.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Only the generated tags may appear, and only text below the spans.
void check_generated(const ui_node& node) {
  if (node.is_text) return;
  require(node.name == "div" || node.name == "span");
  for (const auto& [key, value] : node.attributes) require(key == "class" || key == "id");
  for (const ui_node& child : node.children) check_generated(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is cut at 0xff bytes into the texts of a few items.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  menu_page page{"title", "help", {}};
  std::size_t expected_rows = 0;
  while (!input.empty() && page.items.size() < 16) {
    const std::size_t cut = input.find('\xff');
    const std::string text(input.substr(0, cut));
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    menu_item item;
    item.label = text;
    item.help = text;
    const unsigned kind = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 4;
    if (kind >= 1) item.value = [text] { return text; };
    if (kind >= 2) item.change = [](int) {};
    if (kind == 3) item.error = [text] { return text; };
    expected_rows += 1 + (kind == 3 && !text.empty() ? 1 : 0);
    page.items.push_back(std::move(item));
    page.title = text;
  }
  const std::vector<ui_node> rows = parse_markup_fragment(rows_markup(page, 0, false));
  require(rows.size() == expected_rows);
  int index = 0;
  for (const ui_node& row : rows) {
    check_generated(row);
    require(row.has_class("row"));
    if (row.has_class("error")) continue;
    const std::string* id = row.attribute("id");
    require(id && *id == "r" + std::to_string(index));
    ++index;
  }
  std::vector<menu_page> pages = {page, page, page};
  for (const ui_node& node : parse_markup_fragment(breadcrumb_markup(pages))) {
    require(node.is_text);
  }
  const std::vector<ui_node> note = parse_markup_fragment(note_markup(&page, 0, true, page.title));
  require(note.size() == 1 && note[0].name == "span" && note[0].has_class("key"));
  for (const ui_node& child : note[0].children) require(child.is_text);
  return 0;
}
