// A view that follows its tree's edits in place must lay out and draw exactly
// as a view that builds the same tree from its markup.
#include "host/menu/ui_view.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/menu/menu_markup.h"
#include "host/render/sdl2_renderer.h"

namespace {

// One view is kept through a list of edits, and after each edit a second view is loaded and given
// all the edits so far before its first update. The two are then compared by markup, by the tags,
// texts and boxes of their element trees, and by their pixels. Each step also states whether the
// kept view should still have the same engine document. Both views share the fixture's fonts,
// stylesheet, container and surface, so a difference comes from how the tree was reached.
const std::string assets = KX_MENU_ASSETS;

// Builds rows that differ in kind by their index, so a change in count also changes which kinds
// are present. With 14 rows there are a sub row and an error row; with 5 there are neither, but
// the heading at 0 and the disabled, separated row at 4 remain.
menu_page sample_page(int value, int count) {
  menu_page page{"MENU", "help", {}};
  for (int i = 0; i < count; ++i) {
    menu_item item;
    item.label = "Setting number " + std::to_string(i);
    // Rows 2, 5, 8 and so on get no value and no change, which mixes plain rows with adjustable
    // ones.
    if (i % 3 != 2) {
      item.value = [value] { return std::to_string(value) + "%"; };
      item.change = [](int) {};
    }
    item.disabled = i == 4;
    item.heading = i == 0;
    item.sub = i == 6;
    item.separated = i % 5 == 4;
    if (i == 7) item.error = [] { return std::string("Also bound elsewhere"); };
    page.items.push_back(std::move(item));
  }
  return page;
}

class ui_view_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // 32 bits a pixel, so that drawn can read the surface as one uint32 for each pixel.
    surface = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    renderer = kxr::sdl2_renderer::create_on_surface(surface);
    ASSERT_NE(renderer, nullptr);
    for (const char* face : {"BarlowCondensed-Medium.ttf", "BarlowCondensed-SemiBold.ttf",
                             "BarlowCondensed-BoldItalic.ttf"}) {
      ASSERT_TRUE(fonts.add_face(assets + "/fonts/" + face, false));
    }
    // The container takes the fonts and the renderer, so both are ready first. The stylesheet is
    // then read through the container, before a view is loaded.
    container = std::make_unique<document_container>(fonts, renderer.get(), assets + "/ui");
    container->set_viewport(1920, 1080, 1.5f);
    std::string base;
    ASSERT_TRUE(container->read_file("base.css", base));
    context.load_master_stylesheet(base.c_str());
  }
  // Taken down in reverse: the container holds a plain pointer to the renderer, and the renderer
  // draws on the surface, so the surface goes last. It is null if its creation failed in SetUp.
  void TearDown() override {
    container.reset();
    renderer.reset();
    if (surface) SDL_FreeSurface(surface);
  }

  // Returns a copy, because the next view draws over the same surface. Clearing to one fixed
  // colour first keeps the previous picture out of the comparison. The range assumes rows without
  // padding: 1920 pixels of 4 bytes make a pitch of 7680.
  std::vector<std::uint32_t> drawn(ui_view& view) {
    renderer->set_draw_colour(40, 60, 90, 255);
    renderer->clear();
    view.draw();
    container->end_frame();
    const auto* pixels = static_cast<const std::uint32_t*>(surface->pixels);
    return {pixels, pixels + surface->w * surface->h};
  }

  SDL_Surface* surface = nullptr;
  std::unique_ptr<kxr::renderer> renderer;
  font_library fonts;
  litehtml::context context;
  std::unique_ptr<document_container> container;
};

// Same tags, texts and boxes all the way down.
void expect_same_layout(const litehtml::element::ptr& a, const litehtml::element::ptr& b,
                        const std::string& where = "") {
  ASSERT_TRUE(a && b) << where;
  EXPECT_STREQ(a->get_tagName(), b->get_tagName()) << where;
  litehtml::tstring text_a, text_b;
  a->get_text(text_a);
  b->get_text(text_b);
  EXPECT_EQ(text_a, text_b) << where;
  const litehtml::position pa = a->get_placement(), pb = b->get_placement();
  EXPECT_TRUE(pa.x == pb.x && pa.y == pb.y && pa.width == pb.width && pa.height == pb.height)
      << where << ": " << pa.x << "," << pa.y << " " << pa.width << "x" << pa.height << " against "
      << pb.x << "," << pb.y << " " << pb.width << "x" << pb.height;
  // Stops at this element when the counts differ, since the loop would otherwise ask b for
  // children it may not have. The caller still goes on to the siblings.
  ASSERT_EQ(a->get_children_count(), b->get_children_count()) << where;
  for (std::size_t i = 0; i < a->get_children_count(); ++i) {
    const int at = static_cast<int>(i);
    expect_same_layout(a->get_child(at), b->get_child(at), where + "/" + std::to_string(i));
  }
}

