/*
 * Looks for a picture file for each sky name of the board, decodes it and hands the pixels over.
 * The assets folder is loaded before the data folder, so a name with a picture in both is offered
 * to the board twice, the player's own last.
 */
#include "host/display/background_art.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "host/pictures/picture_file.h"
#include "machine/karvex.h"

int load_background_art(karvex& board, const std::string& folder) {
  int taken = 0;
  for (const std::string& name : board.sky_names()) {
    for (const char* extension : {".png", ".jpg", ".jpeg"}) {
      const std::string path = folder + "/stage_" + name + extension;
      const decoded_picture picture = decode_picture_file(path);
      if (picture.result == decoded_picture::outcome::too_large) {
        log_event("background", "background: %s is %dx%d, too large: left out\n", path.c_str(),
                  picture.width, picture.height);
        // Goes on to the next extension, so an oversized .png still lets a .jpg of the same name
        // be used.
        continue;
      }
      // A file that gives no picture is passed over without a log line.
      if (picture.result != decoded_picture::outcome::decoded) continue;
      // The first file that decodes is this name's, whether the board takes it or not.
      std::vector<uint32_t> pixels = rgb_pixels(picture);
      if (board.set_sky_picture(name, std::move(pixels), picture.width, picture.height)) {
        log_event("background", "background: %s (%dx%d)\n", path.c_str(), picture.width,
                  picture.height);
        taken += 1;
      }
      break;
    }
  }
  return taken;
}

void load_all_background_art(karvex& board, const std::string& assets,
                             const std::string& data_folder, const std::string& game_id) {
  if (board.sky_names().empty()) return;
  load_background_art(board, assets + "/games/" + game_id + "/backgrounds");
  load_background_art(board, data_folder + "/backgrounds");
}
