/*
 * Parses HTML with Gumbo into a tree of its own, edits that tree and writes it back as markup.
 * Gumbo's output lives just long enough to be copied into ui_node values. An edit that changes
 * something first advances the version and then records where it happened as a path of child
 * indices, so a view can follow it in place. When the path cannot be found or the list is full,
 * the history is dropped, and a view at an older version gets null from edits_since and must
 * rebuild.
 */
#include "host/menu/ui_document.h"

#include <gumbo.h>

#include "host/menu/menu_markup.h"

#include <algorithm>

namespace {

// write_markup ends these elements after the start tag, without children or an end tag.
bool is_void_element(std::string_view tag) {
  static constexpr std::string_view void_tags[] = {"area",   "base",  "br",    "col",  "embed",
                                                   "hr",     "img",   "input", "link", "meta",
                                                   "source", "track", "wbr"};
  return std::find(std::begin(void_tags), std::end(void_tags), tag) != std::end(void_tags);
}

// HTML parsers do not decode entities inside these elements, so escaping a style rule such as `a >
// b` would change its meaning.
bool is_raw_text_element(std::string_view tag) {
  return tag == "style" || tag == "script";
}

// Gumbo has no name for a tag it does not know, so that name is cut from the source text and
// lowercased: `<My-Row a="1">` gives `my-row`. The source text must therefore still be alive here.
std::string tag_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name;
}

// Copies a Gumbo node and its descendants into `to`, which must be fresh. Callers filter out
// comments first, since whatever is not text is read as an element below.
void convert(const GumboNode& from, ui_node& to) {
  if (from.type == GUMBO_NODE_TEXT || from.type == GUMBO_NODE_WHITESPACE ||
      from.type == GUMBO_NODE_CDATA) {
    to.is_text = true;
    to.name = from.v.text.text;
    return;
  }
  const GumboElement& element = from.v.element;
  to.name = tag_name(element);
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    to.attributes.emplace_back(attr->name, attr->value);
  }
  for (unsigned i = 0; i < element.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
    // Skipped nodes take no place in `children`, so the indices in edit paths count just the nodes
    // kept.
    if (child->type == GUMBO_NODE_COMMENT || child->type == GUMBO_NODE_DOCUMENT) continue;
    convert(*child, to.children.emplace_back());
  }
}

// Owns one Gumbo parse, and keeps the options because the output must be destroyed with the ones
// it was made with. Copying is deleted, as two owners would destroy the same output twice.
struct parsed_markup {
  GumboOptions options = kGumboDefaultOptions;
  GumboOutput* output = nullptr;
  parsed_markup(std::string_view text, GumboTag context) {
    // A tag makes Gumbo parse the text as the content of that element; GUMBO_TAG_LAST means a
    // whole document.
    options.fragment_context = context;
    options.max_errors = 0;
    output = gumbo_parse_with_options(&options, text.data(), text.size());
  }
  ~parsed_markup() {
    if (output) gumbo_destroy_output(&options, output);
  }
  parsed_markup(const parsed_markup&) = delete;
  parsed_markup& operator=(const parsed_markup&) = delete;
};

// Searches depth first, a node before its children, so the first of several equal ids wins. The
// template serves both the const and the non-const find.
template <typename Node>
Node* find_in(Node& node, std::string_view id) {
  if (node.is_text) return nullptr;
  if (const std::string* own = node.attribute("id"); own && *own == id) return &node;
  for (auto& child : node.children) {
    if (Node* found = find_in(child, id)) return found;
  }
  return nullptr;
}

// Compares addresses, not content, so `node` must be the object in the tree and not an equal copy.
// The first child of the root's second child gives {1, 0}, and the root itself an empty path. On
// failure `path` is left as it came in.
bool path_to(const ui_node& from, const ui_node& node, std::vector<int>& path) {
  if (&from == &node) return true;
  for (std::size_t i = 0; i < from.children.size(); ++i) {
    path.push_back(static_cast<int>(i));
    if (path_to(from.children[i], node, path)) return true;
    path.pop_back();
  }
  return false;
}

// Beyond this many edits between two builds a view rebuilds anyway.
constexpr std::size_t max_edits = 256;

// The words are views into `text` and must not be used after it changes.
std::vector<std::string_view> split_classes(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

}  // namespace

const std::string* ui_node::attribute(std::string_view key) const {
  for (const auto& [name, value] : attributes) {
    if (name == key) return &value;
  }
  return nullptr;
}

bool ui_node::has_class(std::string_view cls) const {
  const std::string* classes = attribute("class");
  if (!classes) return false;
  for (std::string_view word : split_classes(*classes)) {
    if (word == cls) return true;
  }
  return false;
}

