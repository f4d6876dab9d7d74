/*
 * Turns the replay machine's picture into something the loop can show, either composed on the GPU
 * or copied over the live board's picture so that the usual upload serves it. A GPU road that does
 * not finish falls through to the copy at the end. Both roads can report a size that differs, and
 * the caller then closes the replay.
 */
#include "host/loop/replay_picture.h"

#include "host/display/display_settings.h"
#include "host/display/picture_fallbacks.h"
#include "host/display/single_cabinet.h"
#include "host/loop/cabinet_loop.h"
#include "machine/karvex.h"

namespace {

bool same_size_as_live(const cabinet_run& run, const karvex& replay) {
  const bitmap_rgb32& shown = replay.picture();
  const bitmap_rgb32& live = run.machine.picture();
  return shown.width == live.width && shown.height == live.height;
}

// The replay's whole picture in place of the live board's, which is then
// plain pixels to upload, not the live frame's parts; none of another size.
replay_picture_made copy_replay_picture(cabinet_run& run, const karvex& replay) {
  if (!run.machine.copy_picture_from(replay)) return replay_picture_made::size_differs;
  picture::compositor& live = run.machine.compositor();
  live.picture_in_parts = false;
  live.frame_parts = nullptr;
  return replay_picture_made::whole;
}

}  // namespace

replay_picture_made make_replay_picture(cabinet_run& run, karvex& replay, double t,
                                        picture::gpu_parts& parts) {
  if (replay.smoothing() && composes_on_gpu(run)) {
    // Any result but 1 skips the compositor, and the picture the replay machine holds is copied
    // instead.
    if (replay.render_smooth_parts(t, parts, false) == 1) {
      const bitmap_rgb32& frame = replay.picture();
      if (!same_size_as_live(run, replay)) return replay_picture_made::size_differs;
      if (compose_board_on_gpu(run, replay, parts, frame.width, frame.height,
                               supersampling_factor(replay, run.settings)))
        return replay_picture_made::composed;
      // The same moment `t` is drawn again on the CPU, so that the copy below has a whole picture
      // to take.
      gpu_composition_failed(run, failed_picture::replay);
      replay.render_smooth(t, false);
    }
  } else if (replay.smoothing()) {
    replay.render_smooth(t, false);
  }
  return copy_replay_picture(run, replay);
}
