#include "host/display/window_icon.h"

#include "base/log/log.h"
#include "host/pictures/picture_file.h"

bool set_window_icon(SDL_Window* window, const std::string& base_path, const std::string& assets,
                     const std::string& game_id) {
  std::string path = base_path + "icon.png";
  decoded_picture icon = decode_picture_file(path);
  if (icon.result == decoded_picture::outcome::undecodable) {
    path = assets + "/games/" + game_id + "/icon/icon.png";
    icon = decode_picture_file(path);
    if (icon.result == decoded_picture::outcome::undecodable) {
      log_event("window icon", "window icon: couldn't load %s: %s\n", path.c_str(),
                icon.reason.c_str());
      return false;
    }
  }
  // A picture too large to decode counts as one of invalid dimensions; the
  // width must leave a pitch of width x 4 in a signed 32-bit number.
  if (icon.result == decoded_picture::outcome::too_large || icon.width < 1 || icon.height < 1 ||
      icon.width > 536870911) {
    log_event("window icon", "window icon: invalid image dimensions in %s\n", path.c_str());
    return false;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      icon.rgba.data(), icon.width, icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ABGR8888);
  if (surface == nullptr) {
    log_event("window icon", "window icon: couldn't create surface: %s\n", SDL_GetError());
    return false;
  }
  // SDL2 takes the icon without an answer.
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
  return true;
}
