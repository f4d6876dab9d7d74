// F12 in the session: the first window as it stands, read back through its
// renderer, into the next numbered PNG of the data folder's Screenshots
// folder. A screenshot that cannot be made is told and play goes on.
#pragma once

#include <cstdint>
#include <string>

namespace kxr {
class renderer;
}

struct cabinet_screenshot_result {
  std::string path;
  bool written = false;
  std::string words;  // the toast: what was saved, or why not
};

// `counter` continues across the session.
cabinet_screenshot_result save_cabinet_screenshot(kxr::renderer& renderer,
                                                  const std::string& data_folder,
                                                  const std::string& game_id, int32_t& counter);
