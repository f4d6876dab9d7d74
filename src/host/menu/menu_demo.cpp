// kx_menu_demo: opens a window with a made-up game picture and a sample menu,
// plays a script of key presses and overlay commands, and writes PNG pictures
// of the window with a hash of their pixels.
//
//   kx_menu_demo --assets DIR --out DIR --script FILE [--size WxH]... [--expect FILE]
//
// Script lines: "key NAME" (an SDL scancode name, pressed and released),
// "shot NAME", "toast TEXT", "notice TEXT", "replay FRACTION MARKER ELAPSED
// DURATION", "fps TEXT", "close", "open", "wait MS" (advances the toast clock).
// With --expect, each "NAME HASH" line of the file must match the picture of
// that name; the program ends with 1 on a mismatch.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "base/util/fnv1a.h"
#include "host/menu/menu_ui.h"
#include "host/render/sdl2_renderer.h"

namespace {

// The values the sample rows show and change. Rows capture references to its fields, so it must
// stay alive while the menu can still draw or take keys; each run() starts with a fresh one, so
// every window size begins from the same values.
struct demo_settings {
  int volume = 80;
  int music = 60;
  int scale = 2;
  bool show_fps = true;
  int shape = 0;
  std::string accelerate = "Up";
};

// demo_settings::shape indexes this list; display_page wraps by a literal 6, which must stay equal
// to the number of names here.
const char* shapes[] = {"auto", "4:3", "16:10", "16:9", "21:9", "32:9"};

// A row with a `change` callback gets arrows in append_row_markup, and since it has no `activate`,
// Return steps it by +1 through activate_selected(). The value is a callback, not a text, so each
// rebuild of the rows reads the current setting.
menu_item value_row(std::string label, std::function<std::string()> value,
                    std::function<void(int)> change, std::string help = {}) {
  menu_item item;
  item.label = std::move(label);
  item.value = std::move(value);
  item.change = std::move(change);
  item.help = std::move(help);
  return item;
}

// With no `change` set, Left and Right do nothing on such a row.
menu_item action_row(std::string label, std::function<void()> activate) {
  menu_item item;
  item.label = std::move(label);
  item.activate = std::move(activate);
  return item;
}

menu_page sound_page(demo_settings& s) {
  menu_page page{"Sound", "Left and right change a value.", {}};
  // `v` refers to the field in demo_settings, so both callbacks act on the setting itself. A step
  // is 10, held to 0..100: 80 becomes 90, and 100 stays 100. That unchanged text is how
  // step_value_wrapping() notices the end of the range.
  const auto volume_row = [](std::string label, int& v) {
    return value_row(
        label, [&v] { return std::to_string(v) + "%"; },
        [&v](int d) { v = std::max(0, std::min(100, v + 10 * d)); });
  };
  page.items.push_back(volume_row("Volume", s.volume));
  page.items.push_back(volume_row("Music", s.music));
  return page;
}

menu_page controls_page(menu_ui& menu, demo_settings& s) {
  menu_page page{"Controls", "Return binds a key, Delete clears it.", {}};
  // The heading is disabled, so first_enabled() passes over index 0 and the page opens with
  // Accelerate, index 1, selected.
  menu_item heading;
  heading.label = "Player 1";
  heading.heading = true;
  heading.disabled = true;
  page.items.push_back(heading);
  menu_item bind;
  bind.label = "Accelerate";
  bind.sub = true;
  bind.value = [&s] { return s.accelerate.empty() ? std::string("none") : s.accelerate; };
  bind.activate = [&menu, &s] {
    // Escape never reaches this handler, because handle_capture_event() ends the capture first.
    // There is no cancel callback, as nothing is changed until a key arrives. The angle brackets
    // in the prompt show that note_markup() escapes it.
    menu.begin_capture(
        "Press a key for Accelerate <Esc cancels>",
        [&s](const SDL_Event& e) {
          // Returning false keeps the capture waiting, so pad input doesn't end it.
          if (e.type != SDL_KEYDOWN) return false;
          s.accelerate = SDL_GetScancodeName(e.key.keysym.scancode);
          return true;
        },
        nullptr);
  };
  // An empty name is the unbound state, which the value callback above shows as "none".
  bind.clear = [&s] { s.accelerate.clear(); };
  page.items.push_back(bind);
  menu_item brake;
  brake.label = "Brake";
  brake.sub = true;
  brake.value = [] { return std::string("Down"); };
  // The text appears as an extra row below Brake; its "&" has to come out as an entity.
  brake.error = [] { return std::string("Also bound to Player 2 & the menu"); };
  page.items.push_back(brake);
  return page;
}

menu_page display_page(menu_ui& menu, demo_settings& s) {
  menu_page page{"Display", "Picture settings.", {}};
  // The scale stops at 1 and 8 instead of wrapping.
  page.items.push_back(value_row(
      "Render scale", [&s] { return std::to_string(s.scale) + "x"; },
      [&s](int d) { s.scale = std::max(1, std::min(8, s.scale + d)); }, "Sharper 3D, slower."));
  // This value wraps by itself: adding 6 keeps the sum from going negative, so from shape 0 a step
  // of -1 gives (0 - 1 + 6) % 6 = 5, "32:9", and from 5 a step of +1 gives 0, "auto".
  page.items.push_back(value_row(
      "Picture shape", [&s] { return std::string(shapes[s.shape]); },
      [&s](int d) { s.shape = (s.shape + d + 6) % 6; }));
  // The direction is ignored: with two states, a step either way is a toggle.
  menu_item fps = value_row(
      "Show frame rate", [&s] { return std::string(s.show_fps ? "On" : "Off"); },
      [&s](int) { s.show_fps = !s.show_fps; });
  fps.separated = true;
  page.items.push_back(fps);
  page.items.push_back(
      action_row("Controls", [&menu, &s] { menu.push_page(controls_page(menu, s)); }));
  return page;
}

menu_page root_page(menu_ui& menu, demo_settings& s, bool& running) {
  menu_page page{"Menu", "Up and down choose, Return opens, Esc goes back.", {}};
  page.items.push_back(action_row("Resume", [&menu] { menu.close(); }));
  // The page is built when the row is activated, not along with the root page.
  page.items.push_back(
      action_row("Display", [&menu, &s] { menu.push_page(display_page(menu, s)); }));
  page.items.push_back(action_row("Sound", [&menu, &s] { menu.push_page(sound_page(s)); }));
  // Disabled, so move_selection() steps from Sound straight to the row after this one.
  menu_item info;
  info.label = "Linked play needs a second cabinet";
  info.disabled = true;
  page.items.push_back(info);
  menu_item quit = action_row("Quit", [&running] { running = false; });
  quit.separated = true;
  page.items.push_back(quit);
  return page;
}

// A fixed stand-in for the game picture: bands of colour the menu and the
// overlay are drawn over.
void draw_game_picture(kxr::renderer& renderer, int width, int height) {
  // Starts are rounded down, so bands can be a pixel further apart than height / 16; the extra
  // pixel of height closes that gap. At height 100, band 3 starts at 18 and band 4 at 25, and 100
  // / 16 + 1 = 7 rows just reach. The colours depend on the band alone, which keeps the hashes
  // repeatable.
  for (int band = 0; band < 16; ++band) {
    renderer.set_draw_colour(static_cast<Uint8>(30 + band * 10), static_cast<Uint8>(60 + band * 6),
                             static_cast<Uint8>(120 - band * 5), 255);
    const SDL_FRect rect{0.0f, static_cast<float>(band * height / 16), static_cast<float>(width),
                         static_cast<float>(height / 16 + 1)};
    renderer.fill_rect(rect);
  }
}

// The event is zeroed, so `repeat` is 0 and the menu takes the key as a first press; Return,
// Escape and Delete are ignored on repeats. Only the scancode is filled in, which is what the menu
// reads.
void press(menu_ui& menu, SDL_Scancode code) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = code;
  event.key.state = SDL_PRESSED;
  menu.handle_event(event);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  menu.handle_event(event);
}

