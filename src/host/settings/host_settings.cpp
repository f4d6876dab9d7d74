/*
 * Loads the player's settings from a text file into the members and writes them back. Reading goes
 * from the file to a map of keys and values, then through apply, which checks values and leaves a
 * member as it was when its text is refused. Writing builds the whole text in memory before the
 * file is touched. The two halves share keep_file: once a read finds a file it cannot read, write
 * refuses to replace it. A key added to one half needs its partner in the other.
 */
#include "host/settings/host_settings.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "base/log/log.h"
#include "games/game_host/game_host.h"
#include "host/controls/input_names.h"
#include "host/files/atomic_file.h"
#include "host/settings/build_info.h"
#include "host/settings/settings_lines.h"

namespace {

// The write-failure messages are printed once per process.
std::atomic<bool> write_failure_told{false};
std::atomic<bool> read_failure_told{false};

// The flag goes in as the starting number, so a value that read_int_setting leaves alone comes
// back as the same flag.
void read_flag(const std::map<std::string, std::string>& settings, const char* key, bool& flag) {
  int value = flag ? 1 : 0;
  read_int_setting(settings, key, value, 0, 1);
  flag = value != 0;
}

// The pointer leads into the map and holds only while that entry exists; null means the key is
// missing, which differs from an empty value.
const std::string* find(const std::map<std::string, std::string>& settings, const char* key) {
  auto found = settings.find(key);
  return found == settings.end() ? nullptr : &found->second;
}

// A text value holding a line end would write lines of its own into the file.
bool holds_line_break(const std::string& value) {
  return value.find_first_of("\r\n") != std::string::npos;
}

// The format must take exactly one int. A line longer than 95 characters would be cut.
void append_line(std::string& out, const char* format, int value) {
  char line[96];
  std::snprintf(line, sizeof line, format, value);
  out += line;
  out += '\n';
}

// A text line; refused (and false) when the value holds a line break.
bool append_text(std::string& out, const char* key, const std::string& value) {
  if (holds_line_break(value)) {
    log_event("settings", "settings: %s holds a line break and is not written\n", key);
    return false;
  }
  out += key;
  out += " = ";
  out += value;
  out += '\n';
  return true;
}

// The game and the players' bindings write their lines into a stream; they
// land in the same text. Without the stream the file would lose them, so no
// text is made then.
template <typename Writer>
void append_stream(std::string& out, const Writer& writer) {
  char* lines = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&lines, &size);
  if (!stream) throw std::bad_alloc();
  writer(stream);
  // The buffer and its size are settled only once the stream is closed, so this comes before the
  // append. The buffer then belongs to this function, which frees it.
  std::fclose(stream);
  out.append(lines, size);
  std::free(lines);
}

// The file's lines; false when it is missing or cannot be read, which last
// also sets `keep_file`.
bool read_file_lines(const char* path, std::map<std::string, std::string>& settings,
                     bool& keep_file) {
  // The whole file is read before it is parsed: a stream over a folder or a
  // failing disk ends in an exception, not in a short read.
  std::FILE* file = std::fopen(path, "rb");
  int error = file ? 0 : errno;
  std::string text;
  if (file) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. EIO
    // stands in when errno is 0, since an error of 0 would pass as success below.
    if (std::ferror(file)) error = errno ? errno : EIO;
    std::fclose(file);
  }
  // A missing file is the ordinary first run: nothing is logged, and keep_file stays as it was, so
  // a later write can create the file.
  if (error == ENOENT) return false;
  if (error != 0) {
    // The file is the player's: it is left as it is for the whole run.
    keep_file = true;
    // The exchange returns the old value, so only the first failure in the process is logged.
    if (!read_failure_told.exchange(true))
      log_event("settings",
                "settings: couldn't read %s (%s): playing with the defaults and leaving the file "
                "as it is\n",
                path, std::strerror(error));
    return false;
  }
  std::istringstream in(text);
  settings = read_settings_lines(in);
  return true;
}

}  // namespace

