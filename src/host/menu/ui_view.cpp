/*
 * Keeps an engine document in step with an editable tree, then lays it out, draws it and answers
 * questions about its boxes. An update replays the tree's recorded edits on the live document
 * where it can, and otherwise builds the document again from the tree's markup; any failure on the
 * way ends in that rebuild. Edits name their place by a path of child indexes, which is translated
 * to an engine element by counting tags. Elements made and styled in place are remembered, so that
 * one taken off the document can return without being styled again. Drawing and the box queries
 * use the layout of the last update, so that has to run first.
 */
#include "host/menu/ui_view.h"

#include <litehtml/el_space.h>
#include <litehtml/el_text.h>

#include <algorithm>

namespace {

// Whether a selector's match can change without its own element, or one of
// its ancestors, being styled again: those are styled once, when made.
bool selectors_follow_edits(const litehtml::css& sheet) {
  for (const auto& selector : sheet.selectors()) {
    for (const litehtml::css_selector* at = selector.get(); at; at = at->m_left.get()) {
      // Changing one element can change whether a sibling matches, and siblings are not styled
      // again. The walk over m_left finds this anywhere in the chain: ".a + .b .c" passes at .c
      // and is refused at .b.
      if (at->m_left && (at->m_combinator == litehtml::combinator_adjacent_sibling ||
                         at->m_combinator == litehtml::combinator_general_sibling)) {
        return false;
      }
      for (const auto& attribute : at->m_right.m_attrs) {
        if (attribute.condition == litehtml::select_pseudo_class ||
            attribute.condition == litehtml::select_pseudo_element ||
            attribute.attribute == "style") {
          return false;
        }
      }
    }
  }
  return true;
}

// Elements made in place only when the engine makes nothing more of them
// (style sheets, table boxes).
bool made_in_place(std::string_view tag) {
  // A refused tag makes make_elements fail, and with it the edit, so the document is built again
  // from markup.
  static constexpr std::string_view refused[] = {"style", "link",     "script", "table", "tbody",
                                                 "thead", "tfoot",    "tr",     "td",    "th",
                                                 "col",   "colgroup", "caption"};
  return std::find(std::begin(refused), std::end(refused), tag) == std::end(refused);
}

// Elements made in place are styled from the master sheet and sheets_ alone. Rules from a style
// element in the tree would be missed, so its presence anywhere below the root turns editing in
// place off.
bool holds_style_element(const ui_node& node) {
  if (node.is_text) return false;
  if (node.name == "style") return true;
  return std::any_of(node.children.begin(), node.children.end(), holds_style_element);
}

// The engine's text and space elements have an empty tag name, which is how they are told from
// real tags here.
bool is_tag(const litehtml::element::ptr& element) {
  const char* tag = element->get_tagName();
  return tag && *tag;
}

// A style sheet can give any tag a table display, so the list of refused tag names is not enough.
// This has to run after the styles are parsed, and looks through the whole subtree.
bool has_table_display(const litehtml::element::ptr& element) {
  switch (element->get_display()) {
    case litehtml::display_table:
    case litehtml::display_inline_table:
    case litehtml::display_table_caption:
    case litehtml::display_table_cell:
    case litehtml::display_table_column:
    case litehtml::display_table_column_group:
    case litehtml::display_table_footer_group:
    case litehtml::display_table_header_group:
    case litehtml::display_table_row:
    case litehtml::display_table_row_group:
      return true;
    default:
      break;
  }
  for (std::size_t i = 0; i < element->get_children_count(); ++i) {
    if (has_table_display(element->get_child(static_cast<int>(i)))) return true;
  }
  return false;
}

// A path counts as its own prefix: {1,2} is a prefix of {1,2} and {1,2,5}, but not of {1,3}. The
// size test comes first so that std::equal cannot read past the end of the longer prefix.
bool is_prefix(const std::vector<int>& prefix, const std::vector<int>& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Whether applying `later` makes applying `earlier` needless.
bool covers(const ui_edit& later, const ui_edit& earlier) {
  switch (later.what) {
    case ui_edit::kind::replaced:
      // The new element is made from the tree as it stands now, so it already carries earlier
      // edits made at or below its place.
      return is_prefix(later.path, earlier.path);
    case ui_edit::kind::children:
      // Making the children again leaves the element itself alone. A children edit at {0}
      // therefore covers a restyle at {0,2}, but a restyle at {0} must still be applied.
      return is_prefix(later.path, earlier.path) &&
             (earlier.path.size() > later.path.size() || earlier.what == ui_edit::kind::children);
    case ui_edit::kind::restyled:
      break;
  }
  return false;
}

}  // namespace

// The sheets are not parsed here, since that needs the ratio; build() does it. When reading or
// parsing fails, the sheet names stay as they were.
bool ui_view::load(const std::string& name) {
  std::string text;
  if (!container_.read_file(name, text) || !tree_.load(text)) return false;
  sheet_names_ = tree_.take_style_sheet_links();
  return true;
}

void ui_view::build() {
  if (built_ratio_ != container_.ratio() || !document_) {
    // dp lengths depend on the ratio: parse the sheets again for it.
    sheets_ = litehtml::css();
    for (const std::string& name : sheet_names_) {
      litehtml::tstring text, base;
      container_.import_css(text, name, base);
      sheets_.parse_stylesheet(text.c_str(), name.c_str(), nullptr, nullptr);
    }
    // Matching rules are applied in list order, so the selectors of all the sheets have to be
    // sorted by specificity together, after the last one is parsed.
    sheets_.sort_selectors();
    sheets_allow_edits_ =
        selectors_follow_edits(sheets_) && selectors_follow_edits(context_.master_css());
  }
  // The remembered elements belong to the document about to be replaced and must not be put into
  // the new one.
  styled_.clear();
  const std::string markup = tree_.markup();
  document_ = litehtml::document::createFromUTF8(markup.c_str(), &container_, &context_, &sheets_);
  document_allows_edits_ = !holds_style_element(tree_.root());
}

void ui_view::update() {
  litehtml::position client;
  container_.get_client_rect(client);
  if (!document_ || built_version_ != tree_.version() || built_ratio_ != container_.ratio()) {
    // Edits are not tried after a change of ratio: lengths already computed in the document would
    // keep the old one.
    if (!document_ || built_ratio_ != container_.ratio() || !apply_edits()) build();
    built_version_ = tree_.version();
    built_ratio_ = container_.ratio();
    tree_.forget_edits();
    // No client width equals -1, so the layout below runs even when the viewport has kept its
    // size.
    laid_out_width_ = -1;
  }
  if (document_ && (laid_out_width_ != client.width || laid_out_height_ != client.height)) {
    // Media queries are evaluated for the new size before the layout that depends on them.
    document_->media_changed();
    document_->render(client.width);
    laid_out_width_ = client.width;
    laid_out_height_ = client.height;
  }
}

// Returns false when the document cannot follow the tree in place, and update() then builds it.
// The edits are replayed against the tree's present state, not the state at the time of each edit.
bool ui_view::apply_edits() {
  if (!sheets_allow_edits_ || !document_allows_edits_ || !document_->root()) return false;
  const std::vector<ui_edit>* edits = tree_.edits_since(built_version_);
  if (!edits) return false;
  // The list may still begin with edits the document already has. Everything after the first newer
  // one is applied, which relies on the versions being in ascending order.
  auto first = std::find_if(edits->begin(), edits->end(),
                            [&](const ui_edit& edit) { return edit.version > built_version_; });
  for (auto at = first; at != edits->end(); ++at) {
    // For example, a restyle at {3,1} followed by a replacement at {3} is skipped, because the
    // replacement makes that whole subtree from the present tree.
    const bool needless =
        std::any_of(at + 1, edits->end(), [&](const ui_edit& later) { return covers(later, *at); });
    // A failed edit leaves the engine's document half changed: it is built
    // again from the tree.
    if (!needless && !apply_edit(*at)) return false;
  }
  return true;
}

// The engine's element for the tree's element at the first `depth` steps of
// `path`, found by counting elements (text is split differently by the
// engine); null when the two documents do not agree on the way.
litehtml::element::ptr ui_view::engine_element(const std::vector<int>& path, std::size_t depth,
                                               const ui_node*& node) const {
  node = &tree_.root();
  litehtml::element::ptr element = document_->root();
  for (std::size_t step = 0; step < depth; ++step) {
    const auto index = static_cast<std::size_t>(path[step]);
    if (index >= node->children.size() || node->children[index].is_text) return nullptr;
    // With the children text, div, text, p, a path step of 3 has one tag before it, so the
    // engine's second tag child is taken, however many words and spaces lie between.
    const auto tags_before = std::count_if(node->children.begin(), node->children.begin() + index,
                                           [](const ui_node& child) { return !child.is_text; });
    litehtml::element::ptr found;
    std::ptrdiff_t seen = 0;
    for (std::size_t i = 0; i < element->get_children_count() && !found; ++i) {
      litehtml::element::ptr child = element->get_child(static_cast<int>(i));
      if (is_tag(child) && seen++ == tags_before) found = child;
    }
    if (!found) return nullptr;
    element = found;
    node = &node->children[index];
  }
  // Names are compared only at the end of the path; the steps before it are checked by count
  // alone. With a depth of 0 this compares the two roots.
  if (!is_tag(element) || node->name != element->get_tagName()) return nullptr;
  return element;
}

// Appends the engine's elements for a node to `out`, unstyled and without a parent. One text node
// can give many elements, or a tag exactly one. A refused tag anywhere below makes the whole call
// fail.
bool ui_view::make_elements(const ui_node& node, litehtml::elements_vector& out) {
  if (node.is_text) {
    container_.split_text(
        node.name.c_str(),
        [&](const char* word) {
          out.push_back(std::make_shared<litehtml::el_text>(word, document_));
        },
        [&](const char* space) {
          out.push_back(std::make_shared<litehtml::el_space>(space, document_));
        });
    return true;
  }
  if (!made_in_place(node.name)) return false;
  litehtml::string_map attributes;
  for (const auto& [name, value] : node.attributes) attributes[name] = value;
  if (auto style = node.style_attribute()) attributes["style"] = *style;
  litehtml::element::ptr element = document_->create_element(node.name.c_str(), attributes);
  if (!element) return false;
  litehtml::elements_vector children;
  for (const ui_node& child : node.children) {
    if (!make_elements(child, children)) return false;
  }
  for (const auto& child : children) element->appendChild(child);
  out.push_back(element);
  return true;
}

// Styles elements in their places as the engine styles a new document.
bool ui_view::style_new_elements(const litehtml::elements_vector& made) {
  // The elements must already be in the document, because selectors look at ancestors and styles
  // are inherited from the parent. The order of the steps sets precedence: master sheet, then
  // attributes, then the document's sheets, which can thus override both.
  for (const auto& element : made) {
    if (is_tag(element)) element->apply_stylesheet(context_.master_css());
    element->parse_attributes();
    if (is_tag(element)) element->apply_stylesheet(sheets_);
    element->parse_styles();
    element->init();
    if (has_table_display(element)) return false;
  }
  return true;
}

bool ui_view::children_elements(const std::vector<int>& path, const ui_node& node,
                                litehtml::elements_vector& placed,
                                litehtml::elements_vector& made) {
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const ui_node& child = node.children[i];
    if (!child.is_text) {
      if (litehtml::element::ptr kept = kept_element(path, i, child)) {
        placed.push_back(kept);
        continue;
      }
    }
    // A text child may add several elements to `made` or none, so the start is noted and
    // everything from there on is copied to `placed`. That keeps `placed` in tree order, with kept
    // and new elements mixed.
    const std::size_t from = made.size();
    if (!make_elements(child, made)) return false;
    placed.insert(placed.end(), made.begin() + static_cast<std::ptrdiff_t>(from), made.end());
  }
  return true;
}

