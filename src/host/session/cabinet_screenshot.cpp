/*
 * Reads the renderer's current output into memory and hands it to the numbered picture writer.
 * Each failure is logged and returned as words for the toast, with `written` left false.
 */
#include "host/session/cabinet_screenshot.h"

#include <SDL.h>

#include <vector>

#include "base/log/log.h"
#include "host/pictures/numbered_picture.h"
#include "host/render/renderer.h"

cabinet_screenshot_result save_cabinet_screenshot(kxr::renderer& renderer,
                                                  const std::string& data_folder,
                                                  const std::string& game_id, int32_t& counter) {
  cabinet_screenshot_result result;
  int width = 0;
  int height = 0;
  // Both sizes must be positive before they are cast to `size_t`, where a negative one would
  // become a huge allocation.
  if (!renderer.output_size(width, height) || width <= 0 || height <= 0) {
    log_event("cabinets", "two cabinets: screenshot readback: %s\n", SDL_GetError());
    result.words = "Screenshot failed: the window could not be read";
    return result;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  // The last argument is the length of a row in bytes at four per pixel: 640 pixels make 2560,
  // matching the tightly packed buffer.
  if (!renderer.read_pixels(nullptr, kxr::pixel_format::argb8888, pixels.data(), width * 4)) {
    log_event("cabinets", "two cabinets: screenshot readback: %s\n", SDL_GetError());
    result.words = "Screenshot failed: the window could not be read";
    return result;
  }
  const numbered_picture_result written = write_numbered_picture(
      data_folder + "/Screenshots", game_id, counter, pixels.data(), width, height);
  // The path is copied before the check, so a failed write still returns it.
  result.path = written.path;
  result.written = written.written;
  if (!written.written) {
    log_event("cabinets", "two cabinets: could not save screenshot %s (%s)\n", written.path.c_str(),
              written.reason.c_str());
    result.words = "Screenshot failed: " + written.reason;
    return result;
  }
  log_event("cabinets", "two cabinets: screenshot %s\n", written.path.c_str());
  result.words = "Screenshot saved";
  return result;
}