// Takes 1 to 10 characters, with blanks inside but not at the ends. "CAB-1" passes; "Cab" fails at
// its first small letter.
bool valid_lan_name(const std::string& name) {
  if (name.empty() || name.size() > 10 || name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name) {
    bool ok = c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

std::map<std::string, std::string> host_settings::read(const char* path,
                                                       const control_layout& layout,
                                                       game_host* host) {
  std::map<std::string, std::string> settings;
  // A missing and an unreadable file both give an empty map and leave the settings unchanged; only
  // keep_file tells them apart.
  if (!read_file_lines(path, settings, keep_file)) return {};
  apply(settings, &layout, host);
  return settings;
}

std::map<std::string, std::string> host_settings::read(const char* path, game_host* host) {
  std::map<std::string, std::string> settings;
  if (!read_file_lines(path, settings, keep_file)) return {};
  apply(settings, host);
  return settings;
}

void host_settings::apply(const std::map<std::string, std::string>& settings, game_host* host) {
  // Without a host there is no layout either, and the players' bindings are then not read.
  apply(settings, host ? &host->control_layout() : nullptr, host);
}

void host_settings::apply(const std::map<std::string, std::string>& settings,
                          const control_layout* layout, game_host* host) {
  read_int_setting(settings, "scale", scale, 1, 6);
  read_int_setting(settings, "picture_shape", picture_shape, 0, 5);
  read_int_setting(settings, "volume", volume, 0, 100);
  read_int_setting(settings, "antialiasing", antialiasing, 0, 3);
  read_int_setting(settings, "music_volume", music_volume, 0, 100);
  read_int_setting(settings, "effects_volume", effects_volume, 0, 100);
  read_int_setting(settings, "screen_filter", screen_filter, 0, 2);
  read_int_setting(settings, "crt_colours", crt_colours, 0, 5);
  read_int_setting(settings, "brightness", brightness, 50, 150);
  read_int_setting(settings, "gamma", gamma, 50, 200);
  read_flag(settings, "fullscreen", fullscreen);
  read_flag(settings, "frame_timings", frame_timings);
  read_flag(settings, "arcade_mode", arcade_mode);
  read_flag(settings, "background_filter", background_filter);
  read_flag(settings, "show_fps", show_fps);
  read_int_setting(settings, "renderer_3d", renderer_3d, 0, 2);
  read_int_setting(settings, "graphics", graphics, 0, 1);
  read_int_setting(settings, "live_monitor", live_monitor, 0, 2);

  if (const std::string* text = find(settings, "fps")) {
    // The whole text must match, so "060" is refused and the old rate kept. After this test atoi
    // cannot meet a bad number.
    if (*text == "30" || *text == "60" || *text == "120") {
      fps = std::atoi(text->c_str());
    } else {
      log_event("settings", "Invalid fps '%s'; expected 30, 60 or 120 (keeping %d)\n",
                text->c_str(), fps);
    }
  }

  if (const std::string* text = find(settings, "auto_3d")) auto_3d = *text;
  // Findings hold only for the very build that made them. A missing build line counts as another
  // build, and the text is cleared.
  if (!auto_3d.empty()) {
    const std::string* build = find(settings, "auto_3d_build");
    if (!build || *build != build_string()) {
      log_event("settings",
                "settings: Auto's findings (%s) by %s forgotten: this build looks again\n",
                auto_3d.c_str(), build ? build->c_str() : "an older build");
      auto_3d.clear();
    }
  }

  if (const std::string* text = find(settings, "roms_folder")) roms_folder = *text;

  if (const std::string* text = find(settings, "lan_name")) {
    if (valid_lan_name(*text)) {
      lan_name = *text;
    } else {
      log_event("settings", "settings: invalid LAN name; a new name will be generated\n");
    }
  }

  // The bindings have to be read before the Back button is moved below, as that step looks at the
  // pads they fill.
  if (layout) {
    for (int player = 0; player < 2; ++player) players[player].read(settings, player, *layout);
  }
  if (host) host->read_settings(settings);

  // Arcade play wants the Back button for coins: a file from before the menu
  // input had its own key moves Back from Menu to Coin.
  if (arcade_mode && !settings.contains("p1_pad_menu")) {
    for (player_controls& player : players) {
      if (player.pads[coin_input] == -1 && player.pads[menu_input] == pad_button::back) {
        player.pads[coin_input] = pad_button::back;
        player.pads[menu_input] = -1;
      }
    }
  }
}

std::string host_settings::text(game_host& host) const {
  std::string out = "# Game settings (the in-game menu writes these)\n";
  append_line(out, "scale = %d", scale);
  append_line(out, "picture_shape = %d", picture_shape);
  append_line(out, "fullscreen = %d", fullscreen ? 1 : 0);
  append_line(out, "frame_timings = %d", frame_timings ? 1 : 0);
  append_line(out, "volume = %d", volume);
  append_line(out, "arcade_mode = %d", arcade_mode ? 1 : 0);
  append_line(out, "background_filter = %d", background_filter ? 1 : 0);
  append_line(out, "music_volume = %d", music_volume);
  append_line(out, "effects_volume = %d", effects_volume);
  append_line(out, "antialiasing = %d", antialiasing);
  append_line(out, "show_fps = %d", show_fps ? 1 : 0);
  append_line(out, "screen_filter = %d", screen_filter);
  append_line(out, "renderer_3d = %d", renderer_3d);
  append_line(out, "fps = %d", fps);
  append_line(out, "live_monitor = %d", live_monitor);
  // A graphics value of 0 gets no line, and reading such a file leaves the member at the value it
  // had.
  if (graphics != 0) append_line(out, "graphics = %d", graphics);

  append_stream(out, [&host](FILE* stream) { host.write_settings(stream); });

  append_line(out, "crt_colours = %d", crt_colours);
  append_line(out, "brightness = %d", brightness);
  append_line(out, "gamma = %d", gamma);
  // The build line is written only when the findings were, because apply drops findings that come
  // without a matching build.
  if (!auto_3d.empty() && append_text(out, "auto_3d", auto_3d)) {
    append_text(out, "auto_3d_build", build_string());
  }
  if (!roms_folder.empty()) append_text(out, "roms_folder", roms_folder);
  if (!lan_name.empty()) append_text(out, "lan_name", lan_name);
  const control_layout& layout = host.control_layout();
  append_stream(out, [this, &layout](FILE* stream) {
    for (int player = 0; player < 2; ++player) players[player].write(stream, player, layout);
  });
  return out;
}

bool host_settings::write(const std::string& path, game_host& host) const {
  // Returns before the folder or the file is touched, and without a message, since the failed read
  // has reported the cause.
  if (keep_file) return false;
  std::error_code ignored;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A failure here is not reported by itself: without the folder, the write below fails and gives
  // the message.
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);

  std::string content = text(host);
  write_failure failure;
  if (atomic_write_file(path, reinterpret_cast<const unsigned char*>(content.data()),
                        content.size(), &failure)) {
    return true;
  }
  // Taken before any other call can change errno.
  int error = errno;
  if (!write_failure_told.exchange(true)) {
    // Only a failed open names the system's reason; other failures are logged without one.
    if (failure == write_failure::open) {
      log_event("settings", "couldn't save the settings to %s: %s\n", path.c_str(),
                std::strerror(error));
    } else {
      log_event("settings", "couldn't save the settings to %s\n", path.c_str());
    }
  }
  return false;
}
