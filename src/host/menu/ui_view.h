// One document on screen: the editable tree, the layout engine's document
// built from it, its layout at the current output size, drawing, element
// boxes and hit testing. The engine's document is built again when the
// output's height (and with it the dp ratio) changed or when the tree changed
// in a way the engine's document cannot follow in place; elements replaced
// one by one, children replaced and style properties set are made on the
// engine's document directly, which lays out and draws the same as one built
// from the tree's markup.
#pragma once

#include <litehtml.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/menu/document_container.h"
#include "host/menu/ui_document.h"

class ui_view {
 public:
  ui_view(litehtml::context& context, document_container& container)
      : context_(context), container_(container) {}

  // Loads a document file of the container's folder; false when it cannot be
  // read or has no root element.
  bool load(const std::string& name);

  ui_document& tree() { return tree_; }
  const ui_document& tree() const { return tree_; }
  bool shown = false;

  // Rebuilds when needed and lays out at the container's viewport.
  void update();
  // Draws at the container's viewport (update first).
  void draw();

  // The content box of the element with this id after the last update.
  std::optional<litehtml::position> content_box(std::string_view id) const;
  // The content box of that element's parent.
  std::optional<litehtml::position> parent_content_box(std::string_view id) const;
  // The layout engine's document of the last update, or null.
  litehtml::document* engine_document() const { return document_.get(); }
  // A style property of that element's parent as the engine computed it.
  std::string parent_style(std::string_view id, const char* property) const;
  // The deepest element under a point, or null.
  litehtml::element::ptr element_at(int x, int y) const;

 private:
  void build();
  bool apply_edits();
  bool apply_edit(const ui_edit& edit);
  litehtml::element::ptr engine_element(const std::vector<int>& path, std::size_t depth,
                                        const ui_node*& node) const;
  bool make_elements(const ui_node& node, litehtml::elements_vector& out);
  bool style_new_elements(const litehtml::elements_vector& made);
  // The engine's elements for the children of `node`, the element at
  // `path`: each kept one that is off the document taken again, the others
  // made; `made` the ones still to be styled. False when one cannot be made.
  bool children_elements(const std::vector<int>& path, const ui_node& node,
                         litehtml::elements_vector& placed, litehtml::elements_vector& made);
  // An element made and styled in its place: the child `index` of the
  // element at `parent`. While it is off the document it is taken again for
  // the same element in the same place (a page's rows when the page opens
  // again), styled as it was, unless an edit since could change its style.
  struct styled_element {
    std::vector<int> parent;
    std::size_t index = 0;
    ui_node node;
    litehtml::element::ptr element;
  };
  litehtml::element::ptr kept_element(const std::vector<int>& parent, std::size_t index,
                                      const ui_node& node) const;
  void keep_element(const std::vector<int>& parent, std::size_t index, const ui_node& node,
                    const litehtml::element::ptr& element);
  // The kept elements whose style `edit` could change go.
  void forget_styled(const ui_edit& edit);

  litehtml::context& context_;
  document_container& container_;
  ui_document tree_;
  litehtml::document::ptr document_;
  std::vector<std::string> sheet_names_;
  litehtml::css sheets_;  // parsed for built_ratio_
  // The style sheets match nothing that an edit elsewhere in the document
  // could change (siblings, pseudo classes and elements, style attributes).
  bool sheets_allow_edits_ = false;
  bool document_allows_edits_ = false;  // the tree holds no style element
  std::uint64_t built_version_ = 0;
  float built_ratio_ = 0;
  int laid_out_width_ = -1;
  int laid_out_height_ = -1;
  std::vector<styled_element> styled_;
};
