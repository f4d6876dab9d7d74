/*
 * Checks the markup made from menu pages, first as exact strings and then as the element tree
 * parsed back from it. Item texts are escaped on their way into rows, breadcrumb and note, so a
 * label full of tags must return as a single text node. The document tests load a small page, edit
 * elements found by id, and use the version number and the list of edits to see what each change
 * touched. The table of edits is one sequence: every entry is applied to the document the previous
 * entry left behind.
 */
#include "host/menu/menu_markup.h"

#include <gtest/gtest.h>

#include "host/menu/ui_document.h"

namespace {

// The change function does nothing; its mere presence is what gives the row arrows. A row with a
// value and no change shows the value alone.
menu_item value_item(std::string label, std::string value, bool with_change) {
  menu_item item;
  item.label = std::move(label);
  item.value = [value] { return value; };
  if (with_change) item.change = [](int) {};
  return item;
}

TEST(menu_markup, escape_turns_markup_characters_into_entities_only) {
  struct row {
    const char* text;
    const char* escaped;
  };
  // Only <, > and & are replaced. Quotes stay because the texts are put between tags and not
  // inside attributes. An "&amp;" already in the text is escaped again, so that it is displayed as
  // written.
  const row rows[] = {
      {"plain", "plain"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"&amp;", "&amp;amp;"},
      {"\"quoted\" 'single'", "\"quoted\" 'single'"},
      {"</div><div id=\"r0\">", "&lt;/div&gt;&lt;div id=\"r0\"&gt;"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(escape_rml(r.text), r.escaped) << r.text;
}

TEST(menu_markup, rows_carry_their_classes_value_and_arrows_exactly) {
  menu_item disabled;
  disabled.label = "Info";
  disabled.disabled = true;
  // A heading is also disabled here, and its markup carries both classes, "info" and "heading".
  menu_item heading;
  heading.label = "Player 1";
  heading.heading = true;
  heading.disabled = true;
  menu_item sub_separated = value_item("Brake", "Down", false);
  sub_separated.sub = true;
  sub_separated.separated = true;
  menu_item with_error;
  with_error.label = "Gas";
  with_error.error = [] { return std::string("Bound <twice>"); };
  // Has an error function with nothing to report: an empty text must add no error row.
  menu_item quiet_error;
  quiet_error.label = "Fine";
  quiet_error.error = [] { return std::string(); };

  struct row {
    menu_item item;
    int index;
    bool selected, capturing;
    const char* markup;
  };
  // The arrows vanish only when a row is both selected and capturing; the third case captures
  // without being selected and keeps them. An error row follows its item's row and has no id, so
  // ids still number the items.
  const row rows[] = {
      {value_item("Volume", "80%", true), 2, true, false,
       "<div class=\"row with-value selected\" id=\"r2\"><span class=\"label\">Volume</span>"
       "<span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>80%"
       "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span></span></div>"},
      {value_item("Volume", "80%", true), 2, true, true,
       "<div class=\"row with-value selected\" id=\"r2\"><span class=\"label\">Volume</span>"
       "<span class=\"value\">80%</span></div>"},
      {value_item("Volume", "80%", true), 3, false, true,
       "<div class=\"row with-value\" id=\"r3\"><span class=\"label\">Volume</span>"
       "<span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>80%"
       "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span></span></div>"},
      {disabled, 0, false, false,
       "<div class=\"row info\" id=\"r0\"><span class=\"label\">Info</span></div>"},
      {heading, 1, false, false,
       "<div class=\"row info heading\" id=\"r1\"><span class=\"label\">Player 1</span></div>"},
      {sub_separated, 12, false, false,
       "<div class=\"row sub separated with-value\" id=\"r12\"><span class=\"label\">Brake</span>"
       "<span class=\"value\">Down</span></div>"},
      {with_error, 4, false, false,
       "<div class=\"row\" id=\"r4\"><span class=\"label\">Gas</span></div>"
       "<div class=\"row info error\"><span class=\"label\">Bound &lt;twice&gt;</span></div>"},
      {quiet_error, 5, false, false,
       "<div class=\"row\" id=\"r5\"><span class=\"label\">Fine</span></div>"},
  };
  for (const row& r : rows) {
    // The function appends to the string it is given, so each case needs an empty one.
    std::string out;
    append_row_markup(out, r.item, r.index, r.selected, r.capturing);
    EXPECT_EQ(out, r.markup) << r.item.label;
  }
}

TEST(menu_markup, breadcrumb_and_note) {
  // The root page is never named in the breadcrumb, so a single page gives an empty text.
  std::vector<menu_page> pages = {{"MENU", "root help", {}}};
  EXPECT_EQ(breadcrumb_markup(pages), "");
  pages.push_back({"Display", "", {}});
  pages.push_back({"A & B", "page help", {}});
  EXPECT_EQ(breadcrumb_markup(pages), "Display  /  A &amp; B");

  // Taken after the last push_back, since a further one could move the pages and leave this
  // reference dangling.
  menu_page& page = pages.back();
  menu_item helped;
  helped.label = "x";
  helped.help = "item <help>";
  // The first item has no help and index 7 below is past the end; both fall back to the page's
  // help. The last check shows the key text taking the place of the item's help.
  page.items = {menu_item{}, helped};
  EXPECT_EQ(note_markup(&page, 0, false, ""), "page help");
  EXPECT_EQ(note_markup(&page, 1, false, ""), "item &lt;help&gt;");
  EXPECT_EQ(note_markup(&page, 7, false, ""), "page help");
  EXPECT_EQ(note_markup(&page, 1, true, "Press <key>"),
            "<span class=\"key\">Press &lt;key&gt;</span>");
}

TEST(ui_document, elements_by_id_take_markup_classes_and_properties) {
  ui_document doc;
  ASSERT_TRUE(
      doc.load("<html><head><style>a > b { color: red }</style></head><body>"
               "<div id=\"rows\" class=\"list\" style=\"color: blue\">old</div>"
               "<div id=\"note\"></div></body></html>"));
  ui_node* rows = doc.find("rows");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(doc.find("missing"), nullptr);
  // The number itself does not matter here, only that an edit changes it.
  const auto version = doc.version();
  doc.set_inner_markup(*rows, "<div class=\"row\" id=\"r0\">A &amp; B</div>");
  EXPECT_NE(doc.version(), version);
  ASSERT_NE(doc.find("r0"), nullptr);
  // Elements are looked up again by id after the markup was replaced, not kept in pointers from
  // before.
  doc.set_class(*doc.find("r0"), "selected", true);
  EXPECT_TRUE(doc.find("r0")->has_class("selected"));
  doc.set_class(*doc.find("rows"), "list", false);
  doc.set_property(*doc.find("rows"), "top", "-20px");
  const auto before_same = doc.version();
  // Setting a property to the value it already has must not count as a change.
  doc.set_property(*doc.find("rows"), "top", "-20px");
  EXPECT_EQ(doc.version(), before_same);
  // Removing the last class leaves an empty class attribute behind. The new property is joined to
  // the existing inline style with a semicolon, and the > inside the style sheet is written back
  // unescaped.
  EXPECT_EQ(doc.markup(),
            "<!DOCTYPE html><html><head><style>a > b { color: red }</style></head><body>"
            "<div id=\"rows\" class=\"\" style=\"color: blue;top:-20px;\">"
            "<div class=\"row selected\" id=\"r0\">A &amp; B</div></div>"
            "<div id=\"note\"></div></body></html>");
}

TEST(ui_document, escaped_text_stays_text_through_a_round_trip) {
  // Whatever an item's text holds, the rows keep exactly one element per row.
  const std::string label = "</span></div><div class=\"row\" id=\"r9\">&lt;x&gt; \"q\"";
  menu_page page{"p", "", {}};
  page.items.resize(2);
  page.items[0].label = label;
  page.items[1].label = "two";
  const std::vector<ui_node> nodes = parse_markup_fragment(rows_markup(page, 0, false));
  ASSERT_EQ(nodes.size(), 2u);
  ASSERT_EQ(nodes[0].children.size(), 1u);
  ASSERT_EQ(nodes[0].children[0].children.size(), 1u);
  EXPECT_TRUE(nodes[0].children[0].children[0].is_text);
  // A text node keeps its text in `name`, unescaped again by the parser.
  EXPECT_EQ(nodes[0].children[0].children[0].name, label);
}

TEST(ui_document, edits_are_noted_down_to_the_smallest_change) {
  ui_document doc;
  ASSERT_TRUE(doc.load("<html><body><div id=\"rows\"></div><div id=\"note\"></div></body></html>"));
  // Applies one change and returns a copy of the edits it caused. The list may hold older entries
  // as well, so it is filtered by version. The copy is needed because the pointer leads into the
  // document, which goes on changing.
  const auto note = [&](std::string_view id, std::string_view markup) {
    const std::uint64_t version = doc.version();
    doc.set_inner_markup(*doc.find(id), markup);
    const std::vector<ui_edit>* edits = doc.edits_since(version);
    EXPECT_NE(edits, nullptr);
    std::vector<ui_edit> out;
    if (edits) {
      for (const ui_edit& e : *edits) {
        if (e.version > version) out.push_back(e);
      }
    }
    return out;
  };
  using kind = ui_edit::kind;
  struct expected {
    kind what;
    std::vector<int> path;
  };
  struct row {
    const char* id;
    const char* markup;
    std::vector<expected> edits;
  };
  // <html> holds <head> and <body>; #rows is the body's first child.
  const row rows[] = {
      {"rows",
       "<div id=\"a\"><span>1</span><span>x</span></div><div id=\"b\">2</div>",
       {{kind::children, {1, 0}}}},
      {"rows", "<div id=\"a\"><span>1</span><span>x</span></div><div id=\"b\">2</div>", {}},
      {"rows",
       "<div id=\"a\"><span>1</span><span>y</span></div><div id=\"b\">3</div>",
       {{kind::children, {1, 0, 0, 1}}, {kind::children, {1, 0, 1}}}},
      {"rows",
       "<div id=\"a\" class=\"on\"><span>1</span><span>y</span></div><div id=\"b\">3</div>",
       {{kind::replaced, {1, 0, 0}}}},
      {"note", "text", {{kind::children, {1, 1}}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.markup);
    const std::vector<ui_edit> edits = note(r.id, r.markup);
    ASSERT_EQ(edits.size(), r.edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i) {
      EXPECT_EQ(edits[i].what, r.edits[i].what);
      EXPECT_EQ(edits[i].path, r.edits[i].path);
    }
  }
  const std::uint64_t version = doc.version();
  // A property set directly is noted as a restyle of that element, a smaller edit than the
  // replacement a changed class caused through new markup.
  doc.set_property(*doc.find("b"), "top", "2px");
  ASSERT_NE(doc.edits_since(version), nullptr);
  EXPECT_EQ(doc.edits_since(version)->back().what, kind::restyled);
  EXPECT_EQ(doc.edits_since(version)->back().path, (std::vector<int>{1, 0, 1}));
  // A new document forgets what came before it.
  ASSERT_TRUE(doc.load("<html><body></body></html>"));
  // Null, unlike an empty list, says that the changes since that version cannot be told.
  EXPECT_EQ(doc.edits_since(version), nullptr);
}

}  // namespace
