// The session runner called directly with a game host that offers no local
// multiplayer: it ends at once with 2, says why, and opens no window.
#include "host/session/two_cabinets.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log/log_capture.h"
#include "base/switches/switch_record.h"
#include "support/temp_folder.h"

namespace {

TEST(two_cabinets, a_game_without_local_multiplayer_ends_with_2) {
  // The test game withholds its page texts under this switch.
  setenv("KX_TEST_SINGLE_CABINET", "1", 1);
  temp_folder data;
  program_switches switches;
  switches.host.hidden = true;
  log_capture log;
  log_scope scope{log.record()};
  EXPECT_EQ(run_two_cabinets(karvex_regions{}, data.path(), data.path(), 0, -1, true,
                             cabinet_layout::side_by_side, -1, switches),
            2);
  EXPECT_NE(log.text().find("two cabinets: local multiplayer is not supported by Start Test\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

}  // namespace