litehtml::element::ptr ui_view::kept_element(const std::vector<int>& parent, std::size_t index,
                                             const ui_node& node) const {
  for (const styled_element& kept : styled_) {
    // An element that still has a parent is in use and cannot be placed a second time. The node is
    // compared as well, since several entries may exist for one place, one for each content it has
    // had.
    if (kept.index == index && kept.parent == parent && !kept.element->parent() &&
        kept.node == node)
      return kept.element;
  }
  return nullptr;
}

void ui_view::keep_element(const std::vector<int>& parent, std::size_t index, const ui_node& node,
                           const litehtml::element::ptr& element) {
  // A bounded number: the oldest half goes when it is reached.
  constexpr std::size_t most_kept = 512;
  // New entries go to the end, so the front is the oldest. Losing an entry only means that the
  // element is made and styled again.
  if (styled_.size() >= most_kept)
    styled_.erase(styled_.begin(), styled_.begin() + static_cast<std::ptrdiff_t>(most_kept / 2));
  styled_.push_back({parent, index, node, element});
}

void ui_view::forget_styled(const ui_edit& edit) {
  // For an element kept at {0,3}, a restyle at {0,3} or a replacement at {0,3,1} drops it, while a
  // replacement at {0,3} keeps it for a later return. A children edit at {0} keeps it too, but one
  // at the root drops it.
  std::erase_if(styled_, [&](const styled_element& kept) {
    std::vector<int> place = kept.parent;
    place.push_back(static_cast<int>(kept.index));
    // An edit in the element changes it in place; one that replaces it
    // leaves it as it was, off the document.
    if (is_prefix(place, edit.path))
      return edit.what != ui_edit::kind::replaced || edit.path.size() != place.size();
    if (!is_prefix(edit.path, kept.parent)) return false;
    // Above it: an element's own box changes no style below it, and the
    // children made again keep their parent; anything else changes the
    // styles it inherits.
    if (edit.what == ui_edit::kind::restyled && edit.own_box) return false;
    return edit.what != ui_edit::kind::children || edit.path.size() != kept.parent.size();
  });
}