// The properties follow the element's own text because a later declaration overrides an earlier
// one in CSS. `top:1px` with the property bottom = 60px gives `top:1px;bottom:60px;`; the added
// semicolon keeps the two apart.
std::optional<std::string> ui_node::style_attribute() const {
  const std::string* own = attribute("style");
  if (properties.empty()) return own ? std::optional<std::string>(*own) : std::nullopt;
  std::string style;
  if (own) {
    style = *own;
    if (!own->empty() && own->back() != ';') style += ';';
  }
  for (const auto& [property, value] : properties) {
    style += property;
    style += ':';
    style += value;
    style += ';';
  }
  return style;
}

std::vector<ui_node> parse_markup_fragment(std::string_view markup) {
  std::vector<ui_node> nodes;
  parsed_markup parse(markup, GUMBO_TAG_DIV);
  // A fragment parse puts the content under a synthetic html element.
  const GumboNode* root = parse.output->root;
  if (!root || root->type != GUMBO_NODE_ELEMENT) return nodes;
  for (unsigned i = 0; i < root->v.element.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(root->v.element.children.data[i]);
    if (child->type == GUMBO_NODE_COMMENT) continue;
    convert(*child, nodes.emplace_back());
  }
  return nodes;
}

// `raw_text` describes the parent: it is set for the children of style and script, whose text goes
// out unescaped.
void write_markup(std::string& out, const ui_node& node, bool raw_text) {
  if (node.is_text) {
    if (raw_text) {
      out += node.name;
    } else {
      append_escaped(out, node.name, false);
    }
    return;
  }
  out += '<';
  out += node.name;
  const auto write_attribute = [&](std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value, true);
    out += '"';
  };
  for (const auto& [name, value] : node.attributes) {
    // The written style merges the properties in, and it has a value here because the attribute
    // exists. An element with properties but no style attribute gets one after the loop.
    write_attribute(name, name == "style" ? *node.style_attribute() : value);
  }
  if (!node.attribute("style") && !node.properties.empty()) {
    write_attribute("style", *node.style_attribute());
  }
  out += '>';
  if (is_void_element(node.name)) return;
  const bool raw = is_raw_text_element(node.name);
  for (const auto& child : node.children) write_markup(out, child, raw);
  out += "</";
  out += node.name;
  out += '>';
}

// The tree is emptied and the version advanced before parsing, so a failed load also counts as a
// change. Forgetting the edits after the advance makes edits_since return null for versions from
// before the load.
bool ui_document::load(std::string_view html) {
  root_ = ui_node{};
  ++version_;
  forget_edits();
  parsed_markup parse(html, GUMBO_TAG_LAST);
  if (!parse.output->root || parse.output->root->type != GUMBO_NODE_ELEMENT) return false;
  convert(*parse.output->root, root_);
  return true;
}

ui_node* ui_document::find(std::string_view id) {
  return find_in(root_, id);
}

ui_node* ui_document::parent_of(std::string_view id) {
  struct walker {
    std::string_view id;
    ui_node* operator()(ui_node& node) const {
      // Tests children rather than the node itself, so the root's own id has no parent and gives
      // null.
      for (ui_node& child : node.children) {
        if (child.is_text) continue;
        if (const std::string* own = child.attribute("id"); own && *own == id) return &node;
        if (ui_node* found = (*this)(child)) return found;
      }
      return nullptr;
    }
  };
  return walker{id}(root_);
}
const ui_node* ui_document::find(std::string_view id) const {
  return find_in(root_, id);
}

void ui_document::set_inner_markup(ui_node& node, std::string_view markup) {
  std::vector<ui_node> children = parse_markup_fragment(markup);
  node.inner_source.assign(markup);
  // Equal content leaves the version alone, so no rebuild follows. The comparison covers every
  // field, so classes or properties set from code below this node count as differences and are
  // replaced by the parsed markup.
  if (children == node.children) return;
  ++version_;
  std::vector<int> path;
  // Edits are noted while the old children are still in place, since note_changes compares both
  // lists.
  if (edits_.size() >= max_edits || !path_to(root_, node, path)) {
    forget_edits();
  } else {
    note_changes(node.children, children, path);
  }
  // Pointers to the old descendants are invalid from here on.
  node.children = std::move(children);
}

const std::vector<ui_edit>* ui_document::edits_since(std::uint64_t version) const {
  // With edits_from_ at 5, version 5 gets the list and version 4 gets null. The list is not cut to
  // `version`, so the caller skips older entries by their own version.
  return version >= edits_from_ ? &edits_ : nullptr;
}

// Callers advance version_ first, because the edit is stamped with it and forget_edits takes it as
// the new starting point.
void ui_document::note_edit(ui_edit::kind what, const ui_node& node, bool own_box) {
  ui_edit edit{what, {}, version_, own_box};
  if (edits_.size() >= max_edits || !path_to(root_, node, edit.path)) {
    forget_edits();
    return;
  }
  edits_.push_back(std::move(edit));
}