// Reads pairs of words split by white space; a repeated name keeps its last hash. An unreadable
// file gives an empty map, which main() treats as an error.
std::map<std::string, std::string> read_expected(const std::string& path) {
  std::map<std::string, std::string> expected;
  std::ifstream in(path);
  std::string name, hash;
  while (in >> name >> hash) expected[name] = hash;
  return expected;
}

// Plays the whole script in a new window of one size and adds its pictures to `hashes`. Returns 0,
// or 1 once anything failed.
int run(const std::string& assets, const std::string& out, const std::vector<std::string>& script,
        int width, int height, std::map<std::string, std::string>& hashes) {
  SDL_Window* window = SDL_CreateWindow("kx_menu_demo", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, width, height, 0);
  if (!window) {
    log_event("menu demo", "menu demo: no window: %s\n", SDL_GetError());
    return 1;
  }
  std::unique_ptr<kxr::renderer> renderer = kxr::sdl2_renderer::create(window);
  if (!renderer) {
    log_event("menu demo", "menu demo: no renderer: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    return 1;
  }
  // Declared outside the block because the menu inside it holds the renderer's raw pointer: the
  // block's end destroys the menu before the renderer and the window go.
  int status = 0;
  {
    // A clock that moves only on "wait", so toast timing doesn't depend on how fast the machine
    // runs.
    std::uint64_t now = 1000;
    menu_ui menu;
    menu.set_clock([&now] { return now; });
    if (!menu.start(window, renderer.get(), assets)) {
      log_event("menu demo", "menu: couldn't load assets/ui (the game runs without it)\n");
      status = 1;
    }
    demo_settings settings;
    bool running = true;
    menu.set_version_text("Brumvale demo <build>");
    menu.set_fps_text("60 fps");
    menu.open(root_page(menu, settings, running), true);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (const std::string& line : script) {
      // The first failure ends the script for this size; a menu that didn't start stops it before
      // the first line.
      if (status != 0) break;
      std::istringstream words(line);
      std::string command;
      words >> command;
      std::string rest;
      // The rest of the line is kept whole, so key names and texts may contain spaces.
      std::getline(words >> std::ws, rest);
      if (command == "key") {
        const SDL_Scancode code = SDL_GetScancodeFromName(rest.c_str());
        if (code == SDL_SCANCODE_UNKNOWN) {
          log_event("menu demo", "menu demo: unknown key %s\n", rest.c_str());
          status = 1;
        }
        press(menu, code);
      } else if (command == "toast") {
        menu.show_toast(rest, 4.0, 0);
      } else if (command == "notice") {
        menu.set_notice(rest, false, 1);
      } else if (command == "fps") {
        menu.set_fps_text(rest);
      } else if (command == "replay") {
        double fraction = 0;
        std::string marker, elapsed, duration;
        std::istringstream args(rest);
        // Missing words leave their strings empty, which set_replay_bar() refuses without touching
        // the overlay.
        args >> fraction >> marker >> elapsed >> duration;
        menu.set_replay_bar(fraction, marker, elapsed, duration);
      } else if (command == "wait") {
        now += std::stoull(rest);
      } else if (command == "close") {
        menu.close();
      } else if (command == "open") {
        // The page is new but `settings` is not, so changes made earlier in the script still show.
        menu.open(root_page(menu, settings, running), true);
      } else if (command == "shot") {
        // The order matters: the picture goes under the menu, and the pixels are read before
        // present(), after which the back buffer's content can't be relied on.
        draw_game_picture(*renderer, width, height);
        menu.draw();
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        renderer->read_pixels(nullptr, kxr::pixel_format::abgr8888, pixels.data(), width * 4);
        renderer->present();
        // Forces the alpha byte to opaque before both the PNG and the hash, so neither depends on
        // what blending left there.
        for (auto& p : pixels) p |= 0xff000000u;
        // The size is part of the name: "shot root" at 1280x720 gives "root-1280x720". Names in
        // the --expect file need that suffix too.
        const std::string name = rest + "-" + size;
        const std::string file = out + "/" + name + ".png";
        if (!stbi_write_png(file.c_str(), width, height, 4, pixels.data(), width * 4)) {
          log_event("menu demo", "menu demo: cannot write %s\n", file.c_str());
          status = 1;
        }
        const std::uint64_t hash = util::fnv1a64(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4));
        // Sixteen hex digits and the terminator. The zero padding gives every hash the same
        // length, so they can be compared as text.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        hashes[name] = text;
        // The same NAME HASH form that read_expected() parses.
        std::printf("%s %s\n", name.c_str(), text);
      } else if (!command.empty() && command[0] != '#') {
        // Blank lines and lines starting with "#" are skipped and don't get here.
        log_event("menu demo", "menu demo: unknown command %s\n", command.c_str());
        status = 1;
      }
    }
  }
  renderer.reset();
  SDL_DestroyWindow(window);
  return status;
}

}  // namespace