bool ui_view::apply_edit(const ui_edit& edit) {
  // This comes before any lookup of kept elements below, so that none is taken again with a style
  // this edit makes out of date.
  forget_styled(edit);
  const ui_node* node = nullptr;
  switch (edit.what) {
    case ui_edit::kind::restyled: {
      litehtml::element::ptr element = engine_element(edit.path, edit.path.size(), node);
      if (!element) return false;
      // A missing style attribute is set as an empty one, so that the earlier inline style does
      // not stay in force.
      element->set_attr("style", node->style_attribute().value_or("").c_str());
      // The engine styles the descendants again as well; a change of the
      // element's own box leaves them as they are, so they are held aside.
      litehtml::elements_vector kept;
      if (edit.own_box) {
        while (element->get_children_count() > 0) {
          const int last = static_cast<int>(element->get_children_count() - 1);
          kept.push_back(element->get_child(last));
          element->removeChild(kept.back());
        }
      }
      element->refresh_styles();
      element->parse_styles();
      // The children were taken off from last to first, so going through them backwards restores
      // their order.
      for (auto child = kept.rbegin(); child != kept.rend(); ++child) element->appendChild(*child);
      return !has_table_display(element);
    }
    case ui_edit::kind::children: {
      litehtml::element::ptr element = engine_element(edit.path, edit.path.size(), node);
      if (!element) return false;
      // Off the document first, so that the children made again take
      // their kept elements.
      while (element->get_children_count() > 0) {
        element->removeChild(
            element->get_child(static_cast<int>(element->get_children_count() - 1)));
      }
      litehtml::elements_vector placed;
      litehtml::elements_vector made;
      if (!children_elements(edit.path, *node, placed, made)) return false;
      // New children are attached before they are styled, as style_new_elements needs; the kept
      // ones already have their styles.
      for (const auto& child : placed) element->appendChild(child);
      if (!style_new_elements(made)) return false;
      // Walks the tree's children and the placed elements side by side to pair each tag with its
      // element. Where two text nodes are adjacent, the first takes the whole run and the second
      // finds nothing left, which does no harm to the pairing.
      for (std::size_t i = 0, at = 0; i < node->children.size(); ++i) {
        const ui_node& child = node->children[i];
        if (child.is_text) {
          // Its words and spaces, as the engine split them.
          while (at < placed.size() && !is_tag(placed[at])) ++at;
          continue;
        }
        if (at < placed.size()) keep_element(edit.path, i, child, placed[at++]);
      }
      return true;
    }
    case ui_edit::kind::replaced: {
      // The root has no parent to put a new element into, so replacing it takes a rebuild.
      if (edit.path.empty()) return false;
      const ui_node* parent_node = nullptr;
      litehtml::element::ptr parent = engine_element(edit.path, edit.path.size() - 1, parent_node);
      // The path is looked up in the tree, which already holds the new node, while the engine
      // still holds the old element. A replacement by text or by a different tag therefore gives
      // null here and leads to a rebuild.
      litehtml::element::ptr old = engine_element(edit.path, edit.path.size(), node);
      if (!parent || !old || old->parent() != parent) return false;
      const std::vector<int> parent_path(edit.path.begin(), edit.path.end() - 1);
      const auto place = static_cast<std::size_t>(edit.path.back());
      litehtml::elements_vector made;
      litehtml::element::ptr kept =
          node->is_text ? nullptr : kept_element(parent_path, place, *node);
      if (!kept && !make_elements(*node, made)) return false;
      // The engine only appends: the element and those after it are taken
      // off, and put back after the new element.
      litehtml::elements_vector after;
      // The position is searched for because the engine's children include words and spaces, so
      // the last step of the path is not an index among them.
      std::size_t index = 0;
      while (index < parent->get_children_count() &&
             parent->get_child(static_cast<int>(index)) != old) {
        ++index;
      }
      for (std::size_t i = index + 1; i < parent->get_children_count(); ++i) {
        after.push_back(parent->get_child(static_cast<int>(i)));
      }
      while (parent->get_children_count() > index) {
        parent->removeChild(parent->get_child(static_cast<int>(parent->get_children_count() - 1)));
      }
      if (kept) parent->appendChild(kept);
      for (const auto& element : made) parent->appendChild(element);
      for (const auto& element : after) parent->appendChild(element);
      // A kept element comes back styled, and the ones after it need no new styles because sheets
      // with sibling selectors do not get this far.
      if (kept) return true;
      if (!style_new_elements(made)) return false;
      if (!node->is_text && made.size() == 1) keep_element(parent_path, place, *node, made[0]);
      return true;
    }
  }
  return false;
}