TEST_F(ui_view_test, edits_made_in_place_match_a_fresh_build) {
  using edit = std::function<void(ui_document&)>;
  // The markup is made once, when the table is built, and kept in the edit, so replaying it on a
  // fresh tree writes exactly the same string.
  const auto rows = [](const menu_page& page, int selected, bool capturing) -> edit {
    const std::string markup = rows_markup(page, selected, capturing);
    return [markup](ui_document& tree) { tree.set_inner_markup(*tree.find("rows"), markup); };
  };
  const auto inner = [](const char* id, std::string markup) -> edit {
    return [id, markup](ui_document& tree) { tree.set_inner_markup(*tree.find(id), markup); };
  };
  const auto property = [](const char* id, const char* name, const char* value) -> edit {
    return [id, name, value](ui_document& tree) { tree.set_property(*tree.find(id), name, value); };
  };
  struct step {
    const char* what;
    edit change;
    bool in_place;
  };
  // The steps build on each other and their order matters. "selection", for example, moves the
  // class from r1 to r3 because the rows before it were made with row 1 selected, and the capture
  // step then selects row 3 as well.
  const step steps[] = {
      {"rows", rows(sample_page(50, 14), 1, false), true},
      {"values", rows(sample_page(51, 14), 1, false), true},
      {"selection",
       [](ui_document& tree) {
         tree.set_class(*tree.find("r1"), "selected", false);
         tree.set_class(*tree.find("r3"), "selected", true);
       },
       true},
      {"capture drops the arrows", rows(sample_page(51, 14), 3, true), true},
      {"scroll",
       [](ui_document& tree) {
         tree.set_property(*tree.parent_of("rows"), "height", "645px");
         tree.set_property(*tree.find("rows"), "top", "-90px");
       },
       true},
      {"text becomes an element", inner("note", note_markup(nullptr, 0, true, "Press a key")),
       true},
      {"element becomes text", inner("note", "Plain help"), true},
      {"fewer rows", rows(sample_page(7, 5), 0, false), true},
      // Rows made again in their places take the elements styled there
      // before, unless a style they inherit changed meanwhile.
      {"the first rows again", rows(sample_page(50, 14), 1, false), true},
      {"fewer rows again", rows(sample_page(7, 5), 0, false), true},
      {"a larger font on the panel", property("panel", "font-size", "40px"), true},
      {"the first rows in the larger font", rows(sample_page(50, 14), 1, false), true},
      {"the panel's own font", property("panel", "font-size", "20dp"), true},
      {"crumb and panel",
       [](ui_document& tree) {
         tree.set_inner_markup(*tree.find("crumb"), "Display  /  Controls");
         tree.set_class(*tree.find("panel"), "wide", true);
         tree.set_property(*tree.find("panel"), "bottom", "90px");
       },
       true},
      {"a style element is built anew", inner("note", "<style>.key { color: red }</style>x"),
       false},
  };

  ui_view patched(context, *container);
  ASSERT_TRUE(patched.load("menu.html"));
  // Updated once before the edits, so the first step already has an engine document to compare
  // with.
  patched.update();
  std::vector<const edit*> done;
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    const litehtml::document* before = patched.engine_document();
    s.change(patched.tree());
    patched.update();
    EXPECT_EQ(patched.engine_document() == before, s.in_place);
    done.push_back(&s.change);

    ui_view fresh(context, *container);
    ASSERT_TRUE(fresh.load("menu.html"));
    // Replays the edits from the first to the current one, all before this view's first update, so
    // it never patches anything.
    for (const edit* change : done) (*change)(fresh.tree());
    // Compared before the layouts: if the trees already differ here, the fault is in the edits and
    // not in the patching.
    EXPECT_EQ(fresh.tree().markup(), patched.tree().markup());
    fresh.update();
    expect_same_layout(patched.engine_document()->root(), fresh.engine_document()->root());
    EXPECT_TRUE(drawn(patched) == drawn(fresh));
  }
}

}  // namespace
