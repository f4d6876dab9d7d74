// The menu's documents as a tree the program edits: elements found by id,
// their classes, style properties and inner markup changed from code, and the
// whole written back out as markup for the layout engine. The layout engine
// keeps no editable tree of its own, so every change goes through here and
// the drawn document is rebuilt from the written markup when it changed, or
// changed in place where the edits since it was built allow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ui_node {
  bool is_text = false;
  std::string name;  // the tag name, or the text of a text node
  std::vector<std::pair<std::string, std::string>> attributes;  // in source order
  std::vector<std::pair<std::string, std::string>> properties;  // style set from code
  std::vector<ui_node> children;
  std::string inner_source;  // the markup last given to ui_document::set_inner_markup

  const std::string* attribute(std::string_view key) const;
  bool has_class(std::string_view cls) const;
  // The style attribute as written out: its own text, then the properties
  // set from code; none when there is neither.
  std::optional<std::string> style_attribute() const;

  bool operator==(const ui_node&) const = default;
};

// One edit of a document, in the terms a view needs to change the layout
// engine's copy in place.
struct ui_edit {
  enum class kind {
    replaced,  // the element at `path` changed (attributes or content)
    children,  // the children of the element at `path` were all replaced
    restyled,  // only the style properties of the element at `path` changed
  };
  kind what = kind::replaced;
  std::vector<int> path;      // child indices from the root element
  std::uint64_t version = 0;  // the document's version after the edit
  // A restyle of the element's own box (its place and size), which no
  // descendant inherits: the descendants keep their styles.
  bool own_box = false;
};

class ui_document {
 public:
  // Parses a whole document; false (and an empty document) on a document
  // without a root element.
  bool load(std::string_view html);
  bool empty() const { return root_.name.empty(); }

  // The first element with this id in document order, or null. Pointers stay
  // valid until the next set_inner_markup of an ancestor.
  ui_node* find(std::string_view id);
  const ui_node* find(std::string_view id) const;
  // The element that holds the element with this id, or null.
  ui_node* parent_of(std::string_view id);

  // Replaces all children of the element with the parsed markup.
  void set_inner_markup(ui_node& node, std::string_view markup);
  void set_class(ui_node& node, std::string_view cls, bool on);
  // Sets one style property (e.g. "bottom", "60px"); it overrides the same
  // property of the element's own style attribute.
  void set_property(ui_node& node, std::string_view property, std::string_view value);

  // Removes the document's style sheet links and gives their file names, so
  // the sheets are parsed once by the view instead of at every rebuild.
  std::vector<std::string> take_style_sheet_links();

  // The document as markup: text escaped, attributes quoted, void elements
  // without end tags, style sheet text as it was.
  std::string markup() const;
  // Changes on every edit, so a view knows when to rebuild.
  std::uint64_t version() const { return version_; }
  // The edits after `version`, oldest first (the list may hold older ones
  // too); null when they are not all known, e.g. across a load.
  const std::vector<ui_edit>* edits_since(std::uint64_t version) const;
  // Forgets the edits so far, once the view has followed them.
  void forget_edits();
  const ui_node& root() const { return root_; }

 private:
  void note_edit(ui_edit::kind what, const ui_node& node, bool own_box = false);
  void note_changes(const std::vector<ui_node>& before, const std::vector<ui_node>& after,
                    std::vector<int>& path);

  ui_node root_;
  std::uint64_t version_ = 1;
  std::vector<ui_edit> edits_;
  std::uint64_t edits_from_ = 1;  // every edit after this version is in edits_
};

// Parses a fragment as the content of a div: what set_inner_markup uses.
std::vector<ui_node> parse_markup_fragment(std::string_view markup);
// Writes nodes back out as markup.
void write_markup(std::string& out, const ui_node& node, bool raw_text = false);
