// The markup the menu generates into its documents: escaping of every text
// that comes from a page, an item or a caller, the rows of a page, the
// breadcrumb and the note line. Pure functions, so they are tested without a
// window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/menu/menu_page.h"

// "&", "<" and ">" become entities; every other byte, quotes included, is
// copied. Markup built from item texts can therefore never gain a tag.
std::string escape_rml(std::string_view text);
// The same appended to `out`; with `quotes` also '"' becomes "&quot;", for
// attribute values.
void append_escaped(std::string& out, std::string_view text, bool quotes);

// One item's row (and its error row when the item reports an error).
// `capturing` is true while a capture runs: the selected row then loses its
// value arrows.
void append_row_markup(std::string& out, const menu_item& item, int index, bool selected,
                       bool capturing);

// All rows of a page, in order, with no whitespace between tags.
std::string rows_markup(const menu_page& page, int selected, bool capturing);

// The titles of the second to the last page joined by "  /  " (escaped);
// empty with one page or none.
std::string breadcrumb_markup(const std::vector<menu_page>& pages);

// The note line: the capture prompt while a capture runs, else the selected
// item's help, else the page's help.
std::string note_markup(const menu_page* page, int selected, bool capturing,
                        const std::string& prompt);