// Ends with 2 for bad arguments or an unreadable script, 1 when a run fails or a picture doesn't
// match, else 0.
int main(int argc, char** argv) {
  std::string assets, out = ".", script_path, expect_path;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--assets") {
      assets = value;
    } else if (option == "--out") {
      out = value;
    } else if (option == "--script") {
      script_path = value;
    } else if (option == "--expect") {
      expect_path = value;
    } else if (option == "--size") {
      int w = 0, h = 0;
      // The upper bound also limits the pixel buffer: 8192 x 8192 x 4 bytes is 256 MiB, and the
      // row length of width * 4 stays well within an int.
      if (std::sscanf(value.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 64 || w > 8192 ||
          h > 8192) {
        log_event("menu demo", "menu demo: bad size %s\n", value.c_str());
        return 2;
      }
      sizes.emplace_back(w, h);
    } else {
      log_event("menu demo", "menu demo: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (assets.empty() || script_path.empty()) {
    log_event("menu demo",
              "usage: kx_menu_demo --assets DIR --out DIR --script FILE [--size WxH]... "
              "[--expect FILE]\n");
    return 2;
  }
  if (sizes.empty()) sizes.emplace_back(1280, 720);
  std::vector<std::string> script;
  {
    std::ifstream in(script_path);
    if (!in) {
      log_event("menu demo", "menu demo: cannot read %s\n", script_path.c_str());
      return 2;
    }
    for (std::string line; std::getline(in, line);) script.push_back(line);
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    log_event("menu demo", "menu demo: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  std::map<std::string, std::string> hashes;
  int status = 0;
  // A failed size doesn't stop the others, but its failure is kept in `status`.
  for (auto [w, h] : sizes) {
    if (run(assets, out, script, w, h, hashes) != 0) status = 1;
  }
  SDL_Quit();
  // Compared only after every run succeeded, since a script cut short would report its later
  // pictures as missing.
  if (status == 0 && !expect_path.empty()) {
    const auto expected = read_expected(expect_path);
    // Without this check an unreadable or empty file would pass, as the loop below would have
    // nothing to compare.
    if (expected.empty()) {
      log_event("menu demo", "menu demo: no hashes in %s\n", expect_path.c_str());
      return 1;
    }
    // Goes on after a mismatch so that each one is logged. Pictures the file doesn't name are not
    // checked.
    for (const auto& [name, hash] : expected) {
      auto found = hashes.find(name);
      if (found == hashes.end() || found->second != hash) {
        log_event("menu demo", "menu demo: picture %s is %s, expected %s\n", name.c_str(),
                  found == hashes.end() ? "missing" : found->second.c_str(), hash.c_str());
        status = 1;
      }
    }
  }
  return status;
}
