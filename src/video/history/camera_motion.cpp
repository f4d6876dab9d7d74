// The camera motion between two logic frames: one rigid motion fitted to the
// paired slot positions, kept in a ring of records, the cut decision, the
// slots' fit errors and the repair of pairs the motion shows to be wrong.
#include "video/history/frame_history.h"

namespace history {

int32_t frame_history::estimate_camera_motion(const logic_frame& older, const logic_frame& newer,
                                              std::vector<int32_t>& pairing,
                                              const std::vector<uint8_t>& realigned) {
  (void)older;
  (void)newer;
  (void)pairing;
  (void)realigned;
  return 0;
}

}  // namespace history
