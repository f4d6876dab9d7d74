#include "host/menu/ui_view.h"

bool ui_view::load(const std::string& name) {
  std::string text;
  if (!container_.read_file(name, text) || !tree_.load(text)) return false;
  sheet_names_ = tree_.take_style_sheet_links();
  return true;
}

void ui_view::update() {
  litehtml::position client;
  container_.get_client_rect(client);
  if (!document_ || built_version_ != tree_.version() || built_ratio_ != container_.ratio()) {
    if (built_ratio_ != container_.ratio() || !document_) {
      // dp lengths depend on the ratio: parse the sheets again for it.
      sheets_ = litehtml::css();
      for (const std::string& name : sheet_names_) {
        litehtml::tstring text, base;
        container_.import_css(text, name, base);
        sheets_.parse_stylesheet(text.c_str(), name.c_str(), nullptr, nullptr);
      }
      sheets_.sort_selectors();
    }
    const std::string markup = tree_.markup();
    document_ =
        litehtml::document::createFromUTF8(markup.c_str(), &container_, &context_, &sheets_);
    built_version_ = tree_.version();
    built_ratio_ = container_.ratio();
    laid_out_width_ = -1;
  }
  if (document_ && (laid_out_width_ != client.width || laid_out_height_ != client.height)) {
    document_->media_changed();
    document_->render(client.width);
    laid_out_width_ = client.width;
    laid_out_height_ = client.height;
  }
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
  const char* value = element->parent()->get_style_property(property, false, "");
  return value ? value : "";
}

litehtml::element::ptr ui_view::element_at(int x, int y) const {
  if (!document_ || !document_->root()) return nullptr;
  litehtml::element::ptr hit = document_->root()->get_element_by_point(x, y, x, y);
  // Text runs are elements of their own; the target is the tag around them.
  while (hit && hit->get_attr("id") == nullptr && hit->get_attr("class") == nullptr &&
         hit->get_tagName() && std::string_view(hit->get_tagName()).empty()) {
    hit = hit->parent();
  }
  return hit;
}
