// The picture of a race replay shown in place of the live game, made each
// pass at the playback's moment: a smoothed replay picture drawn on the CPU,
// or prepared as parts and put together by the GPU compositor when the live
// pictures are (a failure there tells its fall-back and draws the picture on
// the CPU), and a replay picture on the CPU copied into the live board's
// picture. Only a picture of the live display's size is shown. Main thread,
// with the game thread idle.
#pragma once

class karvex;
struct cabinet_run;
namespace picture {
struct gpu_parts;
}

enum class replay_picture_made {
  whole,         // copied into the live board's picture, to be uploaded
  composed,      // put together on the GPU: the run's composed picture
  size_differs,  // not the live display's size: nothing shown
};

// The replay's picture at moment `t` (its frame count - 1 plus the
// playback's offset; used in smooth mode only), its parts collected into
// `parts` for the compositor.
replay_picture_made make_replay_picture(cabinet_run& run, karvex& replay, double t,
                                        picture::gpu_parts& parts);