void ui_document::note_changes(const std::vector<ui_node>& before,
                               const std::vector<ui_node>& after, std::vector<int>& path) {
  // Elements changed one for one are followed down to the smallest change;
  // changed text, or elements that came or went, replace all children.
  bool one_for_one = before.size() == after.size();
  // Two items whose second has a new class pass this test and give one edit at index 1. A text
  // going from "A" to "B" fails it and replaces the whole child list.
  for (std::size_t i = 0; one_for_one && i < before.size(); ++i) {
    one_for_one =
        before[i].is_text == after[i].is_text && (!before[i].is_text || before[i] == after[i]);
  }
  if (!one_for_one) {
    edits_.push_back(ui_edit{ui_edit::kind::children, path, version_});
    return;
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    path.push_back(static_cast<int>(i));
    // A `replaced` edit covers the element's content as well, so there is no need to descend
    // further.
    if (before[i].name != after[i].name || before[i].attributes != after[i].attributes ||
        before[i].properties != after[i].properties) {
      edits_.push_back(ui_edit{ui_edit::kind::replaced, path, version_});
    } else {
      note_changes(before[i].children, after[i].children, path);
    }
    path.pop_back();
  }
}

// Must follow the version's advance: otherwise a view at the previous version would be handed an
// empty list for a change it has not seen.
void ui_document::forget_edits() {
  edits_.clear();
  edits_from_ = version_;
}

void ui_document::set_class(ui_node& node, std::string_view cls, bool on) {
  // A class already in the wanted state causes no new version and no edit.
  if (node.has_class(cls) == on) return;
  std::string* classes = nullptr;
  for (auto& [name, value] : node.attributes) {
    if (name == "class") classes = &value;
  }
  // Reached just when switching on, since switching off without a class attribute has already
  // returned.
  if (!classes) classes = &node.attributes.emplace_back("class", "").second;
  // The split words point into `*classes`, so the new text is built apart and moved in at the end.
  // Removing "on" from "row on big" gives "row big"; repeated copies of the class go too.
  std::string joined;
  for (std::string_view word : split_classes(*classes)) {
    if (word == cls) continue;
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (on) {
    if (!joined.empty()) joined += ' ';
    joined += cls;
  }
  *classes = std::move(joined);
  ++version_;
  note_edit(ui_edit::kind::replaced, node);
}

namespace {

// The properties of an element's own box: none of them is inherited, and
// the descendants' styles do not read them.
bool is_own_box_property(std::string_view property) {
  static constexpr std::string_view box[] = {"top",        "bottom",    "left",      "right",
                                             "width",      "height",    "min-width", "max-width",
                                             "min-height", "max-height"};
  return std::find(std::begin(box), std::end(box), property) != std::end(box);
}

}  // namespace

void ui_document::set_property(ui_node& node, std::string_view property, std::string_view value) {
  for (auto& [name, current] : node.properties) {
    if (name == property) {
      // Setting the same value again is free, so code may call this repeatedly without causing a
      // rebuild.
      if (current == value) return;
      current.assign(value);
      ++version_;
      note_edit(ui_edit::kind::restyled, node, is_own_box_property(property));
      return;
    }
  }
  // A new property goes to the end, while a changed one keeps its place, so properties are written
  // in the order they were first set.
  node.properties.emplace_back(std::string(property), std::string(value));
  ++version_;
  note_edit(ui_edit::kind::restyled, node, is_own_box_property(property));
}

std::vector<std::string> ui_document::take_style_sheet_links() {
  std::vector<std::string> names;
  struct walker {
    std::vector<std::string>& names;
    void operator()(ui_node& node) const {
      auto& children = node.children;
      for (auto it = children.begin(); it != children.end();) {
        // Both pointers lead into the element, so the name is copied out before the erase destroys
        // it. The erase returns the next child, hence no increment in that branch.
        const std::string* rel = it->attribute("rel");
        const std::string* href = it->attribute("href");
        if (!it->is_text && it->name == "link" && rel && *rel == "stylesheet" && href) {
          names.push_back(*href);
          it = children.erase(it);
        } else {
          (*this)(*it);
          ++it;
        }
      }
    }
  };
  walker{names}(root_);
  ++version_;
  // Removing children shifts the indices of their later siblings, so paths recorded earlier no
  // longer fit the tree.
  forget_edits();
  return names;
}

std::string ui_document::markup() const {
  // The tree starts at the root element and holds no doctype, so it is written here; an empty
  // document gives the doctype alone.
  std::string out = "<!DOCTYPE html>";
  if (!empty()) write_markup(out, root_);
  return out;
}