void ui_view::draw() {
  if (!document_ || !container_.renderer()) return;
  litehtml::position client;
  container_.get_client_rect(client);
  container_.begin_draw(client);
  document_->draw(0, 0, 0, &client);
  container_.end_draw();
}

std::optional<litehtml::position> ui_view::content_box(std::string_view id) const {
  if (!document_ || !document_->root()) return std::nullopt;
  // The id becomes part of a CSS selector as it stands, so it must not contain characters that
  // have a meaning there.
  const std::string selector = "#" + std::string(id);
  litehtml::element::ptr element = document_->root()->select_one(selector);
  if (!element) return std::nullopt;
  return element->get_placement();
}

std::optional<litehtml::position> ui_view::parent_content_box(std::string_view id) const {
  if (!document_ || !document_->root()) return std::nullopt;
  litehtml::element::ptr element = document_->root()->select_one("#" + std::string(id));
  if (!element || !element->parent()) return std::nullopt;
  return element->parent()->get_placement();
}

std::string ui_view::parent_style(std::string_view id, const char* property) const {
  if (!document_ || !document_->root()) return {};
  litehtml::element::ptr element = document_->root()->select_one("#" + std::string(id));
  if (!element || !element->parent()) return {};
  // Inheritance is off for this lookup, so a property the parent does not set itself gives an
  // empty string, the same as a missing element.
  const char* value = element->parent()->get_style_property(property, false, "");
  return value ? value : "";
}

litehtml::element::ptr ui_view::element_at(int x, int y) const {
  if (!document_ || !document_->root()) return nullptr;
  // The same point serves as document and client position, because draw() puts the document at 0,
  // 0 without scrolling.
  litehtml::element::ptr hit = document_->root()->get_element_by_point(x, y, x, y);
  // Text runs are elements of their own; the target is the tag around them.
  while (hit && hit->get_attr("id") == nullptr && hit->get_attr("class") == nullptr &&
         hit->get_tagName() && std::string_view(hit->get_tagName()).empty()) {
    hit = hit->parent();
  }
  return hit;
}
